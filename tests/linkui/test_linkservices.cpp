// The link's services as a window gives them, asked from a worker: the road's worker reopens a
// transfer session whose SFTP host key changed. The question is shown on the GUI thread while
// the worker waits; when the window (its services) goes first, the worker is answered No and
// never hangs.
#include "link/controller.h"
#include "link/linkstate.h"
#include "link/linktexts.h"
#include "link/ssh.h"
#include "link/transfer.h"
#include "linkui/linkreporter.h"
#include "app/dialogs.h"
#include "tests/support/kvxsim_fixture.h"
#include "tests/support/programdir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace mvx;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Seen {
    std::mutex mutex;
    std::vector<std::string> log;
    std::vector<std::string> boxes;
    std::vector<std::string> quiet;
    bool boxOffGui = false;
    // The user's button for a host-key question (on the GUI thread); none: OK.
    std::function<std::uint16_t()> onKeyQuestion;

    bool logged(const std::string& line)
    {
        std::lock_guard l(mutex);
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    int keyQuestions(const std::vector<std::string>& of)
    {
        std::lock_guard l(mutex);
        return static_cast<int>(std::count_if(of.begin(), of.end(), [](const std::string& m) {
            return m.find("la clé SSH du contrôleur a changé") != std::string::npos;
        }));
    }
};

Seen& seen()
{
    static Seen s;
    return s;
}

void resetLink(const std::string& address)
{
    link::Controller& c = link::CurrentController();
    c.disconnectTransfer();
    auto& s = c.state();
    s.ControllerIp = address;
    s.TransferMode = TransferNone;
    s.TransferConnected = 0;
    s.SftpRoot = "/mnt/user/Public";
    s.ControllerModel = ModelNone;
    s.LocalDiskDrive = "Z:";
    c.transfer() = link::TransferState{};
    std::lock_guard l(seen().mutex);
    seen().log.clear();
    seen().boxes.clear();
    seen().quiet.clear();
    seen().boxOffGui = false;
}

// Waits without letting the GUI thread dispatch anything.
bool blockedUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    const auto end = Clock::now() + limit;
    while (!done() && Clock::now() < end) std::this_thread::sleep_for(10ms);
    return done();
}

class WorkerQuestion : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sKeys = fs::temp_directory_path() / ("mvx_services_keys_" + std::to_string(::getpid()));
        fs::create_directories(sKeys);
        test::KvxSimOptions o;
        o.extraArgs = {"--ftp-port", "2121"};  // no FTP: SFTP is used
        o.hostKeyFile = (sKeys / "host.pem").string();
        sSim = new test::KvxSim(o);
        fs::remove(link::KnownHostsFile());
        // The first key is remembered, then the controller comes back with another one.
        resetLink(sSim->address());
        ASSERT_TRUE(link::CurrentController().connectTransfer(false));
        ASSERT_EQ(link::CurrentController().state().TransferMode, TransferSftp);
        link::CurrentController().disconnectTransfer();
        fs::rename(sKeys / "host.pem", sKeys / "first.pem");
        sSim->controlRaw("{\"cmd\": \"reboot\"}");
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(sSim->waitForApi(10000ms));
    }
    static void TearDownTestSuite()
    {
        delete sSim;
        sSim = nullptr;
        std::error_code ec;
        fs::remove(link::KnownHostsFile(), ec);
        fs::remove_all(sKeys, ec);
    }
    void SetUp() override
    {
        resetLink(sSim->address());
        SetMessageBoxHandler([](const std::string& text, std::uint16_t mask) -> std::uint16_t {
            auto& s = seen();
            std::function<std::uint16_t()> button;
            {
                std::lock_guard l(s.mutex);
                s.boxes.push_back(text);
                s.boxOffGui = s.boxOffGui || !link::OnGuiThread();
                if ((mask & MbYes) && text.find("clé SSH") != std::string::npos) button = s.onKeyQuestion;
            }
            return button ? button() : std::uint16_t(MrOk);
        });
    }
    void TearDown() override
    {
        mServices.reset();
        SetMessageBoxHandler({});
        seen().onKeyQuestion = {};
    }
    // connectTransfer on a thread of its own, as the road's worker calls it.
    static std::future<bool> reopenOnAWorker()
    {
        return std::async(std::launch::async, [] { return link::CurrentController().connectTransfer(false); });
    }
    static bool ended(std::future<bool>& f) { return f.wait_for(0ms) == std::future_status::ready; }

    static inline fs::path sKeys;
    static inline test::KvxSim* sSim = nullptr;
    std::unique_ptr<linkui::LinkServices> mServices;
};

}  // namespace

// The window closes before its GUI thread got to the question: the worker is answered No at
// once, the session stays shut, and the question is never shown afterwards.
TEST_F(WorkerQuestion, AWindowClosingBeforeTheQuestionIsShownAnswersNo)
{
    mServices = std::make_unique<linkui::LinkServices>(link::CurrentController());
    auto reopened = reopenOnAWorker();
    ASSERT_TRUE(blockedUntil([] { return link::CurrentController().waitingForReporter() == 1; }));
    EXPECT_FALSE(ended(reopened));
    mServices.reset();
    ASSERT_TRUE(blockedUntil([&] { return ended(reopened); }));
    EXPECT_FALSE(reopened.get());
    EXPECT_EQ(link::CurrentController().waitingForReporter(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(seen().keyQuestions(seen().boxes), 0);
    EXPECT_FALSE(link::CurrentController().transferConnected());
    EXPECT_NE(link::CurrentController().state().TransferMode, TransferSftp);
    EXPECT_TRUE(seen().logged("Connexion SFTP refusée : clé SSH du contrôleur inconnue à l'adresse " + sSim->address()));
}

// The window closes while its box shows the question: the worker has its No from the window's
// end, whatever the box then returns.
TEST_F(WorkerQuestion, AWindowClosingWhileTheQuestionIsShownAnswersNo)
{
    mServices = std::make_unique<linkui::LinkServices>(link::CurrentController());
    seen().onKeyQuestion = [this]() -> std::uint16_t {
        mServices.reset();
        return MrYes;
    };
    auto reopened = reopenOnAWorker();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(reopened); }, 20000));
    EXPECT_FALSE(reopened.get());
    EXPECT_EQ(seen().keyQuestions(seen().boxes), 1);
    EXPECT_FALSE(seen().boxOffGui);
    EXPECT_NE(link::CurrentController().state().TransferMode, TransferSftp);
    EXPECT_TRUE(seen().logged("Connexion SFTP refusée : clé SSH du contrôleur inconnue à l'adresse " + sSim->address()));
}

// An unattended run answers No without a box: the question goes where its words go.
TEST_F(WorkerQuestion, AnUnattendedRunAnswersNoWithoutABox)
{
    mServices = std::make_unique<linkui::LinkServices>(
        link::CurrentController(), [] { return true; },
        [](const std::string& text) {
            std::lock_guard l(seen().mutex);
            seen().quiet.push_back(text);
        });
    auto reopened = reopenOnAWorker();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(reopened); }, 20000));
    EXPECT_FALSE(reopened.get());
    EXPECT_TRUE(seen().boxes.empty());
    EXPECT_EQ(seen().keyQuestions(seen().quiet), 1);
    EXPECT_NE(link::CurrentController().state().TransferMode, TransferSftp);
}

// The user accepts the new key: the box is on the GUI thread, the worker opens the session with
// it and fetches the configuration.
TEST_F(WorkerQuestion, TheUsersYesOpensTheSessionOnTheWorker)
{
    mServices = std::make_unique<linkui::LinkServices>(link::CurrentController());
    seen().onKeyQuestion = [] { return std::uint16_t(MrYes); };
    auto& c = link::CurrentController().state();
    fs::remove(c.ProgramDir + "system.ini");
    auto reopened = reopenOnAWorker();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(reopened); }, 20000));
    EXPECT_TRUE(reopened.get());
    EXPECT_EQ(seen().keyQuestions(seen().boxes), 1);
    EXPECT_FALSE(seen().boxOffGui);
    EXPECT_EQ(c.TransferMode, TransferSftp);
    EXPECT_TRUE(fs::exists(c.ProgramDir + "system.ini"));
    link::CurrentController().disconnectTransfer();
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto dir = fs::temp_directory_path() / ("mvx_services_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    test::UseProgramFolder(dir.string() + "/", "movantrix_test");
    link::registerTexts();
    link::CurrentController().setLogHandler([](const std::string& line) {
        std::lock_guard l(seen().mutex);
        seen().log.push_back(line);
    });
    const int rc = RUN_ALL_TESTS();
    link::CurrentController().setLogHandler(nullptr);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return rc;
}
