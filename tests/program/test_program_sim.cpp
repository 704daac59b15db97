// The program's windows as its wiring makes them, against the controller simulator.
#include "link/controller.h"
#include "tests/support/programfolder.h"
#include "tests/support/loopprobe.h"

#include "app/dialogs.h"
#include "core/cmdline.h"
#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "app/language.h"
#include "core/inifile.h"
#include "link/linktexts.h"
#include "link/transfer.h"
#include "job/poll.h"
#include "job/remoteserver.h"
#include "mainwindow/tfmain.h"
#include "tests/program/wiring.h"
#include "tests/support/serverport.h"
#include "tests/support/loopbackpeer.h"
#include "link/detect.h"
#include "base/texts.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <mutex>
#include "tests/support/stepwait.h"

using namespace mvx;

namespace {

class ProgramSim : public test::ProgramFolderSimTest {
protected:
    void SetUp() override
    {
        ProgramFolderSimTest::SetUp();
        if (HasFatalFailure()) return;
        sim().clearRequestLog();
    }
};

// The program's windows as the start-up makes them: an activation opens the file-transfer
// session again when it was closed, and a controller without a usable group is named with the
// text of its language key and leaves the program in simulation.
TEST_F(ProgramSim, ActivationOpensAClosedTransferSessionAndChecksTheGroup)
{
    SettingsIni()->writeBool("MAIN", "HIDE FCONNECT", true);
    SettingsIni()->writeString("KVX", "TYPE", "Q");
    const std::string system = sim().readFile("Config/system.ini");
    struct Restore {
        std::function<void()> f;
        ~Restore() { f(); }
    } restore{[&] {
        sim().writeFile("Config/system.ini", system);
        texts::restoreBuiltins(texts::Family::Translator);
    }};
    const StartupHooks hooks = mvx::test::programWiring().startupHooks();
    std::unique_ptr<QWidget> main(hooks.createWindows(CommandLine{}));
    // The start-up connection and the activation's check are tasks: no handler waits for them
    // by running the event loop again.
    mvx::test::ProbedApplication::resetNested();
    ASSERT_TRUE(mvx::test::Connect(hooks));
    auto* win = qobject_cast<TFmain*>(main.get());
    ASSERT_NE(win, nullptr);
    EXPECT_FALSE(win->simulation());
    EXPECT_EQ(mvx::test::ProbedApplication::nestedDeliveries(), 0);

    // The test closes the session itself (its own call, not counted).
    link::CurrentController().disconnectTransfer();
    ASSERT_FALSE(link::CurrentController().transferConnected());
    sim().clearRequestLog();
    mvx::test::ProbedApplication::resetNested();
    main->show();
    EXPECT_TRUE(QTest::qWaitFor([] { return link::CurrentController().transferConnected(); }, 5000));
    // The group is read: the poll follows it.
    EXPECT_TRUE(QTest::qWaitFor([] { return !requestsOf("GroupPositionCurrentGet(GROUP1,").empty(); }, 5000));
    EXPECT_TRUE(mMessages.empty()) << mMessages.front();
    EXPECT_EQ(mvx::test::ProbedApplication::nestedDeliveries(), 0);

    // A controller whose machining group has one axis only.
    sim().writeFile("Config/system.ini",
                    "[GROUPS]\r\nMultipleAxesInUse = GROUP1\r\n\r\n[GROUP1]\r\nPositionerNumber = 1\r\n"
                    "PositionerInUse = X\r\n\r\n[GROUP1.X]\r\nPlugNumber = 1\r\nStageName = LINEAR_300\r\n");
    texts::set("stringkvxnotconfigured", "Pas de groupe \"multi\" utilisable");
    link::CurrentController().disconnectTransfer();
    mvx::test::ProbedApplication::resetNested();
    main->hide();
    main->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mMessages.empty(); }, 5000));
    ASSERT_EQ(mMessages.size(), 1u);
    EXPECT_EQ(mMessages[0], "Pas de groupe \"multi\" utilisable (1 axes)");
    EXPECT_TRUE(link::CurrentController().transferConnected());
    EXPECT_TRUE(win->simulation());
    EXPECT_FALSE(win->action("Init1")->isEnabled());
    EXPECT_EQ(mvx::test::ProbedApplication::nestedDeliveries(), 0);
    main->hide();
}

// Boxes that open while a program drives the window are closed at once and named here.
class ModalWatch {
public:
    ModalWatch()
    {
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                shown.push_back(w->objectName().toStdString());
                w->close();
            }
        });
        mTimer.start(20);
    }
    std::vector<std::string> shown;

private:
    QTimer mTimer;
};

// A remote DRAW whose upload cannot open the SFTP session: the library's error goes to the log
// and the command fails; no box waits for a button nobody will press.
TEST_F(ProgramSim, RemoteDrawWithAFailingSftpSessionOpensNoBox)
{
    SettingsIni()->writeBool("MAIN", "HIDE FCONNECT", true);
    SettingsIni()->writeBool("TCP-IP server", "Active", false);
    const StartupHooks hooks = mvx::test::programWiring().startupHooks();
    std::unique_ptr<QWidget> main(hooks.createWindows(CommandLine{}));
    ASSERT_TRUE(mvx::test::Connect(hooks));
    auto* win = qobject_cast<TFmain*>(main.get());
    ASSERT_NE(win, nullptr);
    ASSERT_FALSE(win->simulation());
    win->setGroupShape(false, 3);
    std::ofstream(mRoot + "GCODE/PART.NC") << "G90\nG01 X1 Y1 Z0 F100\nG01 X2 Y1 Z0\nM30\n";
    // The upload's worker logs while the GUI thread says its messages.
    std::mutex logMutex;
    std::vector<std::string> logged;
    mvx::link::CurrentController().setLogHandler([&](const std::string& line) {
        std::lock_guard lock(logMutex);
        logged.push_back(line);
    });

    const std::string password = mvx::link::CurrentController().state().FtpPassword;
    link::CurrentController().disconnectTransfer();
    mvx::link::CurrentController().state().TransferMode = TransferSftp;
    mvx::link::CurrentController().state().FtpPassword = "not the password";
    struct Restore {
        std::function<void()> f;
        ~Restore() { f(); }
    } restore{[&] {
        mvx::link::CurrentController().setLogHandler(nullptr);
        mvx::link::CurrentController().state().FtpPassword = password;
        link::CurrentController().disconnectTransfer();
        mvx::link::CurrentController().state().TransferMode = TransferFtp;
    }};
    mMessages.clear();
    auto* server = main->findChild<RemoteServer*>();
    ASSERT_NE(server, nullptr);
    ModalWatch modals;
    EXPECT_EQ(test::Ask(*server, "DRAW part.nc"), "DRAW FAILED");
    QTest::qWait(100);
    EXPECT_TRUE(mMessages.empty()) << mMessages.front();
    EXPECT_TRUE(modals.shown.empty()) << modals.shown.front();
    std::lock_guard lock(logMutex);
    EXPECT_FALSE(logged.empty());
}

// In the hidden server mode a position read that fails says so in the log, and neither the
// message nor the axes setup opens as a box on the hidden window.
TEST_F(ProgramSim, HiddenServerPositionFaultOpensNoBox)
{
    const int port = test::FreeServerPort();
    ASSERT_NE(port, 0);
    SettingsIni()->writeBool("MAIN", "HIDE FCONNECT", true);
    SettingsIni()->writeInteger("TCP-IP server", "PORT", port);
    SettingsIni()->writeBool("TCP-IP server", "Active", false);
    SettingsIni()->writeInteger("ENCODER", "PERIOD", 20);
    CommandLine cl = ParseCommandLine({"hidden.nc", "hide"});
    ASSERT_TRUE(cl.HiddenServer);
    const StartupHooks hooks = mvx::test::programWiring().startupHooks();
    std::unique_ptr<QWidget> main(hooks.createWindows(cl));
    ASSERT_TRUE(mvx::test::Connect(hooks));
    auto* win = qobject_cast<TFmain*>(main.get());
    ASSERT_NE(win, nullptr);
    std::vector<std::string> logged;
    mvx::link::CurrentController().setLogHandler([&logged](const std::string& line) { logged.push_back(line); });
    struct Restore {
        std::function<void()> f;
        ~Restore() { f(); }
    } restore{[&] {
        mvx::link::CurrentController().setLogHandler(nullptr);
        sim().clearFaults();
    }};
    test::KvxFault fault;
    fault.function = "GroupPositionCurrentGet";
    fault.kind = "error";
    fault.code = -17;
    sim().setFault(fault);
    mMessages.clear();
    ModalWatch modals;
    win->setGroupShape(false, 3);
    // The text says which read failed and why.
    const std::string text = texts::get("Stringerreurnomaxe") + " : the position of ";
    const auto said = [&] {
        return std::any_of(logged.begin(), logged.end(), [&](const std::string& l) {
            return l.rfind(text, 0) == 0 && l.find("could not be read (error -17)") != std::string::npos;
        });
    };
    EXPECT_TRUE(QTest::qWaitFor(said, 5000));
    QTest::qWait(100);
    if (PositionPoll* p = win->poll()) p->stop();
    EXPECT_TRUE(mMessages.empty()) << mMessages.front();
    EXPECT_TRUE(modals.shown.empty()) << modals.shown.front();
    EXPECT_FALSE(win->isVisible());
}

// The detection dialog as the start-up shows it, driven by keys and clicks: each time it opens,
// the next step of `steps` runs on it (a step that leaves it open is followed by "Continue" so
// the start-up goes on). The notice window's state is noted at every opening.
class ConnectDialogDriver {
public:
    using Step = std::function<void(QDialog&)>;
    explicit ConnectDialogDriver(std::vector<Step> steps) : mSteps(std::move(steps))
    {
        QObject::connect(&mTimer, &QTimer::timeout, [this] { tick(); });
        mTimer.start(20);
    }
    int openings = 0;
    std::vector<bool> noticeShown;  // at each opening
    bool leftOpen = false;          // a step did not close the dialog

private:
    void tick()
    {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dlg || dlg->objectName() != "Fconnect_KVX_GB") {
            mSeen = nullptr;
            return;
        }
        if (dlg == mSeen) {
            // Still open after its step: leave it the way a user would, so the test ends.
            leftOpen = true;
            QTest::mouseClick(dlg->findChild<QPushButton*>("BitBtnContinue"), Qt::LeftButton);
            return;
        }
        mSeen = dlg;
        bool notice = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "Fmessage" && w->isVisible()) notice = true;
        noticeShown.push_back(notice);
        const std::size_t step = static_cast<std::size_t>(openings++);
        if (step < mSteps.size()) mSteps[step](*dlg);
    }

    std::vector<Step> mSteps;
    QDialog* mSeen = nullptr;
    QTimer mTimer;
};

class ProgramStartup : public ProgramSim {
protected:
    void SetUp() override
    {
        ProgramSim::SetUp();
        mAddress = mvx::link::CurrentController().state().ControllerIp;
        mLanguage = CurrentLanguage();
        SettingsIni()->writeBool("MAIN", "HIDE FCONNECT", false);
        SettingsIni()->writeString("KVX", "TYPE", "Q");
        link::connectionState() = link::ConnectionState{};
    }
    void TearDown() override
    {
        link::connectionState() = link::ConnectionState{};
        mvx::link::CurrentController().state().ControllerIp = mAddress;
        if (CurrentLanguage() != mLanguage) LoadLanguage(mLanguage);
        ProgramSim::TearDown();
    }
    static void typeAddress(QDialog& dlg, const std::string& address)
    {
        auto* edit = dlg.findChild<QLineEdit*>("EditAddress");
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QString::fromStdString(address));
    }
    static std::string noAnswer(const std::string& address)
    {
        return "Réponse KVX anormale CODE = -1 : aucun contrôleur n'a répondu à l'adresse " + address;
    }
    std::string mAddress;
    int mLanguage = 1;
};

// A controller found: Enter in the dialog presses "Continue" (the language stays as it was)
// and the start-up goes on with the controller.
TEST_F(ProgramStartup, EnterInTheDetectionDialogContinues)
{
    const StartupHooks hooks = mvx::test::programWiring().startupHooks();
    std::unique_ptr<QWidget> main(hooks.createWindows(CommandLine{}));
    ConnectDialogDriver driver({[](QDialog& dlg) { QTest::keyClick(&dlg, Qt::Key_Return); }});
    EXPECT_TRUE(mvx::test::Connect(hooks));
    EXPECT_EQ(driver.openings, 1);
    EXPECT_FALSE(driver.leftOpen) << "Enter did not close the dialog";
    EXPECT_EQ(CurrentLanguage(), mLanguage);
    EXPECT_FALSE(link::connectionState().QuitRequested);
    EXPECT_TRUE(mMessages.empty()) << mMessages.front();
}

// No controller at the stored address: the abnormal-reply text says on the same line that
// nothing answered there; the address typed into the dialog and "&Connect" find the
// controller, and the dialog shown by that detection is not covered by the "Try to connect"
// notice.
TEST_F(ProgramStartup, NoControllerIsSaidAndATypedAddressConnects)
{
    test::LoopbackPeer absent(false);
    ASSERT_FALSE(absent.address().empty());
    SettingsIni()->writeString("TCP-IP", "ADR IP", absent.address());
    const std::string simAddress = mAddress;
    const StartupHooks hooks = mvx::test::programWiring().startupHooks();
    std::unique_ptr<QWidget> main(hooks.createWindows(CommandLine{}));
    ConnectDialogDriver driver({[&](QDialog& dlg) {
                                    typeAddress(dlg, simAddress);
                                    QTest::mouseClick(dlg.findChild<QPushButton*>("BitBtnConnect"), Qt::LeftButton);
                                },
                                [](QDialog& dlg) { QTest::keyClick(&dlg, Qt::Key_Return); }});
    EXPECT_TRUE(mvx::test::Connect(hooks));
    ASSERT_EQ(mMessages.size(), 1u);
    EXPECT_EQ(mMessages[0], noAnswer(absent.address()));
    ASSERT_EQ(driver.openings, 2);
    EXPECT_FALSE(driver.leftOpen);
    EXPECT_FALSE(driver.noticeShown[1]) << "the notice stays over the dialog of the second detection";
    EXPECT_EQ(mvx::link::CurrentController().state().ControllerIp, simAddress);
    EXPECT_EQ(SettingsIni()->readString("TCP-IP", "ADR IP", ""), simAddress);
}

// A wrongly typed address and "&Connect": the program ends, and says why first.
TEST_F(ProgramStartup, AWrongTypedAddressEndsTheProgramWithTheReason)
{
    test::LoopbackPeer absent(false);
    ASSERT_FALSE(absent.address().empty());
    SettingsIni()->writeString("TCP-IP", "ADR IP", absent.address());
    const std::string typo = "127.0.0.2555";
    const StartupHooks hooks = mvx::test::programWiring().startupHooks();
    std::unique_ptr<QWidget> main(hooks.createWindows(CommandLine{}));
    ConnectDialogDriver driver({[&](QDialog& dlg) {
        typeAddress(dlg, typo);
        QTest::mouseClick(dlg.findChild<QPushButton*>("BitBtnConnect"), Qt::LeftButton);
    }});
    EXPECT_FALSE(mvx::test::Connect(hooks));
    EXPECT_TRUE(link::connectionState().QuitRequested);
    EXPECT_EQ(driver.openings, 1);
    ASSERT_EQ(mMessages.size(), 2u);
    EXPECT_EQ(mMessages[0], noAnswer(absent.address()));
    EXPECT_EQ(mMessages[1], noAnswer(typo));
}

}  // namespace
