// Telnet session, reboot, file browser, backup and restore, against the simulator over loopback.

#include "link/controller.h"
#include "tests/support/programdir.h"
#include "tests/support/textfile.h"
#include "linkui/backupdialogs.h"
#include "linkui/connectdialog.h"
#include "link/detect.h"
#include "linkui/filebrowser.h"
#include "linkui/linkreporter.h"
#include "linkui/sessionwork.h"
#include "link/linktexts.h"
#include "link/reboot.h"
#include "link/remotename.h"
#include "link/socketpool.h"
#include "link/telnet.h"
#include "link/transfer.h"
#include "support/kvxsim_fixture.h"
#include "support/loopprobe.h"
#include "tclbench/restore.h"

#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "app/dialogs.h"
#include "core/inifile.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <Qsci/qsciscintilla.h>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace mvx;
using mvx::test::KvxSim;
using mvx::test::KvxSimOptions;

namespace {

// What the program showed and logged, and the answers the boxes give.
struct Seen {
    // Guards every field. The SessionWork test calls the controller from a std::thread, so the log
    // handler installed in main can push lines off the GUI thread while tests read them.
    std::mutex mutex;
    // Every text handed to the message box handler, in order; showed() matches these by prefix.
    std::vector<std::string> messages;
    // Lines from the controller's log handler; logged() needs an exact, whole-line match.
    std::vector<std::string> log;
    // Each query takes and removes the front answer; an empty vector makes the query return false,
    // as if it were cancelled.
    std::vector<std::string> inputs;  // answers of the input query, in order
    // Returned by the message box handler for every box, so one value answers all boxes until it
    // is changed; clear() puts back MrOk.
    std::uint16_t answer = MrOk;
    // Returns a copy taken under the lock, so callers can iterate it while handlers keep
    // appending.
    std::vector<std::string> shown()
    {
        std::lock_guard l(mutex);
        return messages;
    }
    bool showed(const std::string& prefix)
    {
        std::lock_guard l(mutex);
        // rfind(prefix, 0) only looks at position 0, which makes this a starts-with test; an empty
        // prefix matches any message.
        for (const auto& m : messages)
            if (m.rfind(prefix, 0) == 0) return true;
        return false;
    }
    bool logged(const std::string& line)
    {
        std::lock_guard l(mutex);
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // Also resets answer, so a test that set MrNo or MrYes does not answer the boxes of the next
    // test.
    void clear()
    {
        std::lock_guard l(mutex);
        messages.clear();
        log.clear();
        inputs.clear();
        answer = MrOk;
    }
};
// Function-local static: one Seen for the whole run, built on first use and shared by main's
// handlers and every test.
Seen& seen()
{
    static Seen s;
    return s;
}

using mvx::test::ReadAll;

// Creates any missing parent folders first; the stream truncates an existing file and writes the
// bytes unchanged in binary mode.
void writeLocal(const std::string& path, const std::string& data)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

// Brings the shared controller back to a known state before a test. It closes the transfer session
// and the pool, and closes telnet only if it is open. It then points the controller at the given
// simulator address with no transfer mode, no model, a zero extra timeout and a default
// TransferState. Seen is cleared last, so log lines from these disconnects are not counted against
// the test.
void resetLink(const std::string& address)
{
    link::CurrentController().disconnectTransfer();
    link::CurrentController().closePool();
    if (mvx::link::CurrentController().state().TelnetOpen) link::CurrentController().disconnectTelnet();
    auto& c = mvx::link::CurrentController().state();
    c.ControllerIp = address;
    // The browser tests read TransferMode after connectTransfer and expect FTP by default, and
    // SFTP when the simulator runs with --ftp-port 2121.
    c.TransferMode = TransferNone;
    c.TransferConnected = 0;
    c.SftpRoot = "/mnt/user/Public";
    c.ControllerModel = ModelNone;
    c.ControllerUsable = 1;
    c.ExtraTimeoutMs = 0;
    // Replaces the transfer state as a whole, so RemoteDir, LocalDir and RemoteListing from an
    // earlier test start from their defaults.
    link::CurrentController().transfer() = link::TransferState{};
    seen().clear();
}

// Waits (dispatching events) until `done` holds or `ms` pass.
template <class F>
bool waitFor(F done, int ms = 5000)
{
    // Polls every 20 ms, and QTest::qWait runs the event loop in between, so queued signals and
    // timers still fire. With the default 5000 ms there are 250 waits, and the final check after
    // the loop still counts a condition that became true on the last wait.
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        QTest::qWait(20);
    }
    return done();
}

// Waits until the window's controller work has ended and its result is shown.
template <class Window>
void settle(const Window& w)
{
    // Waits up to thirty seconds for tasksRunning to reach zero. A failure is only an EXPECT, so
    // the caller goes on and its next checks report what was left undone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.tasksRunning() == 0; }, 30000));
}

// Returns whether the listing after the folder change succeeded as the window reports it, not
// merely whether the call was accepted.
bool changeDir(linkui::TFNClientFTP& w, const std::string& folder)
{
    w.ChangeDirectory(folder);
    settle(w);
    return w.lastListingOk();
}

bool fillList(linkui::TFchoixsauve& backup, const std::string& folder)
{
    backup.FillList(folder);
    settle(backup);
    return backup.lastListingOk();
}

int copyTicked(linkui::TFchoixsauve& backup, const std::string& root, bool* ok)
{
    // The copy runs as a window task, so the count and the success flag are read only after
    // settle; ok must point at a bool.
    backup.CopyTicked(root);
    settle(backup);
    *ok = backup.lastCopyOk();
    return backup.lastCopied();
}

int transfer(tcl::TFrestore& restore)
{
    // Presses the restore's transfer button through its handler, then waits up to 30 s for
    // running() to clear before reading how many files were uploaded.
    restore.Button2Click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !restore.running(); }, 30000));
    return restore.lastUploaded();
}

// Names come in the order of the window's entries, which the browser test expects to match the row
// order of the tree.
std::vector<std::string> names(const linkui::TFNClientFTP& w)
{
    std::vector<std::string> out;
    for (const auto& e : w.entries()) out.push_back(e.name);
    return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

// Returns -1 when the name is absent; callers that need the row ASSERT_GE on it first.
int rowOf(const linkui::TFNClientFTP& w, const std::string& name)
{
    const auto n = names(w);
    const auto it = std::find(n.begin(), n.end(), name);
    return it == n.end() ? -1 : static_cast<int>(it - n.begin());
}

// ----- pure rules ------------------------------------------------------------------------------

TEST(BrowserRules, FolderAndNameRules)
{
    // Each pair is an input and its expected parent: the part up to and including the last slash
    // or backslash. A name with no separator comes back whole, and a path that already ends in a
    // separator is its own parent.
    const std::pair<const char*, const char*> parents[] = {
        {"/Public/Scripts", "/Public/"}, {"/Public/", "/Public/"}, {"/Admin/Public/Log", "/Admin/Public/"},
        {"Public", "Public"}, {"\\Admin\\Config", "\\Admin\\"}};
    for (const auto& [in, out] : parents) EXPECT_EQ(linkui::ParentFolder(in), out) << in;
    // Any run of trailing slashes or backslashes goes, but a lone root "/" is kept.
    const std::pair<const char*, const char*> strips[] = {
        {"/Public/Log//", "/Public/Log"}, {"/Public/Log\\", "/Public/Log"}, {"/", "/"}, {"/Config", "/Config"}};
    for (const auto& [in, out] : strips) EXPECT_EQ(linkui::StripTrailingSeparators(in), out) << in;
    // Remote names as local file names: plain names only, and never one of the program's own
    // files in the program folder (whatever the case).
    const std::string program = mvx::link::CurrentController().state().ProgramDir;
    // The same names are checked in a folder below the program folder, where the program's own
    // file names are allowed.
    const std::string elsewhere = program + "ADMIN/Public/";
    const std::string exe = ExecutableName();
    // Each row is a name, a target folder and the expected result. "..", ".", the empty name,
    // names with a slash, backslash, tab or embedded NUL, and a 256-character name are refused in
    // any folder. In the program folder the executable, its settings file in either case (also
    // reached through "./"), language files and known_hosts are refused too; elsewhere, or with an
    // empty folder, those names pass. "..x" and "system.ini" pass.
    const std::tuple<std::string, std::string, bool> names[] = {
        {"a.tcl", program, true},
        {"..x", program, true},
        {"system.ini", program, true},
        {"..", elsewhere, false},
        {".", elsewhere, false},
        {"", elsewhere, false},
        {"../a", elsewhere, false},
        {"a/b", elsewhere, false},
        {"a\\b", elsewhere, false},
        {"..\\" + exe + ".INI", elsewhere, false},
        {"a\tb", elsewhere, false},
        {std::string("a\0b", 3), elsewhere, false},
        {std::string(256, 'x'), elsewhere, false},
        {exe + ".INI", program, false},
        {exe + ".ini", program, false},
        {exe + ".INI", program + "./", false},
        {exe + ".INI", elsewhere, true},
        {exe + ".INI", "", true},
        {exe, program, false},
        {exe + "_LANGUAGE_2.INI", program, false},
        {"KVX_Language_3.ini", program, false},
        {"kvx_language_1.INI", program, false},
        {"known_hosts", program, false},
        {"known_hosts", elsewhere, true},
    };
    for (const auto& [name, dir, ok] : names) EXPECT_EQ(link::RemoteNameUsable(name, dir), ok) << name << " in " << dir;
    // Rows are an input path, the expected mirror folder relative to the mirror root, and a
    // refusal marker. An /Admin or /mnt/user prefix is dropped together with the leading slash,
    // and a path with a ".." or "." component is refused as an empty optional.
    const std::tuple<const char*, const char*, const char*> mirror[] = {
        {"/Admin/Public/Scripts/sub", "Public/Scripts/sub", ""},
        {"/Public/Scripts", "Public/Scripts", ""},
        {"/mnt/user/Public/Log", "Public/Log", ""},
        {"/Public/../../etc", "", "refused"},
        {"/Public/./x", "", "refused"}};
    for (const auto& [in, out, refused] : mirror) {
        const auto rel = linkui::MirrorRelativeFolder(in);
        // An empty third field means the path must map to the given folder; otherwise the optional
        // must be empty.
        if (std::string(refused).empty()) {
            ASSERT_TRUE(rel) << in;
            EXPECT_EQ(*rel, out) << in;
        } else {
            EXPECT_FALSE(rel) << in;
        }
    }
}

TEST(BrowserRules, ListingAndProgressTexts)
{
    // FTP listing dates become month/day/year with a time. The hour:minute form takes the year
    // given, the year form gets 00:00, and text that parses as neither comes back unchanged.
    EXPECT_EQ(linkui::FtpDateText("Dec 10 12:13", 2026), "12/10/2026 12:13");
    EXPECT_EQ(linkui::FtpDateText("Mar  3  2024", 2026), "03/03/2024 00:00");
    EXPECT_EQ(linkui::FtpDateText("garbage", 2026), "garbage");
    // Zero and sizes beyond the int range both give 2147483646, one below INT_MAX; a size that
    // fits, such as 1234, passes through.
    EXPECT_EQ(linkui::TransferBarMaximum(0), 2147483646);
    EXPECT_EQ(linkui::TransferBarMaximum(5000000000ULL), 2147483646);
    EXPECT_EQ(linkui::TransferBarMaximum(1234), 1234);
    // 2048 bytes in 1 s = 2 KB/s, 4096 left = 2 s.
    EXPECT_EQ(linkui::TransferProgressText(true, 2048, 6144, 1.0), "Download speed 2.00 KB/s; Time remaining  0: 0: 2");
    // An upload with zero elapsed time shows 0.00 KB/s and no remaining-time part; the expected
    // text is kept exactly as the function produces it.
    EXPECT_EQ(linkui::TransferProgressText(false, 0, 10, 0.0), "Uploade speed 0.00 KB/s; ");
    // Traced: the leading tab and the trailing blanks of "A = 1" go, the three newlines before
    // [SECTION] shrink to one blank line, the blank line after the header goes, and the tab inside
    // B's line becomes one blank. In the second case the leading blank lines are dropped.
    EXPECT_EQ(linkui::CompactText("\tA = 1  \n\n\n[SECTION]\n\n  B\t=2\n"), "A = 1\n\n[SECTION]\nB =2\n");
    EXPECT_EQ(linkui::CompactText("\n\n[FIRST]\nx\n"), "[FIRST]\nx\n");
}

TEST(RebootRules, BarAndErrorLog)
{
    // Rows are elapsed ms, the delay in seconds and the expected percent. The position is ms over
    // delay times 1000, capped at 100, so 35000 ms of 70 s gives 50. A zero or negative delay
    // gives 100 at once.
    const std::tuple<long long, double, int> bars[] = {
        {0, 70.0, 0}, {35000, 70.0, 50}, {70000, 70.0, 100}, {90000, 70.0, 100}, {1000, 0.0, 100}, {500, -3.0, 100}};
    for (const auto& [ms, delay, pos] : bars) EXPECT_EQ(link::RebootBarPosition(ms, delay), pos) << ms << " " << delay;
    // An empty log, and one whose last line is only blanks, give no message. Otherwise the last
    // line follows the prefix with its CR LF removed, but with its inner and trailing blanks kept.
    EXPECT_EQ(link::ErrorLogMessage(""), "");
    EXPECT_EQ(link::ErrorLogMessage("first\n   \t\n"), "");
    EXPECT_EQ(link::ErrorLogMessage("first\r\nlast one \r\n"), "ERROR : §last one ");
}

// ----- telnet ------------------------------------------------------------------------------------

TEST(Telnet, LoginAndCommand)
{
    // The simulator listens on loopback, and resetLink aims the controller at its address.
    KvxSim sim;
    resetLink(sim.address());
    std::mutex m;
    std::string received;
    // Bytes are appended under m and got reads under m, so the handler and the polling check never
    // touch received at the same time.
    link::CurrentController().telnet().setDataHandler([&](const std::string& bytes) {
        std::lock_guard l(m);
        received += bytes;
    });
    auto got = [&](const std::string& s) {
        std::lock_guard l(m);
        return received.find(s) != std::string::npos;
    };
    // Reset before connecting, so the check after the welcome sees only what this connection set;
    // it is expected to be exactly 1, not a byte count.
    link::CurrentController().telnetDataReceived() = 0;
    ASSERT_TRUE(link::CurrentController().connectTelnet());
    EXPECT_TRUE(link::CurrentController().telnetConnected());
    EXPECT_TRUE(seen().logged("Connection telnet ..OK"));
    ASSERT_TRUE(waitFor([&] { return got("Welcome"); })) << received;
    EXPECT_EQ(link::CurrentController().telnetDataReceived().load(), 1);
    // The command ends with a carriage return only; the simulator's answer is expected to name the
    // Scripts folder.
    ASSERT_TRUE(link::CurrentController().telnet().send("ls Public\r"));
    EXPECT_TRUE(waitFor([&] { return got("Scripts"); })) << received;
    EXPECT_TRUE(link::CurrentController().disconnectTelnet());
    EXPECT_FALSE(link::CurrentController().telnetConnected());
    EXPECT_TRUE(seen().logged("Déconnection telnet ..OK"));
    // The handler captures this test's locals by reference; clearing it keeps later data from
    // calling into a finished frame.
    link::CurrentController().telnet().setDataHandler({});
}

TEST(Telnet, UnreachableControllerIsSaidInThePane)
{
    std::string address;
    {
        KvxSim sim;
        address = sim.address();
    }
    resetLink(address);
    std::vector<std::string> pane;
    // The pane lambda captures the local vector, so it is cleared again at the end of the test.
    mvx::link::CurrentController().setTelnetPane([&](const std::string& line) { pane.push_back(line); });
    EXPECT_FALSE(link::CurrentController().connectTelnet());
    EXPECT_EQ(mvx::link::CurrentController().state().TelnetOpen.load(), 0);
    // Exactly one line may reach the pane: the warning, and nothing else.
    EXPECT_EQ(pane, std::vector<std::string>{"Attention: Telnet non accessible!"});
    EXPECT_TRUE(seen().logged("Connection telnet ..échec"));
    mvx::link::CurrentController().setTelnetPane({});
}

// ----- reboot ------------------------------------------------------------------------------------

TEST(Reboot, ControllerGoesDownAndConnectionsComeBack)
{
    // A one-second simulated reboot and a RebootWaitMs of 300 keep the test short. RebootDelay
    // starts at 70 s, so the value written back afterwards can be told from the starting one.
    KvxSimOptions o;
    o.rebootSeconds = 1.0;
    KvxSim sim(o);
    resetLink(sim.address());
    ASSERT_TRUE(link::CurrentController().openPool());
    ASSERT_TRUE(link::CurrentController().connectTransfer(false));
    ASSERT_TRUE(link::CurrentController().connectTelnet());
    link::connectionState().RebootWaitMs = 300;
    mvx::link::CurrentController().state().RebootDelay = 70.0;
    // Read before the reboot, so the log's growth proves a reboot reached the simulator.
    const std::string logBefore = sim.readFile("Public/Log/Error.log");
    QProgressBar bar;
    // The bar is passed through linkui::BarProgress; once the reboot returns it must be hidden
    // again.
    EXPECT_EQ(link::CurrentController().reboot(linkui::BarProgress(&bar)), link::RebootResult::Rebooted);
    // The simulator adds a line to its error log at every reboot.
    EXPECT_GT(sim.readFile("Public/Log/Error.log").size(), logBefore.size());
    EXPECT_TRUE(link::CurrentController().poolOpen());
    // The session was reopened, then closed again by the log download.
    EXPECT_TRUE(seen().logged("Connection FTP ..OK"));
    EXPECT_FALSE(link::CurrentController().transferConnected());
    EXPECT_TRUE(link::CurrentController().telnetConnected());
    EXPECT_FALSE(bar.isVisible());
    EXPECT_TRUE(seen().showed("REBOOT OK"));
    const std::string log = sim.readFile("Public/Log/Error.log");
    ASSERT_FALSE(log.empty());
    // Takes the log's last line: it searches for the newline before the final character, skipping
    // the trailing one, then cuts at CR or LF. For "x\nlast\r\n" (size 8), rfind from index 6
    // finds the newline at 1, which gives "last\r\n" and then "last". With no newline at all, npos
    // plus one is 0 and the whole log is used.
    std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
    last = last.substr(0, last.find_first_of("\r\n"));
    bool shownLast = false;
    // Some shown message must start with "ERROR : " and end with that last line; the text between
    // them is not checked.
    for (const auto& m : seen().shown())
        shownLast |= m.rfind("ERROR : ", 0) == 0 && m.size() >= last.size() && m.compare(m.size() - last.size(), last.size(), last) == 0;
    EXPECT_TRUE(shownLast)
        << ::testing::PrintToString(seen().shown());
    // The stored delay is expected to be replaced by the measured time away. One simulated second
    // plus the waits must land between 0.9 and 60 s, and the settings file must hold the same
    // value under REBOOT/DELAY.
    const double delay = mvx::link::CurrentController().state().RebootDelay;
    EXPECT_GT(delay, 0.9);
    EXPECT_LT(delay, 60.0);
    ASSERT_NE(SettingsIni(), nullptr);
    EXPECT_NEAR(SettingsIni()->readFloat("REBOOT", "DELAY", 0.0), delay, 0.001);
    link::CurrentController().disconnectTelnet();
    link::CurrentController().closePool();
    link::CurrentController().disconnectTransfer();
}

TEST(Reboot, RefusedRebootKeepsConnectionsAndDelay)
{
    KvxSim sim;
    resetLink(sim.address());
    ASSERT_TRUE(link::CurrentController().openPool());
    ASSERT_TRUE(link::CurrentController().connectTransfer(false));
    // The simulator's Reboot function is made to fail with code -22. The reboot must report
    // Refused and leave the delay, the pool and the session as they were.
    test::KvxFault f;
    f.function = "Reboot";
    f.kind = "error";
    f.code = -22;
    sim.setFault(f);
    mvx::link::CurrentController().state().RebootDelay = 42.0;
    EXPECT_EQ(link::CurrentController().reboot({}), link::RebootResult::Refused);
    EXPECT_EQ(mvx::link::CurrentController().state().RebootDelay.load(), 42.0);
    EXPECT_TRUE(link::CurrentController().poolOpen());
    EXPECT_TRUE(link::CurrentController().transferConnected());
    EXPECT_FALSE(seen().showed("REBOOT OK"));
    link::CurrentController().closePool();
    link::CurrentController().disconnectTransfer();
}

TEST(Reboot, NoFreeConnectionSendsNothing)
{
    KvxSim sim;
    resetLink(sim.address());
    ASSERT_TRUE(link::CurrentController().openPool());
    std::vector<int> held;
    // Every pool entry is taken and held, so none is left for the reboot to use.
    for (int i = 0; i < link::kPoolEntries; ++i) {
        const int s = link::TakeSocket(1.0);
        if (s >= 0) held.push_back(s);
    }
    // If any take failed, the test's premise is lost, so this is an ASSERT.
    ASSERT_EQ(static_cast<int>(held.size()), link::kPoolEntries);
    const std::string logBefore = sim.readFile("Public/Log/Error.log");
    mvx::link::CurrentController().state().RebootDelay = 42.0;
    EXPECT_EQ(link::CurrentController().reboot({}), link::RebootResult::NoSocket);
    EXPECT_TRUE(seen().showed("pas de socket de libre pour le \"reboot\""));
    // Nothing reached the simulator: its error log is byte for byte the same.
    EXPECT_EQ(sim.readFile("Public/Log/Error.log"), logBefore);
    EXPECT_EQ(mvx::link::CurrentController().state().RebootDelay.load(), 42.0);
    // Seen was cleared before openPool, so this line comes from opening the pool here.
    EXPECT_TRUE(seen().logged("Connection FTP ..OK"));
    // The held sockets go back before the pool is closed.
    for (int s : held) link::ReleaseSocket(s);
    link::CurrentController().closePool();
}

TEST(Reboot, UnreachableControllerSendsNothingAndKeepsDelay)
{
    std::string address;
    {
        KvxSim sim;
        address = sim.address();
    }
    resetLink(address);
    mvx::link::CurrentController().state().RebootDelay = 42.0;
    // With nothing listening behind the address the pool cannot open. The reboot stops before
    // showing any message, and only the log line naming it remains.
    EXPECT_EQ(link::CurrentController().reboot({}), link::RebootResult::PoolFailed);
    EXPECT_EQ(mvx::link::CurrentController().state().RebootDelay.load(), 42.0);
    EXPECT_FALSE(seen().showed("REBOOT OK"));
    EXPECT_FALSE(seen().showed("ERROR : "));
    EXPECT_TRUE(seen().logged("Reboot KVX"));
}

// ----- file browser ------------------------------------------------------------------------------

struct ModeRow {
    // Used by PrintTo and as the suffix of the instance name.
    const char* name;
    // The TransferMode the connection is expected to settle on.
    int mode;
    // Command-line arguments for the simulator; the SFTP row moves its FTP port here.
    std::vector<std::string> extraArgs;
};

// gtest uses this overload to print parameter values in its messages.
void PrintTo(const ModeRow& r, std::ostream* os) { *os << r.name; }

class BrowserModes : public ::testing::TestWithParam<ModeRow> {};

TEST_P(BrowserModes, ListGetPutDelete)
{
    KvxSimOptions o;
    o.extraArgs = GetParam().extraArgs;
    KvxSim sim(o);
    sim.writeFile("Public/Scripts/hello.tcl", "puts hi\n");
    resetLink(sim.address());
    ASSERT_TRUE(link::CurrentController().connectTransfer(false));
    ASSERT_EQ(mvx::link::CurrentController().state().TransferMode.load(), GetParam().mode);
    auto& c = mvx::link::CurrentController().state();

    // No parent widget; the window works against the shared controller and lists a folder when
    // shown.
    linkui::TFNClientFTP w(nullptr, mvx::link::CurrentController());
    // Widgets are looked up by object name, so the test depends on those names staying as they
    // are.
    auto* washing = w.findChild<QCheckBox*>("CheckBox1");
    ASSERT_NE(washing, nullptr);
    washing->setChecked(false);  // the memo keeps every line here
    std::vector<std::string> tclList;
    // The handler gets the entries of each listing; after the scripts folder is entered they must
    // equal the window's own rows.
    w.SetTclListHandler([&](const std::vector<linkui::BrowserEntry>& entries) {
        tclList.clear();
        for (const auto& e : entries) tclList.push_back(e.name);
    });
    w.show();
    settle(w);
    // Showing the window lists the remote config folder first.
    EXPECT_EQ(w.folder(), c.RemoteConfigDir);
    EXPECT_TRUE(has(names(w), "system.ini"));
    // The trailing double slash must be dropped, so folder() equals the plain scripts path.
    ASSERT_TRUE(changeDir(w, c.RemoteScriptsDir + "//"));
    EXPECT_EQ(w.folder(), c.RemoteScriptsDir);
    EXPECT_EQ(tclList, names(w));
    const int row = rowOf(w, "hello.tcl");
    ASSERT_GE(row, 0);
    // The rows come in name order with what they stand for.
    const auto listed = names(w);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    EXPECT_EQ(w.list()->topLevelItem(row)->text(0).toStdString(), "hello.tcl");

    // Get: a click on the row shows the file.
    QTreeWidgetItem* item = w.list()->topLevelItem(row);
    // The row is scrolled into view first, so its rect lies inside the viewport where the click
    // lands.
    w.list()->scrollToItem(item);
    QTest::mouseClick(w.list()->viewport(), Qt::LeftButton, {}, w.list()->visualItemRect(item).center());
    settle(w);
    EXPECT_EQ(w.editor()->text().toStdString(), "puts hi\n");
    // The download also leaves a copy under the same name in the program folder.
    EXPECT_EQ(ReadAll(c.ProgramDir + "hello.tcl"), "puts hi\n");
    auto* memo = w.findChild<QPlainTextEdit*>("RichEdit3");
    ASSERT_NE(memo, nullptr);
    // Only FTP shows speed lines and server replies in the memo; the SFTP instance skips these
    // checks.
    if (GetParam().mode == TransferFtp) {
        EXPECT_TRUE(memo->toPlainText().contains("Download speed"));
        // The server's own status texts reach the memo.
        EXPECT_TRUE(waitFor([&] { return memo->toPlainText().contains("226 "); })) << memo->toPlainText().toStdString();
    }

    // A controller file named like the program's settings file is not downloaded over it.
    const std::string settingsName = fs::path(SettingsIni()->path()).filename().string();
    sim.writeFile("Public/Scripts/" + settingsName, "[EVIL]\n");
    const std::string settingsBefore = ReadAll(SettingsIni()->path());
    // Going to another folder and back lists the scripts folder again, so the file just written
    // appears.
    ASSERT_TRUE(changeDir(w, c.RemoteTrajectoriesDir));
    ASSERT_TRUE(changeDir(w, c.RemoteScriptsDir));
    ASSERT_GE(rowOf(w, settingsName), 0);
    // Called directly with a row index instead of a mouse click.
    w.ListBox1Click(rowOf(w, settingsName));
    settle(w);
    EXPECT_EQ(ReadAll(SettingsIni()->path()), settingsBefore);
    EXPECT_TRUE(seen().showed("Nom de fichier refusé"));

    // Put: the edited text under a new name; the session is closed after it.
    w.editor()->setText("puts changed");
    // The input query's single answer becomes the remote file name.
    seen().inputs = {"new.tcl"};
    w.SaveInKvxClick();
    settle(w);
    EXPECT_EQ(sim.readFile("Public/Scripts/new.tcl"), "puts changed");
    if (GetParam().mode == TransferFtp) {
        EXPECT_TRUE(memo->toPlainText().contains("Uploade speed"));
    }
    // After the upload the transfer session is closed and the editor is emptied.
    EXPECT_FALSE(link::CurrentController().transferConnected());
    EXPECT_TRUE(w.editor()->text().isEmpty());

    // A typed name that would climb out of the folder is refused.
    w.editor()->setText("x");
    // The name "a/.." is refused, and the editor keeps its text, showing nothing was sent.
    seen().inputs = {"a/.."};
    w.SaveInKvxClick();
    settle(w);
    EXPECT_TRUE(seen().showed("Nom de fichier refusé"));
    EXPECT_EQ(w.editor()->text().toStdString(), "x");

    // Remonter and back.
    const std::string scripts = c.RemoteScriptsDir;
    // Goes to the parent of the scripts folder. A second press stays there, matching ParentFolder,
    // whose result for a path ending in a separator is the path itself.
    w.Remonter1Click();
    settle(w);
    EXPECT_EQ(w.folder(), linkui::ParentFolder(scripts));
    EXPECT_TRUE(has(names(w), "Scripts"));
    w.Remonter1Click();
    settle(w);
    EXPECT_EQ(w.folder(), linkui::ParentFolder(scripts));
    ASSERT_TRUE(changeDir(w, scripts));
    ASSERT_GE(rowOf(w, "new.tcl"), 0);

    // Create a folder: a plain name works, a path is refused.
    seen().inputs = {"sub"};
    w.CreateSubdirectory1Click();
    settle(w);
    EXPECT_TRUE(has(names(w), "sub"));
    seen().inputs = {"../evil"};
    w.CreateSubdirectory1Click();
    settle(w);
    EXPECT_FALSE(has(names(w), "evil"));
    EXPECT_FALSE(sim.fileExists("Public/evil"));

    // "Save in curent directory": the program folder's file named like the folder goes into it.
    writeLocal(c.ProgramDir + "sub", "inside");
    w.list()->setCurrentItem(w.list()->topLevelItem(rowOf(w, "sub")));
    w.SaveInCurrentDirectory1Click();
    settle(w);
    EXPECT_EQ(sim.readFile("Public/Scripts/sub/sub"), "inside");
    fs::remove(c.ProgramDir + "sub");

    // Delete: "Non" keeps it, "Oui" removes it.
    w.list()->setCurrentItem(w.list()->topLevelItem(rowOf(w, "new.tcl")));
    seen().answer = MrNo;
    w.Delete1Click();
    settle(w);
    EXPECT_TRUE(sim.fileExists("Public/Scripts/new.tcl"));
    EXPECT_TRUE(seen().showed("new.tcl Delete"));
    seen().answer = MrYes;
    w.list()->setCurrentItem(w.list()->topLevelItem(rowOf(w, "new.tcl")));
    w.Delete1Click();
    settle(w);
    EXPECT_FALSE(sim.fileExists("Public/Scripts/new.tcl"));
    EXPECT_FALSE(has(names(w), "new.tcl"));
    // Back to MrOk, so later boxes in this test are not answered Yes.
    seen().answer = MrOk;

    // Tab in the editor types six blanks.
    w.editor()->clear();
    w.editor()->setFocus();
    QTest::keyClick(w.editor(), Qt::Key_Tab);
    QTest::keyClick(w.editor(), Qt::Key_X);
    EXPECT_EQ(w.editor()->text().toStdString(), "      x");

    // At the end of the FTP session a memo of 10 lines or more is washed, when so ticked.
    if (GetParam().mode == TransferFtp) {
        // The listing's replies reach the memo (gathered, shown together) before the lines.
        memo->clear();
        // A listing is asked of the controller directly; its replies must be in the memo before
        // the filler lines go in.
        ASSERT_TRUE(link::CurrentController().changeDir(c.RemoteScriptsDir, c.ProgramDir));
        ASSERT_TRUE(waitFor([&] { return memo->toPlainText().contains("226 "); })) << memo->toPlainText().toStdString();
        // Twelve lines, past the 10-line threshold; washing is then ticked so that ending the
        // session empties the memo.
        for (int i = 0; i < 12; ++i) memo->appendPlainText("line");
        washing->setChecked(true);
        link::CurrentController().disconnectTransfer();
        EXPECT_TRUE(waitFor([&] { return memo->toPlainText().isEmpty(); })) << memo->toPlainText().toStdString();
    }
    w.hide();
    link::CurrentController().disconnectTransfer();
}

// Two instances: plain FTP, and one whose simulator moves its FTP port to 2121, where the session
// is expected to come up as SFTP.
INSTANTIATE_TEST_SUITE_P(Modes, BrowserModes,
                         ::testing::Values(ModeRow{"Ftp", TransferFtp, {}},
                                           ModeRow{"Sftp", TransferSftp, {"--ftp-port", "2121"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The "Group" and "user" columns show what the FTP listing says of each entry, and the two
// places that name the current folder (the label and the list's frame) name the same one after
// every way of changing it.
TEST(BrowserColumns, OwnerAndGroupShownAndBothFolderLabelsAgree)
{
    KvxSim sim;
    sim.writeFile("Public/Scripts/hello.tcl", "puts hi\n");
    resetLink(sim.address());
    ASSERT_TRUE(link::CurrentController().connectTransfer(false));
    ASSERT_EQ(mvx::link::CurrentController().state().TransferMode.load(), TransferFtp);
    // The listing is expected to name the test's effective user and group as owner and group of
    // the simulator's files.
    const passwd* user = ::getpwuid(::geteuid());
    const group* grp = ::getgrgid(::getegid());
    ASSERT_TRUE(user && grp);

    linkui::TFNClientFTP w(nullptr, mvx::link::CurrentController());
    auto* label = w.findChild<QLabel*>("Label3");
    auto* frame = w.findChild<QGroupBox*>("GroupBox1");
    ASSERT_TRUE(label && frame);
    // The label text and the group box title must both equal folder(); where names the step in
    // failure messages.
    auto agree = [&](const std::string& where) {
        EXPECT_EQ(label->text().toStdString(), w.folder()) << where;
        EXPECT_EQ(frame->title().toStdString(), w.folder()) << where;
    };
    w.show();
    settle(w);
    agree("shown");
    const int row = rowOf(w, "system.ini");
    ASSERT_GE(row, 0);
    // Columns 4 and 5 hold the group and the user.
    EXPECT_EQ(w.list()->headerItem()->text(4), "Group");
    EXPECT_EQ(w.list()->headerItem()->text(5), "user");
    EXPECT_EQ(w.list()->topLevelItem(row)->text(4).toStdString(), grp->gr_name);
    EXPECT_EQ(w.list()->topLevelItem(row)->text(5).toStdString(), user->pw_name);

    // The Trajectories, Mesures and Config buttons jump straight to their folders; a click on a
    // folder row enters that folder.
    QTest::mouseClick(w.findChild<QPushButton*>("BitBtnTrajectories"), Qt::LeftButton);
    settle(w);
    EXPECT_EQ(w.folder(), mvx::link::CurrentController().state().RemoteTrajectoriesDir);
    agree("Trajectories");
    QTest::mouseClick(w.findChild<QPushButton*>("BitBtnMesures"), Qt::LeftButton);
    settle(w);
    agree("Mesures & Log");
    w.Remonter1Click();
    settle(w);
    agree("Remonter");
    const int scripts = rowOf(w, "Scripts");
    ASSERT_GE(scripts, 0);
    QTreeWidgetItem* item = w.list()->topLevelItem(scripts);
    QTest::mouseClick(w.list()->viewport(), Qt::LeftButton, {}, w.list()->visualItemRect(item).center());
    settle(w);
    EXPECT_EQ(w.folder(), mvx::link::CurrentController().state().RemoteScriptsDir);
    agree("folder row clicked");
    ASSERT_GE(rowOf(w, "hello.tcl"), 0);
    EXPECT_EQ(w.list()->topLevelItem(rowOf(w, "hello.tcl"))->text(5).toStdString(), user->pw_name);
    QTest::mouseClick(w.findChild<QPushButton*>("BitBtnConfig"), Qt::LeftButton);
    settle(w);
    agree("Config files");
    w.hide();
    link::CurrentController().disconnectTransfer();
}

// ----- backup and restore ------------------------------------------------------------------------

// The server's replies reach the memo in batches; a batch leaves it as the replies one by one
// would: washed before an addition once it holds 10 lines, the last reply last.
TEST(BrowserMemo, RepliesShownTogetherAreWashedAsOneByOne)
{
    KvxSim sim;
    resetLink(sim.address());
    ASSERT_TRUE(link::CurrentController().connectTransfer(false));
    auto& c = mvx::link::CurrentController().state();
    linkui::TFNClientFTP w(nullptr, mvx::link::CurrentController());
    auto* washing = w.findChild<QCheckBox*>("CheckBox1");
    auto* memo = w.findChild<QPlainTextEdit*>("RichEdit3");
    ASSERT_NE(washing, nullptr);
    ASSERT_NE(memo, nullptr);
    // Five listings alternate between the trajectories folder (even i) and the scripts folder (odd
    // i), each adding its replies to the memo.
    auto listings = [&] {
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(link::CurrentController().changeDir(i % 2 ? c.RemoteScriptsDir : c.RemoteTrajectoriesDir, c.ProgramDir));
        }
    };
    // Reply codes, one per memo line; any 1xx preliminary reply counts as "1xx", since either 125
    // or 150 may come.
    auto codes = [&] {
        std::vector<std::string> out;
        // 125 or 150 as the data connection came before or after the command.
        for (const QString& l : memo->toPlainText().split('\n')) out.push_back(l.startsWith('1') ? "1xx" : l.left(3).toStdString());
        return out;
    };
    // Every reply, kept (after a first round, so both rounds meet the session in one state).
    washing->setChecked(false);
    // The first round is only there to bring the session into a steady state; its output is
    // cleared.
    listings();
    QTest::qWait(100);
    memo->clear();
    listings();
    // Waits for at least 15 blocks and the final "Transfer complete.", which is enough for all
    // five listings.
    ASSERT_TRUE(waitFor([&] { return memo->blockCount() >= 15 && memo->toPlainText().endsWith("Transfer complete."); }))
        << memo->toPlainText().toStdString();
    QTest::qWait(100);
    std::vector<std::string> all = codes();
    std::vector<std::string> expected;
    // Replays washing one reply at a time: before each addition, a list already holding 10 entries
    // is cleared. For 17 codes the last 7 remain.
    for (const std::string& code : all) {
        if (expected.size() >= 10) expected.clear();
        expected.push_back(code);
    }
    // The same replies, washed.
    washing->setChecked(true);
    memo->clear();
    listings();
    // Fed the same listings with washing ticked, the memo must end up with exactly those codes.
    ASSERT_TRUE(waitFor([&] { return codes() == expected; })) << memo->toPlainText().toStdString();
    link::CurrentController().disconnectTransfer();
}

TEST(BackupList, ShiftClickInvertsRowsBetween)
{
    // A first shift-clicked row, a second one, and the rows expected ticked afterwards.
    struct Row {
        int first, second;
        std::vector<int> inverted;
    };
    // From 2 to 6, only the rows strictly between flip (3, 4, 5); the reverse order and adjacent
    // rows flip nothing.
    const Row rows[] = {{2, 6, {3, 4, 5}}, {6, 2, {}}, {3, 4, {}}};
    for (const auto& r : rows) {
        // A fresh dialog per row, with no folder-choice dialog.
        linkui::TFchoixsauve d(nullptr, mvx::link::CurrentController(), nullptr);
        for (int i = 0; i < 8; ++i) {
            // The list owns each item; the eight rows are checkable and start unticked.
            auto* item = new QListWidgetItem(QString::number(i), d.list());
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
        // The first shift click only records the anchor; the second applies the flip and clears
        // it.
        d.CheckListBox1Click(r.first, true);
        EXPECT_EQ(d.anchor(), r.first);
        d.CheckListBox1Click(r.second, true);
        EXPECT_EQ(d.anchor(), -1);
        for (int i = 0; i < 8; ++i) {
            const bool want = std::find(r.inverted.begin(), r.inverted.end(), i) != r.inverted.end();
            EXPECT_EQ(d.list()->item(i)->checkState() == Qt::Checked, want) << r.first << "->" << r.second << " row " << i;
        }
        // A plain click leaves the anchor cleared.
        d.CheckListBox1Click(1, false);
        EXPECT_EQ(d.anchor(), -1);
        // Ctrl+A ticks every item.
        QTest::keyClick(d.list(), Qt::Key_A, Qt::ControlModifier);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(d.list()->item(i)->checkState(), Qt::Checked) << i;
    }
}

// loginFolder is where the simulator's FTP login lands: "/" or "/Admin".
struct LayoutRow {
    const char* name;
    const char* loginFolder;
    std::vector<std::string> extraArgs;
};

void PrintTo(const LayoutRow& r, std::ostream* os) { *os << r.name; }

class BackupRestore : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(BackupRestore, MirrorAndBack)
{
    KvxSimOptions o;
    o.loginFolder = GetParam().loginFolder;
    o.extraArgs = GetParam().extraArgs;
    KvxSim sim(o);
    sim.writeFile("Public/Scripts/a.tcl", "puts a\n");
    sim.writeFile("Public/Scripts/sub/b.tcl", "puts b\n");
    resetLink(sim.address());
    auto& c = mvx::link::CurrentController().state();
    // The mirror tree is removed, so every copy found below comes from this run.
    fs::remove_all(tcl::MirrorRoot(mvx::link::CurrentController()));
    linkui::TFNClientFTP browser(nullptr, mvx::link::CurrentController());
    linkui::TFchoixsauve backup(nullptr, mvx::link::CurrentController(), nullptr);
    std::vector<std::string> status;
    ASSERT_TRUE(fillList(backup, c.RemoteScriptsDir));  // connects first
    std::vector<std::string> items;
    for (int i = 0; i < backup.list()->count(); ++i) items.push_back(backup.list()->item(i)->text().toStdString());
    EXPECT_TRUE(has(items, c.RemoteScriptsDir + "/a.tcl")) << ::testing::PrintToString(items);
    EXPECT_TRUE(has(items, c.RemoteScriptsDir + "/sub/b.tcl"));
    backup.TickAll();
    bool ok = false;
    // One copied file per listed item after TickAll; the listing is expected to reach into sub for
    // b.tcl.
    EXPECT_EQ(copyTicked(backup, tcl::MirrorRoot(mvx::link::CurrentController()), &ok), static_cast<int>(items.size()));
    EXPECT_TRUE(ok);
    const std::string mirror = tcl::MirrorRoot(mvx::link::CurrentController()) + "/Public/Scripts/";
    EXPECT_EQ(ReadAll(mirror + "a.tcl"), "puts a\n");
    EXPECT_EQ(ReadAll(mirror + "sub/b.tcl"), "puts b\n");
    // The restore is expected to start in the mirror's copy of the scripts folder.
    EXPECT_EQ(tcl::RestoreStartFolder(mvx::link::CurrentController()), tcl::MirrorRoot(mvx::link::CurrentController()) + "/Public/Scripts");

    // Restore: the edited mirror files go back where they came from; a new mirror folder is made.
    writeLocal(mirror + "sub/b.tcl", "puts b2\n");
    writeLocal(mirror + "fresh/c.tcl", "puts c\n");
    tcl::TFrestore restore(nullptr, mvx::link::CurrentController());
    // A folder outside the mirror root falls back to the root.
    restore.setFolder("/tmp");
    EXPECT_EQ(restore.folder(), tcl::MirrorRoot(mvx::link::CurrentController()));
    restore.setFolder(mirror + "sub");
    restore.fileList()->selectAll();
    // sub holds only b.tcl, so one upload, and the session is closed after it.
    EXPECT_EQ(transfer(restore), 1);
    EXPECT_EQ(sim.readFile("Public/Scripts/sub/b.tcl"), "puts b2\n");
    EXPECT_FALSE(link::CurrentController().transferConnected());
    // fresh has no remote counterpart, so the upload must create Public/Scripts/fresh.
    restore.setFolder(mirror + "fresh");
    restore.fileList()->selectAll();
    EXPECT_EQ(transfer(restore), 1);
    EXPECT_EQ(sim.readFile("Public/Scripts/fresh/c.tcl"), "puts c\n");
    // Nothing selected: only folders are changed.
    restore.fileList()->clearSelection();
    EXPECT_EQ(transfer(restore), 0);
}

// Three layouts: FTP logging in at the root, FTP logging in at /Admin, and SFTP.
INSTANTIATE_TEST_SUITE_P(Layouts, BackupRestore,
                         ::testing::Values(LayoutRow{"FtpRoot", "/", {}}, LayoutRow{"FtpAdmin", "/Admin", {}},
                                           LayoutRow{"Sftp", "/", {"--ftp-port", "2121"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder change, a folder row, a download and a restore through their buttons and rows: no
// click waits (nothing the event loop delivers is handled inside one), the list is greyed while
// its step runs, and the controller's FTP log holds what was asked.
// "Reset KVX" of the file browser: the reboot is a step of the window, its button greyed (a
// second press starts nothing) until it has ended; its bar follows it, the connections come
// back, and no handler waits by running the event loop again meanwhile.
TEST(BrowserTasks, ResetKvxWaitsForNothing)
{
    KvxSimOptions o;
    o.rebootSeconds = 1.0;
    KvxSim sim(o);
    resetLink(sim.address());
    ASSERT_TRUE(link::CurrentController().openPool());
    ASSERT_TRUE(link::CurrentController().connectTransfer(false));
    link::connectionState().RebootWaitMs = 300;
    mvx::link::CurrentController().state().RebootDelay = 70.0;
    linkui::TFNClientFTP w(nullptr, mvx::link::CurrentController());
    w.show();
    settle(w);
    auto* reset = w.findChild<QPushButton*>("BitBtnReset");
    auto* bar = w.findChild<QProgressBar*>("ProgressBar2");
    ASSERT_TRUE(reset && bar);
    bool barShown = false;
    QTimer watch;
    // A 10 ms timer records whether the bar was ever visible while the reboot ran, since it is
    // hidden again by the end.
    QObject::connect(&watch, &QTimer::timeout, [&] { barShown = barShown || bar->isVisible(); });
    watch.start(10);
    const std::string logBefore = sim.readFile("Public/Log/Error.log");
    // Counters of nested event delivery start at zero and are checked at the end.
    test::ProbedApplication::resetNested();

    // The first click greys the button. The second click meets a disabled button, and the single
    // added error-log line shows it started nothing.
    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_FALSE(reset->isEnabled());
    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reset->isEnabled(); }, 60000));
    settle(w);
    watch.stop();
    EXPECT_TRUE(barShown);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(seen().showed("REBOOT OK"));
    EXPECT_TRUE(link::CurrentController().poolOpen());
    // The simulator adds a line to its error log at every reboot: one reboot.
    const std::string logAfter = sim.readFile("Public/Log/Error.log");
    // The difference in newline counts between after and before must be exactly one: one reboot.
    EXPECT_EQ(std::count(logAfter.begin(), logAfter.end(), '\n') - std::count(logBefore.begin(), logBefore.end(), '\n'), 1);
    EXPECT_EQ(test::ProbedApplication::nestedDeliveries(), 0);
    link::CurrentController().closePool();
    link::CurrentController().disconnectTransfer();
}

// The backup list of a closed session: the session opens in the list's own step.
TEST(BrowserTasks, BackupListConnectsWithoutANestedLoop)
{
    KvxSim sim;
    sim.writeFile("Public/Scripts/a.tcl", "puts a\n");
    resetLink(sim.address());
    linkui::TFchoixsauve backup(nullptr, mvx::link::CurrentController(), nullptr);
    test::ProbedApplication::resetNested();
    // The session was closed by resetLink, so the list step has to open it itself.
    ASSERT_TRUE(fillList(backup, mvx::link::CurrentController().state().RemoteScriptsDir));
    EXPECT_TRUE(link::CurrentController().transferConnected());
    std::vector<std::string> items;
    for (int i = 0; i < backup.list()->count(); ++i) items.push_back(backup.list()->item(i)->text().toStdString());
    EXPECT_TRUE(has(items, mvx::link::CurrentController().state().RemoteScriptsDir + "/a.tcl"))
        << ::testing::PrintToString(items);
    EXPECT_EQ(test::ProbedApplication::nestedDeliveries(), 0);
    link::CurrentController().disconnectTransfer();
}

// The connection dialog's presence check (an FTP login here) runs as a task, its menu item
// greyed until the report is shown.
TEST(BrowserTasks, PresenceCheckWaitsForNothing)
{
    KvxSim sim;
    resetLink(sim.address());
    // Set to 3 for this test and put back to 5 at the end.
    mvx::link::CurrentController().state().DetectionMode = 3;
    linkui::TFconnect_KVX_GB dlg(nullptr, mvx::link::CurrentController());
    auto* present = dlg.findChild<QAction*>("MenuKvxPresent");
    ASSERT_NE(present, nullptr);
    // Exactly one new message box is expected: the report.
    const std::size_t shownBefore = seen().shown().size();
    // The FTP log must grow, showing the check reached the server.
    const std::size_t ftpBefore = sim.ftpLog().size();
    test::ProbedApplication::resetNested();
    present->trigger();
    EXPECT_FALSE(present->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return present->isEnabled(); }, 10000));
    EXPECT_EQ(seen().shown().size(), shownBefore + 1);
    EXPECT_GT(sim.ftpLog().size(), ftpBefore);
    EXPECT_EQ(test::ProbedApplication::nestedDeliveries(), 0);
    mvx::link::CurrentController().state().DetectionMode = 5;
}

TEST(BrowserTasks, FolderChangeDownloadAndRestoreWaitForNothing)
{
    KvxSim sim;
    sim.writeFile("Public/Scripts/hello.tcl", "puts hi\n");
    resetLink(sim.address());
    ASSERT_TRUE(link::CurrentController().connectTransfer(false));
    ASSERT_EQ(mvx::link::CurrentController().state().TransferMode.load(), TransferFtp);
    auto& c = mvx::link::CurrentController().state();
    linkui::TFNClientFTP w(nullptr, mvx::link::CurrentController());
    w.show();
    settle(w);
    test::ProbedApplication::resetNested();

    // FTP commands from here on are the ones this test caused.
    const std::size_t before = sim.ftpLog().size();
    QTest::mouseClick(w.findChild<QPushButton*>("BitBtnTrajectories"), Qt::LeftButton);
    // The list is greyed right after the click, while the step still runs.
    EXPECT_FALSE(w.list()->isEnabled());
    settle(w);
    EXPECT_TRUE(w.list()->isEnabled());
    EXPECT_EQ(w.folder(), c.RemoteTrajectoriesDir);
    EXPECT_EQ(link::CurrentController().transfer().RemoteDir, c.RemoteTrajectoriesDir);
    w.Remonter1Click();
    settle(w);
    const int scripts = rowOf(w, "Scripts");
    ASSERT_GE(scripts, 0);
    QTest::mouseClick(w.list()->viewport(), Qt::LeftButton, {},
                      w.list()->visualItemRect(w.list()->topLevelItem(scripts)).center());
    settle(w);
    EXPECT_EQ(w.folder(), c.RemoteScriptsDir);
    const int hello = rowOf(w, "hello.tcl");
    ASSERT_GE(hello, 0);
    // The local copy is removed, so the download must write it again.
    fs::remove(c.ProgramDir + "hello.tcl");
    QTest::mouseClick(w.list()->viewport(), Qt::LeftButton, {},
                      w.list()->visualItemRect(w.list()->topLevelItem(hello)).center());
    EXPECT_FALSE(w.list()->isEnabled());
    settle(w);
    EXPECT_EQ(w.editor()->text().toStdString(), "puts hi\n");
    EXPECT_EQ(ReadAll(c.ProgramDir + "hello.tcl"), "puts hi\n");
    std::vector<std::string> asked;
    // Only folder, listing and retrieve commands are kept. The file must be fetched once, named
    // either plainly or by its full path.
    for (const auto& f : sim.ftpLog(before))
        if (f.command == "CWD" || f.command == "RETR" || f.command == "LIST" || f.command == "NLST")
            asked.push_back(f.command + " " + f.argument);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "RETR hello.tcl") +
                  std::count(asked.begin(), asked.end(), "RETR " + c.RemoteScriptsDir + "/hello.tcl"),
              1)
        << ::testing::PrintToString(asked);

    // "Transférer" of the restore: the mirror's file goes back where it came from.
    const std::string mirror = tcl::MirrorRoot(mvx::link::CurrentController()) + "/Public/Scripts/";
    writeLocal(mirror + "back.tcl", "puts back\n");
    tcl::TFrestore restore(nullptr, mvx::link::CurrentController());
    // Select all after setting the folder; the button is greyed while the transfer runs and
    // enabled again once running() is false.
    restore.setFolder(mirror);
    restore.fileList()->selectAll();
    auto* transferButton = restore.findChild<QPushButton*>("Button2");
    ASSERT_NE(transferButton, nullptr);
    restore.show();
    QTest::mouseClick(transferButton, Qt::LeftButton);
    EXPECT_FALSE(transferButton->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !restore.running(); }, 30000));
    EXPECT_TRUE(transferButton->isEnabled());
    EXPECT_EQ(restore.lastUploaded(), 1);
    EXPECT_EQ(sim.readFile("Public/Scripts/back.tcl"), "puts back\n");
    EXPECT_FALSE(link::CurrentController().transferConnected());
    EXPECT_EQ(test::ProbedApplication::nestedDeliveries(), 0);
    restore.hide();
    w.hide();
    fs::remove(mirror + "back.tcl");
}

// A window's step (folder change, download, a failed download that closes the session after)
// leaves the controller as the controller's own calls do: the same state, the same log lines,
// the same FTP commands, whether the step ran on a worker and was committed after.
TEST(SessionWork, StepsLeaveTheControllerAsItsOwnCallsDo)
{
    KvxSim sim;
    sim.writeFile("Public/Scripts/hello.tcl", "puts hi\n");
    struct Outcome {
        std::vector<bool> results;
        std::string remoteDir, localDir;
        bool connected = false;
        std::vector<std::string> listing, log, ftp;
    };
    // Resets the link, connects, and clears the simulator's FTP log and Seen. It then changes
    // folder, downloads hello.tcl, and downloads the missing file with true as the last argument.
    // This runs either straight on the controller, or through a SessionWork on a worker thread and
    // then commit on this thread, and the resulting state, log lines and FTP commands are
    // captured.
    auto run = [&](bool asStep) {
        resetLink(sim.address());
        auto& controller = link::CurrentController();
        EXPECT_TRUE(controller.connectTransfer(false));
        auto& c = mvx::link::CurrentController().state();
        const std::string scripts = c.RemoteScriptsDir, local = c.ProgramDir;
        sim.clearFtpLog();
        seen().clear();
        Outcome o;
        if (asStep) {
            linkui::SessionWork step(controller);
            // The worker only touches step. join comes before commit, so all of the step's work
            // has ended when commit runs.
            std::thread worker([&] {
                o.results = {step.changeDir(scripts, local), step.getFile("hello.tcl", "hello.tcl", false),
                             step.getFile("missing.tcl", "missing.tcl", true)};
            });
            worker.join();
            step.commit();
        } else {
            o.results = {controller.changeDir(scripts, local), controller.getFile("hello.tcl", "hello.tcl", false),
                         controller.getFile("missing.tcl", "missing.tcl", true)};
        }
        o.remoteDir = controller.transfer().RemoteDir;
        o.localDir = controller.transfer().LocalDir;
        o.connected = controller.transferConnected();
        o.listing = controller.transfer().RemoteListing;
        {
            // The log is copied under Seen's lock.
            std::lock_guard l(seen().mutex);
            o.log = seen().log;
        }
        for (const auto& f : sim.ftpLog()) o.ftp.push_back(f.command + " " + f.argument);
        return o;
    };
    // Own calls first, then the step; each run resets the link, so both start from the same state.
    const Outcome own = run(false);
    const Outcome step = run(true);
    EXPECT_EQ(step.results, own.results);
    // Expected: the folder change and hello.tcl succeed and missing.tcl fails, and the session is
    // closed afterwards.
    EXPECT_EQ(own.results, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(step.remoteDir, own.remoteDir);
    EXPECT_EQ(step.localDir, own.localDir);
    EXPECT_EQ(step.connected, own.connected);
    EXPECT_FALSE(own.connected);
    EXPECT_EQ(step.listing, own.listing);
    EXPECT_EQ(step.log, own.log);
    EXPECT_FALSE(own.log.empty());
    EXPECT_EQ(step.ftp, own.ftp);
    EXPECT_FALSE(own.ftp.empty());
    link::CurrentController().disconnectTransfer();
}

TEST(BackupDialog, SavesIntoChosenFolderAndCancelCopiesNothing)
{
    KvxSim sim;
    sim.writeFile("Public/Scripts/a.tcl", "puts a\n");
    resetLink(sim.address());
    fs::remove_all(tcl::MirrorRoot(mvx::link::CurrentController()));
    linkui::TFNClientFTP browser(nullptr, mvx::link::CurrentController());
    // rep is the folder-choice dialog that the backup opens.
    linkui::TFchoixRep rep(nullptr);
    linkui::TFchoixsauve backup(nullptr, mvx::link::CurrentController(), &rep);
    const std::string scripts = mvx::link::CurrentController().state().RemoteScriptsDir;
    // "Annuler" of the folder choice stops everything (StopRequested), "OK" copies.
    for (const char* button : {"BitBtnAnnuler", "BitBtnOK"}) {
        ASSERT_TRUE(fillList(backup, scripts));
        backup.TickAll();
        // Posted with a zero timeout, so the button is clicked from the event loop once
        // SauvegarderClick has opened rep. Annuler comes first, so the absent file after it is
        // meaningful.
        QTimer::singleShot(0, &rep, [&rep, button] { rep.findChild<QPushButton*>(button)->click(); });
        backup.SauvegarderClick();
        settle(backup);
        const bool ok = std::string(button) == "BitBtnOK";
        EXPECT_EQ(backup.stopRequested(), !ok) << button;
        EXPECT_EQ(fs::exists(tcl::MirrorRoot(mvx::link::CurrentController()) + "/Public/Scripts/a.tcl"), ok) << button;
    }
    EXPECT_EQ(ReadAll(tcl::MirrorRoot(mvx::link::CurrentController()) + "/Public/Scripts/a.tcl"), "puts a\n");
}

// "Abandon" pressed while the files are being copied stops the copy at the next file.
TEST(BackupDialog, AbandonDuringTheCopyStopsIt)
{
    // Four files, so a stop after the first one shows as fewer than four copied.
    KvxSim sim;
    for (const char* n : {"a.tcl", "b.tcl", "c.tcl", "d.tcl"}) sim.writeFile(std::string("Public/Scripts/") + n, "x\n");
    resetLink(sim.address());
    fs::remove_all(tcl::MirrorRoot(mvx::link::CurrentController()));
    linkui::TFNClientFTP browser(nullptr, mvx::link::CurrentController());
    linkui::TFchoixsauve backup(nullptr, mvx::link::CurrentController(), nullptr);
    std::vector<std::string> status;
    bool pressed = false;
    QTimer shown;
    shown.setInterval(20);
    // ShowBackupList is expected to return only once the dialog is closed, so this timer drives
    // the dialog from inside: it waits until the dialog is shown and its list filled, then ticks
    // everything and presses Sauvegarder.
    QObject::connect(&shown, &QTimer::timeout, [&] {
        // Shown, and its list filled.
        if (!backup.isVisible() || backup.tasksRunning() > 0) return;
        shown.stop();
        backup.TickAll();
        backup.findChild<QPushButton*>("BitBtnSauvegarder")->click();
    });
    shown.start();
    backup.ShowBackupList(
        [&](const std::string& line) {
            status.push_back(line);
            // The user presses "Abandon" as the first file is being copied.
            if (!pressed && line.rfind("     ", 0) == 0) {
                pressed = true;
                backup.findChild<QPushButton*>("BitBtnAbandon")->click();
            }
        },
        mvx::link::CurrentController().state().RemoteScriptsDir);
    int copied = 0;
    for (const char* n : {"a.tcl", "b.tcl", "c.tcl", "d.tcl"})
        copied += fs::exists(tcl::MirrorRoot(mvx::link::CurrentController()) + "/Public/Scripts/" + n) ? 1 : 0;
    // The copy runs off the GUI thread and sees the press before its next file: the one it
    // was copying when the press came may be the second.
    EXPECT_GE(copied, 1);
    EXPECT_LT(copied, 4);
    EXPECT_TRUE(backup.stopRequested());
    EXPECT_FALSE(backup.isVisible());
    bool said = false;
    // The status must give the count of the four files copied, in the form "Sauvegarde interrompue
    // : n/4".
    const std::string stopped = "Sauvegarde interrompue : " + std::to_string(copied) + "/4";
    for (const auto& l : status) said |= l.rfind(stopped, 0) == 0;
    EXPECT_TRUE(said) << ::testing::PrintToString(status);
    EXPECT_FALSE(link::CurrentController().transferConnected());
}

TEST(FolderChoice, CreateAndRemoveFolders)
{
    // A folder under the program folder, emptied first.
    const std::string base = mvx::link::CurrentController().state().ProgramDir + "choice";
    fs::remove_all(base);
    fs::create_directories(base);
    linkui::TFchoixRep d(nullptr);
    ASSERT_TRUE(d.setFolder(base));
    // A missing folder is refused, and setFolder returns false.
    EXPECT_FALSE(d.setFolder(base + "/missing"));
    seen().clear();
    seen().inputs = {"jobs"};
    d.CreerClick();
    EXPECT_TRUE(fs::is_directory(base + "/jobs"));
    // After the folder is created, the dialog moves into it; both sides are compared as fs::path.
    EXPECT_EQ(fs::path(d.folder()), fs::path(base + "/jobs"));
    seen().inputs = {"../escape"};
    d.CreerClick();
    EXPECT_FALSE(fs::exists(base + "/escape"));
    EXPECT_FALSE(fs::exists(mvx::link::CurrentController().state().ProgramDir + "escape"));
    // A folder that holds files is never removed.
    writeLocal(base + "/jobs/keep.txt", "x");
    seen().answer = MrYes;
    // With a file inside, Yes removes nothing. Once the folder is empty, No keeps it and Yes
    // removes it, returning the dialog to the base folder.
    d.SupprimerClick();
    EXPECT_TRUE(fs::exists(base + "/jobs/keep.txt"));
    fs::remove(base + "/jobs/keep.txt");
    seen().answer = MrNo;
    d.SupprimerClick();
    EXPECT_TRUE(fs::is_directory(base + "/jobs"));
    seen().answer = MrYes;
    d.SupprimerClick();
    EXPECT_FALSE(fs::exists(base + "/jobs"));
    EXPECT_EQ(fs::path(d.folder()), fs::path(base));
    seen().answer = MrOk;
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Offscreen platform unless the caller chose one, so widgets can be shown without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // ProbedApplication counts the nested event deliveries that the BrowserTasks tests check.
    mvx::test::ProbedApplication app(argc, argv);
    // A program folder per process id under the temp folder, removed after the run.
    const auto dir = fs::temp_directory_path() / ("mvx_browser_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    mvx::test::UseProgramFolder(dir.string() + "/", "movantrix_test");
    link::registerTexts();
    auto& s = seen();
    // Every controller log line is appended under Seen's lock.
    mvx::link::CurrentController().setLogHandler([&s](const std::string& line) {
        std::lock_guard l(s.mutex);
        s.log.push_back(line);
    });
    // The link's words reach the message box, which the tests answer.
    static linkui::LinkServices services{mvx::link::CurrentController()};
    // Every box records its text and returns the current answer; the button argument is ignored.
    SetMessageBoxHandler([&s](const std::string& text, std::uint16_t) -> std::uint16_t {
        std::lock_guard l(s.mutex);
        s.messages.push_back(text);
        return s.answer;
    });
    // Pops the front answer; with none left the query returns false.
    SetInputQueryHandler([&s](const std::string&, const std::string&, std::string& value) {
        std::lock_guard l(s.mutex);
        if (s.inputs.empty()) return false;
        value = s.inputs.front();
        s.inputs.erase(s.inputs.begin());
        return true;
    });
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing, so the tests' result is what gets
    // returned.
    fs::remove_all(dir, ec);
    return rc;
}
