// The INI class follows Windows profile-file rules.
#include "core/inifile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

using mvx::IniFile;

namespace {

// Each test gets a fresh folder from mkdtemp and a test.INI path in it, which may or may not
// exist.
class IniTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/mvx_ini_XXXXXX";
        // mkdtemp fills in the XXXXXX of tmpl in place and returns it; the result is copied into
        // mDir.
        mDir = mkdtemp(tmpl);
        mPath = mDir + "/test.INI";
    }
    void TearDown() override
    {
        ::chmod(mDir.c_str(), 0755);
        std::remove(mPath.c_str());
        ::rmdir(mDir.c_str());
    }
    // Binary mode writes the bytes as given, so each test controls its line endings exactly.
    void put(const std::string& data) { std::ofstream(mPath, std::ios::binary) << data; }
    // Reads back the whole file, byte for byte, to compare the exact layout IniFile wrote.
    std::string contents() const
    {
        std::ifstream in(mPath, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string mDir, mPath;
};

}  // namespace

TEST_F(IniTest, SectionsAndKeysIgnoreCase)
{
    IniFile ini(mPath);
    ASSERT_TRUE(ini.writeString("TCP-IP SERVER", "PORT", "8000"));
    EXPECT_EQ(ini.readString("TCP-IP server", "port", ""), "8000");
    EXPECT_EQ(ini.readInteger("tcp-ip Server", "Port", 0), 8000);
    // The write keeps the stored spelling of the section and key, replaces only the value and uses
    // CRLF endings.
    ini.writeString("tcp-ip server", "port", "8001");
    EXPECT_EQ(contents(), "[TCP-IP SERVER]\r\nPORT=8001\r\n");
}

TEST_F(IniTest, UntouchedLinesKeptByteForByte)
{
    // Mixes LF endings, a comment, blanks around names and values, an indented header and a last
    // line with no end.
    const std::string before = "; comment  \n[A]\nkey one = v1 \n\n  [b]  \nx=1\n[C]\ny=2";
    put(before);
    IniFile ini(mPath);
    // Blanks around the key and the value are dropped on reading: "key one = v1 " gives "v1".
    EXPECT_EQ(ini.readString("a", "KEY ONE", ""), "v1");
    ini.writeString("B", "x", "2");
    EXPECT_EQ(contents(), "; comment  \n[A]\nkey one = v1 \n\n  [b]  \nx=2\n[C]\ny=2");
    ini.writeString("A", "new", "n");  // after the section's last non-blank line
    EXPECT_EQ(contents(), "; comment  \n[A]\nkey one = v1 \nnew=n\n\n  [b]  \nx=2\n[C]\ny=2");
    ini.writeString("C", "z", "3");  // a last line without its end gets one
    EXPECT_EQ(contents(), "; comment  \n[A]\nkey one = v1 \nnew=n\n\n  [b]  \nx=2\n[C]\ny=2\nz=3\n");
}

TEST_F(IniTest, TypedValuesAndDefaults)
{
    IniFile ini(mPath);
    // No file exists yet, so each read returns its default.
    EXPECT_EQ(ini.readFloat("SPEED", "WORKING", 1.0), 1.0);  // missing file: defaults
    ini.writeFloat("SPEED", "POSITIONNING", 12.5);
    ini.writeBool("MAIN", "EXTENDED_IO", true);
    ini.writeString("TRAJECTORY", "DISCONTINUITY ANGLE MAX", "abc");
    EXPECT_EQ(ini.readString("SPEED", "POSITIONNING", ""), "12.5");
    EXPECT_EQ(ini.readFloat("speed", "positionning", 0), 12.5);
    EXPECT_TRUE(ini.readBool("MAIN", "EXTENDED_IO", false));
    // "abc" is not a number, so readFloat falls back to 2.0.
    EXPECT_EQ(ini.readFloat("TRAJECTORY", "DISCONTINUITY ANGLE MAX", 2.0), 2.0);
    // "12.5" is not an integer, so readInteger returns the default 7 rather than 12.
    EXPECT_EQ(ini.readInteger("SPEED", "POSITIONNING", 7), 7);
}

TEST_F(IniTest, EnumerationInFileOrder)
{
    // "Z" and "z" name one section, and "b" and "B" one key within it.
    put("[Z]\nb=1\na=2\nB=3\n[y]\n[z]\nc=4\n");
    IniFile ini(mPath);
    // Each section is listed once, in its first spelling; the empty section y counts.
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Z", "y"}));
    // Only the first [Z] block is listed, without the duplicate B; c in the later [z] block is not
    // included.
    EXPECT_EQ(ini.keys("z"), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(ini.readString("Z", "B", ""), "1");  // the first occurrence wins
    ASSERT_TRUE(ini.deleteKey("Z", "a"));
    ASSERT_TRUE(ini.eraseSection("Y"));
    // Only the a=2 line and the [y] header are gone; every other line, the second [z] block
    // included, is unchanged.
    EXPECT_EQ(contents(), "[Z]\nb=1\nB=3\n[z]\nc=4\n");
}

TEST_F(IniTest, SeesChangesMadeByAnotherHandle)
{
    // A write through one handle is seen by the next read through the other, in both directions.
    IniFile a(mPath), b(mPath);
    a.writeString("MAIN", "LANGUE", "2");
    EXPECT_EQ(b.readInteger("MAIN", "LANGUE", 1), 2);
    b.writeString("MAIN", "LANGUE", "3");
    EXPECT_EQ(a.readInteger("MAIN", "LANGUE", 1), 3);
}

TEST_F(IniTest, ValuesCannotBreakTheFile)
{
    IniFile ini(mPath);
    // CR and LF are dropped from the value, so it cannot begin a new line or section.
    ini.writeString("S", "K", "one\r\ntwo");
    EXPECT_EQ(ini.readString("S", "K", ""), "onetwo");
    EXPECT_EQ(ini.sections().size(), 1u);
}

TEST_F(IniTest, FailedWriteSaysSo)
{
    // The folder does not exist, so the write fails, a message is left in lastError, and a read
    // still gives its default.
    IniFile ini(mDir + "/no such folder/x.INI");
    EXPECT_FALSE(ini.writeString("A", "k", "2"));
    EXPECT_FALSE(ini.lastError().empty());
    EXPECT_EQ(ini.readString("A", "k", "def"), "def");
}

// The settings file holds the controller's password: nobody but its owner may read it, not
// even for the moment its temporary exists. Other files keep the mode they had.
TEST_F(IniTest, FileModeFollowsTheAccessAskedFor)
{
    // A umask of 022 fixes the mode of a newly created file, which makes 0644 the expected mode
    // for Shared.
    const mode_t oldMask = ::umask(022);
    auto modeOf = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    struct Row {
        IniFile::Access access;
        int before;  // -1: no file yet
        int after;
    };
    // OwnerOnly ends at 0600 in both rows, tightening an existing 0644; Shared creates 0644 under
    // this umask and keeps an existing 0640.
    const Row rows[] = {
        {IniFile::Access::OwnerOnly, -1, 0600},
        {IniFile::Access::OwnerOnly, 0644, 0600},
        {IniFile::Access::Shared, -1, 0644},
        {IniFile::Access::Shared, 0640, 0640},
    };
    for (const Row& r : rows) {
        std::remove(mPath.c_str());
        if (r.before >= 0) {
            put("[A]\r\nk=1\r\n");
            ::chmod(mPath.c_str(), mode_t(r.before));
        }
        // A temporary left by a killed run, readable by everybody.
        const std::string stale = mPath + ".tmp~";
        // The write must remove this leftover, so its mode reads as -1 afterwards.
        std::ofstream(stale) << "old";
        ::chmod(stale.c_str(), 0644);
        IniFile ini(mPath, r.access);
        ASSERT_TRUE(ini.writeString("A", "k", "2")) << ini.lastError();
        EXPECT_EQ(modeOf(mPath), r.after) << r.before;
        EXPECT_EQ(modeOf(stale), -1);
        EXPECT_EQ(ini.readString("A", "k", ""), "2");
    }
    ::umask(oldMask);
}

// A column name holding "]" once made a section that never read back: every save added it again.
TEST_F(IniTest, EveryStorableNameReadsBackAndSavingAgainAddsNothing)
{
    // Names holding ], [, ;, # or a trailing blank, each of which must read back as the same
    // section.
    const char* names[] = {"G1.X]", "[G1.X", "a]b]c", "x] ; y", "Pos (mm)", "#1=2", ";col", "GPIO1.DO "};
    // The second round writes the same values again; the count staying at eight shows that no
    // section was added twice.
    for (int round = 0; round < 2; ++round) {
        IniFile ini(mPath);
        for (const char* n : names) {
            ASSERT_TRUE(ini.writeString(n, "MULTI", "2.5")) << n << ": " << ini.lastError();
            ASSERT_TRUE(ini.writeFloat(n, "OFFSET", -1.0)) << n;
        }
        IniFile again(mPath);
        for (const char* n : names) {
            EXPECT_EQ(again.readFloat(n, "MULTI", 0.0), 2.5) << n;
            EXPECT_EQ(again.readFloat(n, "OFFSET", 0.0), -1.0) << n;
        }
        EXPECT_EQ(again.sections().size(), std::size(names)) << contents();
    }
    const std::string once = contents();
    // Writing an unchanged value once more leaves the file byte for byte as it was.
    IniFile(mPath).writeString("a]b]c", "MULTI", "2.5");
    EXPECT_EQ(contents(), once);
}

TEST_F(IniTest, NamesThatCannotBeStoredAreRefused)
{
    put("[A]\r\nk=1\r\n");
    const std::string before = contents();
    struct Row {
        std::string section, key;
    } rows[] = {
        {"", "k"},        {"  ", "k"},        {"a\nb", "k"},   {"a\rb", "k"},   {std::string("a\0b", 3), "k"},
        {"a\x01", "k"},   {"A", ""},          {"A", "x=y"},    {"A", "[k]"},    {"A", ";k"},
        {"A", "k\n"},     {"A", std::string("k\0", 2)},
    };
    IniFile ini(mPath);
    for (const Row& r : rows) {
        EXPECT_FALSE(ini.writeString(r.section, r.key, "v")) << r.section << "/" << r.key;
        EXPECT_FALSE(ini.lastError().empty());
    }
    // None of the refused writes changed the file.
    EXPECT_EQ(contents(), before);
    ASSERT_TRUE(ini.writeString("A", "k", "2"));
    // A successful write clears the lastError left by the refused ones.
    EXPECT_TRUE(ini.lastError().empty());
}

// Windows reads a value without its outer blanks and without quotes around it whole: a value
// that would lose either is written quoted, and every value comes back as it was.
TEST_F(IniTest, ValuesComeBackWithTheirBlanksAndQuotes)
{
    // Values with blanks or quotes at either end, a lone quote, blanks only, an empty value and
    // plain ones.
    const std::string values[] = {" KVX type QNX", "detected ", " both ", "\"Single\"", "'x'", "\"", "'",
                                  "\"a", "a\"", "\"a\" b \"c\"", "\" \"", "  ", "\t", "", "plain", "a \"b\" c"};
    IniFile ini(mPath);
    for (const std::string& v : values) {
        ASSERT_TRUE(ini.writeString("Strings", "K", v)) << v;
        // A fresh handle each time, so the value is read back from disk.
        EXPECT_EQ(IniFile(mPath).readString("Strings", "K", "XXX"), v) << "[" << v << "] stored as " << contents();
    }
    ini.writeString("Strings", "K", "plain");
    EXPECT_EQ(contents(), "[Strings]\r\nK=plain\r\n");  // nothing quoted that needs no quotes
    ini.writeString("Strings", "K", " x");
    EXPECT_EQ(contents(), "[Strings]\r\nK=\" x\"\r\n");
}

TEST_F(IniTest, NumbersThatAreNotFiniteAreNeitherReadNorWritten)
{
    // 1e999 and -1e999 overflow a double, and INF is not finite either, so each read gives the
    // default 3.0.
    put("[ZOOM]\r\nMAIN=1e999\r\nNEG=-1e999\r\nTEXT=INF\r\n");
    IniFile ini(mPath);
    EXPECT_EQ(ini.readFloat("ZOOM", "MAIN", 3.0), 3.0);
    EXPECT_EQ(ini.readFloat("ZOOM", "NEG", 3.0), 3.0);
    EXPECT_EQ(ini.readFloat("ZOOM", "TEXT", 3.0), 3.0);
    const std::string before = contents();
    // Both HUGE_VAL and NaN are refused, and the file stays as it was.
    EXPECT_FALSE(ini.writeFloat("ZOOM", "MAIN", HUGE_VAL));
    EXPECT_FALSE(ini.writeFloat("ZOOM", "MAIN", std::nan("")));
    EXPECT_NE(ini.lastError().find("not a finite number"), std::string::npos) << ini.lastError();
    EXPECT_EQ(contents(), before);
}
