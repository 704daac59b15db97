// Each run has its own STOP: the TCL workbench's "&Arrêter" does not stop the main window's job
// (upload or execution), and the main window's STOP does not stop a script the workbench waits
// for. The program's own windows, tied by its wiring, against the controller simulator.
#include "workbench_program.h"

#include "link/controller.h"
#include "link/directexec.h"
#include "link/linkstate.h"
#include "mainwindow/tfmain.h"
#include "tclbench/tftcl.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <string>

using namespace mvx;
using namespace mvx::test;
namespace fs = std::filesystem;

namespace {

// Counts the simulator's logged requests whose text begins with prefix, since rfind at position 0
// only matches there; the tests compare counts taken before and after an action so that earlier
// requests do not decide the outcome.
std::size_t requestsStartingWith(KvxSim& sim, const std::string& prefix)
{
    std::size_t n = 0;
    for (const KvxRequest& r : sim.requestLog()) n += r.text.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// Short moves, one PVT file each: an upload long enough to press a button during it.
std::string ManyRuns(int runs)
{
    std::string text = "G90\nG0 X0 Y0\n";
    for (int i = 0; i < runs; ++i) {
        // For i = 0 the moves go to X1 then X2, and for i = 1 to X3 then X4, so the last target is
        // 2 * runs, the position checked on GROUP1 after the execution.
        const int x = 2 * i;
        text += "G1 X" + std::to_string(x + 1) + " F100\nG1 X" + std::to_string(x + 2) + "\nG4 P0.001\n";
    }
    return text;
}

// Looks up the label named StatusPanel<panel> among the window's children and gives an empty
// string when there is none, so callers can still search it and print it on failure.
std::string statusOf(QWidget* main, int panel)
{
    auto* label = main->findChild<QLabel*>(QString("StatusPanel%1").arg(panel));
    return label ? label->text().toStdString() : std::string();
}

// Matches "STOP" anywhere in a message, case-sensitively.
bool saidStop(const std::vector<std::string>& messages)
{
    for (const std::string& m : messages)
        if (m.find("STOP") != std::string::npos) return true;
    return false;
}

// The workbench shown on the controller's scripts folder.
tclbench::TFtcl* shownWorkbench()
{
    auto* tcl = WorkbenchProgram::window<tclbench::TFtcl>("Ftcl");
    if (!tcl) return nullptr;
    link::Controller& controller = link::CurrentController();
    // The workbench is moved to the remote scripts folder before FormShow so that its listing is
    // of that folder; a failed change returns nullptr, which stops the caller's ASSERT_NE.
    if (!controller.changeDir(controller.state().RemoteScriptsDir, controller.state().ProgramDir)) return nullptr;
    tcl->FormShow();
    tcl->show();
    return tcl;
}

// The script named in the workbench once its list shows it (the listing of the scripts folder is
// back), with its buttons ready.
bool pickScript(tclbench::TFtcl* tcl, const QString& name)
{
    auto* list = tcl->findChild<QTreeWidget*>("ListBox1");
    auto* run = tcl->findChild<QPushButton*>("BitBtn1");
    if (!list || !run) return false;
    // Waits up to 20 s for an exact column-0 match and an enabled run button; the script name is
    // set only after that, so it refers to a listed entry.
    if (!WaitUntil([&] { return !list->findItems(name, Qt::MatchExactly, 0).isEmpty() && run->isEnabled(); }, 20000))
        return false;
    tcl->setScriptName(name.toStdString());
    return true;
}

}  // namespace

TEST_F(WorkbenchProgram, TheWorkbenchsStopLeavesTheMainJobUploadingAndExecuting)
{
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(connect());
    auto* main = qobject_cast<TFmain*>(mainWindow());
    ASSERT_NE(main, nullptr);
    tclbench::TFtcl* tcl = shownWorkbench();
    ASSERT_NE(tcl, nullptr);
    auto* tclStop = tcl->findChild<QPushButton*>("BitBtn3");
    ASSERT_NE(tclStop, nullptr);
    ASSERT_TRUE(tclStop->isEnabled());

    const int runs = 20;
    const std::string file = link::CurrentController().state().ProgramDir + "GCODE/runs.nc";
    fs::create_directories(fs::path(file).parent_path());
    // Binary mode writes each "\n" unchanged, and the parent folder is created first.
    std::ofstream(file, std::ios::binary) << ManyRuns(runs);
    // Replaces the file dialog with a lambda that returns the written path, so "Read G-code" needs
    // no user.
    main->setOpenDialog([file](const std::string&, const std::string&) { return file; });
    auto* create = main->findChild<QPushButton*>("BitBtnCreateKVXFile");
    ASSERT_NE(create, nullptr);
    QTest::mouseClick(main->findChild<QPushButton*>("BitBtnReadGcode"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !main->lines().empty() && create->isEnabled(); }, 10000)) << statusOf(main, 4);
    // The group made ready by the main window's "Init".
    main->action("Init1")->trigger();
    ASSERT_TRUE(WaitUntil([&] { return link::GroupStatusReady(sim().groupStatus("GROUP1")); }, 20000));

    // The upload: the workbench's STOP as the third file goes.
    sim().setFtpStoreDelay(0.02);
    bool pressed = false;
    QTimer watch;
    // Polls every millisecond, and the pressed flag limits it to one click, at the first status
    // showing "(file 3 of ".
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (pressed || statusOf(main, 4).find("(file 3 of ") == std::string::npos) return;
        pressed = true;
        QTest::mouseClick(tclStop, Qt::LeftButton);
    });
    watch.start(1);
    QTest::mouseClick(create, Qt::LeftButton);
    auto* execute = main->findChild<QPushButton*>("BitBtnExecuteKVX");
    ASSERT_NE(execute, nullptr);
    // The execute button becoming enabled marks the end of the upload, whether it finished or was
    // stopped.
    EXPECT_TRUE(WaitUntil([&] { return execute->isEnabled(); }, 30000)) << statusOf(main, 4);
    watch.stop();
    sim().setFtpStoreDelay(0);
    ASSERT_TRUE(pressed) << statusOf(main, 4);
    // At least one kill of a TASK script shows that the workbench's STOP reached the controller,
    // while a PVT count equal to runs shows that the upload carried on regardless.
    EXPECT_GE(requestsStartingWith(sim(), "TCLScriptKill(TASK"), 1u) << "the workbench's STOP did not act";
    std::size_t pvt = 0;
    for (const auto& e : fs::directory_iterator(sim().rootDir() + "/Public/Trajectories"))
        pvt += e.path().extension() == ".PVT" ? 1 : 0;
    EXPECT_EQ(pvt, static_cast<std::size_t>(runs)) << "the upload stopped";
    EXPECT_TRUE(sim().fileExists("Public/Scripts/GCode_Converted.TCL"));
    EXPECT_FALSE(saidStop(messages)) << messages.back();

    // The execution: the workbench's STOP while the job's script runs.
    sim().setTimeScale(0.2);
    pressed = false;
    QTimer watchRun;
    QObject::connect(&watchRun, &QTimer::timeout, [&] {
        if (pressed || requestsStartingWith(sim(), "TCLScriptExecuteAndWait(GCode_Converted.TCL") == 0) return;
        pressed = true;
        QTest::mouseClick(tclStop, Qt::LeftButton);
    });
    // Baseline count: an unchanged number after the run means the workbench's STOP sent no kill
    // for the GCODE script.
    const std::size_t killsBefore = requestsStartingWith(sim(), "TCLScriptKill(GCODE");
    watchRun.start(20);
    QTest::mouseClick(execute, Qt::LeftButton);
    // The job is over once the simulator runs no task and "create" is enabled again.
    EXPECT_TRUE(WaitUntil([&] { return pressed && sim().runningTasks().empty() && create->isEnabled(); }, 30000));
    watchRun.stop();
    ASSERT_TRUE(pressed);
    EXPECT_EQ(requestsStartingWith(sim(), "TCLScriptKill(GCODE"), killsBefore);
    // With 20 runs the first axis must end at 40.
    EXPECT_NEAR(sim().positions("GROUP1")[0], 2.0 * runs, 1e-6) << "the job did not run to its end";
    EXPECT_FALSE(saidStop(messages)) << messages.back();
    EXPECT_EQ(statusOf(main, 4).find("STOP"), std::string::npos) << statusOf(main, 4);
    tcl->hide();
}

TEST_F(WorkbenchProgram, TheMainWindowsStopLeavesAWorkbenchScriptRunning)
{
    ASSERT_TRUE(startProgram());
    // Written before connecting so that the listing includes it; its 3000 ms wait leaves time for
    // the main window's STOP to land while the workbench waits.
    sim().writeFile("Public/Scripts/slow.tcl", "after 3000\nreturn slow-done\n");
    ASSERT_TRUE(connect());
    auto* main = qobject_cast<TFmain*>(mainWindow());
    ASSERT_NE(main, nullptr);
    auto* mainStop = main->findChild<QPushButton*>("BitBtn7");
    ASSERT_NE(mainStop, nullptr);
    ASSERT_TRUE(mainStop->isEnabled());
    tclbench::TFtcl* tcl = shownWorkbench();
    ASSERT_NE(tcl, nullptr);
    ASSERT_TRUE(pickScript(tcl, "slow.tcl"));

    // The main window's STOP while the workbench waits for its script's answer.
    bool pressed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (pressed || requestsStartingWith(sim(), "TCLScriptExecuteAndWait(slow.tcl") == 0) return;
        pressed = true;
        QTest::mouseClick(mainStop, Qt::LeftButton);
    });
    // Baseline count: a larger number afterwards shows that the main window's STOP sent KillAll.
    const std::size_t killAllBefore = requestsStartingWith(sim(), "KillAll");
    watch.start(20);
    QTest::mouseClick(tcl->findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
    // The script's own answer arriving shows that it ran to its end despite the KillAll.
    EXPECT_TRUE(WaitUntil([&] { return tcl->answerText() == "slow-done"; }, 30000)) << tcl->answerText();
    watch.stop();
    ASSERT_TRUE(pressed);
    EXPECT_GT(requestsStartingWith(sim(), "KillAll"), killAllBefore) << "the main window's STOP did not act";
    EXPECT_EQ(tcl->statusText(2), "TASK  (slow.tcl) executed");
    // The workbench's own stop flag must stay unset by the main window's STOP.
    EXPECT_FALSE(tcl->stopRequested());
    tcl->hide();
}
