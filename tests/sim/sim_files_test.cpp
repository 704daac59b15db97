// File services with real clients (curl for FTP and SFTP, paramiko for the SSH shell), telnet,
// the web page, the configuration read from system.ini, and the reboot.

#include "sim_test_util.h"
#include "support/kvxsim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

using namespace std::chrono_literals;
using mvx::test::KvxSim;
using mvx::test::KvxSimOptions;
using mvx::test::RawConnection;
using mvx::test::runCommand;

namespace {

// The caller appends the path, for example curlBase(sim, "ftp") + "/Public/Scripts/" lists that
// folder. -k is added for sftp alone, so curl does not check the simulator's host key against
// known hosts.
std::string curlBase(const KvxSim& sim, const std::string& scheme)
{
    return "curl -sS --max-time 15 -u Supervisorium:Supervisorium " + std::string(scheme == "sftp" ? "-k " : "")
        + scheme + "://" + sim.address();
}

// mkstemp replaces the XXXXXX with a unique suffix and creates the file; it is reopened in binary
// mode so CR LF and high bytes arrive unchanged. The caller removes the file.
std::string localFile(const std::string& content)
{
    char name[] = "/tmp/kvxsim-up-XXXXXX";
    int fd = ::mkstemp(name);
    ::close(fd);
    std::ofstream(name, std::ios::binary) << content;
    return name;
}

TEST(SimFtp, ListGetPutSizeDeleteWithCurl)
{
    KvxSim sim;
    sim.writeFile("Public/Scripts/a.tcl", "puts a\n");
    auto list = runCommand(curlBase(sim, "ftp") + "/Public/Scripts/");
    ASSERT_EQ(list.status, 0) << list.output;
    EXPECT_NE(list.output.find("-rw"), std::string::npos) << list.output;  // Unix-style listing
    EXPECT_NE(list.output.find(" a.tcl"), std::string::npos) << list.output;

    auto get = runCommand(curlBase(sim, "ftp") + "/Config/system.ini");
    ASSERT_EQ(get.status, 0) << get.output;
    EXPECT_NE(get.output.find("MultipleAxesInUse = GROUP1"), std::string::npos);

    // Mixes CR LF, a control byte and 0xff, so the byte-for-byte comparison below shows the upload
    // had no line-ending or text conversion.
    std::string content = "0.1 1 2 3 4 5 6\r\n\x01\xff binary\n";
    std::string local = localFile(content);
    auto put = runCommand(curlBase(sim, "ftp") + "/Public/Trajectories/TRJ9.PVT -T " + local);
    std::remove(local.c_str());
    ASSERT_EQ(put.status, 0) << put.output;
    EXPECT_EQ(sim.readFile("Public/Trajectories/TRJ9.PVT"), content);

    // With -I on FTP, curl reports the file's size as a Content-Length header instead of
    // downloading it.
    auto size = runCommand(curlBase(sim, "ftp") + "/Public/Trajectories/TRJ9.PVT -I");
    EXPECT_NE(size.output.find("Content-Length: " + std::to_string(content.size())), std::string::npos) << size.output;

    // -Q sends raw commands before the transfer: a folder made and removed again, then the
    // uploaded file deleted. The listing itself is thrown away.
    auto ops = runCommand(curlBase(sim, "ftp") + "/ -o /dev/null -Q \"MKD /Public/New\" -Q \"RMD /Public/New\""
                          " -Q \"DELE /Public/Trajectories/TRJ9.PVT\"");
    EXPECT_EQ(ops.status, 0) << ops.output;
    EXPECT_FALSE(sim.fileExists("Public/Trajectories/TRJ9.PVT"));

    // A wrong password must make curl exit with a non-zero status.
    auto bad = runCommand("curl -sS --max-time 15 -u Supervisorium:nope ftp://" + sim.address() + "/");
    EXPECT_NE(bad.status, 0);
}

// File faults: a listing and a download that never end, a download that drips, a refused rename.
TEST(SimFtp, FileFaultsWithCurl)
{
    KvxSim sim;
    // The one-second limit is what ends the endless transfers; curl then fails, but wc still
    // counts the bytes that came.
    const std::string ftp = "curl -sS --max-time 1 -u Supervisorium:Supervisorium ftp://" + sim.address();
    sim.setFileFault({.file = "Config", .kind = "endless_listing", .count = 1});
    auto list = runCommand(ftp + "/Config/ | wc -c");
    // wc prints the count as the last line of the output: rfind from size() - 2 steps over the
    // trailing newline to find where that line starts. More than 100000 bytes within one second
    // shows the listing kept coming.
    EXPECT_GT(std::stoll(list.output.substr(list.output.rfind('\n', list.output.size() - 2) + 1)), 100000) << list.output;

    sim.setFileFault({.file = "system.ini", .kind = "endless_file", .count = 1});
    auto endless = runCommand(ftp + "/Config/system.ini | wc -c");
    EXPECT_GT(std::stoll(endless.output.substr(endless.output.rfind('\n', endless.output.size() - 2) + 1)), 100000)
        << endless.output;

    // The drip is checked over a two-second limit in a wide window of 5 to 60 bytes: it must
    // neither stall nor send the file at once.
    sim.setFileFault({.file = "stages.ini", .kind = "drip", .rate = 10, .count = 1});
    auto drip = runCommand("curl -sS --max-time 2 -u Supervisorium:Supervisorium ftp://" + sim.address() +
                           "/Config/stages.ini | wc -c");
    const long long dripped = std::stoll(drip.output.substr(drip.output.rfind('\n', drip.output.size() - 2) + 1));
    EXPECT_GE(dripped, 5) << drip.output;
    EXPECT_LE(dripped, 60) << drip.output;

    sim.writeFile("Public/Scripts/old.tcl", "old");
    // The '-' prefix makes curl send RNFR and RNTO after the upload, so the refused rename fails
    // the whole command while old.tcl keeps its content.
    sim.setFileFault({.file = "old.tcl", .kind = "refuse_rename", .count = 1});
    const std::string local = localFile("new");
    auto put = runCommand(ftp + "/Public/Scripts/new.upl -T " + local +
                          " -Q \"-RNFR /Public/Scripts/new.upl\" -Q \"-RNTO /Public/Scripts/old.tcl\"");
    std::remove(local.c_str());
    EXPECT_NE(put.status, 0) << put.output;
    EXPECT_EQ(sim.readFile("Public/Scripts/old.tcl"), "old");
    // Each fault applied once: everything works again.
    EXPECT_EQ(runCommand(ftp + "/Config/stages.ini -o /dev/null").status, 0);
    // Renaming the new.upl left behind by the failed attempt shows that the upload was stored and
    // that the fault was spent.
    EXPECT_EQ(runCommand(ftp + "/ -o /dev/null -Q \"RNFR /Public/Scripts/new.upl\" -Q \"RNTO /Public/Scripts/old.tcl\"")
                  .status,
              0);
    EXPECT_EQ(sim.readFile("Public/Scripts/old.tcl"), "new");
}

// The FTP log says when each command came, on the request log's clock; taking it empties it, so
// a long series can be followed without reaching the log's limit.
TEST(SimFtp, CommandLogIsTimedAndCanBeTaken)
{
    // The prefix check on rootDir shows that rootParent decides where the simulator keeps its
    // files.
    KvxSimOptions o;
    o.rootParent = "/dev/shm";
    KvxSim sim(o);
    EXPECT_EQ(sim.rootDir().rfind("/dev/shm/", 0), 0u) << sim.rootDir();
    // Emptied first, so the log holds only this upload's session.
    sim.clearFtpLog();
    std::string local = localFile("0.1 1 2 3 4 5 6\r\n");
    auto put = runCommand(curlBase(sim, "ftp") + "/Public/Trajectories/TRJ1.PVT -T " + local);
    std::remove(local.c_str());
    ASSERT_EQ(put.status, 0) << put.output;
    const auto taken = sim.takeFtpLog();
    ASSERT_FALSE(taken.empty());
    double last = 0.0;
    bool stored = false;
    // Times must never decrease, a STOR naming TRJ1.PVT must be among the entries, and the last
    // time must be positive.
    for (const auto& c : taken) {
        EXPECT_GE(c.time, last) << c.command;
        last = c.time;
        stored |= c.command == "STOR" && c.argument.find("TRJ1.PVT") != std::string::npos;
    }
    EXPECT_TRUE(stored);
    EXPECT_GT(last, 0.0);
    // A second take and ftpLog are both empty: taking removed the entries rather than copying
    // them.
    EXPECT_TRUE(sim.takeFtpLog().empty());
    EXPECT_TRUE(sim.ftpLog().empty());
    EXPECT_EQ(sim.readFile("Public/Trajectories/TRJ1.PVT"), "0.1 1 2 3 4 5 6\r\n");
}

TEST(SimFtp, AdminLoginFolder)
{
    // loginFolder makes /Admin the login's working folder, which the PWD reply (257) in curl's
    // verbose output shows. Paths outside it need /%2F, which curl passes on as an absolute path.
    KvxSim sim(KvxSimOptions{.loginFolder = "/Admin"});
    auto pwd = runCommand(curlBase(sim, "ftp") + "/ -v -o /dev/null");
    EXPECT_NE(pwd.output.find("257 \"/Admin\""), std::string::npos) << pwd.output;
    // /%2F lists the real top, where Admin is one entry.
    auto top = runCommand(curlBase(sim, "ftp") + "/%2F");
    EXPECT_NE(top.output.find(" Admin"), std::string::npos) << top.output;
    auto get = runCommand(curlBase(sim, "ftp") + "/%2FAdmin/Config/stages.ini");
    ASSERT_EQ(get.status, 0) << get.output;
    EXPECT_NE(get.output.find("[LINEAR_300]"), std::string::npos);
    std::string local = localFile("set a 1\n");
    auto put = runCommand(curlBase(sim, "ftp") + "/%2FAdmin/Public/Scripts/up.tcl -T " + local);
    std::remove(local.c_str());
    EXPECT_EQ(put.status, 0) << put.output;
    EXPECT_EQ(sim.readFile("Public/Scripts/up.tcl"), "set a 1\n");
}

TEST(SimSftp, CurlListGetPutOnEveryView)
{
    KvxSim sim;
    sim.writeFile("Public/Scripts/s.tcl", "set b 2\n");
    // The same Scripts folder is reached through three path prefixes, and each listing must show
    // the file written beforehand.
    for (const char* folder : {"/Admin/Public/Scripts/", "/mnt/user/Public/Scripts/", "/Public/Scripts/"}) {
        auto list = runCommand(curlBase(sim, "sftp") + folder);
        ASSERT_EQ(list.status, 0) << folder << list.output;
        EXPECT_NE(list.output.find("s.tcl"), std::string::npos) << folder << list.output;
    }
    auto get = runCommand(curlBase(sim, "sftp") + "/Admin/Config/system.ini");
    ASSERT_EQ(get.status, 0) << get.output;
    EXPECT_NE(get.output.find("[GROUPS]"), std::string::npos);
    std::string local = localFile("0.5 1 0 0 0 0 0\n");
    auto put = runCommand(curlBase(sim, "sftp") + "/Admin/Public/Trajectories/TRJ1.PVT -T " + local);
    std::remove(local.c_str());
    ASSERT_EQ(put.status, 0) << put.output;
    EXPECT_EQ(sim.readFile("Public/Trajectories/TRJ1.PVT"), "0.5 1 0 0 0 0 0\n");
}

TEST(SimSftp, ShellAndFolderOperationsWithParamiko)
{
    KvxSim sim;
    // The helper script's shell mode must print a long listing that shows folders (drwx) with
    // Scripts among them.
    auto shell = runCommand(std::string("/usr/bin/python3 ") + MVX_SIM_HELPER + " shell " + sim.address());
    ASSERT_EQ(shell.status, 0) << shell.output;
    EXPECT_NE(shell.output.find("Scripts"), std::string::npos) << shell.output;
    EXPECT_NE(shell.output.find("drwx"), std::string::npos) << shell.output;

    auto ops = runCommand(std::string("/usr/bin/python3 ") + MVX_SIM_HELPER + " sftp " + sim.address() + " /Admin/Public");
    ASSERT_EQ(ops.status, 0) << ops.output;
    EXPECT_NE(ops.output.find("list ['b.txt']"), std::string::npos) << ops.output;
    EXPECT_NE(ops.output.find("get b'line 1\\nline 2\\n'"), std::string::npos) << ops.output;
    EXPECT_NE(ops.output.find("size 14"), std::string::npos) << ops.output;
    EXPECT_NE(ops.output.find("after False"), std::string::npos) << ops.output;

    // Only the word "refused" in the output is checked; the exit status is not.
    auto bad = runCommand(std::string("/usr/bin/python3 ") + MVX_SIM_HELPER + " badlogin " + sim.address());
    EXPECT_NE(bad.output.find("refused"), std::string::npos) << bad.output;
}

TEST(SimTelnetHttp, LoginTypedAheadAndTitledPage)
{
    KvxSim sim;
    // Port 23 is the telnet service.
    RawConnection t(sim.address(), 23);
    ASSERT_TRUE(t.connected());
    t.send("Supervisorium\rSupervisorium\r");  // typed before any prompt, as the program does
    // readUntil returns what arrived up to Welcome. A login prompt in that text shows that the
    // typed-ahead name and password were read after it.
    EXPECT_NE(t.readUntil("Welcome", 3s).find("login:"), std::string::npos);
    t.send("ls Public\r");
    EXPECT_NE(t.readUntil("Trajectories", 3s).find("Scripts"), std::string::npos);

    // A bare HTTP/1.0 request on port 80, read until the closing html tag; 200 may appear anywhere
    // in the reply.
    RawConnection h(sim.address(), 80);
    h.send("GET / HTTP/1.0\r\nHost: kvx\r\n\r\n");
    std::string page = h.readUntil("</html>", 3s);
    EXPECT_NE(page.find("200"), std::string::npos);
    EXPECT_NE(page.find("<title>KVX controller</title>"), std::string::npos);
}

TEST(SimConfig, GroupsComeFromTheRootsSystemIni)
{
    // The given system.ini replaces the default one. Its spacing around commas, the ';' comment
    // and the '.' after Y are all read, as the object list below shows.
    KvxSim sim(KvxSimOptions{.files = {{"Config/system.ini",
                                        "[GROUPS]\nSingleAxisInUse = A1, A2 ; two spindles\nMultipleAxesInUse = M\n"
                                        "[M]\nPositionerNumber = 2\nPositionerInUse = X , Y.\n"}}});
    // The first 27 characters are "0," plus A1;A1.S;A2;A2.S;M;M.X;M.Y: each single-axis group gets
    // a positioner S, and GROUP1 is no longer known.
    EXPECT_EQ(sim.apiCall("ObjectsListGet(char *)\n\r").substr(0, 27), "0,A1;A1.S;A2;A2.S;M;M.X;M.Y");
    EXPECT_EQ(sim.apiCall("GroupStatusGet(GROUP1,int *)\n\r"), "-19,EndOfAPI");
    EXPECT_TRUE(sim.fileExists("Config/stages.ini"));  // the missing defaults are still laid

    // A new configuration is read when the controller restarts, or on a reload.
    sim.writeFile("Config/system.ini", "[GROUPS]\nXYInUse = T\n[T]\nPositionerInUse = U, V\n");
    // Writing the file changes nothing yet: T is still unknown. After the reload T answers with
    // two positions and M is gone.
    EXPECT_EQ(sim.apiCall("GroupStatusGet(T,int *)\n\r"), "-19,EndOfAPI");
    sim.reloadConfiguration();
    EXPECT_EQ(sim.apiCall("GroupPositionCurrentGet(T,double *,double *)\n\r"), "0,0,0,EndOfAPI");
    EXPECT_EQ(sim.apiCall("GroupStatusGet(M,int *)\n\r"), "-19,EndOfAPI");
}

// Waits until `done` holds, at most `limit`.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    // Checks done before each 20 ms sleep, so a condition that already holds returns at once. The
    // deadline is checked only after a false result.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(SimReboot, AnswersDropsRefusesLogsAndComesBack)
{
    // Held down until the test has looked at it, then let come back after a second.
    KvxSim sim(KvxSimOptions{.rebootSeconds = 3600.0});
    // A second connection, used once and then idle, shows that the reboot drops connections other
    // than the one that sent Reboot.
    RawConnection idle(sim.address(), KvxSim::kApiPort);
    ASSERT_EQ(idle.call("GroupInitialize(GROUP1)"), "0,EndOfAPI");
    // Kept so the test can check at the end that the reboot appended exactly one line.
    std::string logBefore = sim.readFile("Public/Log/Error.log");

    RawConnection c(sim.address(), KvxSim::kApiPort);
    auto start = std::chrono::steady_clock::now();
    // Reboot is answered first; the connection is closed after that, so a later read gets nothing
    // and sees the peer close.
    EXPECT_EQ(c.call("Reboot ()"), "0,EndOfAPI");
    EXPECT_EQ(c.readUntil("EndOfAPI", 10s), "");
    EXPECT_TRUE(c.closedByPeer());
    EXPECT_EQ(idle.readUntil("EndOfAPI", 10s), "");
    EXPECT_TRUE(idle.closedByPeer());

    // With rebootSeconds at 3600 the services stay down, so these checks cannot race the return.
    EXPECT_FALSE(sim.servicesUp());
    // The services close their connections, then their ports, one after the other.
    EXPECT_TRUE(eventually([&] { return !RawConnection(sim.address(), KvxSim::kApiPort).connected(); }));
    EXPECT_TRUE(eventually([&] { return !RawConnection(sim.address(), 21).connected(); }));

    // Shortening the reboot brings the services back about a second later; the time since Reboot
    // was sent must be at least 900 ms.
    sim.setRebootSeconds(1.0);
    ASSERT_TRUE(sim.waitForApi(10s));
    auto down = std::chrono::steady_clock::now() - start;
    EXPECT_GE(down, 900ms);
    // The API listens last, and the services are called up just after.
    EXPECT_TRUE(eventually([&] { return sim.servicesUp(); }));
    RawConnection ftp(sim.address(), 21);
    EXPECT_TRUE(ftp.connected());
    // GROUP1 was initialized before the reboot but now reads 7 again, the status a fresh group has
    // before GroupInitialize.
    EXPECT_EQ(sim.apiCall("GroupStatusGet(GROUP1,int *)\n\r"), "0,7,EndOfAPI");

    // The old log must stay as an exact prefix, followed by one new line that ends in a newline.
    std::string logAfter = sim.readFile("Public/Log/Error.log");
    ASSERT_GT(logAfter.size(), logBefore.size());
    EXPECT_EQ(logAfter.substr(0, logBefore.size()), logBefore);
    EXPECT_EQ(logAfter.back(), '\n');
    EXPECT_EQ(std::count(logAfter.begin() + static_cast<long>(logBefore.size()), logAfter.end(), '\n'), 1);
}

TEST(SimReboot, BootScriptRunsAfterTheReboot)
{
    // A 0.2 s reboot keeps the wait short.
    KvxSim sim(KvxSimOptions{.rebootSeconds = 0.2});
    sim.writeFile("Public/Scripts/boot.tcl", R"TCL(
set ErrorCode [catch "OpenConnection 10 SocketID"]
set ErrorCode [catch "GPIODigitalSet $SocketID GPIO3.DO 63 $tcl_argv(1)"]
)TCL");
    // Each key's value is inserted right after its '=', so the boot script is boot.tcl with
    // argument 5.
    std::string ini = sim.readFile("Config/system.ini");
    auto at = ini.find("BootScriptFileName =");
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, std::string("BootScriptFileName =").size(), "BootScriptFileName = boot.tcl");
    at = ini.find("BootScriptArguments =");
    ini.replace(at, std::string("BootScriptArguments =").size(), "BootScriptArguments = 5");
    sim.writeFile("Config/system.ini", ini);
    const std::string logBefore = sim.readFile("Public/Log/Error.log");
    EXPECT_EQ(sim.apiCall("Reboot ()\n\r"), "0,EndOfAPI");
    // The restart's log line is written once the services are down: the API that answers
    // after it is the rebooted one.
    ASSERT_TRUE(eventually([&] { return sim.readFile("Public/Log/Error.log").size() > logBefore.size(); }));
    ASSERT_TRUE(sim.waitForApi(10s));
    // The script sets GPIO3.DO from tcl_argv(1), so a reading of 5 shows it ran with the
    // configured argument.
    EXPECT_TRUE(eventually([&] { return sim.digital("GPIO3.DO") == 5u; }));
    EXPECT_EQ(sim.digital("GPIO3.DO"), 5u);
}

}  // namespace
