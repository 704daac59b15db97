// File transfer, configuration lists, detection and the start-up connection, against the
// controller simulator over loopback.

#include "link/controller.h"
#include "link/controllerconfig.h"
#include "link/ftp.h"
#include "link/linktexts.h"
#include "link/ssh.h"
#include "link/transfer.h"
#include "support/kvxsim_fixture.h"
#include "transfer_support.h"

#include "link/linkstate.h"
#include "app/dialogs.h"
#include "core/inifile.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace mvx;
using mvx::test::KvxSim;
using mvx::test::KvxSimOptions;

namespace mvx::testing_link {

// Writes data to path byte for byte, first creating any missing parent folders. Binary mode keeps
// the CR LF pairs and high bytes of the test bodies unchanged. trunc drops an earlier, longer
// content, so a later read sees only the new bytes.
void WriteAll(const std::string& path, const std::string& data)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// A function-local static, so every test and the log and message handlers installed in main share
// one Recorder, which is built on first use.
Recorder& recorder()
{
    static Recorder r;
    return r;
}

// Brings the shared controller back to one starting point: no transfer session, the given address,
// no mode, model or connection, the default SFTP root and local drive, and a default
// TransferState. It also empties the recorder, so logged() and shown() see only the lines of the
// test that follows.
void ResetLink(const std::string& address)
{
    // The session is closed first, while the state still describes the connection being closed.
    link::CurrentController().disconnectTransfer();
    auto& c = mvx::link::CurrentController().state();
    c.ControllerIp = address;
    c.TransferMode = TransferNone;
    c.TransferConnected = 0;
    c.SftpRoot = "/mnt/user/Public";
    c.ControllerModel = ModelNone;
    c.LocalDiskDrive = "Z:";
    auto& t = link::CurrentController().transfer();
    // A value-initialised TransferState drops the remote listing, the current folders and flags
    // such as GatheringFolderFlag that an earlier test left behind.
    t = link::TransferState{};
    recorder().clear();
}

}  // namespace mvx::testing_link

using namespace mvx::testing_link;

namespace {

// ----- configuration lists ---------------------------------------------------------------------

struct ListRow {
    // The raw ini value, the kind it is parsed as, and the names expected from it.
    const char* value;
    link::ListKind kind;
    std::vector<std::string> items;
};

TEST(ConfigList, ValuesAsRead)
{
    // The rows give the parsing rules. Text after ';' is dropped, ',' and '.' separate names, and
    // empty entries are skipped. Spaces inside a name are removed, so "G 1" gives "G1". "No
    // stage", with or without a comment, gives an empty list.
    const ListRow rows[] = {
        {"GROUP1, GROUP2 ; comment", link::ListKind::Groups, {"GROUP1", "GROUP2"}},
        {"No stage", link::ListKind::Groups, {}},
        {"No stage ; none here", link::ListKind::Groups, {}},
        {"", link::ListKind::Groups, {}},
        {" ,.;", link::ListKind::Groups, {}},
        {"G 1", link::ListKind::Groups, {"G1"}},
        {"GROUP3,,GROUP4.,", link::ListKind::Groups, {"GROUP3", "GROUP4"}},
        {"X , Y.", link::ListKind::Positioners, {"X", "Y"}},
        {"X, Y, Z", link::ListKind::Positioners, {"X", "Y", "Z"}},
        {"T ;rotary", link::ListKind::Positioners, {"T"}},
    };
    // All rows share one assertion, so r.value is streamed into the failure message to name the
    // failing row.
    for (const auto& r : rows) EXPECT_EQ(link::ParseConfigList(r.value, r.kind), r.items) << r.value;
}

TEST(ConfigList, GroupPagesFromSystemIni)
{
    const std::string path = mvx::link::CurrentController().state().ProgramDir + "groups_test.ini";
    WriteAll(path,
             "[groups]\n"
             "SingleAxisInUse = GROUP1, GROUP2 ; two\n"
             "SpindleInUse = SPIN\n"
             "XYInUse = No stage\n"
             "XYGantryInUse = GANTRY\n"
             "XYZInUse = No stage\n"
             "[GROUP1]\nPositionerNumber = 1\nPositionerInUse = X.\n"
             "[GANTRY]\nPositionerInUse = X , Y.\n");
    // The single list joins SingleAxisInUse and SpindleInUse in that order. A page is on only
    // where its key names a group. "No stage" and a missing key leave the page off: here XYZ and
    // multiple.
    const auto g = link::CurrentController().readGroups(path);
    EXPECT_EQ(g.single, (std::vector<std::string>{"GROUP1", "GROUP2", "SPIN"}));
    EXPECT_EQ(g.singleText, "SPIN");
    EXPECT_TRUE(g.singlePage);
    EXPECT_EQ(g.xy, std::vector<std::string>{"GANTRY"});
    EXPECT_EQ(g.xyText, "GANTRY");
    EXPECT_TRUE(g.xyPage);
    EXPECT_FALSE(g.xyzPage);
    EXPECT_FALSE(g.multiplePage);  // key missing: "No stage"
    // "gantry" finds the [GANTRY] section, so section names match regardless of case.
    // AllPositionerNames joins group and positioner as GROUP.POSITIONER, following the order of
    // the groups section.
    EXPECT_EQ(link::PositionerList(path, "gantry"), (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(link::PositionerNumber(path, "GANTRY"), 1);
    EXPECT_EQ(link::AllPositionerNames(path), (std::vector<std::string>{"GROUP1.X", "GANTRY.X", "GANTRY.Y"}));

    // A file that does not exist reads as no groups at all: every page flag stays off, and nothing
    // fails.
    const auto none = link::CurrentController().readGroups(mvx::link::CurrentController().state().ProgramDir + "missing.ini");
    EXPECT_FALSE(none.singlePage || none.xyPage || none.xyzPage || none.multiplePage);
}

TEST(FtpListing, UnixLines)
{
    // Five lines give three entries. The "total" line, the "." entry and the line that does not
    // parse are all dropped. A name keeps its inner space, and a date with a year in place of a
    // time keeps its spacing. For a link, the part after "->" becomes linkTarget.
    const auto e = link::ParseUnixListing(
        "total 3\r\n"
        "drwxr-xr-x   2 admin    admin        4096 Dec 10 12:13 .\r\n"
        "drwxr-xr-x   2 admin    admin        4096 Dec 10 12:13 Scripts\r\n"
        "-rw-r--r--   1 admin    staff        1234 Jan  2  2025 my file.tcl\r\n"
        "lrwxrwxrwx   1 admin  7 Mar  3 10:00 cur -> Scripts\r\n"
        "garbage line\r\n");
    // ASSERT rather than EXPECT, so the indexing below never reads past the end.
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].name, "Scripts");
    EXPECT_TRUE(e[0].directory);
    EXPECT_EQ(e[1].name, "my file.tcl");
    EXPECT_EQ(e[1].size, 1234u);
    EXPECT_EQ(e[1].dateText, "Jan  2  2025");
    EXPECT_EQ(e[1].owner, "admin");
    EXPECT_EQ(e[1].group, "staff");
    EXPECT_EQ(e[2].name, "cur");
    // A server that leaves the group column out: the owner only.
    EXPECT_EQ(e[2].owner, "admin");
    EXPECT_EQ(e[2].group, "");
    EXPECT_TRUE(e[2].link);
    EXPECT_EQ(e[2].linkTarget, "Scripts");
}

// ----- FTP client ------------------------------------------------------------------------------

class FtpTest : public ::testing::Test {
protected:
    // One simulator serves the whole suite: started before the first FtpTest and deleted after the
    // last. The tests therefore share its files, and each removes what it made.
    static void SetUpTestSuite() { sSim = new KvxSim(KvxSimOptions{}); }
    static void TearDownTestSuite()
    {
        delete sSim;
        sSim = nullptr;
    }
    static KvxSim* sSim;
};
KvxSim* FtpTest::sSim = nullptr;

TEST_F(FtpTest, RoundTrips)
{
    link::FtpClient ftp;
    ASSERT_TRUE(ftp.open(sSim->address(), "Supervisorium", "Supervisorium")) << ftp.lastError();
    // With default options the simulator's login folder is the server root.
    EXPECT_EQ(ftp.entryPath(), "/");
    const std::string local = mvx::link::CurrentController().state().ProgramDir + "ftp_up.txt";
    // The body mixes CR LF, a bare LF and the bytes 0x01 and 0xFF. The readFile check below
    // therefore fails if the upload converts line ends or text.
    const std::string body = "line 1\r\nline 2\n\x01\xff binary";
    WriteAll(local, body);

    // The folder and file names hold spaces, so the paths must reach the server whole as one
    // argument.
    ASSERT_TRUE(ftp.makeDir("/Public/Scripts/sub dir")) << ftp.lastError();
    ASSERT_TRUE(ftp.put(local, "/Public/Scripts/sub dir/a b.tcl")) << ftp.lastError();
    EXPECT_EQ(sSim->readFile("Public/Scripts/sub dir/a b.tcl"), body);
    // Replacing keeps one file, no temporary left behind.
    WriteAll(local, "second");
    ASSERT_TRUE(ftp.put(local, "/Public/Scripts/sub dir/a b.tcl")) << ftp.lastError();
    // 6 is the length of "second": the listing and size() both report the replaced content, not
    // the first body.
    auto l = ftp.list("/Public/Scripts/sub dir");
    ASSERT_TRUE(l);
    ASSERT_EQ(l->size(), 1u);
    EXPECT_EQ((*l)[0].name, "a b.tcl");
    EXPECT_EQ((*l)[0].size, 6u);
    EXPECT_EQ(ftp.size("/Public/Scripts/sub dir/a b.tcl").value_or(0), 6u);

    const std::string back = mvx::link::CurrentController().state().ProgramDir + "ftp_down.txt";
    ASSERT_TRUE(ftp.get("/Public/Scripts/sub dir/a b.tcl", back)) << ftp.lastError();
    EXPECT_EQ(ReadAll(back), "second");

    // The order matters: removeDir fails while the file is inside and succeeds only after
    // removeFile.
    EXPECT_FALSE(ftp.removeDir("/Public/Scripts/sub dir"));  // not empty
    EXPECT_TRUE(ftp.removeFile("/Public/Scripts/sub dir/a b.tcl")) << ftp.lastError();
    EXPECT_TRUE(ftp.removeDir("/Public/Scripts/sub dir")) << ftp.lastError();
    EXPECT_FALSE(sSim->fileExists("Public/Scripts/sub dir"));

    // Failures are reported as failures and leave local files alone.
    EXPECT_FALSE(ftp.put(local, "/NoSuchFolder/x.tcl"));
    EXPECT_FALSE(ftp.lastError().empty());
    // A failed get leaves the earlier download ("second") in back, and no ".part~" side file stays
    // next to it.
    EXPECT_FALSE(ftp.get("/Public/Scripts/absent.tcl", back));
    EXPECT_EQ(ReadAll(back), "second");
    EXPECT_FALSE(fs::exists(back + ".part~"));
    EXPECT_FALSE(ftp.list("/NoSuchFolder"));
    // After close the client reports itself closed, and a get fails rather than opening a new
    // session.
    ftp.close();
    EXPECT_FALSE(ftp.isOpen());
    EXPECT_FALSE(ftp.get("/Public/Scripts/absent.tcl", back));
}

// Upload and rename go in one request; a rename the server refuses (a folder holds the name)
// fails the upload, leaves the folder as it was and no temporary behind.
TEST_F(FtpTest, ARefusedRenameFailsAndLeavesNoTemporary)
{
    link::FtpClient ftp;
    ASSERT_TRUE(ftp.open(sSim->address(), "Supervisorium", "Supervisorium")) << ftp.lastError();
    const std::string local = mvx::link::CurrentController().state().ProgramDir + "ftp_rename.txt";
    WriteAll(local, "body");
    ASSERT_TRUE(ftp.makeDir("/Public/Scripts/taken"));
    sSim->writeFile("Public/Scripts/taken/inner.txt", "kept");
    sSim->clearFtpLog();
    // The target name is an existing folder, so the rename step is refused. put returns false with
    // an error text, the folder's file keeps "kept", and no "taken.upl" temporary stays.
    EXPECT_FALSE(ftp.put(local, "/Public/Scripts/taken"));
    EXPECT_FALSE(ftp.lastError().empty());
    EXPECT_EQ(sSim->readFile("Public/Scripts/taken/inner.txt"), "kept");
    EXPECT_FALSE(sSim->fileExists("Public/Scripts/taken.upl"));
    // A file that goes through: one upload, its rename, nothing else but the data connection.
    sSim->clearFtpLog();
    ASSERT_TRUE(ftp.put(local, "/Public/Scripts/renamed.txt")) << ftp.lastError();
    // The second put replaces an existing file. Checking only the last four commands shows that a
    // replace takes the same four steps as a new file.
    ASSERT_TRUE(ftp.put(local, "/Public/Scripts/renamed.txt")) << ftp.lastError();
    std::vector<std::string> commands;
    for (const auto& c : sSim->ftpLog()) commands.push_back(c.command);
    const std::vector<std::string> perFile = {"EPSV", "STOR", "RNFR", "RNTO"};
    ASSERT_GE(commands.size(), perFile.size());
    // The ASSERT_GE above keeps commands.end() - 4 inside the vector.
    EXPECT_EQ(std::vector<std::string>(commands.end() - 4, commands.end()), perFile);
    EXPECT_EQ(sSim->readFile("Public/Scripts/renamed.txt"), "body");
    EXPECT_FALSE(sSim->fileExists("Public/Scripts/renamed.txt.upl"));
    EXPECT_TRUE(ftp.removeFile("/Public/Scripts/renamed.txt"));
    EXPECT_TRUE(ftp.removeFile("/Public/Scripts/taken/inner.txt"));
    EXPECT_TRUE(ftp.removeDir("/Public/Scripts/taken"));
}

// A server that refuses renames never costs the controller its file: refused everywhere, the
// old file stays in place; refused once over the old file, the old one goes aside and the new
// one takes its place; refused always to that name, the old file is kept aside and said. The
// target is never deleted and no temporary stays.
TEST_F(FtpTest, ARefusedRenameNeverDeletesTheOldFile)
{
    // Each row injects a rename refusal and states put's result and what the name and the
    // ".mvxold" aside name hold afterwards. "*" refuses renames of every file; count = 1 refuses
    // only the first rename of kept.tcl.
    struct Row {
        const char* what;
        test::KvxFileFault refusal;
        bool put;
        const char* target;  // content at the name afterwards ("" for none)
        const char* aside;   // content of name + ".mvxold" afterwards ("" for none)
    } rows[] = {
        {"every rename refused", {.file = "*", .kind = "refuse_rename"}, false, "old", ""},
        {"renaming over the file refused once", {.file = "kept.tcl", .kind = "refuse_rename", .count = 1}, true, "new", ""},
        {"the name refused", {.file = "kept.tcl", .kind = "refuse_rename"}, false, "", "old"},
    };
    link::FtpClient ftp;
    ASSERT_TRUE(ftp.open(sSim->address(), "Supervisorium", "Supervisorium")) << ftp.lastError();
    const std::string local = mvx::link::CurrentController().state().ProgramDir + "ftp_kept.txt";
    WriteAll(local, "new");
    // Each row starts from the same state: no faults, no aside file, kept.tcl holding "old", and
    // an empty FTP log, so the DELE check sees only this row's commands.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        sSim->clearFileFaults();
        std::error_code ec;
        fs::remove(sSim->rootDir() + "/Public/Scripts/kept.tcl.mvxold", ec);
        sSim->writeFile("Public/Scripts/kept.tcl", "old");
        sSim->setFileFault(r.refusal);
        sSim->clearFtpLog();
        EXPECT_EQ(ftp.put(local, "/Public/Scripts/kept.tcl"), r.put) << ftp.lastError();
        sSim->clearFileFaults();
        // An empty target means the name must be gone and lastError must tell the user where the
        // old content was kept.
        if (*r.target) {
            EXPECT_EQ(sSim->readFile("Public/Scripts/kept.tcl"), r.target);
        } else {
            EXPECT_FALSE(sSim->fileExists("Public/Scripts/kept.tcl"));
            EXPECT_NE(ftp.lastError().find("the old file is kept as /Public/Scripts/kept.tcl.mvxold"), std::string::npos)
                << ftp.lastError();
        }
        if (*r.aside) {
            EXPECT_EQ(sSim->readFile("Public/Scripts/kept.tcl.mvxold"), r.aside);
        } else {
            EXPECT_FALSE(sSim->fileExists("Public/Scripts/kept.tcl.mvxold"));
        }
        EXPECT_FALSE(sSim->fileExists("Public/Scripts/kept.tcl.upl"));
        // Whatever the outcome, no row may delete the target name with DELE.
        for (const auto& c : sSim->ftpLog()) EXPECT_FALSE(c.command == "DELE" && c.argument == "/Public/Scripts/kept.tcl");
    }
    // The error_code overloads keep the cleanup from throwing when a file is already absent.
    std::error_code ec;
    fs::remove(sSim->rootDir() + "/Public/Scripts/kept.tcl.mvxold", ec);
    fs::remove(sSim->rootDir() + "/Public/Scripts/kept.tcl", ec);
}

// The status display gets the server's reply lines, and none of the header-like lines that
// libcurl makes up of its own (a size as "Content-Length").
TEST_F(FtpTest, StatusShowsTheServersRepliesOnly)
{
    link::FtpClient ftp;
    std::mutex m;
    std::vector<std::string> lines;
    // lines is guarded by m because the handler may be called on a thread other than the test's.
    // The handler's second member is left empty.
    ftp.setStatusHandler({[&](const std::string& line) {
                              std::lock_guard l(m);
                              lines.push_back(line);
                          },
                          {}});
    ASSERT_TRUE(ftp.open(sSim->address(), "Supervisorium", "Supervisorium")) << ftp.lastError();
    sSim->writeFile("Public/Scripts/sized.txt", "123456");
    EXPECT_EQ(ftp.size("/Public/Scripts/sized.txt").value_or(0), 6u);
    ftp.close();
    std::lock_guard l(m);
    ASSERT_FALSE(lines.empty());
    // rfind(x, 0) == 0 is a prefix test. The first line must be the greeting with code 220, and
    // some line must be the SIZE reply "213 6".
    EXPECT_EQ(lines.front().rfind("220", 0), 0u) << lines.front();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(), [](const std::string& x) { return x.rfind("213 6", 0) == 0; }),
              lines.end());
    // Every line must have at least three characters and begin with a digit, as a reply code does.
    // A made-up header line such as "Content-Length" fails this check.
    for (const std::string& x : lines) EXPECT_TRUE(x.size() >= 3 && std::isdigit(static_cast<unsigned char>(x[0]))) << x;
}

TEST_F(FtpTest, BadLoginFails)
{
    link::FtpClient ftp;
    // A refused login makes open return false and leaves the client closed.
    EXPECT_FALSE(ftp.open(sSim->address(), "Supervisorium", "wrong"));
    EXPECT_FALSE(ftp.isOpen());
}

TEST_F(FtpTest, DroppedIdleSessionIsReopened)
{
    link::FtpClient ftp;
    ASSERT_TRUE(ftp.open(sSim->address(), "Supervisorium", "Supervisorium"));
    ASSERT_TRUE(ftp.list("/Public"));
    // The reboot is shortened to 0.3 s, and the test waits until the API answers again. The client
    // still holds the session it opened before the reboot.
    sSim->setRebootSeconds(0.3);
    sSim->controlRaw(R"({"cmd":"reboot"})");
    ASSERT_TRUE(sSim->waitForApi(std::chrono::milliseconds(10000)));
    const std::string back = mvx::link::CurrentController().state().ProgramDir + "ftp_after_reboot.ini";
    // The get succeeds through the dropped session, so the client reopened it on its own.
    // "[GROUPS]" shows that real system.ini content arrived.
    EXPECT_TRUE(ftp.get("/Config/system.ini", back)) << ftp.lastError();
    EXPECT_NE(ReadAll(back).find("[GROUPS]"), std::string::npos);
}

TEST(FtpCut, DownloadCutMidwayKeepsOldFile)
{
    KvxSimOptions o;
    // Once rebooted, the simulator stays down for three seconds.
    o.rebootSeconds = 3.0;
    KvxSim sim(o);
    // Far more than loopback socket buffers hold, so the cut always falls inside the file.
    const std::string big(96 * 1024 * 1024, 'k');
    WriteAll(sim.rootDir() + "/Config/big.ini", big);
    const std::string local = mvx::link::CurrentController().state().ProgramDir + "big_local.ini";
    WriteAll(local, "[OLD]\nkept=1\n");

    link::FtpClient ftp;
    ASSERT_TRUE(ftp.open(sim.address(), "Supervisorium", "Supervisorium"));
    std::atomic<bool> cut{false};
    // The callback fires the reboot on the first progress with done > 0; cut makes that happen
    // only once. It then waits up to 1000 × 10 ms for the services to go down. It returns true
    // every time, so the failure comes from the cut connection.
    const bool ok = ftp.get("/Config/big.ini", local, [&](std::uint64_t done, std::uint64_t) {
        if (!cut && done > 0) {
            cut = true;
            // The controller goes away in the middle of the file.
            sim.controlRaw(R"({"cmd":"reboot"})");
            for (int i = 0; i < 1000 && sim.servicesUp(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    });
    EXPECT_TRUE(cut);
    EXPECT_FALSE(ok);
    // The failed get leaves the old local content and no ".part~" file.
    EXPECT_TRUE(ReadAll(local) == "[OLD]\nkept=1\n") << "the local copy changed";
    EXPECT_FALSE(fs::exists(local + ".part~"));
    // Lets the rebooted simulator answer again before sim goes out of scope.
    sim.waitForApi(std::chrono::milliseconds(10000));
}

}  // namespace
