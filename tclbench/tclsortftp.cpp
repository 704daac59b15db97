/*
 * Turns one entry of a remote FTP listing into a row for the sortable file list. The listing's
 * date is rewritten as a displayed month/day/year time and as a year/month/day stamp whose text
 * order follows time.
 */
#include "tclsortftp.h"

#include "link/remotefiles.h"
#include "base/numtext.h"

#include <array>
#include <sstream>

namespace mvx::tclbench {

namespace {
// Pads to two digits: 5 gives "05".
std::string two(long long v)
{
    std::string s = num::integer(v);
    return s.size() < 2 ? "0" + s : s;
}
}  // namespace

// `year` is used when the listing shows a time instead of a year.
RemoteRow RowFromFtpEntry(const link::RemoteEntry& entry, int year)
{
    RemoteRow row;
    row.name = entry.name;
    row.size = entry.size;
    row.directory = entry.directory;
    row.attributes = entry.attributes;
    row.group = entry.group;
    row.owner = entry.owner;
    // "Dec 10 12:13" or "Dec 10  2025".
    static const std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::istringstream in(entry.listedDate);
    std::string mon, day, last;
    in >> mon >> day >> last;
    int month = 0;
    for (std::size_t i = 0; i < months.size(); ++i)
        if (mon == months[i]) month = int(i) + 1;
    const auto d = num::parseIntStrict(day);
    // An unknown month name or a day that is not a whole number keeps the listed text as is, for
    // both display and sorting.
    if (month == 0 || !d) {
        row.modified = entry.listedDate;
        row.sortStamp = entry.listedDate;
        return row;
    }
    std::string time = "00:00";
    long long y = year;
    if (last.find(':') != std::string::npos) {
        // "9:05" becomes "09:05". When `last` is neither a time nor a whole number, the time stays
        // "00:00" and `year` is used.
        time = last.size() == 4 ? "0" + last : last;
    } else if (auto yy = num::parseIntStrict(last)) {
        y = *yy;
    }
    // "Mar 5 9:05" with year y gives "03/05/y 09:05" for display and "y/03/05 09:05" for sorting.
    row.modified = two(month) + "/" + two(*d) + "/" + num::integer(y) + " " + time;
    row.sortStamp = num::integer(y) + "/" + two(month) + "/" + two(*d) + " " + time;
    return row;
}

}  // namespace mvx::tclbench
