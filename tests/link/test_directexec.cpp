// The direct mode against the simulator: a conversion executes each element on the controller,
// the group is made ready before the first move, and the request log follows the program.
#include "link/controller.h"
#include "tests/support/programdir.h"
#include "tests/support/simlink.h"
#include "app/dialogs.h"
#include "core/inifile.h"
#include "link/api.h"
#include "link/directexec.h"
#include "link/linktexts.h"
#include "link/socketpool.h"
#include "link/transfer.h"
#include "link/workers.h"
#include "mainwindow/tfaxes.h"
#include "mainwindow/tfio.h"
#include "mainwindow/tfmain.h"
#include "view3d/view3d.h"
#include "base/numtext.h"
#include "translator/tclconvert.h"

#include <QAction>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <algorithm>
#include "tests/support/stepwait.h"

using namespace mvx;
using namespace std::chrono_literals;

namespace {

// Fixture for the direct mode: each test starts with the transfer connection up, the simulator's
// group killed and its request log empty, so any request the test finds was caused by that test.
class DirectSim : public test::SimLinkTest {
protected:
    void SetUp() override
    {
        SimLinkTest::SetUp();
        // Any message box is answered at once with 1, so a box raised on a worker can never block
        // a test that is waiting for a user.
        SetMessageBoxHandler([](const std::string&, std::uint16_t) { return std::uint16_t(1); });
        ASSERT_TRUE(link::CurrentController().connectTransfer(false));
        // KillAll leaves GROUP1 not initialised, so the first executed step must bring it to
        // ready; ReadyGroupIsNotInitialisedAgain undoes this itself. The log is cleared afterwards
        // so the KillAll never shows up in a test's request lists.
        sim().apiCall("KillAll()\n");
        sim().clearRequestLog();
    }
    void TearDown() override
    {
        SetMessageBoxHandler({});
        // Workers are joined before the base fixture tears the simulator down, so no worker thread
        // is still using the link when it goes.
        link::CurrentController().joinWorkers(true);
        SimLinkTest::TearDown();
    }
    // Shared job configuration: direct mode on GROUP1 with simulation off, so executor steps
    // really reach the simulator. Tests that need other settings copy it and change fields.
    static MachineConfig config()
    {
        MachineConfig c;
        c.GroupName = "GROUP1";
        c.DirectMode = true;
        c.Simulation = false;
        c.PositioningSpeed = 50.0;
        c.WorkingSpeed = 20.0;
        c.ActivateTool = {1, 1, 1};
        return c;
    }
    // Runs the conversion on a worker, as the main window does, while this thread dispatches.
    static tclpath::TclConversionResult convert(const std::vector<std::string>& lines, link::DirectExec& ex,
                                                const MachineConfig& c)
    {
        // The result is written by the worker and read here only after join(), so the join orders
        // the two accesses.
        tclpath::TclConversionResult r;
        std::atomic<bool> done{false};
        std::thread t([&] {
            r = tclpath::GCodeToTCL(lines, c, nullptr, &ex);
            done = true;
        });
        // qWaitFor keeps this thread's event loop turning while it polls `done`, so executor steps
        // that need the GUI thread can proceed. On a 30 s time-out the expectation fails, but
        // join() still waits for the conversion to finish.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 30000));
        t.join();
        return r;
    }
};

// Passes every element on to the real executor and notes the request it must produce.
class Noting : public DirectExecutor {
public:
    explicit Noting(DirectExecutor& inner) : mInner(inner) {}
    int ChangeAxisSpeed(int axis, double speed) override { return mInner.ChangeAxisSpeed(axis, speed); }
    bool ReadPositionerVelocities(std::array<double, 3>& v) override { return mInner.ReadPositionerVelocities(v); }
    bool ReadStartPosition(std::array<double, 3>& p) override { return mInner.ReadStartPosition(p); }
    int MoveAbsolute(const std::array<double, 3>& end, const std::array<bool, 3>& moves, bool working,
                     double speed) override
    {
        // Positions are written with num::fixed(..., 13), the same 13-decimal form the requests
        // use; for example 5 gives "5.0000000000000". The expectation is recorded before the inner
        // call, so a move the controller refuses is still listed.
        Expected.push_back("GroupMoveAbsolute(GROUP1," + num::fixed(end[0], 13) + "," + num::fixed(end[1], 13) + "," +
                           num::fixed(end[2], 13) + ")");
        return mInner.MoveAbsolute(end, moves, working, speed);
    }
    int RunPvt(const std::string& name, const std::string& text) override
    {
        Expected.push_back("MultipleAxesPVTExecution(GROUP1," + name + ",1)");
        return mInner.RunPvt(name, text);
    }
    int SetDigitalOutput(int gpio, unsigned mask, unsigned value) override
    {
        // The spacing "GPIO1.DO ," is deliberate: it matches the request bytes the controller
        // receives.
        Expected.push_back("GPIODigitalSet(GPIO" + num::integer(gpio) + ".DO ," + num::integer(mask) + "," +
                           num::integer(value) + ")");
        return mInner.SetDigitalOutput(gpio, mask, value);
    }
    void Wait(int ms) override { mInner.Wait(ms); }
    void WaitNextBlock() override { mInner.WaitNextBlock(); }
    std::vector<std::string> Expected;

private:
    // Held by reference: the wrapped executor must outlive this object, and in the test it is a
    // local declared just before it.
    DirectExecutor& mInner;
};

TEST_F(DirectSim, EachElementRunsOnTheControllerAfterInitAndHome)
{
    link::DirectExec ex(mvx::link::CurrentController(), config());
    Noting noting(ex);
    MachineConfig c = config();
    // M07/M09 are configured so that the M7 and M9 elements produce digital output requests
    // between the moves.
    c.M07M09 = {1, 4, 1};
    tclpath::TclConversionResult r;
    {
        std::atomic<bool> done{false};
        std::thread t([&] {
            r = tclpath::GCodeToTCL({"G0 X5 Y2", "G1 X10 Y2", "G1 X15 Y2", "G4 P0.1", "M7", "G1 X15 Y7",
                                     "G0 X1 Y1 Z0", "M9"},
                                    c, nullptr, &noting);
            done = true;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 30000));
        t.join();
    }
    EXPECT_EQ(r.Error.Number, 0) << r.Error.Text;
    // Initialised and homed before anything moves, once.
    const auto names = requestNames({"GroupInitialize", "GroupHomeSearch", "GroupMoveAbsolute", "MultipleAxesPVTExecution"});
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], "GroupInitialize");
    EXPECT_EQ(names[1], "GroupHomeSearch");
    EXPECT_EQ(std::count(names.begin(), names.end(), "GroupInitialize"), 1);

    // Every element the conversion executed is in the log, in its order, with its bytes; the
    // tool output switches around the moves come in between.
    std::vector<std::string> logged;
    for (const test::KvxRequest& q : sim().requestLog()) {
        // Only the first line of each request is compared, so whatever follows its line break does
        // not count.
        const std::string line = q.text.substr(0, q.text.find_first_of("\r\n"));
        // Only moves, PVT runs and GPIODigitalSet calls on GPIO1 with mask 8 are taken from the
        // log. Other digital output requests are left out of both lists.
        if (line.rfind("GroupMoveAbsolute", 0) == 0 || line.rfind("MultipleAxesPVTExecution", 0) == 0 ||
            (line.rfind("GPIODigitalSet(GPIO1.DO ,8,", 0) == 0))
            logged.push_back(line);
    }
    std::vector<std::string> expected;
    for (const std::string& e : noting.Expected)
        if (e.rfind("GPIODigitalSet", 0) != 0 || e.rfind("GPIODigitalSet(GPIO1.DO ,8,", 0) == 0) expected.push_back(e);
    EXPECT_EQ(logged, expected);
    // Guards against the comparison passing trivially: at least one element must have gone out as
    // a PVT run.
    ASSERT_NE(std::find_if(expected.begin(), expected.end(),
                           [](const std::string& e) { return e.rfind("MultipleAxesPVTExecution", 0) == 0; }),
              expected.end());
    ASSERT_FALSE(r.PvtFiles.empty());
    // The file on the controller must hold the text of the last PVT file the conversion produced,
    // byte for byte.
    EXPECT_EQ(sim().readFile("Public/Trajectories/TRJ1.PVT"), r.PvtFiles.back().Text);
    const auto p = sim().positions("GROUP1");
    ASSERT_EQ(p.size(), 3u);
    // The last move is "G0 X1 Y1 Z0", so the group must end at X=1 and Y=1.
    EXPECT_NEAR(p[0], 1.0, 1e-6);
    EXPECT_NEAR(p[1], 1.0, 1e-6);
    // The tool output ends inactive (level 1 means active).
    EXPECT_EQ(sim().digital("GPIO1.DO") & 1u, 0u);
}

TEST_F(DirectSim, ReadyGroupIsNotInitialisedAgain)
{
    // The group is made ready by hand and the log is cleared afterwards. Any GroupInitialize seen
    // later would therefore be the executor's own.
    sim().apiCall("GroupInitialize(GROUP1)\n");
    sim().apiCall("GroupHomeSearch(GROUP1)\n");
    sim().clearRequestLog();
    link::DirectExec ex(mvx::link::CurrentController(), config());
    // A single rapid to X3 needs one GroupMoveAbsolute. A ready group must get neither KillAll nor
    // GroupInitialize before it.
    convert({"G0 X3"}, ex, config());
    EXPECT_TRUE(requestsOf("GroupInitialize").empty());
    EXPECT_TRUE(requestsOf("KillAll").empty());
    EXPECT_EQ(requestsOf("GroupMoveAbsolute").size(), 1u);
    EXPECT_NEAR(sim().positions("GROUP1")[0], 3.0, 1e-6);
}

TEST_F(DirectSim, AxesThatDoNotMoveKeepThePositionReadJustBefore)
{
    link::DirectExec ex(mvx::link::CurrentController(), config());
    ASSERT_EQ(ex.EnsureGroupReady(), 0);
    // Positions are changed after EnsureGroupReady, so the only way the executor can know them is
    // to read them just before the move.
    sim().setPositions("GROUP1", {1.0, 2.0, 4.5});
    sim().clearRequestLog();
    // Only X is flagged as moving. The 9.0 and 0.0 passed for Y and Z must not reach the request;
    // the values just read (2.0 and 4.5) go out instead.
    EXPECT_EQ(ex.MoveAbsolute({7.0, 9.0, 0.0}, {true, false, false}, false, 10.0), 0);
    const auto moves = requestsOf("GroupMoveAbsolute");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].text.substr(0, moves[0].text.find_first_of("\r\n")),
              "GroupMoveAbsolute(GROUP1,7.0000000000000,2.0000000000000,4.5000000000000)");
}

TEST_F(DirectSim, RefusedMoveReturnsTheControllerCode)
{
    link::DirectExec ex(mvx::link::CurrentController(), config());
    ASSERT_EQ(ex.EnsureGroupReady(), 0);
    // Beyond the travel limits.
    const int code = ex.MoveAbsolute({1e6, 0, 0}, {true, false, false}, false, 10.0);
    EXPECT_NE(code, 0);
    // As the executor uses it, status 7 is not ready and status 11 is ready.
    EXPECT_FALSE(link::GroupStatusReady(7));
    EXPECT_TRUE(link::GroupStatusReady(11));
}

// What each failed step does to the job: said through the window's report, and whether the move
// still goes out.
TEST_F(DirectSim, FailedStepsAreSaidAndNeverMoveFromAnUnknownPoint)
{
    // Report may be called from the conversion's thread, so the collected messages are guarded by
    // a mutex.
    std::vector<std::pair<std::string, bool>> said;
    std::mutex m;
    std::atomic<int> abort{0};
    link::DirectControls controls;
    // The executor sets this counter when it stops the job; the test reads it to see whether a
    // failure ended the job.
    controls.AbortRequested = &abort;
    controls.Report = [&](const std::string& text, bool failure) {
        std::lock_guard lock(m);
        said.emplace_back(text, failure);
    };
    link::DirectExec ex(mvx::link::CurrentController(), config(), controls);
    ASSERT_EQ(ex.EnsureGroupReady(), 0);
    // The group was killed before the test: its initialisation is a note, not a failure.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], (std::pair<std::string, bool>{"GROUP1 not initialised (status 7): initialisation and home search", false}));
    said.clear();

    // A speed the controller refuses: said, and the move goes on at the speed the axis has.
    test::KvxFault refuse;
    refuse.function = "PositionerSGammaParametersSet";
    refuse.kind = "error";
    refuse.code = -17;
    sim().setFault(refuse);
    // A refused speed is reported as a failure, yet MoveAbsolute still returns 0 and sends the
    // move, and neither abort nor jobFailed is set.
    EXPECT_EQ(ex.MoveAbsolute({2.0, 0.0, 0.0}, {true, false, false}, false, 10.0), 0);
    EXPECT_EQ(requestsOf("GroupMoveAbsolute").size(), 1u);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], (std::pair<std::string, bool>{"Error -17", true}));
    EXPECT_EQ(abort.load(), 0);
    EXPECT_FALSE(ex.jobFailed());
    sim().clearFaults();

    // No file transfer for a PVT run: the job stops without a box, nothing runs.
    said.clear();
    sim().clearRequestLog();
    // TransferMode is controller state shared by every test, so it is put back right after the
    // call, before any expectation can end the test early.
    const int mode = mvx::link::CurrentController().state().TransferMode.load();
    mvx::link::CurrentController().state().TransferMode.store(TransferLocal);
    // With TransferLocal the PVT file cannot be uploaded. RunPvt still returns 0, but it reports
    // the stop, sets abort to 1 and sends no MultipleAxesPVTExecution.
    EXPECT_EQ(ex.RunPvt("TRJ1.PVT", "0.1 1.0 0.0 0.0 0.0 0.0 0.0\n"), 0);
    mvx::link::CurrentController().state().TransferMode.store(mode);
    EXPECT_TRUE(requestsOf("MultipleAxesPVTExecution").empty());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].first, "Direct execution stopped: TRJ1.PVT: no file transfer to the controller");
    EXPECT_EQ(abort.load(), 1);
    // Every later step is refused, speeds and moves alike, until the next job's configuration.
    EXPECT_EQ(ex.MoveAbsolute({4.0, 0.0, 0.0}, {true, false, false}, false, 10.0), 0);
    EXPECT_EQ(ex.ChangeAxisSpeed(0, 5.0), 0);
    EXPECT_TRUE(sim().requestLog().empty());
    EXPECT_EQ(said.size(), 1u);
    // Both a new configuration and a cleared abort counter are needed before moves go out again;
    // the move to X=4 then reaches the controller.
    ex.setConfig(config());
    abort = 0;
    EXPECT_EQ(ex.MoveAbsolute({4.0, 0.0, 0.0}, {true, false, false}, false, 10.0), 0);
    EXPECT_NEAR(sim().positions("GROUP1")[0], 4.0, 1e-6);
}

// A PVT run's file goes up from the conversion's thread itself: the run is uploaded and started
// while the GUI thread dispatches nothing.
TEST_F(DirectSim, APvtFileGoesUpFromTheConversionsThread)
{
    link::DirectExec ex(mvx::link::CurrentController(), config());
    // The trajectory file is deleted first, so finding its content later proves that this RunPvt
    // uploaded it.
    std::filesystem::remove(sim().rootDir() + "/Public/Trajectories/TRJ9.PVT");
    const std::string text = "0.1 1.0 0.0 0.0 0.0 0.0 0.0\n";
    std::atomic<bool> done{false};
    std::thread conversion([&] {
        ex.RunPvt("TRJ9.PVT", text);
        done = true;
    });
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!done.load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(done.load());
    conversion.join();
    EXPECT_FALSE(ex.jobFailed());
    EXPECT_EQ(sim().readFile("Public/Trajectories/TRJ9.PVT"), text);
    EXPECT_EQ(requestsOf("MultipleAxesPVTExecution").size(), 1u);
}

TEST_F(DirectSim, AMoveWithoutAConnectionIsNotTakenAsDone)
{
    std::vector<int> held;
    // Drains the socket pool: TakeSocket is called until it returns a negative value, so the
    // worker started below can get no connection.
    for (int s = link::TakeSocket(1.0); s >= 0; s = link::TakeSocket(1.0)) held.push_back(s);
    link::MoveAbsShared& m = link::CurrentController().moveAbs();
    {
        // Targets and TargetCount are read by the worker, so they are written under the shared
        // structure's mutex.
        std::lock_guard lock(m.mutex);
        m.Targets = {1.0, 1.0, 0.0};
        m.TargetCount = 3;
    }
    m.MoveAbsError.store(0);
    // MoveAbsRunning is set to 1 before the start, and the wait below ends when the worker clears
    // it. A worker that never ran would leave it at 1 and time out.
    m.MoveAbsRunning.store(1);
    link::CurrentController().startMoveAbsolute();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m.MoveAbsRunning.load() == 0; }, 5000));
    // A missing socket must come back as kErrorNoSocket rather than 0, so the caller does not take
    // the move as done.
    EXPECT_EQ(m.MoveAbsError.load(), api::kErrorNoSocket);
    // The sockets go back to the pool before the last check, so a failure of that check does not
    // leave later tests without connections.
    for (int s : held) link::ReleaseSocket(s);
    EXPECT_TRUE(requestsOf("GroupMoveAbsolute").empty());
}

TEST_F(DirectSim, BlockByBlockWaitsForNext)
{
    std::atomic<int> next{0}, abort{0};
    std::atomic<int> enabled{0};
    link::DirectControls controls;
    // Block-by-block is always on, so every WaitNextBlock call waits either for a next-block
    // request or for an abort.
    controls.BlockByBlock = [] { return true; };
    // Counts only the calls that enable the Next control; disabling calls add 0.
    controls.EnableNext = [&](bool on) { enabled += on ? 1 : 0; };
    controls.NextBlockRequested = &next;
    controls.AbortRequested = &abort;
    link::DirectExec ex(mvx::link::CurrentController(), config(), controls);
    std::atomic<bool> done{false};
    std::thread t([&] {
        ex.WaitNextBlock();
        done = true;
    });
    // After 100 ms the waiter must still be blocked, and Next must have been enabled exactly once
    // for this block.
    QTest::qWait(100);
    EXPECT_FALSE(done.load());
    EXPECT_EQ(enabled.load(), 1);
    // A next-block request releases the waiter.
    next = 1;
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 2000));
    t.join();
    // Abort ends the wait as well, and so does a dwell.
    std::thread t2([&] {
        ex.WaitNextBlock();
        ex.Wait(60000);
        done = true;
    });
    done = false;
    // An abort must end both the block wait and the 60 s dwell. Without it the thread would
    // outlast the 2 s limit.
    abort = 1;
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 2000));
    t2.join();
}

// "Execute a line" in the main window: the selected line runs on the controller at once.
TEST_F(DirectSim, ExecuteALineRunsTheSelectedLineOnTheController)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The path ends with '/', so file names can be appended to it directly.
    const std::string root = dir.path().toStdString() + "/";
    // The controller IP is saved before the folder switch. It is put back into state and into the
    // new folder's settings so the window keeps using the simulator.
    const std::string ip = mvx::link::CurrentController().state().ControllerIp;
    // The settings of this program folder for this test only.
    struct Restore {
        std::string dir = mvx::link::CurrentController().state().ProgramDir;
        ~Restore() { mvx::test::UseProgramFolder(dir, "movantrix"); }
    } restore;
    mvx::test::UseProgramFolder(root, "movantrix");
    mvx::link::CurrentController().state().ControllerIp = ip;
    SettingsIni()->writeString("TCP-IP", "ADR IP", ip);
    for (const char* key : {"AXIS X", "AXIS Y", "AXIS Z"})
        SettingsIni()->writeString("POSITIONER NAME", key, std::string("GROUP1.") + key[5]);
    ASSERT_TRUE(std::filesystem::create_directories(root + "GCODE"));
    // Three lines: a rapid, an arc G2 from (10,5) with centre offset I1 J0, so centre (11,5) and
    // end (12,5), and a bare X3 that repeats the last motion mode.
    std::ofstream(root + "GCODE/lines.nc") << "G0 X10 Y5\nG2 X12 Y5 I1 J0\nX3\n";

    TFmain win;
    win.job().setController(&mvx::link::CurrentController());
    auto* axes = new TFaxes(&win);
    axes->setPositionerSource([] { return std::vector<std::string>{"GROUP1.X", "GROUP1.Y", "GROUP1.Z"}; });
    axes->FormCreate();
    win.setHelperWindows(new TFIO(&win, mvx::link::CurrentController()), axes, nullptr, nullptr, nullptr, nullptr, nullptr);
    link::DirectExec ex{mvx::link::CurrentController()};
    win.setDirectExecutor(&ex);
    // Each conversion first passes its MachineConfig to the executor, so the executor uses the
    // same configuration as the translator.
    win.setBeforeConversionHook([&ex](const MachineConfig& c) { ex.setConfig(c); });
    win.setOpenDialog([&](const std::string&, const std::string&) { return root + "GCODE/lines.nc"; });

    // Nothing to execute in simulation.
    win.setSimulation(true);
    // The job is read with simulation on, so the Execute-line button stays disabled.
    ASSERT_TRUE(test::Read(win.job(), JobOrigin::User));
    auto* button = win.findChild<QPushButton*>("BitBtnExecuteline");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());

    win.setSimulation(false);
    ASSERT_TRUE(test::Read(win.job(), JobOrigin::User));
    ASSERT_TRUE(button->isEnabled());
    auto* list = win.findChild<QListView*>("ListBox1");
    // Selects a row, empties the log so only that line's requests count, clicks the button and
    // waits until the job is idle and the button is enabled again.
    auto executeRow = [&](int row) {
        list->setCurrentIndex(list->model()->index(row, 0));
        sim().clearRequestLog();
        QTest::mouseClick(button, Qt::LeftButton);
        // The line runs as a step of the road; its end gives the button back.
        EXPECT_TRUE(test::WaitIdle(win.job()));
        EXPECT_TRUE(button->isEnabled());
        EXPECT_FALSE(win.jobRunning());
    };
    auto firstLines = [&](const char* name) {
        std::vector<std::string> out;
        // Only the first line of each request is kept, so requests compare as plain call text.
        for (const test::KvxRequest& q : requestsOf(name)) out.push_back(q.text.substr(0, q.text.find_first_of("\r\n")));
        return out;
    };

    executeRow(0);
    EXPECT_EQ(firstLines("GroupMoveAbsolute"),
              std::vector<std::string>{"GroupMoveAbsolute(GROUP1,10.0000000000000,5.0000000000000,0.0000000000000)"});
    EXPECT_NEAR(sim().positions("GROUP1")[0], 10.0, 1e-6);

    // The arc starts where the controller is (the position poll's last reading).
    win.currentPosition() = {10.0, 5.0, 0.0};
    executeRow(1);
    EXPECT_EQ(firstLines("MultipleAxesPVTExecution"),
              std::vector<std::string>{"MultipleAxesPVTExecution(GROUP1,TRJ0.PVT,1)"});
    EXPECT_TRUE(sim().fileExists("Public/Trajectories/TRJ0.PVT"));
    // The looser tolerance allows for the arc being run as a PVT trajectory.
    EXPECT_NEAR(sim().positions("GROUP1")[0], 12.0, 1e-3);

    // A bare coordinate moves like the last move: a cut, so the tool is switched on around it.
    win.currentPosition() = {12.0, 5.0, 0.0};
    executeRow(2);
    EXPECT_EQ(firstLines("GroupMoveAbsolute"),
              std::vector<std::string>{"GroupMoveAbsolute(GROUP1,3.0000000000000,5.0000000000000,0.0000000000000)"});
    EXPECT_FALSE(firstLines("GPIODigitalSet").empty());
    EXPECT_NEAR(sim().positions("GROUP1")[0], 3.0, 1e-6);
}

// The executed path of the 3D view in the direct mode: cut to its last two points after each
// move, emptied after each PVT run.
// The main window in the direct mode on a program folder of its own, with the executor the
// program gives it; run() reads a G-code file of that folder and executes it with the window's
// own handlers.
struct DirectWindow {
    using Files = std::vector<std::pair<std::string, std::string>>;
    explicit DirectWindow(const Files& gcode)
    {
        EXPECT_TRUE(dir.isValid());
        // The trailing '/' lets G-code file names be appended to root directly.
        root = dir.path().toStdString() + "/";
        const std::string ip = mvx::link::CurrentController().state().ControllerIp;
        mvx::test::UseProgramFolder(root, "movantrix");
        mvx::link::CurrentController().state().ControllerIp = ip;
        SettingsIni()->writeString("TCP-IP", "ADR IP", ip);
        // Puts the program folder into the direct mode; the test below expects this to give mode()
        // 3.
        SettingsIni()->writeString("MAIN", "MODE", "KVX DIRECT");
        for (const char* key : {"AXIS X", "AXIS Y", "AXIS Z"})
            SettingsIni()->writeString("POSITIONER NAME", key, std::string("GROUP1.") + key[5]);
        EXPECT_TRUE(std::filesystem::create_directories(root + "GCODE"));
        // Writes each given (name, text) pair as a G-code file under GCODE/.
        for (const auto& [name, text] : gcode) std::ofstream(root + "GCODE/" + name) << text;
        win = std::make_unique<TFmain>();
        win->job().setController(&mvx::link::CurrentController());
        auto* axes = new TFaxes(win.get());
        axes->setPositionerSource([] { return std::vector<std::string>{"GROUP1.X", "GROUP1.Y", "GROUP1.Z"}; });
        axes->FormCreate();
        win->setHelperWindows(new TFIO(win.get(), mvx::link::CurrentController()), axes, nullptr, nullptr, nullptr, nullptr, nullptr);
        view = new View3D(nullptr, false);
        win->setView3D(view);
        // The executor starts with an empty MachineConfig. Its real configuration arrives through
        // the before-conversion hook on each conversion, and it shares the job's controls for
        // abort, reports and block-by-block stepping.
        ex = std::make_unique<link::DirectExec>(mvx::link::CurrentController(), MachineConfig{}, win->job().directControls());
        win->setDirectExecutor(ex.get());
        win->setBeforeConversionHook([this](const MachineConfig& c) { ex->setConfig(c); });
        win->setSimulation(false);
    }
    ~DirectWindow()
    {
        // The window holds a raw pointer to the executor, so the window is destroyed first.
        win.reset();
        ex.reset();
        mvx::test::UseProgramFolder(savedDir, "movantrix");
    }
    bool read(const std::string& name)
    {
        // The open dialog is replaced so that reading picks the named file without user input.
        win->setOpenDialog([this, name](const std::string&, const std::string&) { return root + "GCODE/" + name; });
        return test::Read(win->job(), JobOrigin::User);
    }
    void execute()
    {
        test::Execute(win->job(), JobOrigin::User);
        // The short wait lets queued GUI events after the run, such as path updates, be processed
        // before the test checks them.
        QTest::qWait(50);
    }

    // A member initialiser that runs before the constructor body, so it captures the folder in use
    // before the switch to the temporary one.
    std::string savedDir = mvx::link::CurrentController().state().ProgramDir;
    QTemporaryDir dir;
    std::string root;
    std::unique_ptr<TFmain> win;
    View3D* view = nullptr;
    std::unique_ptr<link::DirectExec> ex;
};

TEST_F(DirectSim, ExecutedPathIsCutAfterEachMoveAndClearedAfterEachPvtRun)
{
    DirectWindow d(DirectWindow::Files{{"move.nc", "G0 X10 Y5\n"}, {"run.nc", "G90\nG0 X0 Y0\nG1 X1 Y0 F600\nG1 X2 Y0\nG1 X3 Y0\n"}});
    ASSERT_EQ(d.win->mode(), 3);
    // The executed path is split into active and inactive parts; their sizes are summed.
    auto executedPoints = [&] {
        return d.view->scene().executedActive().Points.size() + d.view->scene().executedInactive().Points.size();
    };
    auto run = [&](const std::string& name) {
        ASSERT_TRUE(d.read(name));
        // Six points are polled, the first three as active and the last three as inactive, so a
        // cut and a clear can be told apart from a path that was never filled.
        for (int i = 0; i < 6; ++i) d.win->PollExecutedPoint({1.0 * i, 0.0, 0.0}, i < 3);
        ASSERT_EQ(executedPoints(), 6u);
        d.execute();
    };

    run("move.nc");
    EXPECT_NEAR(sim().positions("GROUP1")[0], 10.0, 1e-6);
    ASSERT_EQ(executedPoints(), 2u);
    // After the move, two points remain, and the last one is the last polled point, (5,0,0), which
    // was inactive.
    EXPECT_EQ(d.view->scene().executedInactive().Points.back(), (view3d::Point3f{5.f, 0.f, 0.f}));

    run("run.nc");
    EXPECT_FALSE(requestsOf("MultipleAxesPVTExecution").empty());
    // A file with cut moves goes out as a PVT run, after which the executed path is empty.
    EXPECT_EQ(executedPoints(), 0u);
}

// A PVT run the controller refuses shows no box: with "Debug" checked its error text goes to the
// console's log, without it nothing is said; the job goes on either way.
TEST_F(DirectSim, ARefusedPvtRunIsLoggedOnlyInDebug)
{
    DirectWindow d(DirectWindow::Files{{"run.nc", "G90\nG1 X1 Y0 F600\nG1 X2 Y0\nG1 X3 Y0\nG0 X4 Y4\n"}});
    std::vector<std::string> boxes, logged;
    SetMessageBoxHandler([&](const std::string& text, std::uint16_t) {
        boxes.push_back(text);
        return std::uint16_t(1);
    });
    // Console log lines are collected here. The Restore below removes the handler and resets Debug
    // even if an ASSERT ends the test.
    mvx::link::CurrentController().setLogHandler([&](const std::string& line) { logged.push_back(line); });
    struct Restore {
        ~Restore()
        {
            mvx::link::CurrentController().setLogHandler(nullptr);
            mvx::link::CurrentController().state().Debug = false;
        }
    } restore;
    test::KvxFault refused;
    refused.function = "MultipleAxesPVTExecution";
    refused.kind = "error";
    // The simulator refuses every PVT execution with -22.
    refused.code = -22;
    sim().setFault(refused);
    std::string text;
    {
        // The controller's own text for -22 is fetched through a socket of its own, so the test
        // can look for exactly that line in the log.
        const int s = link::GetSocket(1.0);
        ASSERT_GE(s, 0);
        api::ErrorStringGet(s, -22, text);
        link::ReleaseSocket(s);
    }
    ASSERT_FALSE(text.empty());
    QAction* debug = d.win->action("Debug1");
    ASSERT_NE(debug, nullptr);
    // The same run is checked once without Debug and once with it.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "Debug" : "no Debug");
        debug->setChecked(on);
        boxes.clear();
        logged.clear();
        sim().clearRequestLog();
        ASSERT_TRUE(d.read("run.nc"));
        d.execute();
        EXPECT_EQ(requestsOf("MultipleAxesPVTExecution").size(), 1u);
        // The move after the run still went.
        EXPECT_NEAR(sim().positions("GROUP1")[0], 4.0, 1e-6);
        // boxes.front() is evaluated only when the expectation fails, and the list is non-empty
        // then.
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        // The error text must be logged exactly once with Debug on and never with it off.
        EXPECT_EQ(std::count(logged.begin(), logged.end(), text), on ? 1 : 0);
        // Puts the group back at the origin so the second pass starts from the same point as the
        // first.
        sim().setPositions("GROUP1", {0.0, 0.0, 0.0});
    }
}

}  // namespace
