// SFTP session and SSH probe against the simulator's SSH service.
#include "link/ssh.h"
#include "tests/support/programdir.h"
#include "tests/support/textfile.h"
#include "link/linkstate.h"
#include "link/controller.h"
#include "tests/support/kvxsim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

using namespace mvx;
namespace fs = std::filesystem;

namespace {

// Each run remembers controller keys in a program folder of its own.
class ProgramFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The process id in the folder name keeps simultaneous test runs from sharing remembered
        // controller keys.
        mDir = fs::temp_directory_path() / ("mvx_ssh_prog_" + std::to_string(::getpid()));
        fs::create_directories(mDir);
        mvx::test::UseProgramFolder(mDir.string() + "/", "movantrix_test");
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload makes a failed removal silent, so teardown can never throw.
        fs::remove_all(mDir, ec);
    }

private:
    fs::path mDir;
};
// Storing the result makes the registration run during static initialisation, before any test
// starts; Google Test owns and deletes the environment.
const auto* const kProgramFolder = ::testing::AddGlobalTestEnvironment(new ProgramFolder);

using mvx::test::ReadAll;

class SftpSim : public ::testing::Test {
protected:
    // One simulator serves every test of the suite, so files written by one test can still be
    // there for the next; each test uses its own file names.
    static void SetUpTestSuite() { sSim = new test::KvxSim(); }
    static void TearDownTestSuite()
    {
        delete sSim;
        sSim = nullptr;
    }
    void SetUp() override
    {
        // The process id and the test name together give each test its own local folder, so no
        // test reads another's files.
        mLocal = fs::temp_directory_path() / ("mvx_sftp_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(mLocal);
        // A failed login stops the test here and prints the session's own error text.
        ASSERT_TRUE(mSession.open(sSim->address(), mvx::link::CurrentController().state().FtpUser, mvx::link::CurrentController().state().FtpPassword)) << mSession.lastError();
    }
    void TearDown() override
    {
        mSession.close();
        fs::remove_all(mLocal);
    }

    std::string writeLocal(const std::string& name, const std::string& content)
    {
        const fs::path p = mLocal / name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    static std::string readLocal(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // A failed listing is recorded as a test failure but gives an empty list rather than aborting,
    // so the callers' loops then check nothing.
    std::vector<std::string> names(const std::string& dir)
    {
        std::vector<std::string> out;
        auto l = mSession.list(dir);
        EXPECT_TRUE(l.has_value()) << mSession.lastError();
        if (l)
            for (const auto& e : *l) out.push_back(e.name);
        return out;
    }

    static inline test::KvxSim* sSim = nullptr;
    link::SftpSession mSession;
    fs::path mLocal;
};

TEST_F(SftpSim, UploadListDownloadAndFolders)
{
    // Line ends, an embedded NUL and 70016 bytes in all (12 + 70000 + 1 + 3) check that the
    // transfer keeps every byte, with no line-end or terminator handling.
    const std::string content = std::string("puts hello\r\n") + std::string(70000, 'x') + '\0' + "end";
    ASSERT_TRUE(mSession.upload(writeLocal("a.tcl", content), "/Public/Scripts/a.tcl")) << mSession.lastError();
    // The simulator's paths have no leading slash and are relative to its own root, while the
    // session's paths start with one.
    EXPECT_EQ(sSim->readFile("Public/Scripts/a.tcl"), content);

    auto l = mSession.list("/Public/Scripts");
    ASSERT_TRUE(l.has_value());
    auto it = std::find_if(l->begin(), l->end(), [](const link::SftpEntry& e) { return e.name == "a.tcl"; });
    ASSERT_NE(it, l->end());
    // The listed size must match exactly, here 70016.
    EXPECT_EQ(it->size, content.size());
    EXPECT_EQ(it->type, "regular");
    EXPECT_FALSE(it->directory);
    EXPECT_NE(it->modifiedText.find("GMT"), std::string::npos);

    const std::string back = (mLocal / "back.tcl").string();
    ASSERT_TRUE(mSession.download("/Public/Scripts/a.tcl", back)) << mSession.lastError();
    EXPECT_EQ(readLocal(back), content);

    ASSERT_TRUE(mSession.makeDir("/Public/NewFolder")) << mSession.lastError();
    EXPECT_TRUE(sSim->fileExists("Public/NewFolder"));
    auto dirs = mSession.list("/Public");
    ASSERT_TRUE(dirs.has_value());
    EXPECT_TRUE(std::any_of(dirs->begin(), dirs->end(), [](const auto& e) { return e.name == "NewFolder" && e.directory; }));
    ASSERT_TRUE(mSession.rename("/Public/Scripts/a.tcl", "/Public/NewFolder/b.tcl")) << mSession.lastError();
    EXPECT_EQ(sSim->readFile("Public/NewFolder/b.tcl"), content);
    EXPECT_FALSE(mSession.removeDir("/Public/NewFolder"));  // not empty
    // The refused removal must also leave a reason in lastError.
    EXPECT_FALSE(mSession.lastError().empty());
    ASSERT_TRUE(mSession.removeFile("/Public/NewFolder/b.tcl")) << mSession.lastError();
    ASSERT_TRUE(mSession.removeDir("/Public/NewFolder")) << mSession.lastError();
    EXPECT_FALSE(sSim->fileExists("Public/NewFolder"));
}

TEST_F(SftpSim, UploadReplacesAnExistingFileAndLeavesNoTemporary)
{
    sSim->writeFile("Public/Scripts/c.tcl", "old text");
    ASSERT_TRUE(mSession.upload(writeLocal("c.tcl", "new text"), "/Public/Scripts/c.tcl")) << mSession.lastError();
    EXPECT_EQ(sSim->readFile("Public/Scripts/c.tcl"), "new text");
    // No name in the listing may contain ".mvx", the mark this test uses for a leftover temporary.
    for (const auto& n : names("/Public/Scripts")) EXPECT_EQ(n.find(".mvx"), std::string::npos) << n;
}

TEST_F(SftpSim, AFailedUploadLeavesTheControllersFileAsItWas)
{
    sSim->writeFile("Public/Scripts/d.tcl", "keep me");
    // A folder under the name stands in the upload's source path for a file that exists but cannot
    // be read as one.
    fs::create_directories(mLocal / "notafile");
    // The local "file" cannot be read: nothing may reach the controller's file.
    EXPECT_FALSE(mSession.upload((mLocal / "notafile").string(), "/Public/Scripts/d.tcl"));
    EXPECT_FALSE(mSession.lastError().empty());
    // A source that does not exist at all must fail the same way.
    EXPECT_FALSE(mSession.upload((mLocal / "missing.tcl").string(), "/Public/Scripts/d.tcl"));
    EXPECT_EQ(sSim->readFile("Public/Scripts/d.tcl"), "keep me");
    // Into a folder that does not exist: refused, nothing left behind.
    EXPECT_FALSE(mSession.upload(writeLocal("e.tcl", "x"), "/Public/NoSuchFolder/e.tcl"));
    // The refused upload into a missing folder must leave no ".mvx" name in the existing folder
    // either.
    for (const auto& n : names("/Public/Scripts")) EXPECT_EQ(n.find(".mvx"), std::string::npos) << n;
}

TEST_F(SftpSim, AFailedDownloadKeepsTheLocalFile)
{
    const std::string local = writeLocal("keep.tcl", "local");
    EXPECT_FALSE(mSession.download("/Public/Scripts/none.tcl", local));
    EXPECT_EQ(readLocal(local), "local");
}

// A download that never ends is stopped at its size bound (lowered here: an SFTP download of the
// real bound takes minutes against the simulator) and leaves the local file as it was.
TEST_F(SftpSim, ADownloadThatNeverEndsStopsAtItsSizeBound)
{
    // 1 << 20 is 1048576 bytes, the "1 MB" that the expected error text names.
    link::SetSftpDownloadLimitForTests(std::uint64_t{1} << 20);
    // With a count of 1 the fault hits one download only, which is why the retry at the end reads
    // the real text "short".
    sSim->setFileFault({.file = "endless.txt", .kind = "endless_file", .count = 1});
    sSim->writeFile("Public/endless.txt", "short");
    const std::string local = writeLocal("endless.txt", "kept");
    EXPECT_FALSE(mSession.download("/Public/endless.txt", local));
    // Written back before the checks, so the lowered bound does not outlive this test.
    link::SetSftpDownloadLimitForTests(0);
    EXPECT_TRUE(mSession.limitReached());
    EXPECT_EQ(mSession.lastError(), "download of /Public/endless.txt stopped: more than 1 MB");
    EXPECT_EQ(readLocal(local), "kept");
    // No partial file named after the target with ".part~" may be left beside it.
    EXPECT_FALSE(fs::exists(local + ".part~"));
    // The session goes on.
    EXPECT_TRUE(mSession.download("/Public/endless.txt", local)) << mSession.lastError();
    EXPECT_EQ(readLocal(local), "short");
}

TEST_F(SftpSim, TheConfiguredLoginIsTheOneUsed)
{
    // A session of its own leaves the fixture's open session untouched.
    link::SftpSession other;
    EXPECT_FALSE(other.open(sSim->address(), mvx::link::CurrentController().state().FtpUser, "wrong password"));
    EXPECT_FALSE(other.lastError().empty());
    EXPECT_FALSE(other.isOpen());
    // Upload on a session that never opened must fail rather than act.
    EXPECT_FALSE(other.upload("x", "/Public/x"));  // no session: a clear failure
}

TEST_F(SftpSim, SshProbeRunsTheListingInAShell)
{
    std::string error;
    sSim->writeFile("Public/Scripts/probe.tcl", "1");
    // The command runs in a shell over SSH on port 22 and its whole output comes back as text; on
    // failure the optional is empty and error is filled.
    auto text = link::SshShellProbe(sSim->address(), mvx::link::CurrentController().state().FtpUser, mvx::link::CurrentController().state().FtpPassword, "ls -a -l Public", 22, 5000,
                                    2000, &error);
    ASSERT_TRUE(text.has_value()) << error;
    EXPECT_NE(text->find("Scripts"), std::string::npos) << *text;

    // A wrong password gives no text and a non-empty error.
    auto refused = link::SshShellProbe(sSim->address(), mvx::link::CurrentController().state().FtpUser, "bad", "ls", 22, 5000, 2000, &error);
    EXPECT_FALSE(refused.has_value());
    EXPECT_FALSE(error.empty());
}

// The simulator restarted with another host key: its address now shows a key that differs
// from the remembered one.
class HostKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        mKeyDir = fs::temp_directory_path() / ("mvx_hostkey_" + std::to_string(::getpid()));
        fs::create_directories(mKeyDir);
        // Another simulator of this run may have used the same address with the shared key.
        fs::remove(link::KnownHostsFile());
        test::KvxSimOptions o;
        // Giving the simulator a key file of the test's own lets rebootWithKey swap the key by
        // renaming files.
        o.hostKeyFile = (mKeyDir / "host.pem").string();
        mSim = std::make_unique<test::KvxSim>(o);
    }
    void TearDown() override
    {
        // The simulator is stopped before its key folder is removed.
        mSim.reset();
        std::error_code ec;
        fs::remove_all(mKeyDir, ec);
    }
    // A reboot reads the key file again; a missing one is made anew.
    void rebootWithKey(const std::string& keep, const std::string& use)
    {
        const fs::path key = mKeyDir / "host.pem";
        // For example, ("first.pem", "") keeps the current key as first.pem and leaves no
        // host.pem, so the reboot makes a new one; ("second.pem", "first.pem") puts the first key
        // back.
        if (!keep.empty()) fs::rename(key, mKeyDir / keep);
        if (!use.empty()) fs::rename(mKeyDir / use, key);
        mSim->controlRaw("{\"cmd\": \"reboot\"}");
        // The short pause comes before polling, so the wait does not start while the service is
        // only beginning its reboot.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(mSim->waitForApi(std::chrono::milliseconds(10000)));
    }
    bool open(link::SftpSession& s) { return s.open(mSim->address(), mvx::link::CurrentController().state().FtpUser, mvx::link::CurrentController().state().FtpPassword); }

    fs::path mKeyDir;
    std::unique_ptr<test::KvxSim> mSim;
};

TEST_F(HostKeys, FirstKeyIsRememberedAndAChangedOneRefusedUnlessAcceptedForTheRun)
{
    link::SftpSession s;
    ASSERT_TRUE(open(s)) << s.lastError();
    s.close();
    // The known-hosts text after the first open is kept, so it can be compared after the changed
    // key is accepted.
    const std::string known = ReadAll(link::KnownHostsFile());
    EXPECT_NE(known.find(mSim->address()), std::string::npos) << known;
    ASSERT_TRUE(open(s)) << s.lastError();  // the same key again
    EXPECT_FALSE(s.hostKeyMismatch().has_value());
    s.close();

    // After this reboot the simulator offers a new key at the same address.
    rebootWithKey("first.pem", "");
    EXPECT_FALSE(open(s));
    EXPECT_FALSE(s.isOpen());
    auto m = s.hostKeyMismatch();
    ASSERT_TRUE(m.has_value()) << s.lastError();
    EXPECT_EQ(m->host, mSim->address());
    // rfind with position 0 only matches at the start, so this checks both fingerprints begin with
    // "SHA256:".
    EXPECT_NE(m->offered.rfind("SHA256:", 0), std::string::npos);
    EXPECT_NE(m->known.rfind("SHA256:", 0), std::string::npos);
    EXPECT_NE(m->offered, m->known);
    EXPECT_NE(s.lastError().find("changed"), std::string::npos) << s.lastError();
    // The probe meets the same key before it sends the password.
    std::string error;
    std::optional<link::HostKeyMismatch> probeMismatch;
    // The extra out-parameter receives the mismatch, whose offered key must equal the one the
    // session met.
    EXPECT_FALSE(link::SshShellProbe(mSim->address(), mvx::link::CurrentController().state().FtpUser, mvx::link::CurrentController().state().FtpPassword, "ls", 22, 5000, 2000,
                                     &error, &probeMismatch));
    ASSERT_TRUE(probeMismatch.has_value()) << error;
    EXPECT_EQ(probeMismatch->offered, m->offered);

    // Accepted for this run: it opens, and the file still holds the first key.
    link::AcceptHostKeyForRun(*m);
    ASSERT_TRUE(open(s)) << s.lastError();
    s.close();
    EXPECT_EQ(ReadAll(link::KnownHostsFile()), known);

    // The first key back: known again.
    rebootWithKey("second.pem", "first.pem");
    ASSERT_TRUE(open(s)) << s.lastError();
}

}  // namespace
