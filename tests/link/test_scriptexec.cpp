// The script worker against the simulator: answers and their normalisation, failures and the
// kill that follows, refusals, runs that end after their starter stopped waiting.
#include "core/settingsfile.h"
#include "link/controller.h"
#include "tests/support/simlink.h"
#include "link/scriptexec.h"
#include "core/inifile.h"
#include "link/api.h"
#include "link/apiwire.h"
#include "link/socketpool.h"
#include "app/dialogs.h"

#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <thread>

using namespace mvx;
using namespace mvx::link;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class ScriptExec : public test::SimLinkTest {
protected:
    // Writes the script to the simulator, fills in a task name and a blank argument when the
    // request leaves them empty, starts the run and waits until both the run and every worker have
    // ended, so the next call starts with no worker alive.
    std::shared_ptr<ScriptRun> runScript(const std::string& name, const std::string& body,
                                                ScriptRequest rq = {})
    {
        sim().writeFile("Public/Scripts/" + name, body);
        rq.ScriptFile = name;
        if (rq.TaskName.empty()) rq.TaskName = "TASKT";
        if (rq.Arguments.empty()) rq.Arguments = " ";
        auto run = mvx::link::CurrentController().scripts().Start(rq);
        // The stop flag is cleared before each wait, so a failure in an earlier run of the same
        // test cannot be seen as this run's.
        mStop.store(0);
        EXPECT_TRUE(WaitScript(*run, mStop, 20));
        EXPECT_TRUE(mvx::link::CurrentController().scripts().WaitForWorkers(5000));
        return run;
    }
    // The stop of the run the test waits for: a failed script raises it, nothing else does.
    std::atomic<int> mStop{0};
};

std::string repeatText(std::size_t n, char c = 'a') { return std::string(n, c); }

TEST_F(ScriptExec, AnswersAreNormalised)
{
    // 254 'a', a comma as the 255th character, then 45 more: 300 in all, and the answer must end
    // just before the comma.
    std::string comma254 = repeatText(254) + "," + repeatText(45);
    struct Row {
        const char* name;
        std::string returned;
        std::string expected;
    } rows[] = {
        {"list", "1,2,3", "1,2,3"},
        {"short", "42", "42"},
        {"comma at 255", comma254, repeatText(254)},
        {"cut at 255", repeatText(300, 'b'), repeatText(255, 'b')},
        {"exactly 255", repeatText(255, 'c'), repeatText(255, 'c')},
        {"2000 characters", repeatText(2000, 'd'), repeatText(255, 'd')},
    };
    // Each row writes the same script again with a new body and starts a fresh run.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto run = runScript("answer.tcl", "return \"" + row.returned + "\"\n");
        const ScriptResult r = run->Snapshot();
        EXPECT_TRUE(r.Finished);
        EXPECT_EQ(r.ErrorCode, 0);
        EXPECT_TRUE(r.ScriptDone);
        EXPECT_EQ(r.ScriptAnswer, row.expected);
        // A script that succeeds must leave the stop flag at 0.
        EXPECT_EQ(mStop.load(), 0);
    }
}

TEST_F(ScriptExec, ArgumentsReachTheScriptAndTheRequestIsExact)
{
    ScriptRequest rq;
    rq.TaskName = "GCODE";
    rq.Arguments = "7 8";
    auto run = runScript("args.tcl", "return \"$tcl_argv(1)+$tcl_argv(2)\"\n", rq);
    EXPECT_EQ(run->Snapshot().ScriptAnswer, "7+8");
    // Only the first line of the request text is compared, cut at the first CR or LF; the task
    // name, the arguments and a trailing "char *" must appear exactly.
    const auto sent = requestsOf("TCLScriptExecuteAndWait");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text.substr(0, sent[0].text.find_first_of("\r\n")),
              "TCLScriptExecuteAndWait(args.tcl,GCODE,7 8,char *)");
}

// A script that raises an error ends with code 1, its error text as the answer and the stop flag
// raised, yet sends no kill.
TEST_F(ScriptExec, ScriptErrorGivesCodeOneWithItsTextAndNoKill)
{
    auto run = runScript("fails.tcl", "error \"broken on purpose\"\n");
    const ScriptResult r = run->Snapshot();
    EXPECT_EQ(r.ErrorCode, 1);
    EXPECT_FALSE(r.ScriptDone);
    EXPECT_NE(r.ScriptAnswer.find("broken on purpose"), std::string::npos);
    EXPECT_EQ(mStop.load(), 1);
    EXPECT_TRUE(requestsOf("TCLScriptKill").empty());
}

// A missing script gives an API error code, neither 0 nor 1, a blank answer, one kill request
// naming the task, and an error text the controller can show for that code.
TEST_F(ScriptExec, MissingScriptIsKilledOnASecondConnection)
{
    ScriptRequest rq;
    rq.ScriptFile = "nowhere.tcl";
    rq.TaskName = "TASKM";
    rq.Arguments = " ";
    auto run = mvx::link::CurrentController().scripts().Start(rq);
    ASSERT_TRUE(WaitScript(*run, mStop, 20));
    const ScriptResult r = run->Snapshot();
    EXPECT_NE(r.ErrorCode, 0);
    EXPECT_NE(r.ErrorCode, 1);
    EXPECT_EQ(r.ScriptAnswer, kBlankAnswer);
    EXPECT_EQ(mStop.load(), 1);
    ASSERT_TRUE(mvx::link::CurrentController().scripts().WaitForWorkers(5000));
    const auto exec = requestsOf("TCLScriptExecuteAndWait");
    const auto kill = requestsOf("TCLScriptKill");
    ASSERT_EQ(exec.size(), 1u);
    ASSERT_EQ(kill.size(), 1u);
    EXPECT_EQ(kill[0].text.substr(0, kill[0].text.find_first_of("\r\n")), "TCLScriptKill(TASKM)");
    EXPECT_FALSE(CurrentController().apiErrorText(r.ErrorCode).empty());
}

// The simulator never replies to the execute call; with a one-second reply time-out the run must
// end in under five seconds with the empty-reply code.
TEST_F(ScriptExec, NoReplyEndsAtTheTimeOutThenKills)
{
    test::KvxFault f;
    f.function = "TCLScriptExecuteAndWait";
    f.kind = "noreply";
    sim().setFault(f);
    sim().writeFile("Public/Scripts/quiet.tcl", "return 0\n");
    ScriptRequest rq;
    rq.ScriptFile = "quiet.tcl";
    rq.TaskName = "TASKN";
    rq.Arguments = " ";
    rq.ReplyTimeoutSeconds = 1.0;
    const auto t0 = Clock::now();
    auto run = mvx::link::CurrentController().scripts().Start(rq);
    ASSERT_TRUE(WaitScript(*run, mStop, 20));
    EXPECT_LT(Clock::now() - t0, 5s);
    EXPECT_EQ(run->Snapshot().ErrorCode, api::kErrorEmptyReply);
    ASSERT_TRUE(mvx::link::CurrentController().scripts().WaitForWorkers(5000));
    const auto exec = requestsOf("TCLScriptExecuteAndWait");
    const auto kill = requestsOf("TCLScriptKill");
    ASSERT_EQ(exec.size(), 1u);
    ASSERT_EQ(kill.size(), 1u);
    // The kill must travel on a connection other than the one still waiting for the execute reply.
    EXPECT_NE(exec[0].connection, kill[0].connection);
    EXPECT_EQ(mStop.load(), 1);
}

// The script waits 300 ms against a 50 ms maximum delay, so the answer 12 is replaced by "75"; 250
// leaves some slack below the 300 ms wait.
TEST_F(ScriptExec, OverlongRunAnswersSeventyFive)
{
    ScriptRequest rq;
    rq.MaxScriptDelayMs = 50;
    auto run = runScript("slow.tcl", "after 300\nreturn 12\n", rq);
    const ScriptResult r = run->Snapshot();
    EXPECT_EQ(r.ErrorCode, 0);
    EXPECT_TRUE(r.ScriptDone);
    EXPECT_EQ(r.ScriptAnswer, "75");
    EXPECT_GE(r.ElapsedMs, 250);
}

// Each row holds a character that could end or split the request line, or an empty task; the
// refusal happens inside Start, so the snapshot is read at once without waiting.
TEST_F(ScriptExec, TextsThatWouldChangeTheRequestAreRefused)
{
    struct Row {
        const char* what;
        std::string file, task, args;
    } rows[] = {
        {"LF in the file", "a.tcl\nKillAll()", "T", " "},
        {"CR in the task", "a.tcl", "T\r", " "},
        {"comma in the task", "a.tcl", "T,U", " "},
        {"line end in the arguments", "a.tcl", "T", "1\r\nKillAll()"},
        {"parenthesis in the file", "a).tcl", "T", " "},
        {"empty task", "a.tcl", "", " "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScriptRequest rq;
        rq.ScriptFile = row.file;
        rq.TaskName = row.task;
        rq.Arguments = row.args;
        auto run = mvx::link::CurrentController().scripts().Start(rq);
        const ScriptResult r = run->Snapshot();
        EXPECT_TRUE(r.Refused);
        EXPECT_TRUE(r.Finished);
        EXPECT_FALSE(r.ScriptDone);
    }
    // A zero wait succeeds because no worker was started, and the empty request log shows nothing
    // reached the simulator.
    EXPECT_TRUE(mvx::link::CurrentController().scripts().WaitForWorkers(0));
    EXPECT_TRUE(sim().requestLog().empty());
}

TEST_F(ScriptExec, StoppedRunEndingLateKeepsToItsOwnRecord)
{
    sim().writeFile("Public/Scripts/long.tcl", "after 1500\nreturn first\n");
    sim().writeFile("Public/Scripts/next.tcl", "return second\n");
    ScriptRequest first;
    first.ScriptFile = "long.tcl";
    first.TaskName = "GCODE";
    first.Arguments = " ";
    auto run1 = mvx::link::CurrentController().scripts().Start(first);
    std::this_thread::sleep_for(200ms);
    // A second start while the first worker lives is refused.
    ScriptRequest second = first;
    second.ScriptFile = "next.tcl";
    // The first worker is still inside its 1500 ms script, so this start is refused at once.
    EXPECT_TRUE(mvx::link::CurrentController().scripts().Start(second)->Snapshot().Refused);

    std::atomic<int> stop{1};
    // A stop flag already at 1 makes the wait give up at once, which marks the run abandoned while
    // its worker goes on.
    EXPECT_FALSE(WaitScript(*run1, stop, 20));
    EXPECT_TRUE(run1->Abandoned());
    ASSERT_TRUE(mvx::link::CurrentController().scripts().WaitForWorkers(5000));

    auto run2 = mvx::link::CurrentController().scripts().Start(second);
    ASSERT_TRUE(WaitScript(*run2, mStop, 20));
    EXPECT_EQ(run2->Snapshot().ScriptAnswer, "second");
    // The late answer of the first run lands in its own record, not in the second run's, and the
    // two runs have different numbers.
    EXPECT_EQ(run1->Snapshot().ScriptAnswer, "first");
    EXPECT_NE(run1->number(), run2->number());
    EXPECT_EQ(mStop.load(), 0);
}

TEST_F(ScriptExec, KilledRunAbandonedByItsStarterLeavesTheStopFlagAlone)
{
    sim().writeFile("Public/Scripts/forever.tcl", "after 20000\nreturn 0\n");
    ScriptRequest rq;
    rq.ScriptFile = "forever.tcl";
    rq.TaskName = "GCODE";
    rq.Arguments = " ";
    auto run = mvx::link::CurrentController().scripts().Start(rq);
    std::this_thread::sleep_for(300ms);
    std::atomic<int> stop{1};
    EXPECT_FALSE(WaitScript(*run, stop, 20));
    // The kill is sent straight to the simulator, not through the script worker; an answer
    // starting with "0" means the kill was accepted.
    EXPECT_EQ(sim().apiCall("TCLScriptKill(GCODE)\n").substr(0, 1), "0");
    ASSERT_TRUE(mvx::link::CurrentController().scripts().WaitForWorkers(5000));
    const ScriptResult r = run->Snapshot();
    EXPECT_TRUE(r.Finished);
    EXPECT_NE(r.ErrorCode, 0);
    EXPECT_FALSE(r.ScriptDone);
    // The killed run ends in failure, yet its starter had stopped waiting, so the fixture's stop
    // flag stays 0.
    EXPECT_EQ(mStop.load(), 0);
}

TEST_F(ScriptExec, ControllerVanishingMidRunIsAFailure)
{
    // The script never ends by itself: only the controller's going away ends the run.
    sim().writeFile("Public/Scripts/vanish.tcl", "vwait forever\nreturn 0\n");
    ScriptRequest rq;
    rq.ScriptFile = "vanish.tcl";
    rq.TaskName = "GCODE";
    rq.Arguments = " ";
    rq.ReplyTimeoutSeconds = 5.0;
    auto run = mvx::link::CurrentController().scripts().Start(rq);
    // The controller goes once the script runs on it.
    for (const auto limit = Clock::now() + 20s; Clock::now() < limit && !run->Finished();) {
        const auto tasks = sim().runningTasks();
        if (std::find(tasks.begin(), tasks.end(), "GCODE") != tasks.end()) break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(run->Finished());
    sim().controlRaw("{\"cmd\": \"reboot\"}");
    // A watch that never sees the end gives up after a minute rather than hanging the suite.
    std::atomic<int> giveUp{0};
    std::atomic<bool> ended{false};
    // The watch raises giveUp after 60 seconds unless the main thread sets ended first, which
    // bounds the wait below.
    std::thread watch([&] {
        for (const auto limit = Clock::now() + 60s; !ended.load() && Clock::now() < limit;)
            std::this_thread::sleep_for(20ms);
        giveUp.store(1);
    });
    const bool finished = WaitScript(*run, giveUp, 20);
    ended.store(true);
    watch.join();
    ASSERT_TRUE(finished);
    EXPECT_NE(run->Snapshot().ErrorCode, 0);
    EXPECT_FALSE(run->Snapshot().ScriptDone);
    ASSERT_TRUE(mvx::link::CurrentController().scripts().WaitForWorkers(5000));
    ASSERT_TRUE(sim().waitForApi(10000ms));
    // The pool's connections died with the reboot: open them again for the next tests.
    link::CurrentController().closePool();
    ASSERT_TRUE(link::CurrentController().openPool());
}

// With "Debug" the run's body still runs on its worker, so the run ends while the GUI thread
// dispatches nothing; its error (no connection to take) is a message box on the GUI thread, and
// the run ends once the box is closed. Without "Debug" the same error is silent.
TEST_F(ScriptExec, DebugShowsTheErrorInABoxWhileTheBodyRunsOnItsWorker)
{
    sim().writeFile("Public/Scripts/dbg.tcl", "return dbg\n");
    ScriptRequest rq;
    rq.ScriptFile = "dbg.tcl";
    rq.TaskName = "TASKD";
    rq.Arguments = " ";
    std::vector<std::string> boxes;
    bool boxOnGui = false;
    // The handler records each box's text and whether it was shown on the GUI thread, and answers
    // OK so the run can go on.
    SetMessageBoxHandler([&](const std::string& text, std::uint16_t) -> std::uint16_t {
        boxes.push_back(text);
        boxOnGui = link::OnGuiThread();
        return MrOk;
    });
    // Sleeps in a loop without processing Qt events, for at most ten seconds, so anything queued
    // for the GUI thread stays undone while it waits.
    auto blockedUntil = [](const std::function<bool()>& done) {
        const auto end = Clock::now() + 10s;
        while (!done() && Clock::now() < end) std::this_thread::sleep_for(10ms);
        return done();
    };
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "Debug" : "no Debug");
        link::CurrentController().state().Debug.store(debug);
        boxes.clear();
        // A script that runs.
        auto run = mvx::link::CurrentController().scripts().Start(rq);
        ASSERT_TRUE(blockedUntil([&] { return run->Finished(); }));
        EXPECT_EQ(run->Snapshot().ScriptAnswer, "dbg");
        ASSERT_TRUE(mvx::link::CurrentController().scripts().WaitForWorkers(5000));

        // No connection left for it.
        std::vector<int> taken;
        // Taking 32 sockets leaves none for the run, so its execute call fails with the no-socket
        // error.
        for (int i = 0; i < 32; ++i) taken.push_back(link::TakeSocket(1));
        run = mvx::link::CurrentController().scripts().Start(rq);
        if (debug) {
            // With Debug the run waits for its box: one waiter, the run not yet finished, and no
            // box shown while events are not processed.
            ASSERT_TRUE(blockedUntil([] { return link::CurrentController().waitingForReporter() == 1; }));
            EXPECT_FALSE(run->Finished());
            EXPECT_TRUE(boxes.empty());
            // qWaitFor processes events, which lets the GUI thread show the box; the run then
            // ends.
            EXPECT_TRUE(QTest::qWaitFor([&] { return run->Finished(); }, 10000));
            EXPECT_EQ(boxes, std::vector<std::string>{"No socket usable for \"TCLScriptExecuteAndWait\" Function"});
            EXPECT_TRUE(boxOnGui);
        } else {
            ASSERT_TRUE(blockedUntil([&] { return run->Finished(); }));
            // Processes any queued events, so a box posted without Debug would show up here.
            QCoreApplication::processEvents();
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_EQ(run->Snapshot().ErrorCode, api::kErrorNoSocket);
        // Released only after the checks, so the next pass finds every socket free again.
        for (int t : taken) link::ReleaseSocket(t);
        ASSERT_TRUE(mvx::link::CurrentController().scripts().WaitForWorkers(5000));
    }
    link::CurrentController().state().Debug.store(false);
    SetMessageBoxHandler({});
}

// The delay is read from the settings file on any thread, through an object of the call's own:
// a worker reads what the GUI thread last wrote.
TEST_F(ScriptExec, MaxDelayIsReadOnAWorkerToo)
{
    IniFile* ini = SettingsIni();
    ASSERT_NE(ini, nullptr);
    // Written on the GUI thread, then read on a separate thread, which must see the same value and
    // store it in the controller state too.
    ASSERT_TRUE(ini->writeInteger("TCL", "MAX DELAY", 4321));
    int read = 0;
    std::thread([&] { read = ReadMaxScriptDelay(); }).join();
    EXPECT_EQ(read, 4321);
    EXPECT_EQ(link::CurrentController().state().MaxDelayMs.load(), 4321);
    // The key is removed and the state set back to the default so no later test sees 4321.
    ini->deleteKey("TCL", "MAX DELAY");
    link::CurrentController().state().MaxDelayMs.store(kDefaultMaxScriptDelayMs);
}

TEST_F(ScriptExec, MaxDelayComesFromTheSettingsFile)
{
    IniFile* ini = SettingsIni();
    ASSERT_NE(ini, nullptr);
    ini->deleteKey("TCL", "MAX DELAY");
    link::CurrentController().state().MaxDelayMs.store(1234);
    // With no key in the file the read falls back to the value held in the controller state.
    EXPECT_EQ(ReadMaxScriptDelay(), 1234);
    ASSERT_TRUE(ini->writeInteger("TCL", "MAX DELAY", 50));
    // Once the file holds a value it wins over the state, and the state takes it: 50 replaces
    // 1234.
    EXPECT_EQ(ReadMaxScriptDelay(), 50);
    EXPECT_EQ(link::CurrentController().state().MaxDelayMs.load(), 50);
    ini->deleteKey("TCL", "MAX DELAY");
    link::CurrentController().state().MaxDelayMs.store(kDefaultMaxScriptDelayMs);
}

TEST(ScriptApiPathRules, WholePrefixOnly)
{
    struct Row {
        const char* remote;
        const char* expected;
    } rows[] = {
        {"/Public/Scripts/Tests", "Tests/Move.tcl"},
        {"/Public/Scripts", "Move.tcl"},
        {"/Public/Scripts/", "Move.tcl"},
        {"./anything", "Move.tcl"},
        {"", "Move.tcl"},
        {"/Public/Scripts2/Tests", "/Public/Scripts2/Tests/Move.tcl"},
        {"/Other/Public/Scripts", "/Other/Public/Scripts/Move.tcl"},
        {"/Public/Scripts/A/B", "A/B/Move.tcl"},
    };
    // A remote folder inside the scripts base gives a path relative to it; "/Public/Scripts2" and
    // "/Other/Public/Scripts" only share characters, not whole folders, so their full path is
    // kept; "./anything" and "" give the bare file name.
    for (const Row& row : rows)
        EXPECT_EQ(ScriptApiPath(row.remote, "/Public/Scripts", '/', "Move.tcl"), row.expected) << row.remote;
    // The separator is a parameter, so backslash paths follow the same rules.
    EXPECT_EQ(ScriptApiPath("\\Public\\Scripts\\T", "\\Public\\Scripts", '\\', "a.tcl"), "T\\a.tcl");
}

TEST(ScriptAnswerRules, NormalisationTable)
{
    struct Row {
        std::string in;
        int code, elapsed, maxDelay;
        std::string out;
    } rows[] = {
        {"1,2,3", 0, 10, 100, "1,2,3"},
        {std::string(254, 'x') + "," + "yz", 0, 10, 100, std::string(254, 'x')},
        {std::string(300, 'x'), 1, 10, 100, std::string(300, 'x')},
        {"anything", 0, 101, 100, "75"},
        {"anything", -2, 101, 100, "75"},
        {std::string(5000, 'q'), 1, 0, 100, std::string(1023, 'q')},
        {std::string("ab\0cd", 5), 0, 0, 100, "ab"},
    };
    // Code 0 cuts at the first comma or at 255 characters; code 1 keeps up to 1023 characters, so
    // 300 stays whole and 5000 is cut; elapsed 101 above a maximum of 100 gives "75" even with
    // code -2; an embedded NUL ends the answer, so "ab\0cd" gives "ab".
    for (const Row& r : rows) EXPECT_EQ(NormaliseScriptAnswer(r.in, r.code, r.elapsed, r.maxDelay), r.out);
}

}  // namespace
