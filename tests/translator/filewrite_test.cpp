// Whole-file writes: a file appears under its name only complete, an older one is replaced
// whole, concurrent writers never meet in a temporary, and nothing is left beside the files.
#include "base/filewrite.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace mvx {
namespace {

namespace fs = std::filesystem;

// Each test gets an empty directory of its own, named after the process id so that separate test
// processes don't share one. The directory is removed again after every test.
class FileWrite : public ::testing::Test {
protected:
    void SetUp() override
    {
        mDir = fs::temp_directory_path() / ("mvx_filewrite_" + std::to_string(::getpid()));
        // Removing first makes a directory left by an earlier run with the same pid start empty,
        // which the exact names() comparisons depend on.
        fs::remove_all(mDir);
        fs::create_directories(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }

    static std::string read(const fs::path& p)
    {
        // Binary mode returns CR LF and NUL bytes unchanged, so the contents can be compared byte
        // for byte.
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // The listing is sorted so it can be compared with a fixed list. Any temporary or leftover
    // file beside the written ones makes those comparisons fail.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(mDir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path mDir;
};

TEST_F(FileWrite, NewAndReplacedFilesHoldExactlyTheirTextAndNothingElseIsLeft)
{
    const std::string path = (mDir / "TRJ1.PVT").string();
    const std::string big(3 << 20, 'x');
    // The same path is written four times: a short text, an empty text, 3 MiB (3 << 20 = 3145728
    // bytes) and a CR LF ending. Each write must replace the previous text whole and leave a
    // single entry.
    for (const std::string& text : {std::string("0.1 1 2\n"), std::string(), big, std::string("last\r\n")}) {
        std::string error;
        ASSERT_TRUE(WriteWholeFile(path, text, &error)) << error;
        EXPECT_EQ(read(path), text);
        EXPECT_EQ(names(), std::vector<std::string>{"TRJ1.PVT"});
    }
    // The permissions of any new file: what the user's umask leaves of rw for all.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mode checked is the one left after the last replacement. With umask 022 the expectation
    // is 0666 & ~022 = 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(FileWrite, ConcurrentWritersOfOneFolderAndOfOneFileNeverMix)
{
    // Eight threads write 200 own files each, plus one shared file they all keep replacing, so the
    // folder must end with 1601 entries.
    constexpr int kThreads = 8, kFiles = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < kFiles; ++i) {
                // Names never repeat across threads. For example, thread 2 at i = 5 gives
                // 2*200+5+1 = 406, so TRJ406.PVT.
                const std::string own = "TRJ" + std::to_string(t * kFiles + i + 1) + ".PVT";
                WriteWholeFile((mDir / own).string(), own + "\n");
                // Every thread also replaces one shared file with a text of its own.
                WriteWholeFile((mDir / "shared").string(), std::string(4096 + t, static_cast<char>('a' + t)));
            }
        });
    for (std::thread& t : threads) t.join();
    // A temporary left behind by any writer would raise this count above 1601.
    EXPECT_EQ(names().size(), static_cast<std::size_t>(kThreads * kFiles + 1));
    for (int n = 1; n <= kThreads * kFiles; ++n) {
        const std::string name = "TRJ" + std::to_string(n) + ".PVT";
        ASSERT_EQ(read(mDir / name), name + "\n");
    }
    const std::string shared = read(mDir / "shared");
    ASSERT_GE(shared.size(), 4096u);
    // The length identifies the last writer, because thread t writes 4096+t copies of 'a'+t. A
    // length of 4099 must be all 'd', and text from two writers fails the final comparison.
    const int writer = static_cast<int>(shared.size()) - 4096;
    ASSERT_LT(writer, kThreads);
    EXPECT_EQ(shared, std::string(4096 + writer, static_cast<char>('a' + writer)));
}

TEST_F(FileWrite, AFileThatCannotBeWrittenIsNamedAndLeavesNothing)
{
    fs::create_directories(mDir / "TRJ2.PVT");
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {(mDir / "TRJ2.PVT").string(), "Is a directory"},
        {(mDir / "missing" / "TRJ3.PVT").string(), "No such file or directory"},
    };
    // Each failure must report the path, then ": ", then the reason text, for both a directory at
    // the target and a missing parent folder.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(WriteWholeFile(c.path, "text", &error)) << c.path;
        EXPECT_EQ(error, c.path + ": " + c.reason);
    }
    // The folder still holds only the directory and the directory stays empty, so the failed
    // writes left nothing behind.
    EXPECT_EQ(names(), std::vector<std::string>{"TRJ2.PVT"});
    EXPECT_TRUE(fs::is_empty(mDir / "TRJ2.PVT"));
}

}  // namespace
}  // namespace mvx
