// The real program against the simulator when what it meets is hostile or careless: clients that
// hold or flood the remote-control port, a poll period that would flood the controller, names
// from the controller that would change a request, and script calls that did not succeed.
#include "e2e_wiring.h"
#include "programrun.h"
#include "tests/support/kvxsim_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

using namespace mvx::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using Settings = std::map<std::string, std::map<std::string, std::string>>;

const char* const kPart = "G90\nG0 X5 Y5 Z0\nG1 X15 Y5 F300\nG1 X15 Y15\nG0 X2 Y3 Z0\n";

std::vector<std::string> lines(const std::vector<KvxRequest>& log)
{
    std::vector<std::string> out;
    for (const KvxRequest& r : log) out.push_back(r.text.substr(0, r.text.find_first_of("\r\n")));
    return out;
}

std::size_t countPrefix(const std::vector<std::string>& l, const std::string& prefix)
{
    return static_cast<std::size_t>(
        std::count_if(l.begin(), l.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
}

// A connection that never reads: what the program sends it stays in the program's hands.
class RawClient {
public:
    explicit RawClient(int port)
    {
        mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 4096;
        ::setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ::fcntl(mFd, F_SETFL, ::fcntl(mFd, F_GETFL) | O_NONBLOCK);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a);  // completes in the background
    }
    ~RawClient()
    {
        if (mFd >= 0) ::close(mFd);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    bool valid() const { return mFd >= 0; }
    // False once the program closed the connection.
    bool send(const std::string& text)
    {
        const ssize_t n = ::send(mFd, text.data(), text.size(), MSG_NOSIGNAL);
        return n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS;
    }
    bool closedByPeer()
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(mFd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) continue;
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
    }

private:
    int mFd = -1;
};

class HostileE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::string(MVX_E2E_MISSING).empty()) GTEST_SKIP() << "not wired yet: " << MVX_E2E_MISSING;
    }
    void startSim(KvxSimOptions o = {})
    {
        o.timeScale = 0.05;
        mSim = std::make_unique<KvxSim>(o);
    }
    Settings settings(bool withAxes = true) const
    {
        Settings s = SimulatorSettings(true, "3600000");
        if (!withAxes) s.erase("POSITIONER NAME");
        return s;
    }
    // The program under remote control, its start-up connection done.
    void startRemote(const Settings& s)
    {
        mRun = std::make_unique<ProgramRun>(mSim->address(), s);
        mRun->writeGCode("part.nc", kPart);
        mRun->start({});
        ASSERT_TRUE(mRun->waitForServer(60s)) << mRun->output();
        waitForStartup();
    }
    void waitForStartup()
    {
        const auto end = Clock::now() + 60s;
        while (Clock::now() < end && countPrefix(lines(mSim->requestLog()), "ObjectsListGet") == 0)
            std::this_thread::sleep_for(100ms);
        std::this_thread::sleep_for(500ms);
    }
    void expectDrawRuns()
    {
        mSim->clearRequestLog();
        EXPECT_EQ(mRun->remote("DRAW part.nc", 90s), "DRAW DONE") << mRun->output();
        EXPECT_EQ(countPrefix(lines(mSim->requestLog()), "TCLScriptExecuteAndWait(GCode_Converted.TCL"), 1u);
        const auto p = mSim->positions("GROUP1");
        ASSERT_EQ(p.size(), 3u);
        EXPECT_NEAR(p[0], 2.0, 1e-4);
        EXPECT_NEAR(p[1], 3.0, 1e-4);
    }
    std::unique_ptr<KvxSim> mSim;
    std::unique_ptr<ProgramRun> mRun;
};

// 1,022 held connections once took every descriptor of the program, and DRAW became impossible.
// The program runs with the 1,024 descriptors of a fresh machine; the test holds 1,100
// connections open, and a DRAW on a connection of its own still runs the whole job.
TEST_F(HostileE2E, HeldConnectionsLeaveThePortServing)
{
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    constexpr rlim_t kHeld = 1100, kNeeded = 1400;
    if (saved.rlim_cur < kNeeded) {
        rlimit more = saved;
        more.rlim_cur = std::min<rlim_t>(kNeeded, saved.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &more);
        ::getrlimit(RLIMIT_NOFILE, &saved);
        if (saved.rlim_cur < kNeeded) GTEST_SKIP() << "the test needs " << kNeeded << " descriptors";
    }
    startSim();
    rlimit fresh = saved;
    fresh.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &fresh), 0);
    mRun = std::make_unique<ProgramRun>(mSim->address(), settings());
    mRun->writeGCode("part.nc", kPart);
    mRun->start({});
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(mRun->waitForServer(60s)) << mRun->output();
    waitForStartup();
    ASSERT_EQ(mRun->remote("MODE 2", 10s), "MODE DONE");
    ASSERT_EQ(mRun->remote("INIT", 60s), "INIT DONE");

    std::vector<std::unique_ptr<RawClient>> held;
    for (rlim_t i = 0; i < kHeld; ++i) {
        held.push_back(std::make_unique<RawClient>(mRun->serverPort()));
        ASSERT_TRUE(held.back()->valid()) << i;
        if (i % 50 == 49) std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(1s);
    expectDrawRuns();
    // The program keeps no more than its bound of them.
    int open = 0;
    for (auto& c : held) open += c->closedByPeer() ? 0 : 1;
    EXPECT_LE(open, 32);
}

// STOP lines sent without reading the replies grew the program from 95 to 927 MB in 30 s. The
// client is closed once its unread replies pile up; others are answered all along, and the next
// job runs.
TEST_F(HostileE2E, AStopFloodThatReadsNothingIsClosed)
{
    startSim();
    startRemote(settings());
    ASSERT_EQ(mRun->remote("MODE 2", 10s), "MODE DONE");
    RawClient flood(mRun->serverPort());
    std::string chunk;
    for (int i = 0; i < 2000; ++i) chunk += "STOP\n";
    bool open = true;
    bool answered = false;
    std::size_t sent = 0;
    const auto t0 = Clock::now();
    auto nextAsk = t0 + 300ms;
    while (open && Clock::now() - t0 < 30s) {
        open = flood.send(chunk);
        sent += chunk.size();
        if (Clock::now() > nextAsk) {
            answered = answered || mRun->remote("HELLO", 5s) == "HELLO NOT DONE";
            nextAsk = Clock::now() + 300ms;
        }
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_FALSE(open) << sent << " bytes of STOP sent in 30 s, the connection still open";
    EXPECT_TRUE(answered || !open);
    EXPECT_EQ(mRun->remote("HELLO", 5s), "HELLO NOT DONE");
    // The STOPs killed the group: it is initialised again, and the job runs.
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(mRun->remote("INIT", 60s), "INIT DONE");
    expectDrawRuns();
}

// "ENCODER"/"PERIOD" = 1 made 11,563 requests in 7 s. It is refused and said; the poll keeps its
// period of 100 ms.
TEST_F(HostileE2E, APollPeriodThatWouldFloodTheControllerIsRefused)
{
    startSim();
    Settings s = settings();
    s["ENCODER"]["PERIOD"] = "1";
    mRun = std::make_unique<ProgramRun>(mSim->address(), s);
    mRun->writeGCode("part.nc", kPart);
    mRun->start({"part.nc", "/T", "/H", "/V"});
    EXPECT_TRUE(mRun->waitForOutput("Réglage ENCODER/PERIOD : valeur incorrecte, 100 conservé", 30s)) << mRun->output();
    const auto end = Clock::now() + 90s;
    while (Clock::now() < end && countPrefix(lines(mSim->requestLog()), "TCLScriptExecuteAndWait") == 0)
        std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(1s);
    mSim->clearRequestLog();
    std::this_thread::sleep_for(2s);
    const std::size_t ticks = countPrefix(lines(mSim->requestLog()), "GroupStatusGet(GROUP1");
    EXPECT_GE(ticks, 1u) << "the poll runs";
    EXPECT_LE(ticks, 2000u / 20u) << "a poll tick more often than every 20 ms";
    mRun->stop();
}

// A group named by the controller with a bracket went into every request as it stood. Such a
// name is refused before anything is sent, and the run says why.
TEST_F(HostileE2E, ControllerNamesThatWouldChangeARequestAreRefused)
{
    KvxSimOptions o;
    o.files["Config/system.ini"] =
        "[GROUPS]\r\nMultipleAxesInUse = G(1\r\nXYInUse = No stage\r\nSingleAxisInUse = No stage\r\n\r\n"
        "[G(1]\r\nPositionerNumber = 3\r\nPositionerInUse = X, Y, Z\r\n\r\n"
        "[G(1.X]\r\nPlugNumber = 1\r\nStageName = LINEAR_300\r\n\r\n"
        "[G(1.Y]\r\nPlugNumber = 2\r\nStageName = LINEAR_300\r\n\r\n"
        "[G(1.Z]\r\nPlugNumber = 3\r\nStageName = LINEAR_100\r\n";
    startSim(o);
    Settings s = settings(false);  // the group is taken from the controller, as on a first start
    s["ENCODER"]["PERIOD"] = "50";
    ProgramRun run(mSim->address(), s);
    run.writeGCode("part.nc", kPart);
    run.start({"part.nc", "/T", "/H"});
    ASSERT_TRUE(run.waitForExit(90s)) << run.output();
    EXPECT_NE(run.exitCode(), 0) << run.output();
    EXPECT_NE(run.output().find("Caractère interdit dans la requête"), std::string::npos) << run.output();
    for (const std::string& l : lines(mSim->requestLog())) EXPECT_EQ(l.find("G(1"), std::string::npos) << l;
}

// A script call that did not succeed was told as "result : 0 -> O.K." before the failure, or as
// "STOP" when nobody had pressed STOP. Each run says what happened.
TEST_F(HostileE2E, AScriptCallThatFailedIsNeverToldAsOKOrAsAStop)
{
    startSim();
    struct Case {
        const char* what;
        const char* reply;  // the controller's whole reply to the script call
        const char* said;
    } cases[] = {
        // Not a reply at all: no answer is taken from it.
        {"a reply whose head is no number, answer 0", "x,0,EndOfAPI", "does not read as the request asks (-1004)"},
        {"a script error without text", "1,EndOfAPI", "result : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mSim->clearFaults();
        KvxFault f;
        f.function = "TCLScriptExecuteAndWait";
        f.kind = "reply";
        f.reply = c.reply;
        mSim->setFault(f);
        Settings s = settings();
        s["TCP-IP server"]["Active"] = "0";
        ProgramRun run(mSim->address(), s);
        run.writeGCode("part.nc", kPart);
        run.start({"part.nc", "/T", "/H"});
        ASSERT_TRUE(run.waitForExit(90s)) << run.output();
        EXPECT_EQ(run.exitCode(), 7) << run.output();
        const std::string out = run.output();
        const std::size_t at = out.find("Script executed");
        ASSERT_NE(at, std::string::npos) << out;
        const std::string told = out.substr(at, out.find('\n', at) - at);
        EXPECT_NE(told.find(c.said), std::string::npos) << told;
        EXPECT_EQ(told.find("O.K."), std::string::npos) << told;
        EXPECT_EQ(told.find("STOP"), std::string::npos) << told;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
