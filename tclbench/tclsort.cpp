/*
 * Sorts rows of a remote file list by a column's text, ignoring case, while a leading "." and ".."
 * stay on top. It also tells double clicks on a header apart and finds the header section under an
 * x position.
 */
#include "tclsort.h"

#include "base/numtext.h"

#include <algorithm>
#include <cctype>

namespace mvx::tclbench {

namespace {
std::string upper(std::string s)
{
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
bool fixedEntry(const RemoteRow& r) { return r.name == "." || r.name == ".."; }
}  // namespace

std::string SortText(const RemoteRow& row, int column)
{
    switch (column) {
    case 0: return row.name;
    case 1: {
        // Sizes are right-aligned to 8 characters so that text order matches numeric order: "
        // 42" sorts before "     100".
        std::string s = num::integer(static_cast<long long>(row.size));
        if (s.size() < 8) s.insert(0, 8 - s.size(), ' ');
        return s;
    }
    case 2: return row.directory ? "Directory" : "File";
    // The sortable stamp is used, not the displayed date.
    case 3: return row.sortStamp;
    case 4: return row.group;
    case 5: return row.owner;
    case 6: return row.attributes;
    // An unknown column gives every row the same text, so the stable sort keeps the current order.
    default: return {};
    }
}

void SortRows(std::vector<RemoteRow>& rows, int column, int direction)
{
    // Only the leading run of "." and ".." rows stays fixed; the sort starts at the first other
    // row.
    const auto firstMovable = std::find_if_not(rows.begin(), rows.end(), fixedEntry);
    std::stable_sort(firstMovable, rows.end(), [&](const RemoteRow& a, const RemoteRow& b) {
        return upper(SortText(a, column)) < upper(SortText(b, column));
    });
    // Descending: the ascending order turned round, equal texts included.
    if (direction < 0) std::reverse(firstMovable, rows.end());
}

// Returns true for a press within kDoubleClickMs of the remembered one. Only a press that returns
// false becomes the new remembered time.
bool HeaderClickTimer::Press(std::int64_t nowMs)
{
    // A double click leaves the remembered time alone.
    if (nowMs - mLast < kDoubleClickMs) return true;
    mLast = nowMs;
    return false;
}

// Each section covers (start, start + width]. With widths {50, 80}, x = 50 gives 0, x = 51 gives
// 1, and x = 0 or x = 131 gives -1.
int SectionAt(const std::vector<int>& widths, int x)
{
    int start = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (x > start && x <= start + widths[i]) return int(i);
        start += widths[i];
    }
    return -1;
}

}  // namespace mvx::tclbench
