/*
 * Re-indents TCL text by counting braces, and checks a typed indentation depth.
 */
#include "tclindent.h"

#include "base/numtext.h"

namespace mvx::tclbench {

// Each line is stripped of tabs and outer spaces, then padded with depth × the current level. The
// braces of the line change the level only for the lines after it, and counting stops at the first
// '#'. So a lone "}" keeps the inner indentation. A depth of 0 or less returns the lines
// unchanged.
std::vector<std::string> ReindentLines(const std::vector<std::string>& lines, int depth)
{
    if (depth <= 0) return lines;
    std::vector<std::string> out;
    out.reserve(lines.size());
    int level = 0;
    for (std::string line : lines) {
        for (char& ch : line)
            if (ch == '\t') ch = ' ';
        const auto first = line.find_first_not_of(' ');
        // A blank line becomes empty and still gets the padding inserted below.
        if (first == std::string::npos) {
            line.clear();
        } else {
            line = line.substr(first, line.find_last_not_of(' ') - first + 1);
        }
        // More closing than opening braces would make the level negative, and that is kept at 0.
        if (level < 0) level = 0;
        const std::size_t pad = std::size_t(depth) * std::size_t(level);
        const bool empty = line.empty();
        line.insert(0, pad, ' ');
        if (!empty) {
            for (std::size_t i = pad; i < line.size(); ++i) {
                if (line[i] == '#') break;
                if (line[i] == '{') ++level;
                else if (line[i] == '}') --level;
            }
            // A line that itself starts with '{' and opens a level is pushed one more step. At
            // level 0 with depth 4, "{" becomes "    {".
            if (level >= 1) {
                const std::size_t at = std::size_t(level - 1) * std::size_t(depth);
                if (at < line.size() && line[at] == '{') line.insert(0, std::size_t(depth), ' ');
            }
        }
        out.push_back(std::move(line));
    }
    return out;
}

std::string ReindentText(const std::string& text, int depth)
{
    if (depth <= 0) return text;
    std::vector<std::string> lines;
    // If any CR LF appears, every line is joined with CR LF; otherwise LF is used. A final line
    // end gives an empty last line, so it is kept.
    const bool crlf = text.find("\r\n") != std::string::npos;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    const std::vector<std::string> done = ReindentLines(lines, depth);
    std::string out;
    for (std::size_t i = 0; i < done.size(); ++i) {
        out += done[i];
        if (i + 1 < done.size()) out += crlf ? "\r\n" : "\n";
    }
    return out;
}

bool ParseIndentDepth(const std::string& text, int& depth)
{
    const auto value = num::parseIntStrict(text);
    // Only whole numbers from 1 to 64 are accepted.
    if (!value || *value < 1 || *value > 64) return false;
    depth = int(*value);
    return true;
}

}  // namespace mvx::tclbench
