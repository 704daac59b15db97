// The main window's job road against the controller simulator: the upload and STOP, the lines
// kept as they are while a step runs, the PVT check, and the activation's transfer session.
#include "link/controller.h"
#include "link/directexec.h"
#include "tests/support/serverport.h"
#include "tests/support/textfile.h"
#include "tests/support/programfolder.h"

#include "app/dialogs.h"
#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "core/fileutil.h"
#include "core/inifile.h"
#include "link/directexec.h"
#include "link/transfer.h"
#include "job/joblink_impl.h"
#include "mainwindow/tfaxes.h"
#include "mainwindow/tfio.h"
#include "mainwindow/tfmain.h"
#include "job/poll.h"
#include "job/remoteserver.h"
#include "job/batchrun.h"
#include "core/cmdline.h"
#include "translator/pvtrun.h"
#include "base/texts.h"

#include <QAction>
#include <QLabel>
#include <QStatusBar>
#include <QLineEdit>
#include <QListView>
#include <QTcpSocket>
#include <QPushButton>
#include <QTabWidget>
#include <Qsci/qsciscintilla.h>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <map>
#include <set>

#include <filesystem>
#include <functional>
#include <fstream>
#include "tests/support/loopprobe.h"
#include "tests/support/stepwait.h"

using namespace mvx;
using namespace std::chrono_literals;

namespace {

// `runs` PVT runs of two collinear cuts each, parted by dwells: one PVT file per run.
std::string ManyRuns(int runs)
{
    std::string text = "G90\nG0 X0 Y0\n";
    for (int i = 0; i < runs; ++i) {
        const int x = 2 * i;
        text += "G1 X" + std::to_string(x + 1) + " F100\nG1 X" + std::to_string(x + 2) + "\nG4 P0.001\n";
    }
    return text;
}

using mvx::test::ReadAll;

// One command to the server over loopback, its reply (empty: no connection or no reply).
std::string Ask(quint16 port, const std::string& text, int timeoutMs = 30000)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    if (!client.waitForConnected(1000)) return {};
    client.write(text.data(), static_cast<qint64>(text.size()));
    client.flush();
    std::string reply;
    (void)QTest::qWaitFor(
        [&] {
            reply += client.readAll().toStdString();
            return reply.find("DONE") != std::string::npos || reply.find("FAILED") != std::string::npos;
        },
        timeoutMs);
    return reply;
}

class MainSim : public test::ProgramFolderSimTest {
protected:
    void SetUp() override
    {
        ProgramFolderSimTest::SetUp();
        if (HasFatalFailure()) return;
        for (const char* folder : {"Public/Scripts", "Public/Trajectories"})
            for (const auto& e : std::filesystem::directory_iterator(sim().rootDir() + "/" + folder))
                std::filesystem::remove_all(e.path());
        sim().clearRequestLog();

        mWin = std::make_unique<TFmain>();
        mWin->job().setController(&mvx::link::CurrentController());
        auto* axes = new TFaxes(mWin.get());
        axes->setPositionerSource([] { return std::vector<std::string>{"GROUP1.X", "GROUP1.Y", "GROUP1.Z"}; });
        axes->FormCreate();
        mWin->setHelperWindows(new TFIO(mWin.get(), mvx::link::CurrentController()), axes, nullptr, nullptr, nullptr, nullptr, nullptr);
        mWin->setLink(&mLink);
        mWin->setSimulation(false);
        mWin->setGroupShape(false, 3);
        mWin->setOpenDialog([this](const std::string&, const std::string&) { return mChoice; });
    }
    void TearDown() override
    {
        mWin.reset();
        mDirect.reset();
        sim().setFtpStoreDelay(0);
        ProgramFolderSimTest::TearDown();
    }
    bool Read(const std::string& name, const std::string& text)
    {
        std::ofstream(mRoot + "GCODE/" + name, std::ios::binary) << text;
        mChoice = mRoot + "GCODE/" + name;
        return test::Read(mWin->job(), JobOrigin::User);
    }
    QPushButton* Button(const char* name) { return mWin->findChild<QPushButton*>(name); }
    std::string Status(int panel)
    {
        return mWin->findChild<QLabel*>(QString("StatusPanel%1").arg(panel))->text().toStdString();
    }
    int FilesOnController(const std::string& folder)
    {
        int n = 0;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(sim().rootDir() + "/" + folder, ec)) {
            (void)e;
            ++n;
        }
        return n;
    }

    // The direct mode's controller side, as the program wires it.
    void WireDirectMode()
    {
        mDirect = std::make_unique<link::DirectExec>(link::CurrentController(), MachineConfig{},
                                                     mWin->job().directControls());
        mWin->setDirectExecutor(mDirect.get());
        mWin->setBeforeConversionHook([this](const MachineConfig& c) { mDirect->setConfig(c); });
    }
    void Trigger(const char* action) { mWin->action(action)->trigger(); }

    std::string mChoice;
    JobLinkImpl mLink{mvx::link::CurrentController()};
    std::unique_ptr<TFmain> mWin;
    std::unique_ptr<link::DirectExec> mDirect;
};

// STOP during the upload: no further file is sent, nothing can be executed, and the status has
// said which file of how many was on its way. The lines cannot be edited meanwhile.
TEST_F(MainSim, StopEndsTheUploadAtTheNextFile)
{
    const int runs = 60;
    mWin->job().selectMode(2);
    ASSERT_TRUE(Read("runs.nc", ManyRuns(runs)));
    // A controller slow enough to store a file that the user sees every file's turn.
    sim().setFtpStoreDelay(0.02);
    const gcode::LineList lines = mWin->lines();
    std::vector<std::string> statuses;
    bool stopped = false;
    bool lineButtonsOff = true;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const std::string s = Status(4);
        if (statuses.empty() || statuses.back() != s) statuses.push_back(s);
        if (s.find("(file ") == std::string::npos) return;
        // The user goes to the lines' page and tries to add one.
        mWin->pages()->setCurrentIndex(0);
        for (const char* b : {"BitBtn8", "BitBtn9", "BitBtn10", "BitBtn11"}) lineButtonsOff &= !Button(b)->isEnabled();
        mWin->findChild<QLineEdit*>("Edit2")->setText("G1 X99");
        mWin->BitBtn8Click();
        if (!stopped && s.find("(file 3 of ") != std::string::npos) {
            stopped = true;
            QTest::mouseClick(Button("BitBtn7"), Qt::LeftButton);
        }
    });
    watch.start(1);
    QTest::mouseClick(Button("BitBtnCreateKVXFile"), Qt::LeftButton);
    ASSERT_TRUE(test::WaitIdle(mWin->job()));  // the step the click started has ended
    watch.stop();

    ASSERT_TRUE(stopped) << (statuses.empty() ? "" : statuses.back());
    const int total = runs + 1;
    ASSERT_EQ(mWin->pvtFileCount(), runs);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                        "Loading File \"TRJ1.PVT\" in KVX (file 1 of " + std::to_string(total) + ")"),
              statuses.end());
    // At most the files on their way when STOP came, and no script: it goes last.
    EXPECT_LE(FilesOnController("Public/Trajectories"), 4);
    EXPECT_FALSE(sim().fileExists("Public/Scripts/GCode_Converted.TCL"));
    ASSERT_FALSE(mMessages.empty());
    EXPECT_NE(mMessages.back().find("STOP"), std::string::npos) << mMessages.back();
    EXPECT_FALSE(Button("BitBtnExecuteKVX")->isEnabled());
    EXPECT_FALSE(test::Answer([&](JobAnswer a) { mWin->job().remote().JobExecute(std::move(a)); }));
    EXPECT_TRUE(Button("BitBtnCreateKVXFile")->isEnabled());
    EXPECT_TRUE(lineButtonsOff);
    EXPECT_EQ(mWin->lines(), lines);
    for (const test::KvxRequest& r : sim().requestLog())
        EXPECT_EQ(r.text.rfind("TCLScriptExecuteAndWait", 0), std::string::npos) << r.text;
    // Afterwards the lines are the user's again.
    mWin->pages()->setCurrentIndex(0);
    ASSERT_TRUE(test::WaitIdle(mWin->job()));  // a page change may build the SCT list
    EXPECT_TRUE(Button("BitBtn8")->isEnabled());

    // A whole upload, for the count of files it sends.
    sim().setFtpStoreDelay(0);
    mMessages.clear();
    ASSERT_TRUE(test::Convert(mWin->job(), JobOrigin::Batch)) << (mMessages.empty() ? "" : mMessages.front());
    EXPECT_EQ(FilesOnController("Public/Trajectories"), runs);
    EXPECT_TRUE(Button("BitBtnExecuteKVX")->isEnabled());
}

// A job's upload is one FTP session: each folder is listed once, when the first file goes
// there, and every file costs its upload and rename, nothing more (no folder change, no
// listing, no new session per file). So is a second upload of the same job, which also sets
// the first one's script aside and drops it once its own is in place.
TEST_F(MainSim, UploadIsOneSessionWithEachFolderListedOnce)
{
    const int runs = 40;
    mWin->job().selectMode(2);
    ASSERT_TRUE(Read("runs.nc", ManyRuns(runs)));
    ASSERT_EQ(mWin->pvtFileCount(), 0);
    for (int job = 0; job < 2; ++job) {
        const bool hadScript = sim().fileExists("Public/Scripts/GCode_Converted.TCL");
        sim().clearFtpLog();
        mMessages.clear();
        if (job == 0)
            ASSERT_TRUE(test::Convert(mWin->job(), JobOrigin::Batch)) << (mMessages.empty() ? "" : mMessages.front());
        else
            test::SaveAll(mWin->job());
        ASSERT_EQ(mWin->pvtFileCount(), runs);
        EXPECT_TRUE(mMessages.empty()) << mMessages.front();
        EXPECT_EQ(FilesOnController("Public/Trajectories"), runs);
        std::map<std::string, int> count;
        std::set<int> sessions;
        for (const test::KvxFtpCommand& c : sim().ftpLog()) {
            ++count[c.command];
            sessions.insert(c.session);
        }
        EXPECT_EQ(sessions.size(), 1u) << "job " << job;
        EXPECT_EQ(count["USER"], 0) << "job " << job;
        EXPECT_EQ(count["STOR"], runs + 1) << "job " << job;
        // The earlier job's script, when there is one, is renamed aside first and dropped last.
        const int aside = hadScript ? 1 : 0;
        EXPECT_EQ(count["RNTO"], runs + 1 + aside) << "job " << job;
        EXPECT_EQ(count["DELE"], aside) << "job " << job;
        // The script's folder and the trajectories' folder.
        EXPECT_LE(count["LIST"], 2) << "job " << job;
        EXPECT_LE(count["CWD"], 4) << "job " << job;
    }
}

// A transfer session that dropped between two jobs is reopened by the road's worker, which the
// upload runs on: the console hears of it from that worker (its own callbacks post to the
// GUI thread), the files go up in the new session, and no event loop runs inside another
// event's handling meanwhile.
TEST_F(MainSim, TheRoadsWorkerReopensADroppedSessionForTheUpload)
{
    const int runs = 5;
    mWin->job().selectMode(2);
    ASSERT_TRUE(Read("runs.nc", ManyRuns(runs)));
    link::CurrentController().disconnectTransfer();
    ASSERT_FALSE(link::CurrentController().transferConnected());
    std::mutex mutex;
    std::vector<std::pair<bool, bool>> buttons;  // connected, told on the GUI thread
    link::LinkConsole console;
    console.transferButtons = [&](bool connected) {
        std::lock_guard lock(mutex);
        buttons.emplace_back(connected, link::OnGuiThread());
    };
    link::CurrentController().setLinkConsole(console);
    struct Restore {
        ~Restore() { link::CurrentController().setLinkConsole({}); }
    } restore;
    sim().clearFtpLog();
    mMessages.clear();
    test::ProbedApplication::resetNested();
    std::optional<JobStepEnd> end;
    // Started from an event, as a button starts it.
    QTimer::singleShot(0, mWin.get(), [&] {
        mWin->job().convert(JobOrigin::Batch, [&](const JobStepEnd& e) { end = e; });
    });
    ASSERT_TRUE(test::WaitFor([&] { return end.has_value(); }, test::kStepTimeoutMs));
    EXPECT_TRUE(end->Ok) << (mMessages.empty() ? "" : mMessages.front());
    EXPECT_EQ(test::ProbedApplication::nestedDeliveries(), 0);
    EXPECT_TRUE(mMessages.empty()) << mMessages.front();
    EXPECT_TRUE(link::CurrentController().transferConnected());
    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(buttons.empty());
        EXPECT_EQ(buttons.front(), std::make_pair(true, false));
    }
    int logins = 0;
    for (const test::KvxFtpCommand& c : sim().ftpLog()) logins += c.command == "USER" ? 1 : 0;
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(FilesOnController("Public/Trajectories"), runs);
    EXPECT_EQ(sim().readFile("Public/Scripts/GCode_Converted.TCL"), ReadAll(mRoot + "TMP/GCode_Converted.TCL"));
}

// The script the worker wrote is what the TCL view shows, read back from the disk: coloured
// as TCL, with an undo history for its user's edits, and "Save all" writes the edited view.
// The SCT view holds TEST.SCT. A second conversion replaces both documents. Both modes (the
// script path writes its script as it makes it).
TEST_F(MainSim, TheViewsShowTheWrittenFilesAndTheTclViewStaysAnEditor)
{
    auto* tcl = mWin->findChild<QsciScintilla*>("SynEditTCL");
    ASSERT_NE(tcl, nullptr);
    for (int job = 0; job < 4; ++job) {
        const int mode = job < 2 ? 2 : 1;
        if (job % 2 == 0) {
            mWin->job().selectMode(mode);
            ASSERT_TRUE(Read("runs.nc", ManyRuns(6)));
        }
        mMessages.clear();
        ASSERT_TRUE(test::Convert(mWin->job(), JobOrigin::Batch)) << (mMessages.empty() ? "" : mMessages.front());
        const std::string script = ReadAll(mRoot + "TMP/GCode_Converted.TCL");
        ASSERT_GT(script.size(), 100u) << "job " << job;
        EXPECT_EQ(mWin->tclText(), script) << "job " << job;
        EXPECT_EQ(sim().readFile("Public/Scripts/GCode_Converted.TCL"), script) << "job " << job;
        if (mode == 1) {
            EXPECT_EQ(mWin->sctText(), ReadAll(mRoot + "GCODE/TEST.SCT")) << "job " << job;
        }
        EXPECT_FALSE(std::filesystem::exists(mRoot + "TMP/GCode_Converted.TCL.part~")) << "job " << job;
        EXPECT_EQ(tcl->SendScintilla(QsciScintillaBase::SCI_GETLEXER), QsciScintillaBase::SCLEX_TCL) << "job " << job;
        tcl->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
        // The header's first line is a comment: coloured, not the default style.
        EXPECT_NE(tcl->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 0UL), 0) << "job " << job;
        EXPECT_FALSE(tcl->isUndoAvailable()) << "job " << job;
    }
    tcl->setCursorPosition(0, 0);
    tcl->insert("# edited\n");
    EXPECT_TRUE(tcl->isUndoAvailable());
    const std::string edited = mWin->tclText();
    EXPECT_EQ(edited.rfind("# edited\n", 0), 0u);
    test::SaveAll(mWin->job());
    EXPECT_EQ(ReadAll(mRoot + "TMP/GCode_Converted.TCL"), edited);
    EXPECT_EQ(sim().readFile("Public/Scripts/GCode_Converted.TCL"), edited);
    tcl->undo();
    EXPECT_EQ(mWin->tclText().rfind("# edited", 0), std::string::npos);
}

// The script path writes its script while it converts: the script of the last whole job is
// replaced only by a whole one, a stopped conversion leaves it and no temporary file but shows
// what it made, and a script that cannot be put in its place is still shown whole and named.
TEST_F(MainSim, AScriptWrittenWhileConvertingReplacesTheOldOneOnlyWhenWhole)
{
    // Enough positioning moves for a script of several megabytes.
    std::string program = "G90\n";
    for (int i = 1; i <= 200000; ++i) program += "G0 X" + std::to_string(i % 97) + " Y" + std::to_string(i % 89) + "\n";
    const std::string script = mRoot + "TMP/GCode_Converted.TCL";
    auto withoutDate = [](std::string text) {
        const std::size_t at = text.find("# date : ");
        return at == std::string::npos ? text : text.erase(at, text.find('\n', at) - at);
    };
    mWin->job().selectMode(2);
    ASSERT_TRUE(Read("moves.nc", program));
    ASSERT_TRUE(test::Convert(mWin->job(), JobOrigin::Batch)) << (mMessages.empty() ? "" : mMessages.front());
    const std::string whole = ReadAll(script);
    ASSERT_GT(whole.size(), std::size_t{8} << 20);
    EXPECT_EQ(mWin->tclText(), whole);

    QTimer::singleShot(30, mWin.get(), [this] { mWin->BitBtn7Click(); });
    EXPECT_FALSE(test::Convert(mWin->job(), JobOrigin::Batch));
    EXPECT_EQ(ReadAll(script), whole);
    EXPECT_FALSE(std::filesystem::exists(script + ".part~"));
    const std::string partial = mWin->tclText();
    EXPECT_LT(partial.size(), whole.size());
    EXPECT_EQ(partial.rfind("# script GCode_converted.tcl\n", 0), 0u);
    EXPECT_EQ(partial.substr(partial.size() - 20), "return $tcl_argv(0)\n");

    std::filesystem::remove(script);
    ASSERT_TRUE(std::filesystem::create_directory(script));
    mMessages.clear();
    EXPECT_FALSE(test::Convert(mWin->job(), JobOrigin::User));
    ASSERT_FALSE(mMessages.empty());
    EXPECT_NE(mMessages.front().find("GCode_Converted.TCL"), std::string::npos) << mMessages.front();
    EXPECT_EQ(withoutDate(mWin->tclText()), withoutDate(whole));
    EXPECT_FALSE(std::filesystem::exists(script + ".part~"));
    EXPECT_FALSE(Button("BitBtnExecuteKVX")->isEnabled());
    std::filesystem::remove(script);
}

// "&Verify" checks every PVT file over one connection and reads no position meanwhile; the
// poll goes on afterwards.
TEST_F(MainSim, VerifyHoldsOneConnectionAndStopsThePoll)
{
    const int runs = 6;
    mWin->job().selectMode(2);
    ASSERT_TRUE(Read("runs.nc", ManyRuns(runs)));
    ASSERT_TRUE(test::Convert(mWin->job(), JobOrigin::Batch)) << (mMessages.empty() ? "" : mMessages.front());
    auto* poll = new PositionPoll(*mWin, mvx::link::CurrentController(), mWin.get());
    mWin->setPoll(poll);
    poll->start(5);
    auto positionReads = [] { return requestsOf("GroupPositionCurrentGet").size(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return positionReads() > 2; }, 5000));
    test::KvxFault slow;
    slow.function = "MultipleAxesPVTVerification";
    slow.kind = "delay";
    slow.delay = 0.05;
    sim().setFault(slow);
    sim().clearRequestLog();
    mMessages.clear();

    EXPECT_TRUE(test::Verify(mWin->job(), JobOrigin::Batch)) << (mMessages.empty() ? "" : mMessages.front());
    const std::vector<test::KvxRequest> log = sim().requestLog();
    std::vector<std::size_t> checks;
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].text.rfind("MultipleAxesPVTVerification(GROUP1,TRJ", 0) == 0) checks.push_back(i);
    ASSERT_EQ(checks.size(), static_cast<std::size_t>(runs));
    for (std::size_t k : checks) EXPECT_EQ(log[k].connection, log[checks[0]].connection) << log[k].text;
    // A reading already on its way may come before the second file; none after it.
    for (std::size_t i = checks[1]; i < checks.back(); ++i)
        EXPECT_NE(log[i].text.rfind("GroupPositionCurrentGet", 0), 0u) << i;
    EXPECT_TRUE(mMessages.empty()) << mMessages.front();
    EXPECT_TRUE(poll->active());
    sim().clearRequestLog();
    EXPECT_TRUE(QTest::qWaitFor([&] { return positionReads() > 0; }, 5000));
    poll->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !poll->tickRunning(); }, 5000));
}

// The SCT script moves by relative steps from the program's origin. Executed from the window
// with the group elsewhere it is not started: one box says where the group stands and what to
// do, and nothing moves. With the group at the origin it runs.
TEST_F(MainSim, AnSctJobIsStartedOnlyWhereItsScriptBegins)
{
    mWin->job().selectMode(1);
    ASSERT_TRUE(Read("part.nc", "G90\nG0 X0 Y0 Z5\nG1 Z0 F100\nG1 X10\nG1 X20\nG0 Z5\n"));
    ASSERT_TRUE(test::Convert(mWin->job(), JobOrigin::Batch)) << (mMessages.empty() ? "" : mMessages.front());
    auto call = [](const std::string& request) { return sim().apiCall(request + "\n"); };
    call("KillAll()");
    ASSERT_EQ(call("GroupInitialize(GROUP1)"), "0,EndOfAPI");
    ASSERT_EQ(call("GroupHomeSearch(GROUP1)"), "0,EndOfAPI");
    ASSERT_EQ(call("GroupMoveAbsolute(GROUP1,20,0,0)"), "0,EndOfAPI");
    sim().clearRequestLog();
    sim().clearExecutedPath();
    mMessages.clear();

    EXPECT_FALSE(test::Execute(mWin->job(), JobOrigin::User));
    ASSERT_EQ(mMessages.size(), 1u);
    EXPECT_NE(mMessages[0].find("Job not started: GROUP1 stands at X20.0000 Y0.0000 Z0.0000."), std::string::npos)
        << mMessages[0];
    EXPECT_NE(mMessages[0].find("This job starts at X0.0000 Y0.0000 Z0.0000"), std::string::npos) << mMessages[0];
    EXPECT_NE(mMessages[0].find("Init"), std::string::npos) << mMessages[0];
    EXPECT_TRUE(requestsOf("TCLScriptExecute").empty());
    EXPECT_TRUE(sim().executedPath().empty());
    EXPECT_TRUE(Button("BitBtnExecuteKVX")->isEnabled());

    // A position that cannot be read whole is no position: not started either.
    test::KvxFault garbled;
    garbled.function = "GroupPositionCurrentGet";
    garbled.kind = "reply";
    garbled.reply = "0,abc,def,ghi,EndOfAPI";
    sim().setFault(garbled);
    mMessages.clear();
    EXPECT_FALSE(test::Execute(mWin->job(), JobOrigin::User));
    ASSERT_EQ(mMessages.size(), 1u);
    EXPECT_NE(mMessages[0].find("could not be read"), std::string::npos) << mMessages[0];
    EXPECT_TRUE(requestsOf("TCLScriptExecute").empty());
    sim().clearFaults();

    ASSERT_EQ(call("GroupMoveAbsolute(GROUP1,0,0,0)"), "0,EndOfAPI");
    mMessages.clear();
    EXPECT_TRUE(test::Execute(mWin->job(), JobOrigin::Batch)) << (mMessages.empty() ? "" : mMessages.front());
    EXPECT_FALSE(requestsOf("TCLScriptExecuteAndWait").empty());
    const auto p = sim().positions("GROUP1");
    EXPECT_NEAR(p[0], 20.0, 1e-6);
    EXPECT_NEAR(p[2], 5.0, 1e-6);
}

// The SCT list has no Z for arcs: the conversion says once which lines it made flat.
TEST_F(MainSim, FlattenedHelicesAreSaidOnceInTheWindow)
{
    mWin->job().selectMode(1);
    ASSERT_TRUE(Read("helix.nc", "G90\nG0 X0 Y0 Z5\nG1 Z0 F100\nG2 X10 Y0 I5 J0 Z-1\nG3 X20 Y0 I5 J0 Z-2\nG0 Z5\n"));
    mMessages.clear();
    ASSERT_TRUE(test::Convert(mWin->job(), JobOrigin::User));
    const auto said = std::count_if(mMessages.begin(), mMessages.end(),
                                    [](const std::string& m) { return m.find("SCT: arcs carry no Z") != std::string::npos; });
    EXPECT_EQ(said, 1);
    for (const std::string& m : mMessages) {
        if (m.find("SCT: arcs") != std::string::npos) {
            EXPECT_NE(m.find("lines 4, 5 "), std::string::npos) << m;
        }
    }
}

// A job that a program starts (a remote EXECUTE, the command line's batch) is followed on the
// "Show 3D" page, also while that page's tab is hidden; remote "3D" shows the page.
TEST_F(MainSim, AJobStartedByAProgramIsFollowedOnThe3DPage)
{
    const auto port = static_cast<quint16>(test::FreeServerPort());
    ASSERT_NE(port, 0);
    RemoteServer server(mWin->job().remote());
    ASSERT_TRUE(server.activate(port, QHostAddress::LocalHost));
    auto tabShown = [this] { return mWin->pages()->isTabVisible(mWin->pages()->indexOf(mWin->tab3D())); };
    mWin->job().selectMode(2);
    ASSERT_TRUE(Read("runs.nc", ManyRuns(2)));
    QTest::mouseClick(Button("BitBtnCreateKVXFile"), Qt::LeftButton);
    ASSERT_TRUE(test::WaitIdle(mWin->job()));  // the step the click started has ended
    ASSERT_TRUE(Button("BitBtnExecuteKVX")->isEnabled()) << (mMessages.empty() ? "" : mMessages.front());
    ASSERT_NE(mWin->pages()->currentWidget(), mWin->tab3D());
    ASSERT_FALSE(tabShown());
    EXPECT_EQ(Ask(port, "EXECUTE\n"), "EXECUTE DONE");
    EXPECT_EQ(mWin->pages()->currentWidget(), mWin->tab3D());
    EXPECT_FALSE(tabShown());
    EXPECT_FALSE(requestsOf("TCLScriptExecuteAndWait").empty());
    mWin->pages()->setCurrentIndex(0);
    ASSERT_TRUE(test::WaitIdle(mWin->job()));  // a page change may build the SCT list
    EXPECT_EQ(Ask(port, "3D\n"), "3D DONE");
    EXPECT_EQ(mWin->pages()->currentWidget(), mWin->tab3D());
    server.deactivate();

    // The batch of a command line, run at the window's activation.
    mWin.reset();
    mWin = std::make_unique<TFmain>();
    mWin->job().setController(&mvx::link::CurrentController());
    mWin->setHelperWindows(new TFIO(mWin.get(), mvx::link::CurrentController()), new TFaxes(mWin.get()), nullptr, nullptr, nullptr, nullptr, nullptr);
    mWin->setLink(&mLink);
    mWin->setSimulation(false);
    mWin->setGroupShape(false, 3);
    mWin->setBatchRunner(std::make_unique<BatchRunner>(ParseCommandLine({"runs.nc", "/T", "/V", "/E"}), ShowMsg));
    mWin->ExtendClick();
    sim().clearRequestLog();
    mMessages.clear();
    mWin->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requestsOf("TCLScriptExecuteAndWait").empty(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mMessages.empty(); }, 20000));  // "Gravé runs.nc"
    EXPECT_EQ(mWin->pages()->currentWidget(), mWin->tab3D());
    mWin->hide();
}

// Direct mode, block by block: while a block waits for "Next", the line list shows that block's
// line (the one that moved, not the next one read) and the status says the job runs; "Abort" is
// acknowledged at once, ends the run after the block in progress, and leaves "Next" off.
TEST_F(MainSim, BlockByBlockShowsTheMovingLineAndAbortEndsTheRun)
{
    WireDirectMode();
    mWin->job().settings().WorkingSpeed = 20.0;
    ASSERT_TRUE(test::Init(mWin->job(), JobOrigin::Batch));
    // Corners all along: every cut is a move of its own, executed once the next line is read
    // (the second one by the dwell, which would then wait for "Next" in its turn).
    ASSERT_TRUE(Read("square.nc", "G90\nG1 X1 F100\nG1 Y1\nG4 P0.01\nG1 X0\n"));
    Trigger("KVXdirect1");
    ASSERT_EQ(mWin->mode(), 3);
    QTest::mouseClick(Button("SpeedButtonBlock"), Qt::LeftButton);
    ASSERT_TRUE(Button("SpeedButtonBlock")->isChecked());
    auto* list = mWin->findChild<QListView*>("ListBox1");
    sim().clearRequestLog();

    std::vector<int> waitedRows;
    std::set<std::string> statuses;
    std::string afterAbort0, afterAbort4;
    bool abortOffAfterAbort = false;
    std::chrono::steady_clock::time_point nextSince{};
    QTimer watch;
    bool nextAfterAbort = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        statuses.insert(Status(4));
        if (!afterAbort0.empty() && Button("BitBtnNext")->isEnabled()) nextAfterAbort = true;
        if (!Button("BitBtnNext")->isEnabled() || !afterAbort0.empty()) {
            nextSince = {};
            return;
        }
        // A block waits: the list follows it within its next update.
        const auto now = std::chrono::steady_clock::now();
        if (nextSince == std::chrono::steady_clock::time_point{}) nextSince = now;
        if (now - nextSince < 300ms) return;
        nextSince = {};
        waitedRows.push_back(list->currentIndex().row());
        if (waitedRows.size() < 2) {
            QTest::mouseClick(Button("BitBtnNext"), Qt::LeftButton);
            return;
        }
        QTest::mouseClick(Button("BitBtnAbort"), Qt::LeftButton);
        afterAbort0 = Status(0);
        afterAbort4 = Status(4);
        abortOffAfterAbort = !Button("BitBtnAbort")->isEnabled() && !Button("BitBtnNext")->isEnabled();
    });
    watch.start(5);
    QTest::mouseClick(Button("BitBtnExecuteKVX"), Qt::LeftButton);
    ASSERT_TRUE(test::WaitIdle(mWin->job()));  // the step the click started has ended
    watch.stop();

    EXPECT_EQ(waitedRows, (std::vector<int>{1, 2}));
    EXPECT_TRUE(statuses.count("Run square.nc")) << *statuses.begin();
    EXPECT_FALSE(statuses.count(texts::get("stringcreatingTCL")));
    // Acknowledged at once: the line count, and what happens now.
    EXPECT_EQ(afterAbort0, "5 lines");
    EXPECT_NE(afterAbort4.find("Abort"), std::string::npos) << afterAbort4;
    EXPECT_TRUE(abortOffAfterAbort);
    EXPECT_FALSE(nextAfterAbort);
    // And at the end: nothing waits, nothing more moved.
    EXPECT_FALSE(Button("BitBtnNext")->isEnabled());
    EXPECT_FALSE(Button("BitBtnAbort")->isEnabled());
    EXPECT_EQ(Status(0), "5 lines");
    EXPECT_EQ(Status(4), "Abort: the job ended after line 3 of 5");
    EXPECT_EQ(requestsOf("GroupMoveAbsolute").size(), 2u);
    // The tool on and off around each of the two cuts, nothing more.
    EXPECT_EQ(requestsOf("GPIODigitalSet").size(), 4u);
    EXPECT_TRUE(Button("BitBtnExecuteKVX")->isEnabled());
    EXPECT_TRUE(mMessages.empty()) << mMessages.front();

    // "Abort" while the first block moves: the block ends, and nothing waits for "Next".
    mWin->job().settings().WorkingSpeed = 0.02;
    ASSERT_TRUE(test::Init(mWin->job(), JobOrigin::Batch));
    sim().clearRequestLog();
    bool aborted = false;
    nextAfterAbort = false;
    QTimer moving;
    QObject::connect(&moving, &QTimer::timeout, [&] {
        if (aborted) {
            if (Button("BitBtnNext")->isEnabled()) nextAfterAbort = true;
            return;
        }
        if (requestsOf("GroupMoveAbsolute").empty()) return;
        QTest::mouseClick(Button("BitBtnAbort"), Qt::LeftButton);
        aborted = true;
    });
    moving.start(5);
    QTest::mouseClick(Button("BitBtnExecuteKVX"), Qt::LeftButton);
    ASSERT_TRUE(test::WaitIdle(mWin->job()));  // the step the click started has ended
    moving.stop();
    ASSERT_TRUE(aborted);
    EXPECT_FALSE(nextAfterAbort);
    EXPECT_FALSE(Button("BitBtnNext")->isEnabled());
    EXPECT_EQ(requestsOf("GroupMoveAbsolute").size(), 1u);
    EXPECT_EQ(Status(4), "Abort: the job ended after line 2 of 5");
}

// "Execute KVX Files" (and "Whole file", its direct-mode twin) is enabled only when it has
// something to run: a file in the direct mode, else the uploaded script of a conversion in a
// script mode. The direct mode leaves no script to run: it overwrites the runs' files.
TEST_F(MainSim, ExecuteIsEnabledOnlyWhenItCanRun)
{
    WireDirectMode();
    mWin->job().settings().WorkingSpeed = 20.0;
    ASSERT_TRUE(test::Init(mWin->job(), JobOrigin::Batch));
    mWin->job().selectMode(1);
    auto enabled = [this] {
        EXPECT_EQ(Button("BitBtnExecuteKVX")->isEnabled(), Button("BitBtnWholeFile")->isEnabled());
        return Button("BitBtnExecuteKVX")->isEnabled();
    };
    EXPECT_FALSE(enabled());
    ASSERT_TRUE(Read("runs.nc", ManyRuns(2)));
    EXPECT_FALSE(enabled());
    Trigger("KVXdirect1");
    EXPECT_TRUE(enabled());
    Trigger("SCT1");
    EXPECT_FALSE(enabled());
    sim().clearRequestLog();
    QTest::mouseClick(Button("BitBtnExecuteKVX"), Qt::LeftButton);
    ASSERT_TRUE(test::WaitIdle(mWin->job()));  // the step the click started has ended
    EXPECT_TRUE(requestsOf("TCLScriptExecuteAndWait").empty());

    QTest::mouseClick(Button("BitBtnCreateKVXFile"), Qt::LeftButton);
    ASSERT_TRUE(test::WaitIdle(mWin->job()));  // the step the click started has ended
    EXPECT_TRUE(enabled()) << (mMessages.empty() ? "" : mMessages.front());
    EXPECT_EQ(mMessages.size(), 1u);  // the files made
    mMessages.clear();
    Trigger("KVXdirect1");
    EXPECT_TRUE(enabled());
    Trigger("TCL1");
    EXPECT_TRUE(enabled());  // the SCT conversion's script is still on the controller

    Trigger("KVXdirect1");
    QTest::mouseClick(Button("BitBtnWholeFile"), Qt::LeftButton);
    ASSERT_TRUE(test::WaitIdle(mWin->job()));  // the step the click started has ended
    EXPECT_FALSE(requestsOf("MultipleAxesPVTExecution").empty());
    EXPECT_TRUE(enabled());
    // The PVT page shows the last run's file, each element's rows after its comment row.
    EXPECT_TRUE(QTest::qWaitFor([this] { return mWin->pvtText().rfind(";PVT X=1.0000 Y=0.0000 Z=0.0000", 0) == 0; }, 5000))
        << mWin->pvtText();
    EXPECT_EQ(PvtFileRows(mWin->pvtText()), ReadAll(mRoot + "TMP/TRJ1.PVT"));
    Trigger("SCT1");
    EXPECT_FALSE(enabled());
    sim().clearRequestLog();
    QTest::mouseClick(Button("BitBtnExecuteKVX"), Qt::LeftButton);
    ASSERT_TRUE(test::WaitIdle(mWin->job()));  // the step the click started has ended
    EXPECT_TRUE(requestsOf("TCLScriptExecuteAndWait").empty());
    EXPECT_TRUE(mMessages.empty()) << mMessages.front();
}

// The mode does not change under a running job step: the Mode menu's items are greyed from the
// step's start to its end (read, conversion and upload, init, execute, verify), a mode item
// triggered meanwhile changes nothing, and after the step they are enabled again.
TEST_F(MainSim, ModeMenuIsGreyedWhileAJobStepRuns)
{
    mWin->job().selectMode(2);
    std::ofstream(mRoot + "GCODE/runs.nc", std::ios::binary) << ManyRuns(8);
    mChoice = mRoot + "GCODE/runs.nc";
    const char* items[] = {"SCT1", "TCL1", "KVXdirect1"};
    // What the menu offered at each moment the step let the window's events run.
    int ticks = 0;
    std::vector<std::string> offered;
    bool changed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Only while the step runs: its end comes back through the same main loop.
        if (mWin->job().state() == JobState::Idle) return;
        ++ticks;
        for (const char* item : items)
            if (mWin->action(item)->isEnabled()) offered.push_back(item);
        const int before = mWin->job().mode();
        Trigger("SCT1");
        Trigger("KVXdirect1");
        changed |= mWin->job().mode() != before;
    });
    auto step = [&](const char* what, const std::function<void()>& run) {
        SCOPED_TRACE(what);
        ticks = 0;
        offered.clear();
        changed = false;
        watch.start(1);
        run();
        // The step runs on from the main loop; the watch looks in on it until it has ended.
        EXPECT_TRUE(test::WaitIdle(mWin->job()));
        watch.stop();
        EXPECT_TRUE(offered.empty()) << offered.front();
        EXPECT_FALSE(changed);
        EXPECT_EQ(mWin->job().mode(), 2);
        for (const char* item : items) EXPECT_TRUE(mWin->action(item)->isEnabled()) << item;
        mMessages.clear();
        return ticks;
    };
    step("read", [&] { QTest::mouseClick(Button("BitBtnReadGcode"), Qt::LeftButton); });
    sim().setFtpStoreDelay(0.02);
    EXPECT_GT(step("create", [&] { QTest::mouseClick(Button("BitBtnCreateKVXFile"), Qt::LeftButton); }), 0);
    sim().setFtpStoreDelay(0);
    ASSERT_EQ(mWin->pvtFileCount(), 8);
    step("init", [&] { Trigger("Init1"); });
    EXPECT_GT(step("execute", [&] { QTest::mouseClick(Button("BitBtnExecuteKVX"), Qt::LeftButton); }), 0);
    EXPECT_FALSE(requestsOf("TCLScriptExecuteAndWait").empty());
    test::KvxFault slow;
    slow.function = "MultipleAxesPVTVerification";
    slow.kind = "delay";
    slow.delay = 0.02;
    sim().setFault(slow);
    EXPECT_GT(step("verify", [&] { QTest::mouseClick(Button("BitBtnVerifyPVT"), Qt::LeftButton); }), 0);
    EXPECT_FALSE(requestsOf("MultipleAxesPVTVerification").empty());
    // With no step running the menu changes the mode.
    Trigger("SCT1");
    EXPECT_EQ(mWin->job().mode(), 1);
}

// The remote server's "Connected to ..." and "Disconnected" notices do not hide a job step's
// progress in the status bar; with no step running they are shown there.
TEST_F(MainSim, ServerNoticesLeaveTheJobProgressInPlace)
{
    const auto port = static_cast<quint16>(test::FreeServerPort());
    ASSERT_NE(port, 0);
    RemoteServer server(mWin->job().remote());
    mWin->setRemoteServer(nullptr);
    ASSERT_TRUE(server.activate(port, QHostAddress::LocalHost));
    mWin->job().selectMode(2);
    ASSERT_TRUE(Read("runs.nc", ManyRuns(30)));
    sim().setFtpStoreDelay(0.02);
    QTcpSocket client;
    bool connected = false, disconnected = false;
    std::vector<std::string> afterConnect;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const std::string s = Status(4);
        if (connected && (afterConnect.empty() || afterConnect.back() != s)) afterConnect.push_back(s);
        if (!connected && s.find("(file 3 of ") != std::string::npos) {
            client.connectToHost(QHostAddress::LocalHost, port);
            connected = true;
        } else if (connected && !disconnected && s.find("(file 12 of ") != std::string::npos) {
            client.disconnectFromHost();
            disconnected = true;
        }
    });
    watch.start(1);
    QTest::mouseClick(Button("BitBtnCreateKVXFile"), Qt::LeftButton);
    ASSERT_TRUE(test::WaitIdle(mWin->job()));  // the step the click started has ended
    watch.stop();
    ASSERT_TRUE(connected);
    ASSERT_TRUE(disconnected);
    ASSERT_EQ(mWin->pvtFileCount(), 30) << (mMessages.empty() ? "" : mMessages.front());
    for (const std::string& s : afterConnect) {
        EXPECT_EQ(s.find("Connected"), std::string::npos) << s;
        EXPECT_EQ(s.find("Disconnected"), std::string::npos) << s;
    }
    QTcpSocket later;
    later.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Status(4) == "Connected to 127.0.0.1"; }, 5000)) << Status(4);
}

// A position reply that comes after its time-out is never taken as the reply of the tick's next
// request: the status bar shows the group's status and the lamps the outputs, every tick.
TEST_F(MainSim, APositionReplyLateBeyondItsTimeOutIsNotReadAsTheStatus)
{
    // The read's failure is said in the status bar, not in a box.
    mWin->setOrigin(JobOrigin::Batch);
    sim().apiCall("KillAll()\n");
    ASSERT_EQ(sim().groupStatus("GROUP1"), 7);
    // Read as a status, X would be 15 (a ready group).
    sim().setPositions("GROUP1", {15.0, 2.0, 3.0});
    sim().apiCall("GPIODigitalSet(GPIO1.DO,255,0)\n");
    auto* poll = new PositionPoll(*mWin, mvx::link::CurrentController(), mWin.get());
    mWin->setPoll(poll);
    std::vector<std::string> colours;
    std::vector<std::string> lamps;
    QObject::connect(poll, &PositionPoll::tickFinished, mWin.get(), [&] {
        colours.push_back(mWin->statusBar()->styleSheet().toStdString());
        std::string l;
        for (int i = 1; i <= 5; ++i) l += mWin->findChild<QLabel*>(QString("Shape%1").arg(i))->styleSheet().toStdString() + "|";
        lamps.push_back(l);
    });
    poll->start(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return colours.size() >= 2; }, 5000));
    const std::string lampsBefore = lamps.back();
    test::KvxFault late;
    late.function = "GroupPositionCurrentGet";
    late.kind = "late";
    late.delay = 1.6;  // beyond the reply time-out of 1 s
    late.count = 1;
    sim().setFault(late);
    const std::size_t from = colours.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return colours.size() >= from + 6; }, 15000));
    poll->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !poll->tickRunning(); }, 5000));
    for (std::size_t i = from; i < colours.size(); ++i) {
        EXPECT_NE(colours[i].find("red"), std::string::npos) << "tick " << i << ": " << colours[i];
        EXPECT_EQ(lamps[i], lampsBefore) << "tick " << i;
    }
    EXPECT_EQ(Status(1), "X:15.0000");
}


// STOP while the job cuts with its coolant on, in every mode: the tool output goes to its
// inactive level, the coolant the job switched on goes off, the outputs the job did not turn
// on stay as they were; lamp "A" shows the tool as it is (lit while the tool is active,
// whatever its active level), and the message says that the job was stopped.
TEST_F(MainSim, StopSwitchesOffTheToolAndTheOutputsTheJobTurnedOn)
{
    struct Case {
        int mode;
        int toolLevel;  // active level of the tool output
    } cases[] = {{3, 1}, {2, 0}, {2, 1}, {1, 0}};
    auto* io = mWin->findChild<TFIO*>();
    ASSERT_NE(io, nullptr);
    auto lampLit = [this](int lamp) {
        return mWin->findChild<QLabel*>(QString("Shape%1").arg(lamp))->styleSheet().contains("fuchsia");
    };
    auto* poll = new PositionPoll(*mWin, mvx::link::CurrentController(), mWin.get());
    mWin->setPoll(poll);
    poll->start(5);
    // The direct mode's executor, as the program ties it.
    link::DirectExec direct(mvx::link::CurrentController(), {}, mWin->job().directControls());
    mWin->setDirectExecutor(&direct);
    mWin->setBeforeConversionHook([&direct](const MachineConfig& m) { direct.setConfig(m); });
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", tool level " + std::to_string(c.toolLevel));
        // Tool on output 1 at its level; M8 (output 5) active at 1; the rest as by default.
        SettingsIni()->writeInteger("ACTIVATE", "SENSE", c.toolLevel);
        SettingsIni()->writeInteger("M08M09", "SENSE", 1);
        io->FormCreate();
        mWin->job().selectMode(c.mode);
        ASSERT_TRUE(Read("cut.nc", "G90\nG0 X0 Y0 Z0\nM8\nG1 X20 Y0 F2\nG1 X20 Y5\nG0 X0 Y0\n"));
        if (c.mode != 3) {
            ASSERT_TRUE(test::Convert(mWin->job(), JobOrigin::Batch)) << (mMessages.empty() ? "" : mMessages.front());
        }
        sim().setTimeScale(0.01);
        ASSERT_TRUE(test::Init(mWin->job(), JobOrigin::User));
        // Before the job: output 8 (no row) on by the user; output 4 (M7, level 0) inactive.
        sim().apiCall("GPIODigitalSet(GPIO1.DO,255,136)\n");
        sim().setTimeScale(1.0);
        mMessages.clear();
        bool stopped = false;
        int seen = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // The cut runs with the tool and the coolant on, and lamp "A" shows the tool on: the
            // user presses STOP.
            const unsigned word = sim().digital("GPIO1.DO");
            const bool tool = (word & 1u) == static_cast<unsigned>(c.toolLevel);
            const bool coolant = (word & 16u) != 0;
            seen = tool && coolant && lampLit(1) ? seen + 1 : 0;
            if (stopped || seen < 3) return;
            stopped = true;
            QTest::mouseClick(Button("BitBtn7"), Qt::LeftButton);
        });
        watch.start(20);
        QTest::mouseClick(Button("BitBtnExecuteKVX"), Qt::LeftButton);
        ASSERT_TRUE(test::WaitIdle(mWin->job()));  // the step the click started has ended
        watch.stop();
        ASSERT_TRUE(stopped) << "the cut was never seen with the tool and the coolant on, and lamp A lit "
                             << (mMessages.empty() ? "" : mMessages.front());
        // Tool inactive, coolant off, the user's output and M7 as they were.
        const unsigned expected = 136u | (c.toolLevel == 0 ? 1u : 0u);
        EXPECT_EQ(sim().digital("GPIO1.DO"), expected);
        EXPECT_LT(sim().positions("GROUP1")[0], 20.0 - 1e-3) << "the cut was not stopped";
        ASSERT_FALSE(mMessages.empty());
        EXPECT_NE(mMessages.back().find("stopped"), std::string::npos) << mMessages.back();
        // The lamps follow the outputs: the tool and the coolant show off.
        const int ticks = poll->ticks();
        ASSERT_TRUE(QTest::qWaitFor([&] { return poll->ticks() >= ticks + 2 && !poll->tickRunning(); }, 5000));
        EXPECT_FALSE(lampLit(1));
        EXPECT_FALSE(lampLit(5));
        sim().setTimeScale(0.01);
    }
    mWin->setDirectExecutor(nullptr);
    poll->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !poll->tickRunning(); }, 5000));
}

}  // namespace

namespace {

// Fourteen lines: a pocket's outline and a second pass, ended at the origin.
const char* const kBatchProgram =
    "G90\n"
    "G0 X0 Y0 Z0\n"
    "G1 X10 Y0 F600\n"
    "G1 X10 Y10\n"
    "G1 X0 Y10\n"
    "G1 X0 Y0\n"
    "G0 Z1\n"
    "G0 X2 Y2\n"
    "G1 Z0 F300\n"
    "G1 X8 Y2 F600\n"
    "G1 X8 Y8\n"
    "G1 X2 Y8\n"
    "G1 X2 Y2\n"
    "G0 X0 Y0 Z0\n";

std::vector<std::string> Calls(const std::vector<test::KvxRequest>& log, const std::set<std::string>& names)
{
    std::vector<std::string> out;
    for (const test::KvxRequest& r : log) {
        const std::string name = r.text.substr(0, r.text.find('('));
        if (names.count(name)) out.push_back(name);
    }
    return out;
}

}  // namespace

// A batch job of the command line in process: read, convert and upload, init and execute follow
// one another from their ends. No event loop runs inside another event's handling meanwhile,
// and the controller gets what it always got.
TEST_F(MainSim, ABatchJobRunsWithoutANestedEventLoop)
{
    std::ofstream(mRoot + "GCODE/part.nc", std::ios::binary) << kBatchProgram;
    for (const char* word : {"/S", "/T"}) {
        SCOPED_TRACE(word);
        sim().clearRequestLog();
        mMessages.clear();
        mWin->setBatchRunner(std::make_unique<BatchRunner>(ParseCommandLine({"part.nc", word, "/V"}), ShowMsg));
        test::ProbedApplication::resetNested();
        // Started from an event, as the window's activation starts it: a wait inside would be
        // an event loop entered inside that event's handling.
        bool activated = false;
        QTimer::singleShot(0, mWin.get(), [&] {
            mWin->job().activated();
            activated = mWin->job().batchRunner()->running();
        });
        ASSERT_TRUE(test::WaitFor([&] { return activated && !mWin->job().batchRunner()->running(); },
                                  test::kStepTimeoutMs));
        EXPECT_EQ(test::ProbedApplication::nestedDeliveries(), 0);
        EXPECT_EQ(mWin->exitStatus(), 0) << (mMessages.empty() ? "" : mMessages.front());
        EXPECT_EQ(mWin->mode(), std::string(word) == "/S" ? 1 : 2);
        // The script went up whole and last, then the group was initialised and the script run.
        EXPECT_EQ(sim().readFile("Public/Scripts/GCode_Converted.TCL"), ReadAll(mRoot + "TMP/GCode_Converted.TCL"));
        EXPECT_EQ(Calls(sim().requestLog(), {"KillAll", "GroupInitialize", "GroupHomeSearch", "TCLScriptExecuteAndWait"}),
                  (std::vector<std::string>{"KillAll", "GroupInitialize", "GroupHomeSearch", "TCLScriptExecuteAndWait"}));
        // The group ends where the program ends.
        const auto at = sim().positions("GROUP1");
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(at[static_cast<std::size_t>(a)], 0.0, 1e-3) << a;
        // Said once, as the batch says its end (the box handler collects it).
        ASSERT_FALSE(mMessages.empty());
        EXPECT_NE(mMessages.back().find("part.nc"), std::string::npos) << mMessages.back();
    }
}

// Remote control over a real connection drives the same steps: each command is answered when its
// step has ended, and no event loop runs inside another event's handling meanwhile.
TEST_F(MainSim, RemoteCommandsRunWithoutANestedEventLoop)
{
    const auto port = static_cast<quint16>(test::FreeServerPort());
    ASSERT_NE(port, 0);
    RemoteServer server(mWin->job().remote());
    ASSERT_TRUE(server.activate(port, QHostAddress::LocalHost));
    std::ofstream(mRoot + "GCODE/part.nc", std::ios::binary) << ManyRuns(3);
    test::ProbedApplication::resetNested();
    EXPECT_EQ(Ask(port, "MODE 2\n"), "MODE DONE");
    EXPECT_EQ(Ask(port, "READ part.nc\n"), "READ DONE");
    EXPECT_EQ(Ask(port, "CREATE\n"), "CREATE DONE");
    EXPECT_EQ(Ask(port, "INIT\n"), "INIT DONE");
    EXPECT_EQ(Ask(port, "EXECUTE\n"), "EXECUTE DONE");
    EXPECT_EQ(Ask(port, "VERIFY\n"), "VERIFY DONE");
    EXPECT_EQ(Ask(port, "STOP\n"), "STOP DONE");
    EXPECT_EQ(test::ProbedApplication::nestedDeliveries(), 0);
    EXPECT_TRUE(mMessages.empty()) << mMessages.front();
    EXPECT_FALSE(requestsOf("TCLScriptExecuteAndWait").empty());
    EXPECT_EQ(requestsOf("MultipleAxesPVTVerification").size(), 3u);
    EXPECT_EQ(sim().readFile("Public/Scripts/GCode_Converted.TCL"), ReadAll(mRoot + "TMP/GCode_Converted.TCL"));
}

// A STOP that arrives while CREATE uploads is a message to the road: answered once its kill has
// gone, it ends the upload at the next file, and CREATE is answered afterwards, failed. Nothing
// runs inside the upload's wait.
TEST_F(MainSim, AStopDuringCreateEndsTheUploadAndIsNotRunInsideIt)
{
    const auto port = static_cast<quint16>(test::FreeServerPort());
    ASSERT_NE(port, 0);
    RemoteServer server(mWin->job().remote());
    ASSERT_TRUE(server.activate(port, QHostAddress::LocalHost));
    const int runs = 60;
    std::ofstream(mRoot + "GCODE/runs.nc", std::ios::binary) << ManyRuns(runs);
    ASSERT_EQ(Ask(port, "MODE 2\n"), "MODE DONE");
    ASSERT_EQ(Ask(port, "READ runs.nc\n"), "READ DONE");
    sim().setFtpStoreDelay(0.02);
    sim().clearRequestLog();
    test::ProbedApplication::resetNested();

    QTcpSocket creating;
    creating.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(creating.waitForConnected(1000));
    creating.write("CREATE\n");
    creating.flush();
    std::string created;
    ASSERT_TRUE(test::WaitFor([&] { return Status(4).find("(file 3 of ") != std::string::npos; }, 60000)) << Status(4);
    EXPECT_EQ(mWin->job().state(), JobState::Uploading);
    // The mode never changes under a running step: its items are greyed.
    EXPECT_FALSE(mWin->action("TCL1")->isEnabled());
    QTcpSocket stopping;
    stopping.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(stopping.waitForConnected(1000));
    stopping.write("STOP\n");
    stopping.flush();
    std::string stopped;
    ASSERT_TRUE(test::WaitFor(
        [&] {
            stopped += stopping.readAll().toStdString();
            created += creating.readAll().toStdString();
            return !stopped.empty() && !created.empty();
        },
        60000));
    EXPECT_EQ(stopped, "STOP DONE");
    EXPECT_EQ(created, "CREATE FAILED");
    EXPECT_EQ(mWin->job().state(), JobState::Idle);
    EXPECT_TRUE(mWin->action("TCL1")->isEnabled());
    EXPECT_EQ(test::ProbedApplication::nestedDeliveries(), 0);
    // The kill went on a connection of its own; the upload ended at the next file, before the script.
    EXPECT_FALSE(requestsOf("KillAll").empty());
    EXPECT_LE(FilesOnController("Public/Trajectories"), 5);
    EXPECT_FALSE(sim().fileExists("Public/Scripts/GCode_Converted.TCL"));
    EXPECT_FALSE(Button("BitBtnExecuteKVX")->isEnabled());
    // Said as a failed step of a program: the status bar, never a box.
    EXPECT_TRUE(mMessages.empty()) << mMessages.front();
}
