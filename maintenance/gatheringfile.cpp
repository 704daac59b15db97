/*
 * Parses a text recording of gathered samples and reads and writes each column's display settings.
 * ParseGathering splits the text into non-empty lines. The first line is the sampling period, the
 * second the column names, and each further line one row of values, one per name, with NaN for
 * anything missing or unreadable. A ColumnRecord lives in a settings section named after its
 * column, and XYPairs pairs two columns row by row, each scaled by its record.
 */
#include "gatheringfile.h"

#include "core/inifile.h"
#include "core/settingstable.h"
#include "base/numtext.h"

#include <cmath>
#include <limits>

namespace mvx::maint {

namespace {
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
bool isSeparator(char c) { return c == '\t' || c == ' '; }
}  // namespace

std::vector<std::string> NonEmptyLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Lines end at \r, \n or \r\n and empty lines are dropped: "a\r\n\r\nb" gives "a" and "b", and
    // empty text gives nothing.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) lines.emplace_back(text.substr(start, end - start));
        if (end >= text.size()) break;
        start = end + 1;
        // A \r directly followed by \n counts as one line end, not two.
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

std::string WithoutEmptyLines(std::string_view text)
{
    // The first line end found is reused after every line, the last included, so "a\n\nb" becomes
    // "a\nb\n"; text with no line end is returned as it is.
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) return std::string(text);
    const std::string_view eol = text.substr(end, text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    std::string out;
    out.reserve(text.size());
    for (const std::string& line : NonEmptyLines(text)) {
        out += line;
        out += eol;
    }
    return out;
}

std::vector<std::string> SplitColumnNames(std::string_view line, bool tabsOnly)
{
    // A tab anywhere makes tabs the only separator, so names may hold spaces: "t x\ty" gives "t x"
    // and "y", while "t x" alone gives "t" and "x". Repeated separators make no empty names.
    const bool byTab = tabsOnly || line.find('\t') != std::string_view::npos;
    std::vector<std::string> names;
    std::string current;
    for (char c : line) {
        if (byTab ? c == '\t' : c == ' ') {
            if (!current.empty()) names.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) names.push_back(current);
    return names;
}

std::vector<double> ReadSampleValues(std::string_view line, std::size_t count)
{
    // Columns that the line does not reach stay NaN: "1" with a count of 3 gives 1, NaN, NaN.
    std::vector<double> values(count, kMissing);
    std::size_t pos = 0;
    for (std::size_t j = 0; j < count && pos < line.size(); ++j) {
        while (pos < line.size() && isSeparator(line[pos])) ++pos;
        if (pos >= line.size()) break;
        std::size_t used = 0;
        const double v = num::parseLenient(line.substr(pos), &used);
        if (used > 0) values[j] = v;
        // Whatever follows the number up to the next separator belongs to this value, so an
        // unreadable text never shifts the following columns.
        pos += used;
        while (pos < line.size() && !isSeparator(line[pos])) ++pos;
    }
    return values;
}

GatheringData ParseGathering(std::string_view text, bool tabNames, std::size_t maxColumns)
{
    GatheringData data;
    const std::vector<std::string> lines = NonEmptyLines(text);
    if (lines.empty()) return data;
    std::size_t used = 0;
    // The period is valid when some number could be read from the first line and it is finite and
    // at least kGatheringMinPeriod; periodWhole separately records whether the strict parse
    // accepts the line.
    data.period = num::parseLenient(lines[0], &used);
    data.periodWhole = num::parseStrict(lines[0]).has_value();
    data.periodValid = used > 0 && std::isfinite(data.period) && data.period >= kGatheringMinPeriod;
    if (lines.size() < 2) return data;
    data.names = SplitColumnNames(lines[1], tabNames);
    // Names past maxColumns are dropped before the rows are read, so each row has exactly one
    // value per kept name.
    if (data.names.size() > maxColumns) data.names.resize(maxColumns);
    data.samples.reserve(lines.size() - 2);
    for (std::size_t i = 2; i < lines.size(); ++i) data.samples.push_back(ReadSampleValues(lines[i], data.names.size()));
    return data;
}

std::string SeriesNameOf(std::string_view columnName)
{
    // Spaces and dots become underscores: "Axis 1.pos" gives "Axis_1_pos".
    std::string out(columnName);
    for (char& c : out)
        if (c == ' ' || c == '.') c = '_';
    return out;
}

std::string ColumnRecord::title() const
{
    // The comparison is exact: only a multiplier of exactly 1 leaves the title bare, and any other
    // is appended in brackets after "x".
    if (multiplier == 1.0) return name;
    return name + "(x" + num::general(multiplier, 4) + ")";
}

namespace {

using C = ColumnRecord;

// The keys of a column's section in the settings file; the last three are read only for a
// column drawn on an axis of its own.
const SettingRow<C> kColumnRows[] = {
    {nullptr, "MULTI", &C::multiplier}, {nullptr, "OFFSET", &C::offset}, {nullptr, "VISIBLE", &C::visible},
    {nullptr, "FFT", &C::spectrum},     {nullptr, "AUTO", &C::autoScale}, {nullptr, "MIN", &C::minimum},
    {nullptr, "MAX", &C::maximum},
};
// Counts the trailing AUTO, MIN and MAX rows that are skipped for a column without its own axis.
constexpr std::size_t kAxisRows = 3;

}  // namespace

ColumnRecord ReadColumnRecord(const IniFile& ini, const std::string& name, bool withAxis, ColumnRecord base)
{
    const std::span<const SettingRow<C>> rows = kColumnRows;
    ColumnRecord r;  // a missing key reads as its default
    r.name = name;
    // Without an axis only the first four keys are read and the axis settings come from base;
    // writing always stores all seven.
    ReadSettingRowsIn(ini, name, withAxis ? rows : rows.first(rows.size() - kAxisRows), r);
    if (!withAxis) {
        r.autoScale = base.autoScale;
        r.minimum = base.minimum;
        r.maximum = base.maximum;
    }
    return r;
}

bool WriteColumnRecord(IniFile& ini, const ColumnRecord& r)
{
    return WriteSettingRowsIn(ini, r.name, std::span<const SettingRow<C>>(kColumnRows), r);
}

std::vector<XYPoint> XYPairs(const GatheringData& data, const ColumnRecord& first, const ColumnRecord& second,
                             std::size_t firstColumn, std::size_t secondColumn)
{
    std::vector<XYPoint> out;
    // An index past the names gives no points; rows are sized to the names, so indexes within them
    // stay in range.
    if (firstColumn >= data.names.size() || secondColumn >= data.names.size()) return out;
    for (const std::vector<double>& row : data.samples) {
        const double a = row[firstColumn], b = row[secondColumn];
        // A row that lacks either value is skipped instead of being plotted as NaN.
        if (std::isnan(a) || std::isnan(b)) continue;
        out.push_back({first.scaled(a), second.scaled(b)});
    }
    return out;
}

}  // namespace mvx::maint
