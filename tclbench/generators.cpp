/*
 * Builds the TCL fragments that the generator dialogs preview and insert, and reads the IO.INC and
 * Procedure.INC texts that fill their lists. Small text helpers (line splitting, trimming, blank
 * removal, UTF-8 repair) serve the parsers and builders. ParseIoDefinitions turns "set DI_…" and
 * "set DO_…" lines into an IoTable, whose parallel lists hold one variable, or kNoVariable, for
 * each name index. Each *Lines builder checks its input first (TCL names, counts in 1..kMaxCount,
 * text that cannot break a quoted word) and returns nullopt rather than a fragment that would not
 * be valid TCL.
 */
#include "tclbench/generators.h"

#include "base/numtext.h"

#include <cctype>

namespace mvx::tclbench {

namespace {

// substr clamps at the end of text, so a prefix longer than the text just compares unequal.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// Used for repeat counts and error-code increments: zero and negative values are refused, as is
// anything above kMaxCount.
bool countInRange(long value) { return value >= 1 && value <= kMaxCount; }

// A free text that ends up inside a quoted TCL word: no quote, bracket, brace, backslash,
// semicolon or line end may close or open anything.
bool isQuotedSafe(std::string_view text)
{
    // Spaces and tabs pass; only the listed characters refuse the text.
    for (char c : text)
        if (c == '"' || c == '[' || c == ']' || c == '{' || c == '}' || c == '\\' || c == ';' || c == '\n' ||
            c == '\r')
            return false;
    return true;
}

// Parallel list rule: padded with blanks up to the name list, then the value at the name's index.
void store(std::vector<std::string>& list, std::size_t count, std::size_t index, const std::string& value)
{
    while (list.size() < count) list.push_back(kNoVariable);
    // The caller has already appended the name, so index < count and the padding makes list[index]
    // valid; a later line for the same name and list overwrites the earlier variable.
    list[index] = value;
}

// One recognised IO.INC line shape. For "set DI_Nb_Door 4" the variable is "DI_Nb_Door", nameFrom
// 6 drops "DI_Nb_" to give the name "Door", and list 1 puts the variable in the mask list.
struct Prefix {
    std::string_view text;  // the line's beginning, "set " included
    std::size_t nameFrom;   // characters of the variable name before the name itself
    int list;               // 0 gpio, 1 mask, 2 sense, 3 open delay, 4 close delay
    bool input;
    bool output;
    bool delay;
};

// Tried in this order, so a mask or level line is never taken for a GPIO name.
constexpr Prefix kPrefixes[] = {
    {"set DI_Nb_", 6, 1, true, false, false},
    {"set DI_Sense_", 9, 2, true, false, false},
    {"set DI_", 3, 0, true, false, false},
    {"set DO_Nb_", 6, 1, false, true, false},
    {"set DO_Sense_", 9, 2, false, true, false},
    {"set DO_", 3, 0, false, true, false},
    {"set Open_Delay_", 11, 3, false, true, true},
    {"set Close_Delay_", 12, 4, false, true, true},
};

}  // namespace

// Every line gets a '\n', the last one included; an empty list gives an empty string.
std::string JoinLines(const Lines& lines)
{
    std::string out;
    for (const auto& l : lines) {
        out += l;
        out += '\n';
    }
    return out;
}

// A final '\n' adds no empty line, but "\n\n" gives an empty line between its neighbours.
// "a\r\nb\n" becomes {"a", "b"}, and empty text gives no lines.
Lines SplitTextLines(std::string_view text)
{
    Lines out;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(from, end - from));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        from = end + 1;
    }
    return out;
}

// Only spaces are removed; tabs stay.
std::string RemoveBlanks(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

// Only leading spaces are dropped; a leading tab stays.
std::string TrimLeft(std::string_view text)
{
    const auto p = text.find_first_not_of(' ');
    return p == std::string_view::npos ? std::string() : std::string(text.substr(p));
}

// Drops trailing spaces and tabs but, through TrimLeft, only leading spaces.
std::string Trim(std::string_view text)
{
    std::string out = TrimLeft(text);
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    return out;
}

std::string Upper(std::string_view text)
{
    std::string out(text);
    // The unsigned char cast keeps bytes from 0x80 up in the range std::toupper accepts.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Empty text, or any character other than a letter, digit or '_', fails, so "$x" and "a b" are
// refused.
bool IsTclName(std::string_view text)
{
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

std::string TextAsUtf8(std::string_view bytes)
{
    // Well-formed UTF-8: lead bytes followed by their continuation bytes, no overlong
    // two-byte forms.
    bool utf8 = true;
    for (std::size_t i = 0; i < bytes.size() && utf8;) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t more = 0;
        if (c >= 0xC2 && c <= 0xDF) more = 1;
        else if (c >= 0xE0 && c <= 0xEF) more = 2;
        else if (c >= 0xF0 && c <= 0xF4) more = 3;
        else if (c >= 0x80) utf8 = false;
        // A lead byte whose continuation bytes would run past the end makes the whole text count
        // as not UTF-8.
        if (i + more >= bytes.size()) utf8 = false;
        for (std::size_t k = 1; utf8 && k <= more; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) utf8 = false;
        i += more + 1;
    }
    // Valid text is returned unchanged. Otherwise every byte from 0x80 up is read as Latin-1 and
    // written as two bytes: 0xE9 becomes 0xC3 (0xC0 | 3) followed by 0xA9 (0x80 | 0x29).
    if (utf8) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Linear search; returns the first match, or -1 when the name is absent.
int IoTable::indexOf(std::string_view name) const
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

IoTable ParseIoDefinitions(std::string_view text, IoKind kind)
{
    IoTable t;
    for (const std::string& line : SplitTextLines(text)) {
        for (const Prefix& p : kPrefixes) {
            // The first prefix that matches decides the line. kPrefixes lists the longer forms
            // first, so "set DI_Nb_X" never reaches "set DI_".
            if (!startsWith(line, p.text)) continue;
            const bool wanted = (kind == IoKind::Inputs && p.input) || (kind == IoKind::Outputs && p.output) ||
                                (kind == IoKind::Delays && p.delay);
            // A line of another kind is skipped outright. In Delays mode, for example, "set
            // DO_Door 3" is not used.
            if (!wanted) break;
            // Dropping "set" and the blanks, then cutting at the first blank or tab, turns "set
            // DI_Door 12 ;# x" into "DI_Door".
            std::string variable = TrimLeft(std::string_view(line).substr(3));
            const auto blank = variable.find_first_of(" \t");
            if (blank != std::string::npos) variable.erase(blank);
            const std::string name = variable.substr(p.nameFrom);
            // An empty or odd name is skipped, as in "set DI_ 5".
            if (!IsTclName(name)) break;
            // Lines for the same name merge into one row, and names keep their first-seen order.
            // "set DI_Door 3" then "set DI_Nb_Door 4" gives names {"Door"}, gpio {"DI_Door"}, mask
            // {"DI_Nb_Door"} and sense {kNoVariable}.
            int index = t.indexOf(name);
            if (index < 0) {
                t.names.push_back(name);
                index = static_cast<int>(t.names.size()) - 1;
            }
            std::vector<std::string>* lists[] = {&t.gpio, &t.mask, &t.sense, &t.openDelay, &t.closeDelay};
            store(*lists[p.list], t.names.size(), static_cast<std::size_t>(index), variable);
            break;
        }
    }
    // Every parallel list as long as the names, so an index is always valid.
    for (auto* l : {&t.gpio, &t.mask, &t.sense, &t.openDelay, &t.closeDelay})
        while (l->size() < t.names.size()) l->push_back(kNoVariable);
    return t;
}

// Gives the full variable names a row lacks. An input row without a sense line yields
// {"DI_Sense_Door"}. The result is empty for an index out of range or for Delays. It relies on the
// lists being padded the way ParseIoDefinitions pads them.
std::vector<std::string> MissingIoVariables(const IoTable& table, int index, IoKind kind)
{
    std::vector<std::string> out;
    if (index < 0 || static_cast<std::size_t>(index) >= table.names.size() || kind == IoKind::Delays) return out;
    const auto i = static_cast<std::size_t>(index);
    const std::string& name = table.names[i];
    const bool in = kind == IoKind::Inputs;
    const std::pair<const std::vector<std::string>*, std::string> rows[] = {
        {&table.gpio, in ? "DI_" : "DO_"}, {&table.mask, in ? "DI_Nb_" : "DO_Nb_"},
        {&table.sense, in ? "DI_Sense_" : "DO_Sense_"}};
    for (const auto& [list, prefix] : rows)
        if ((*list)[i] == kNoVariable) out.push_back(prefix + name);
    return out;
}

// Reads the text directly, not an IoTable. Each open or close delay variable is returned as
// "$Open_Delay_X" in file order, and duplicates are kept.
std::vector<std::string> DelayChoices(std::string_view text)
{
    std::vector<std::string> out;
    for (const std::string& line : SplitTextLines(text)) {
        if (!startsWith(line, "set Open_Delay_") && !startsWith(line, "set Close_Delay_")) continue;
        std::string variable = TrimLeft(std::string_view(line).substr(3));
        const auto blank = variable.find_first_of(" \t");
        if (blank != std::string::npos) variable.erase(blank);
        if (IsTclName(variable)) out.push_back("$" + variable);
    }
    return out;
}

std::optional<std::string> RepeatLoopLine(long count, std::string_view variableText)
{
    // Blanks are removed before the check, so "i x" becomes the variable "ix".
    const std::string v = RemoveBlanks(variableText);
    if (!countInRange(count) || !IsTclName(v)) return std::nullopt;
    // The trailing backslash continues the header onto the "{" line that RepeatLines puts after
    // it.
    return " for {set " + v + " 0} {$" + v + "<" + num::integer(count) + "} {incr " + v + "}\\";
}

std::optional<Lines> RepeatLines(long count, std::string_view variableText)
{
    auto loop = RepeatLoopLine(count, variableText);
    if (!loop) return std::nullopt;
    // The " " line between the braces is the empty loop body for the user to fill in.
    return Lines{"# Repeat " + num::integer(count) + " time", *loop, "{", " ", "}"};
}

std::optional<std::string> DelayPreview(std::string_view delayText)
{
    const std::string d = RemoveBlanks(delayText);
    // Any non-blank text is accepted, whether a number or a "$Open_Delay_…" choice.
    if (d.empty()) return std::nullopt;
    return " after " + d;
}

std::optional<Lines> DelayLines(std::string_view delayText)
{
    auto preview = DelayPreview(delayText);
    if (!preview) return std::nullopt;
    return Lines{"# Delay (" + RemoveBlanks(delayText) + ") ms", *preview, " "};
}

std::optional<Lines> TestInputLines(std::string_view nameView, std::string_view gpio, std::string_view mask,
                                    std::string_view sense, long increment)
{
    // gpio, mask and sense are variable names that the fragment reads with '$', so each must be a
    // TCL name.
    if (!IsTclName(nameView) || !IsTclName(gpio) || !IsTclName(mask) || !IsTclName(sense) || !countInRange(increment))
        return std::nullopt;
    const std::string name(nameView), g(gpio), m(mask), s(sense);
    // When GPIODigitalGet fails, the fragment shows the error, adds the increment to tcl_argv(0)
    // and returns. Otherwise it compares the masked value with the sense variable and leaves a " "
    // placeholder in each branch.
    return Lines{
        "# Test Input " + name,
        "set DigitalValue 0",
        "set ErrorCode [catch \"GPIODigitalGet $SocketID $" + g + " DigitalValue\"]",
        "if {$ErrorCode != 0} \\",
        "{",
        "DisplayErrorAndClose $SocketID $ErrorCode  \"GPIODigitalGet (" + name + ")\"",
        "set tcl_argv(0) [expr $tcl_argv(0) + " + num::integer(increment) + "]",
        "return",
        "}",
        "if {($DigitalValue  & $" + m + ") != $" + s + "}\\",
        "{",
        "#Test \"" + name + "\" is true",
        " ",
        "}  \\",
        "else \\",
        "{",
        "#Test \"" + name + "\" is false",
        " ",
        "}",
    };
}

// Any '1' anywhere counts, so "1" and "10" mean one and "0" does not.
bool OutputValueIsOne(std::string_view valueText) { return contains(valueText, "1"); }

// For one, Digital_Value is the sense value; otherwise it is sense XOR mask, which flips the
// masked bits.
std::string OutputValueLine(bool one, std::string_view mask, std::string_view sense)
{
    if (one) return "set Digital_Value $" + std::string(sense);
    return "set Digital_Value [expr $" + std::string(sense) + " ^ $" + std::string(mask) + "]";
}

std::string OutputDelayLine(bool one, std::string_view name)
{
    return std::string(one ? "after $Open_Delay_" : "after $Close_Delay_") + std::string(name);
}

std::optional<Lines> ChangeOutputLines(std::string_view nameView, std::string_view valueText, std::string_view gpio,
                                       std::string_view mask, std::string_view sense, bool withDelay,
                                       long increment)
{
    // valueText only goes into the comment line, so it is checked just for characters that could
    // break the line.
    if (!IsTclName(nameView) || !IsTclName(gpio) || !IsTclName(mask) || !IsTclName(sense) ||
        !countInRange(increment) || !isQuotedSafe(valueText))
        return std::nullopt;
    const std::string name(nameView);
    const bool one = OutputValueIsOne(valueText);
    Lines out{
        "# Change output " + name + " to " + std::string(valueText),
        OutputValueLine(one, mask, sense),
        "set ErrorCode [catch \"GPIODigitalSet $SocketID $" + std::string(gpio) + "  $" + std::string(mask) +
            " $Digital_Value \"]",
        "if {$ErrorCode != 0} \\",
        "{",
        "DisplayErrorAndClose $SocketID $ErrorCode  \"GPIODigitalSet (" + name + ")\"",
        "set tcl_argv(0) [expr $tcl_argv(0) + " + num::integer(increment) + "]",
        "return",
        "}",
    };
    // The optional delay comes after the error block, and a "  " line always closes the fragment.
    if (withDelay) out.push_back(OutputDelayLine(one, name));
    out.push_back("  ");
    return out;
}

std::optional<Lines> CallProcedureLines(std::string_view name, std::string_view callLine)
{
    // The call line is inserted as given; the name appears only in the comment line.
    if (Trim(callLine).empty() || !isQuotedSafe(name) || !isQuotedSafe(callLine)) return std::nullopt;
    return Lines{"# Call Procedure " + std::string(name), std::string(callLine), ""};
}

// Only leading spaces are dropped. Empty arguments pass "0".
std::string ScriptParameters(std::string_view argumentsText)
{
    std::string p = TrimLeft(argumentsText);
    return p.empty() ? "0" : p;
}

std::optional<std::string> ScriptCallLine(std::string_view script, std::string_view argumentsText)
{
    // The script must be one word inside the quoted catch, so blanks, tabs and '$' are refused.
    // The arguments are inserted as they are once they pass isQuotedSafe.
    if (script.empty() || !isQuotedSafe(script) || script.find_first_of(" \t$") != std::string_view::npos ||
        !isQuotedSafe(argumentsText))
        return std::nullopt;
    return "set ErrorCode [catch \" TCLScriptExecuteAndWait $SocketID " + std::string(script) + " Subscript " +
           ScriptParameters(argumentsText) + " result\"]";
}

std::optional<Lines> ScriptCallLines(std::string_view script, std::string_view argumentsText, long increment)
{
    auto call = ScriptCallLine(script, argumentsText);
    if (!call || !countInRange(increment)) return std::nullopt;
    const std::string s(script);
    // After the error block, the fragment also returns when tcl_argv(0) is non-zero following the
    // call.
    return Lines{
        "# Call TCL script " + s,
        "# parameters " + ScriptParameters(argumentsText),
        *call,
        "if {$ErrorCode != 0} \\",
        "{",
        "DisplayErrorAndClose $SocketID $ErrorCode  \"TCLScriptExecuteAndWait (" + s + ")\"",
        "set tcl_argv(0) [expr $tcl_argv(0) + " + num::integer(increment) + "]",
        "return",
        "}",
        "if {$tcl_argv(0) !=0} \\",
        "{",
        "return",
        "}",
        "",
    };
}

std::vector<std::string> ProcedureEntries(std::string_view text)
{
    std::vector<std::string> out;
    for (const std::string& line : SplitTextLines(text)) {
        if (!contains(line, "# Name")) continue;
        const auto colon = line.find(':');
        // The text after the first colon is kept untrimmed, so "# Name : Door" gives " Door".
        // ProcedureDetails trims before it compares.
        if (colon != std::string::npos) out.push_back(line.substr(colon + 1));
    }
    return out;
}

std::optional<ProcedureInfo> ProcedureDetails(std::string_view text, std::string_view name)
{
    const std::string wanted = Trim(name);
    if (wanted.empty()) return std::nullopt;
    const Lines lines = SplitTextLines(text);
    std::size_t i = 0;
    // The exact name, so "Door" never shows the details of "Door_is_active".
    for (; i < lines.size(); ++i) {
        const auto colon = lines[i].find(':');
        if (contains(lines[i], "# Name") && colon != std::string::npos && Trim(lines[i].substr(colon + 1)) == wanted)
            break;
    }
    if (i == lines.size()) return std::nullopt;
    ProcedureInfo info;
    // The scan starts after the matching "# Name" line. A "# Function" line sets the function, any
    // other line with '#' adds a comment, the first line with "proc" and no '#' gives the call
    // line and ends the scan, and other lines are ignored.
    for (++i; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (contains(line, "# Function")) {
            const auto colon = line.find(':');
            info.function = colon == std::string::npos ? std::string() : line.substr(colon + 1);
        } else if (contains(line, "#")) {
            info.comments.push_back(line.substr(line.find('#') + 1));
        } else if (const auto p = line.find("proc"); p != std::string::npos) {
            // Skips "proc" and the character after it; std::min keeps substr in range when "proc"
            // ends the line. Only the first '{', '}' and '\\' are each removed, so "proc Door_open
            // {a b}" gives "Door_open a b".
            std::string call = line.substr(std::min(line.size(), p + 5));
            for (char c : {'{', '}', '\\'})
                if (const auto q = call.find(c); q != std::string::npos) call.erase(q, 1);
            info.callLine = call;
            break;
        }
    }
    // Without a "proc" line, the details are returned with callLine as ProcedureInfo constructs
    // it.
    return info;
}

}  // namespace mvx::tclbench
