// The real program against a controller that misbehaves: replies and listings that never end,
// downloads that never end or drip, cut and unreadable replies, refused renames, a program
// killed during an upload, and a controller that falls silent while a script runs. Every run
// is bounded in memory and disk (ProgramRun::limitResources): a fault that the program does not
// bound ends that run, never the machine.
#include "e2e_wiring.h"
#include "programrun.h"
#include "tests/support/kvxsim_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpSocket>

#include <algorithm>
#include <filesystem>
#include <thread>

using namespace mvx::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using Lines = std::vector<std::string>;

constexpr std::uint64_t kAddressSpace = std::uint64_t{4} << 30;
constexpr std::uint64_t kFileSize = std::uint64_t{1} << 30;
// What a reply that never ends may have handed to the wire once its reader stopped at the
// reply's size limit (1 MB) and closed: that, the sockets' buffers and the simulator's queue.
constexpr std::uint64_t kTakenAtMost = std::uint64_t{64} << 20;

const char* const kPart =
    "G90\n"
    "G0 X5 Y5 Z0\n"
    "G1 X15 Y5 F300\n"
    "G1 X15 Y15\n"
    "G1 X5 Y15\n"
    "G0 X2 Y3 Z0\n";

// Runs apart from each other by a dwell: one PVT file each.
std::string ManyRuns(int runs)
{
    std::string text = "G90\nG0 X0 Y0 Z0\n";
    for (int i = 0; i < runs; ++i) {
        const int x = 2 * i;
        text += "G1 X" + std::to_string(x + 1) + " F100\nG1 X" + std::to_string(x + 2) + "\nG4 P0.001\n";
    }
    return text;
}

Lines lines(const std::vector<KvxRequest>& log)
{
    Lines out;
    for (const KvxRequest& r : log) out.push_back(r.text.substr(0, r.text.find_first_of("\r\n")));
    return out;
}

bool sent(const Lines& log, const std::string& function)
{
    return std::any_of(log.begin(), log.end(), [&](const std::string& r) { return r.rfind(function, 0) == 0; });
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Names in a folder of the controller (or of the program) that end with `suffix`.
Lines namesEnding(const std::string& folder, const std::string& suffix)
{
    Lines out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string n = e.path().filename().string();
        if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) out.push_back(n);
    }
    return out;
}

// One connection to the program's remote port, kept open.
class Client {
public:
    explicit Client(int port)
    {
        mSocket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        mSocket.waitForConnected(2000);
    }
    void send(const std::string& text)
    {
        mSocket.write(text.data(), static_cast<qint64>(text.size()));
        mSocket.flush();
    }
    // What came until a reply ("... DONE", "... FAILED") is in, or the time-out.
    std::string await(std::chrono::milliseconds timeout)
    {
        const auto end = Clock::now() + timeout;
        while (!has(mReceived, " DONE") && !has(mReceived, " FAILED") && Clock::now() < end) {
            if (mSocket.waitForReadyRead(50)) mReceived += mSocket.readAll().toStdString();
            if (mSocket.state() != QAbstractSocket::ConnectedState) break;
        }
        std::string out;
        out.swap(mReceived);
        return out;
    }
    std::string ask(const std::string& command, std::chrono::milliseconds timeout = 10s)
    {
        send(command + "\n");
        return await(timeout);
    }

private:
    QTcpSocket mSocket;
    std::string mReceived;
};

class FaultsE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::string(MVX_E2E_MISSING).empty()) GTEST_SKIP() << "not wired yet: " << MVX_E2E_MISSING;
        KvxSimOptions o;
        o.timeScale = 0.05;
        o.extraArgs = mSimArgs;
        mSim = std::make_unique<KvxSim>(o);
    }
    ProgramSettings settings(bool server) const { return SimulatorSettings(server, "3600000"); }
    std::unique_ptr<ProgramRun> program(bool server, const std::string& gcode = kPart)
    {
        auto run = std::make_unique<ProgramRun>(mSim->address(), settings(server));
        run->limitResources(kAddressSpace, kFileSize);
        run->writeGCode("part.nc", gcode);
        return run;
    }
    // A batch run that must end by itself within `limit`.
    std::unique_ptr<ProgramRun> batch(const std::vector<std::string>& args, const std::string& gcode = kPart,
                                      std::chrono::milliseconds limit = 60s)
    {
        auto run = program(false, gcode);
        run->start(args);
        EXPECT_TRUE(run->waitForExit(limit)) << "the program did not end by itself:\n" << run->output();
        return run;
    }
    // The program under remote control, its start-up done.
    std::unique_ptr<ProgramRun> remote(const std::string& gcode = kPart)
    {
        auto run = program(true, gcode);
        run->start({});
        EXPECT_TRUE(run->waitForServer(60s)) << run->output();
        return run;
    }
    KvxFault fault(const std::string& function, const std::string& kind, const std::string& reply = {})
    {
        KvxFault f;
        f.function = function;
        f.kind = kind;
        f.reply = reply;
        return f;
    }
    std::string root(const std::string& rel) const { return mSim->rootDir() + "/" + rel; }

    std::vector<std::string> mSimArgs;
    std::unique_ptr<KvxSim> mSim;
};

// A reply that never ends fails its call at the reply's size limit: the batch's direct mode
// stops there and says why, and nothing moves.
TEST_F(FaultsE2E, AReplyThatNeverEndsFailsItsCallInABatch)
{
    mSim->setFault(fault("GroupPositionCurrentGet", "endless"));
    auto run = batch({"part.nc", "/X", "/H"});
    EXPECT_NE(run->exitCode(), 0);
    EXPECT_TRUE(has(run->output(), "Direct execution stopped: the position of GROUP1 could not be read"));
    EXPECT_TRUE(has(run->output(), "(the controller's reply passed 1 MB without its end)")) << run->output();
    EXPECT_FALSE(sent(lines(mSim->requestLog()), "GroupMoveAbsolute"));
    EXPECT_LT(mSim->endlessBytesSent(), kTakenAtMost);
}

// The same at start-up: the call fails, the program comes up and works with the controller.
TEST_F(FaultsE2E, AReplyThatNeverEndsAtStartUpLeavesTheProgramWorking)
{
    mSim->setFault(fault("ObjectsListGet", "endless"));
    auto run = remote();
    EXPECT_TRUE(sent(lines(mSim->requestLog()), "ObjectsListGet"));
    // The program stopped taking it in at the reply's size limit.
    EXPECT_LT(mSim->endlessBytesSent(), kTakenAtMost);
    EXPECT_EQ(run->remote("MODE 2", 10s), "MODE DONE");
    EXPECT_EQ(run->remote("READ part.nc", 10s), "READ DONE");
    EXPECT_EQ(run->remote("CREATE", 60s), "CREATE DONE");
    EXPECT_EQ(run->remote("INIT", 60s), "INIT DONE");
    EXPECT_EQ(mSim->groupStatus("GROUP1"), 11);
}

// A folder listing that never ends is stopped at its size limit and said.
TEST_F(FaultsE2E, AListingThatNeverEndsIsStoppedAndSaid)
{
    mSim->setFileFault({.file = "Config", .kind = "endless_listing"});
    auto run = batch({"part.nc", "/T", "/H"});
    EXPECT_TRUE(has(run->output(), "listing of /Config stopped: more than 16 MB")) << run->output();
    EXPECT_FALSE(sent(lines(mSim->requestLog()), "TCLScriptExecuteAndWait"));
}

// Downloads are bounded in size and in time, by FTP and by SFTP (whose size bound is shown in
// the link's tests: the simulator's SFTP is too slow to send 256 MB in a test's time); a
// download that is stopped leaves nothing in the program folder.
struct DownloadCase {
    const char* name;
    bool sftp;
    KvxFileFault fault;
    const char* said;
};

void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }

class BoundedDownloads : public FaultsE2E, public ::testing::WithParamInterface<DownloadCase> {
protected:
    void SetUp() override
    {
        // Without FTP on its port the program opens its session by SFTP.
        if (GetParam().sftp) mSimArgs = {"--ftp-port", "2121"};
        FaultsE2E::SetUp();
    }
};

TEST_P(BoundedDownloads, StopAndSayWhy)
{
    const DownloadCase& c = GetParam();
    mSim->setFileFault(c.fault);
    auto run = batch({"part.nc", "/T", "/H"}, kPart, 90s);
    EXPECT_TRUE(has(run->output(), c.said)) << run->output();
    EXPECT_FALSE(std::filesystem::exists(run->folder() + "system.ini"));
    EXPECT_TRUE(namesEnding(run->folder(), ".part~").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, BoundedDownloads,
    ::testing::Values(
        DownloadCase{"FtpEndless", false, {.file = "system.ini", .kind = "endless_file"},
                     "download of /Config/system.ini stopped: more than 256 MB"},
        DownloadCase{"FtpDrip", false, {.file = "system.ini", .kind = "drip", .rate = 2},
                     "download of /Config/system.ini stopped: Operation too slow"},
        DownloadCase{"SftpDrip", true, {.file = "system.ini", .kind = "drip", .rate = 2},
                     "download of /Admin/Config/system.ini stopped: less than 1024 bytes a second for 15 s"}),
    [](const ::testing::TestParamInfo<DownloadCase>& i) { return std::string(i.param.name); });

// A reply cut by a closed connection is a failed call, said as a closed connection: the batch's
// initialisation stops there, and nothing runs.
TEST_F(FaultsE2E, ACutReplyFailsTheCallAndSaysTheConnectionClosed)
{
    mSim->setFault(fault("GroupInitialize", "cut", "0,End"));
    auto run = batch({"part.nc", "/T", "/H"});
    EXPECT_EQ(run->exitCode(), 6) << run->output();
    EXPECT_TRUE(has(run->output(), "Init GROUP1 : GroupInitialize -1002 the controller closed the connection before "
                                   "its reply was whole"))
        << run->output();
    EXPECT_FALSE(has(run->output(), "TCP timeout")) << run->output();
    const Lines log = lines(mSim->requestLog());
    EXPECT_FALSE(sent(log, "GroupHomeSearch"));
    EXPECT_FALSE(sent(log, "TCLScriptExecuteAndWait"));
}

// The direct mode reads where the group stands before each move: a reply that does not read,
// or one cut by a close, stops the job with its reason, and the group stays where it is (home,
// after the batch's Init).
TEST_F(FaultsE2E, TheDirectModeNeverMovesFromAPositionItCouldNotRead)
{
    struct Row {
        const char* kind;
        const char* reply;
        const char* why;
    } rows[] = {
        {"reply", "0,abc,def,ghi,EndOfAPI", "the controller's reply does not read as the request asks"},
        {"cut", "0,20,2", "the controller closed the connection before its reply was whole"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.reply);
        mSim->clearFaults();
        mSim->setFault(fault("GroupPositionCurrentGet", r.kind, r.reply));
        mSim->clearRequestLog();
        auto run = batch({"part.nc", "/X", "/H"}, "G90\nG0 X3 Y2 Z0\nG1 X8 F300\n");
        EXPECT_NE(run->exitCode(), 0);
        EXPECT_TRUE(has(run->output(), "Direct execution stopped: the position of GROUP1 could not be read"));
        EXPECT_TRUE(has(run->output(), std::string("(") + r.why + ")")) << run->output();
        EXPECT_FALSE(sent(lines(mSim->requestLog()), "GroupMoveAbsolute"));
        // Where the batch's Init left it: home.
        EXPECT_EQ(mSim->positions("GROUP1"), (std::vector<double>{0.0, 0.0, 0.0}));
    }
}

// A server that refuses renames never costs the controller a file: the earlier job's script and
// trajectories stay as they were when nothing can be set aside; when only the new script cannot
// take its name, the earlier one stays set aside and no runnable script stands beside the new
// trajectories; a server that refuses to rename over a file (a trajectory of the earlier job)
// gets the file all the same, the old one moved aside and dropped once the new one is in place.
TEST_F(FaultsE2E, ARefusedRenameNeverDeletesTheControllersFiles)
{
    struct Row {
        const char* what;
        KvxFileFault refusal;
        int status;
        const char* script;  // the runnable script afterwards: "old", "new", or "" for none
        const char* aside;   // GCode_Converted.TCL.prev afterwards, "" for none
        const char* said;
    } rows[] = {
        {"every rename refused", {.file = "*", .kind = "refuse_rename"}, 5, "old", "",
         "could not be set aside"},
        {"the script's name refused", {.file = "GCode_Converted.TCL", .kind = "refuse_rename"}, 5, "", "old",
         "Upload of GCode_Converted.TCL into /Public/Scripts failed"},
        {"renaming over a trajectory refused once", {.file = "TRJ1.PVT", .kind = "refuse_rename", .count = 1}, 0,
         "new", "", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        mSim->clearFileFaults();
        mSim->writeFile("Public/Scripts/GCode_Converted.TCL", "old");
        mSim->writeFile("Public/Trajectories/TRJ1.PVT", "old");
        std::error_code ec;
        std::filesystem::remove(root("Public/Scripts/GCode_Converted.TCL.prev"), ec);
        mSim->setFileFault(r.refusal);
        mSim->clearFtpLog();
        auto run = batch({"part.nc", "/T", "/H"}, ManyRuns(2));
        EXPECT_EQ(run->exitCode(), r.status) << run->output();
        if (r.said) {
            EXPECT_TRUE(has(run->output(), r.said)) << run->output();
        }
        const bool scriptThere = mSim->fileExists("Public/Scripts/GCode_Converted.TCL");
        if (std::string(r.script).empty()) {
            EXPECT_FALSE(scriptThere);
        } else {
            ASSERT_TRUE(scriptThere);
            const std::string script = mSim->readFile("Public/Scripts/GCode_Converted.TCL");
            EXPECT_EQ(script == "old", std::string(r.script) == "old") << script;
        }
        EXPECT_EQ(mSim->readFile("Public/Trajectories/TRJ1.PVT") == "old", std::string(r.script) == "old");
        EXPECT_TRUE(namesEnding(root("Public/Trajectories"), ".mvxold").empty());
        if (std::string(r.aside).empty()) {
            EXPECT_FALSE(mSim->fileExists("Public/Scripts/GCode_Converted.TCL.prev"));
        } else {
            EXPECT_EQ(mSim->readFile("Public/Scripts/GCode_Converted.TCL.prev"), r.aside);
        }
        // Only temporaries are ever deleted, and none is left.
        for (const KvxFtpCommand& c : mSim->ftpLog()) {
            if (c.command != "DELE") continue;
            EXPECT_TRUE(c.argument.ends_with(".upl") || c.argument.ends_with(".prev") || c.argument.ends_with(".mvxold"))
                << c.argument;
        }
        EXPECT_TRUE(namesEnding(root("Public/Scripts"), ".upl").empty());
        EXPECT_TRUE(namesEnding(root("Public/Trajectories"), ".upl").empty());
        EXPECT_TRUE(namesEnding(root("Public/Scripts"), ".mvxold").empty());
    }
}

// A program killed while a job goes up leaves no runnable script beside trajectories of another
// job: the earlier script was set aside first, the new one comes last. The temporaries of
// uploads that were cut off go at the next connection.
TEST_F(FaultsE2E, AJobCutOffDuringItsUploadLeavesNoRunnableMix)
{
    constexpr int kRuns = 6;
    mSim->writeFile("Public/Scripts/GCode_Converted.TCL", "old");
    for (int i = 1; i <= kRuns; ++i) mSim->writeFile("Public/Trajectories/TRJ" + std::to_string(i) + ".PVT", "old");
    mSim->writeFile("Public/Trajectories/TRJ9.PVT.upl", "cut off");
    mSim->writeFile("Public/Scripts/GCode_Converted.TCL.upl", "cut off");
    mSim->setFtpStoreDelay(0.3);
    auto run = program(false, ManyRuns(kRuns));
    mSim->clearFtpLog();
    run->start({"part.nc", "/T", "/H"});
    // Killed once the second trajectory is on its way.
    int stored = 0;
    const auto end = Clock::now() + 60s;
    while (stored < 2 && Clock::now() < end) {
        for (const KvxFtpCommand& c : mSim->takeFtpLog())
            if (c.command == "STOR" && c.argument.ends_with(".PVT.upl")) ++stored;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(stored, 2) << run->output();
    run->stop();
    mSim->setFtpStoreDelay(0);

    // No runnable script: the earlier one is aside, whole.
    EXPECT_FALSE(mSim->fileExists("Public/Scripts/GCode_Converted.TCL"));
    EXPECT_EQ(mSim->readFile("Public/Scripts/GCode_Converted.TCL.prev"), "old");

    // The next start's connection removes what the cut-off uploads left, and nothing else.
    auto next = remote();
    EXPECT_TRUE(namesEnding(root("Public/Scripts"), ".upl").empty());
    EXPECT_TRUE(namesEnding(root("Public/Trajectories"), ".upl").empty());
    EXPECT_TRUE(mSim->fileExists("Public/Scripts/GCode_Converted.TCL.prev"));
    EXPECT_TRUE(mSim->fileExists("Public/Trajectories/TRJ" + std::to_string(kRuns) + ".PVT"));
}

// The execute step's long wait watches the controller: when it answers nothing at all, the wait
// ends with a message saying so; a script that runs long on a controller that answers goes on.
TEST_F(FaultsE2E, AnExecuteEndsWhenTheControllerFallsSilentButALongLiveRunGoesOn)
{
    auto run = remote();
    ASSERT_EQ(run->remote("MODE 2", 10s), "MODE DONE");
    ASSERT_EQ(run->remote("READ part.nc", 10s), "READ DONE");
    ASSERT_EQ(run->remote("CREATE", 60s), "CREATE DONE");
    ASSERT_EQ(run->remote("INIT", 60s), "INIT DONE");

    // Alive: a run longer than the quiet time before a check is checked, answered, and goes on.
    mSim->writeFile("Public/Scripts/GCode_Converted.TCL", "after 14000\nreturn 0\n");
    mSim->clearRequestLog();
    EXPECT_EQ(run->remote("EXECUTE", 60s), "EXECUTE DONE");
    Lines log = lines(mSim->requestLog());
    EXPECT_TRUE(sent(log, "FirmwareVersionGet"));
    EXPECT_FALSE(sent(log, "TCLScriptKill"));
    EXPECT_FALSE(has(run->output(), "Script executed")) << run->output();

    // Silent: the script runs on, but nothing answers any more.
    mSim->writeFile("Public/Scripts/GCode_Converted.TCL", "after 600000\nreturn 0\n");
    mSim->clearRequestLog();
    Client client(run->serverPort());
    client.send("EXECUTE\n");
    const auto started = Clock::now() + 10s;
    while (!sent(lines(mSim->requestLog()), "TCLScriptExecuteAndWait") && Clock::now() < started)
        std::this_thread::sleep_for(20ms);
    mSim->setFault(fault("*", "noreply"));
    EXPECT_EQ(client.await(60s), "EXECUTE DONE");
    EXPECT_TRUE(run->waitForOutput("the controller stopped answering", 5s)) << run->output();
    mSim->clearFaults();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
