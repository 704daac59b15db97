// Reading gathering files: period, column names, values, scaling, the reference layout, XY pairs
// and the per-column settings.
#include "maintenance/gatheringfile.h"

#include "core/inifile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

using namespace mvx;
using namespace mvx::maint;

namespace {

struct NamesCase {
    const char* line;
    bool tabsOnly;
    std::vector<std::string> names;
};

// Spaces and tabs both split names when tabsOnly is false, but once a tab is present a space stays
// inside a name, as "Name one" shows. With tabsOnly true, "A B" stays one name. A trailing tab
// adds no empty name, and an empty line gives no names.
TEST(GatheringFile, ColumnNames)
{
    const NamesCase rows[] = {
        {"A B C", false, {"A", "B", "C"}},
        {"G1.X.SetpointPosition\tG1.X.CurrentPosition\t", false, {"G1.X.SetpointPosition", "G1.X.CurrentPosition"}},
        {"Name one\tName two", false, {"Name one", "Name two"}},
        {"A B", true, {"A B"}},
        {"", false, {}},
    };
    // The header line is streamed after a failed check so that the failing row is named.
    for (const NamesCase& r : rows) EXPECT_EQ(SplitColumnNames(r.line, r.tabsOnly), r.names) << r.line;
}

// ReadSampleValues always returns exactly the asked number of values, here three. A field that
// does not start with a number is NaN, "1.5x" keeps its leading 1.5, and columns past the end of
// the line, or all of an empty line, are NaN.
TEST(GatheringFile, SampleValuesStayInTheirColumns)
{
    struct Row {
        const char* line;
        std::vector<double> values;  // NaN: missing
    };
    // NaN marks an expected missing value; since NaN never equals itself, those columns are
    // checked with isnan, not by value.
    const double nan = std::nan("");
    const Row rows[] = {
        {"1.5\t-2\t3e-3\t", {1.5, -2, 0.003}},
        {"1 2 3", {1, 2, 3}},
        {"1\tabc\t3", {1, nan, 3}},
        {"1.5x\t2\t3", {1.5, 2, 3}},
        {"7", {7, nan, nan}},
        {"", {nan, nan, nan}},
    };
    for (const Row& r : rows) {
        const std::vector<double> got = ReadSampleValues(r.line, 3);
        ASSERT_EQ(got.size(), 3u);
        for (std::size_t j = 0; j < 3; ++j) {
            if (std::isnan(r.values[j]))
                EXPECT_TRUE(std::isnan(got[j])) << r.line << " column " << j;
            else
                EXPECT_DOUBLE_EQ(got[j], r.values[j]) << r.line << " column " << j;
        }
    }
}

// Empty lines go and the text's own line end is kept, whether CRLF, LF or CR. A last line without
// an end gains one ("a\n\n\nb" gives "a\nb\n"), while text with no line end at all ("abc") comes
// back unchanged. Text of empty lines only gives "".
TEST(GatheringFile, TextWithoutEmptyLinesKeepsItsLineEnd)
{
    const std::pair<const char*, const char*> rows[] = {
        {"a\r\n\r\nb\r\n", "a\r\nb\r\n"}, {"a\n\n\nb", "a\nb\n"}, {"a\r\rb\r", "a\rb\r"},
        {"abc", "abc"},                     {"\r\n\r\n", ""},         {"", ""},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(WithoutEmptyLines(in), out) << in;
}

TEST(GatheringFile, WholeFileDropsEmptyLinesAndKeepsEighteenColumns)
{
    std::string names, row;
    // Builds 20 names "C1\t...C20\t" and a row "1\t2\t...20\t", so the cut to 18 columns shows in
    // both the names and the sample values.
    for (int j = 1; j <= 20; ++j) {
        names += "C" + std::to_string(j) + "\t";
        row += std::to_string(j) + "\t";
    }
    // The period line has trailing words, which are ignored. The empty lines sit after the period
    // and between the two rows, and the last row ends in LF while the others end in CRLF.
    const std::string text = "0.001 extra words\r\n\r\n" + names + "\r\n" + row + "\r\n\r\n" + row + "\n";
    const GatheringData d = ParseGathering(text);
    EXPECT_DOUBLE_EQ(d.period, 0.001);
    EXPECT_TRUE(d.periodValid);
    // 0.001 is not a whole number, so periodWhole is false.
    EXPECT_FALSE(d.periodWhole);
    ASSERT_EQ(d.names.size(), 18u);
    EXPECT_EQ(d.names.back(), "C18");
    ASSERT_EQ(d.samples.size(), 2u);
    // Index 17 is the 18th column, whose value in every row is 18.
    EXPECT_DOUBLE_EQ(d.samples[1][17], 18.0);
}

TEST(GatheringFile, ShortAndBrokenFilesReadWithoutData)
{
    struct Row {
        const char* text;
        bool periodValid;
        std::size_t columns, samples;
    };
    // Each row gives the file text, whether the period is usable, and the expected counts of
    // columns and samples. "abc" and a period of 0 or 0.00001 all leave periodValid false, yet the
    // names and samples after them are still read. A header with no rows after it gives names but
    // no samples.
    const Row rows[] = {
        {"", false, 0, 0},
        {"0.01", true, 0, 0},
        {"0.01\r\nA\tB", true, 2, 0},
        {"abc\r\nA\tB\r\n1\t2", false, 2, 1},
        {"0\r\nA\r\n1", false, 1, 1},
        {"0.00001\r\nA\r\n1", false, 1, 1},
    };
    for (const Row& r : rows) {
        const GatheringData d = ParseGathering(r.text);
        EXPECT_EQ(d.periodValid, r.periodValid) << r.text;
        EXPECT_EQ(d.names.size(), r.columns) << r.text;
        EXPECT_EQ(d.samples.size(), r.samples) << r.text;
    }
}

// SeriesNameOf turns both '.' and ' ' into '_'. The title shows the multiplier only when it is not
// 1, and never shows the offset.
TEST(GatheringFile, SeriesNamesAndTitles)
{
    EXPECT_EQ(SeriesNameOf("G1.X Setpoint.Position"), "G1_X_Setpoint_Position");
    ColumnRecord r;
    r.name = "G1.X";
    EXPECT_EQ(r.title(), "G1.X");
    r.multiplier = 2.0;
    r.offset = 1.0;
    EXPECT_EQ(r.title(), "G1.X(x2)");
    // scaled is value times multiplier plus offset: 3 × 2 + 1 = 7.
    EXPECT_DOUBLE_EQ(r.scaled(3.0), 7.0);
    r.multiplier = 1.0 / 3.0;
    // The multiplier shows with at most four decimals, so 1/3 becomes "0.3333".
    EXPECT_EQ(r.title(), "G1.X(x0.3333)");
}

TEST(GatheringFile, ColumnRecordsRoundTripThroughTheSettings)
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath("s.ini").toStdString());
    // With no section for the column, the record takes its defaults: multiplier 1, visible,
    // spectrum and autoScale set, and a minimum of -100.
    ColumnRecord defaults = ReadColumnRecord(ini, "G1.X", true);
    EXPECT_DOUBLE_EQ(defaults.multiplier, 1.0);
    EXPECT_TRUE(defaults.visible && defaults.spectrum && defaults.autoScale);
    EXPECT_DOUBLE_EQ(defaults.minimum, -100.0);

    // The field order is name, multiplier, offset, visible, spectrum, autoScale, minimum, maximum.
    ColumnRecord r{"G1.X", 2.5, -1.0, false, false, false, -3.0, 4.5};
    ASSERT_TRUE(WriteColumnRecord(ini, r));
    // Read back under "g1.x", so finding the section written as "G1.X" does not depend on letter
    // case.
    const ColumnRecord back = ReadColumnRecord(ini, "g1.x", true);
    EXPECT_DOUBLE_EQ(back.multiplier, 2.5);
    EXPECT_DOUBLE_EQ(back.offset, -1.0);
    EXPECT_FALSE(back.visible || back.spectrum || back.autoScale);
    EXPECT_DOUBLE_EQ(back.maximum, 4.5);

    // Without the axis keys the base's axis stays.
    ColumnRecord base;
    base.minimum = -7.0;
    // The file holds MIN=-3 from the write above, so getting -7 shows that false skips the axis
    // keys.
    EXPECT_DOUBLE_EQ(ReadColumnRecord(ini, "G1.X", false, base).minimum, -7.0);
}

// The exact bytes written: the section is named after the column, and the seven keys follow in the
// order MULTI, OFFSET, VISIBLE, FFT, AUTO, MIN, MAX. Lines end in CRLF, booleans are written as
// 0/1, and numbers are written without trailing zeros (-1, not -1.0). The spectrum field becomes
// FFT and autoScale becomes AUTO.
TEST(GatheringFile, AColumnRecordIsItsSevenKeysInTheColumnsSectionInOrder)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("s.ini").toStdString();
    IniFile ini(path);
    ASSERT_TRUE(WriteColumnRecord(ini, ColumnRecord{"G1.X", 2.5, -1.0, false, true, false, -3.0, 4.5}));
    // The file is opened in binary so the CRLF line ends are compared as written.
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[G1.X]\r\nMULTI=2.5\r\nOFFSET=-1\r\nVISIBLE=0\r\nFFT=1\r\nAUTO=0\r\nMIN=-3\r\nMAX=4.5\r\n");
}

// Each point takes column one, scaled by the x record, as x, and column two, scaled by the y
// record, as y. A row whose value cannot be read is dropped, and data with a single column gives
// no points.
TEST(GatheringFile, XYPairsColumnOneAcrossColumnTwoScaled)
{
    const GatheringData d = ParseGathering("0.01\nX\tY\n1\t10\n2\tbad\n3\t30\n");
    // x has multiplier 2 and offset 1, so samples 1 and 3 become 2·1+1 = 3 and 2·3+1 = 7. y has
    // multiplier 1 and offset 0, so its values stay as read.
    ColumnRecord x{"X", 2.0, 1.0}, y{"Y", 1.0, 0.0};
    const std::vector<XYPoint> pts = XYPairs(d, x, y);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_DOUBLE_EQ(pts[0].x, 3.0);
    EXPECT_DOUBLE_EQ(pts[0].y, 10.0);
    EXPECT_DOUBLE_EQ(pts[1].x, 7.0);
    EXPECT_DOUBLE_EQ(pts[1].y, 30.0);
    EXPECT_TRUE(XYPairs(ParseGathering("0.01\nX\n1\n"), x, y).empty());
}

}  // namespace
