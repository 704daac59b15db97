// The API function table as data, and the reading of replies. Plain C++ with no Qt and no
// sockets, so the reply reader can be fuzzed on its own.
#include "apitable.h"
#include "apitext.h"
#include "apiwire.h"

#include "base/numtext.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace mvx::api {
namespace {

using detail::split;
using detail::words;

// "K", "K*3", "K*n", "K*2n", "K?*n": kind text, repeat, list factor, valid-only mark.
struct Token {
    std::string kind;
    // Fixed number of consecutive values this token stands for. It stays 1 when there is no '*' or
    // the text after it does not read as an integer.
    int repeat = 1;
    // Zero for a fixed count; 1 or 2 when the token repeats once or twice per listed element, as
    // "n" and "2n".
    int perCount = 0;
    // Set by a '?' ending the kind text. ParseReply does not read it.
    bool validOnly = false;
};

// Splits at the first '*': "n" sets perCount 1, "2n" sets 2, and anything else is read as the
// repeat. After that, a trailing '?' is removed from the kind. For example, "d?*n" gives kind "d",
// perCount 1 and validOnly; "D*3" gives kind "D" with repeat 3; "D*x" gives repeat 1.
Token token(const std::string& w)
{
    Token t;
    std::string k = w;
    const std::size_t star = w.find('*');
    if (star != std::string::npos) {
        k = w.substr(0, star);
        const std::string r = w.substr(star + 1);
        if (r == "n")
            t.perCount = 1;
        else if (r == "2n")
            t.perCount = 2;
        else
            t.repeat = static_cast<int>(num::parseIntStrict(r).value_or(1));
    }
    if (!k.empty() && k.back() == '?') {
        t.validOnly = true;
        k.pop_back();
    }
    t.kind = k;
    return t;
}

// Matching is exact and case-sensitive, so "I" and "Ix" are distinct kinds. An unknown name
// throws, which surfaces on the first FunctionTable call.
InKind inKind(const std::string& k)
{
    static const std::pair<const char*, InKind> kinds[] = {
        {"T", InKind::Name},          {"X", InKind::Text},       {"I", InKind::Int},
        {"U", InKind::Unsigned},      {"B", InKind::Bool},       {"C", InKind::Char},
        {"F13", InKind::F13},         {"F6", InKind::F6},        {"F4", InKind::F4},
        {"E13", InKind::E13},         {"G", InKind::G},          {"F", InKind::LocalDouble},
        {"n", InKind::Count},         {"N", InKind::CountSent},  {"Ix", InKind::IntNotSent},
        {"names", InKind::Names},     {"gtypes", InKind::GatheringTypes},
    };
    for (auto& [name, kind] : kinds)
        if (k == name) return kind;
    throw std::logic_error("api table: unknown input kind " + k);
}

// Same exact matching as inKind; "I" and "I!" select different output kinds.
OutKind outKind(const std::string& k)
{
    static const std::pair<const char*, OutKind> kinds[] = {
        {"T", OutKind::Text},          {"Tw", OutKind::ScriptAnswer}, {"D", OutKind::StrictDouble},
        {"d", OutKind::LenientDouble}, {"i", OutKind::LenientInt},    {"I!", OutKind::StrictInt},
        {"I", OutKind::LocalInt},      {"b0", OutKind::BoolNoZero},   {"b", OutKind::BoolRue},
        {"b1", OutKind::BoolOneOrRue},
    };
    for (auto& [name, kind] : kinds)
        if (k == name) return kind;
    throw std::logic_error("api table: unknown output kind " + k);
}

// Rows are tab-separated with exactly six columns: slot, name, inputs, trailer, outputs and flags,
// where "-" stands for an empty list or no flag. Blank lines and lines starting with '#' are
// skipped. Any malformed row, out-of-range slot, unknown kind or unknown flag throws
// std::logic_error rather than yielding a partial table.
std::vector<ApiFunction> parseTable(std::string_view text)
{
    std::vector<ApiFunction> table(kSlotCount);
    for (const std::string& line : split(text, '\n')) {
        if (line.empty() || line[0] == '#') continue;
        const auto cols = split(line, '\t');
        if (cols.size() != 6) throw std::logic_error("api table: bad row " + line);
        ApiFunction f;
        f.slot = static_cast<int>(num::parseIntStrict(cols[0]).value_or(-1));
        if (f.slot < 0 || f.slot >= kSlotCount) throw std::logic_error("api table: bad slot " + line);
        f.name = cols[1];
        for (const auto& w : words(cols[2])) {
            if (w == "-") continue;
            const Token t = token(w);
            f.inputs.push_back({inKind(t.kind), t.repeat, t.perCount});
        }
        f.trailer = cols[3];
        for (const auto& w : words(cols[4])) {
            if (w == "-") continue;
            const Token t = token(w);
            f.outputs.push_back({outKind(t.kind), t.repeat, t.perCount, t.validOnly});
        }
        for (const auto& w : words(cols[5])) {
            if (w == "used") f.used = true;
            else if (w == "local") f.local = true;
            else if (w == "A") f.outputsFirst = true;
            else if (w == "scan") f.scan = true;
            else if (w == "tw") f.scriptAnswer = true;
            else if (w == "sep") f.spacedLast = true;
            else if (w != "-") throw std::logic_error("api table: unknown flag " + w);
        }
        // A later row with the same slot replaces the earlier one without complaint.
        table[f.slot] = std::move(f);
    }
    // Every slot from 0 to kSlotCount - 1 must have been filled by a row whose slot matches its
    // index, or parsing fails.
    for (int i = 0; i < kSlotCount; ++i)
        if (table[i].slot != i) throw std::logic_error("api table: missing slot " + num::integer(i));
    return table;
}

// Stores one output value (emplace keeps GCC from a false maybe-uninitialized report on variants).
template <class T>
void put(std::optional<Value>& slot, T&& v)
{
    slot.emplace(std::in_place_type<std::decay_t<T>>, std::forward<T>(v));
}

// Besides text that does not parse, infinities and NaN are refused, so only finite numbers reach
// outputs.
std::optional<double> strictDouble(std::string_view s)
{
    const auto v = num::parseStrict(s);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// Only spaces are trimmed. After that the value must be exactly "1" or "0", or "true" or "false"
// in any letter case: each byte is OR-ed with 0x20, so "TRUE" compares as "true".
std::optional<bool> strictBool(std::string_view s)
{
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s == "1") return true;
    if (s == "0") return false;
    auto is = [&](std::string_view word) {
        if (s.size() != word.size()) return false;
        for (std::size_t i = 0; i < s.size(); ++i)
            if ((s[i] | 0x20) != word[i]) return false;
        return true;
    };
    if (is("true")) return true;
    if (is("false")) return false;
    return std::nullopt;
}

// What a field reads as under its placeholder's kind; nullopt when it does not.
std::optional<Value> readField(FieldKind kind, const std::string& s)
{
    switch (kind) {
    case FieldKind::Text: return Value(s);
    case FieldKind::Double:
        if (auto v = strictDouble(s)) return Value(*v);
        return std::nullopt;
    case FieldKind::Integer:
        if (auto v = num::parseIntStrict(s)) return Value(*v);
        return std::nullopt;
    case FieldKind::Bool:
        if (auto v = strictBool(s)) return Value(*v);
        return std::nullopt;
    }
    return std::nullopt;
}

// The field as the table's output kind wants it; nullopt when it does not read so.
std::optional<Value> readOutput(OutKind kind, const std::string& s)
{
    switch (kind) {
    case OutKind::Text:
    case OutKind::ScriptAnswer: return Value(s);
    case OutKind::StrictDouble:
    case OutKind::LenientDouble: return readField(FieldKind::Double, s);
    case OutKind::StrictInt:
    case OutKind::LenientInt:
    case OutKind::LocalInt: return readField(FieldKind::Integer, s);
    case OutKind::BoolNoZero:
    case OutKind::BoolRue:
    case OutKind::BoolOneOrRue: return readField(FieldKind::Bool, s);
    }
    return std::nullopt;
}

// Makes reply text safe to put in a problem message. It keeps at most 40 bytes, turns control
// bytes and DEL into '?', and appends "..." when anything was cut.
std::string shown(std::string_view s)
{
    constexpr std::size_t kShown = 40;
    std::string out;
    for (char c : s.substr(0, kShown)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    if (s.size() > kShown) out += "...";
    return out;
}

// A refusal carries a code and a problem text but no outputs.
ParsedReply refused(int code, std::string problem)
{
    ParsedReply p;
    p.code = code;
    p.problem = std::move(problem);
    return p;
}

}  // namespace

// Parsed once, on the first call. Every later call returns the same vector, and a bad embedded
// table throws from that first call.
const std::vector<ApiFunction>& FunctionTable()
{
    static const std::vector<ApiFunction> table = parseTable(EmbeddedTableText());
    return table;
}

// at() throws std::out_of_range for a slot outside the table instead of reading past it.
const ApiFunction& Function(int slot) { return FunctionTable().at(static_cast<std::size_t>(slot)); }

// Linear search by exact name; the lowest slot wins if two rows share a name, and nullptr means no
// row has it.
const ApiFunction* FindFunction(std::string_view name)
{
    for (const auto& f : FunctionTable())
        if (f.name == name) return &f;
    return nullptr;
}

// Walks the inputs while tracking which argument each one consumes. A per-count input takes one
// argument (its whole list) and any other input takes `repeat` arguments. The first Count or
// CountSent input decides the result: its argument, if it is an integer, clamped to 0 to 100000;
// otherwise 0. With inputs T, n, F*n the count is args[1], so 250000 gives 100000 and -3 gives 0.
int ListCount(const ApiFunction& f, std::span<const Value> args)
{
    std::size_t a = 0;
    for (const auto& in : f.inputs) {
        if (in.kind == InKind::Count || in.kind == InKind::CountSent) {
            if (a < args.size())
                if (auto* v = std::get_if<long long>(&args[a])) return static_cast<int>(std::max(0LL, std::min(*v, 100000LL)));
            return 0;
        }
        a += in.perCount ? 1 : static_cast<std::size_t>(in.repeat);
    }
    return 0;
}

// True for codes the link produces itself (no socket, empty, cut, malformed or unsent replies, no
// answer), as opposed to codes from the controller.
bool IsLinkFailure(int code)
{
    switch (code) {
    case kErrorNoSocket:
    case kErrorEmptyReply:
    case kErrorReplyCut:
    case kErrorReplyNotWhole:
    case kErrorReplyBad:
    case kErrorReplyTooLong:
    case kErrorNotSent:
    case kErrorNoAnswer: return true;
    default: return false;
    }
}

std::vector<FieldKind> ReplyFieldKinds(const ApiFunction& f, int count)
{
    // The trailer with its repeated piece written out holds one placeholder per field.
    std::string text = f.trailer;
    const std::size_t open = text.find('{');
    const std::size_t close = text.find('}');
    // Only the first {…} is expanded, count times, each copy preceded by a comma. For the trailer
    // "int *, {double *}" with count 2, the text becomes "int *, ,double *,double *". The blank
    // piece has no '*' and is skipped, giving Integer, Double, Double.
    if (open != std::string::npos && close != std::string::npos && close > open) {
        const std::string piece = text.substr(open + 1, close - open - 1);
        std::string all = text.substr(0, open);
        for (int i = 0; i < std::max(0, count); ++i) all += "," + piece;
        text = all + text.substr(close + 1);
    }
    std::vector<FieldKind> kinds;
    for (const std::string& p : split(text, ',')) {
        if (p.find('*') == std::string::npos) continue;
        if (p.find("char") != std::string::npos) kinds.push_back(FieldKind::Text);
        else if (p.find("double") != std::string::npos) kinds.push_back(FieldKind::Double);
        else if (p.find("bool") != std::string::npos) kinds.push_back(FieldKind::Bool);
        else kinds.push_back(FieldKind::Integer);  // "int *", "unsigned short *"
    }
    return kinds;
}

// A reply passes in stages: it must end with the end marker after trailing blanks and line ends
// are stripped; the marker must be preceded by a comma and appear nowhere else; and the head must
// be an int32 code. For "0,12.5,3,<marker>\r\n" the code is 0 and the fields are "12.5" and "3".
ParsedReply ParseReply(const ApiFunction& f, std::string_view reply, int count)
{
    if (reply.empty()) return refused(kErrorEmptyReply, {});
    // Whole: the closing field last, with nothing after it but line ends and blanks.
    std::string_view body = reply;
    while (!body.empty() && (body.back() == '\r' || body.back() == '\n' || body.back() == ' ' || body.back() == '\t'))
        body.remove_suffix(1);
    const std::string_view end = link::kReplyEndMarker;
    if (body.size() < end.size() || body.substr(body.size() - end.size()) != end)
        return refused(kErrorReplyNotWhole, "the reply does not end with " + std::string(end) + ": \"" + shown(reply) + "\"");
    body.remove_suffix(end.size());
    if (body.empty() || body.back() != ',' || body.find(end) != std::string_view::npos)
        return refused(kErrorReplyBad, "the reply is not a code and fields before " + std::string(end) + ": \"" +
                                           shown(reply) + "\"");
    body.remove_suffix(1);  // the comma before the closing field

    const std::size_t firstComma = body.find(',');
    const std::string_view head = body.substr(0, firstComma);
    const auto code = num::parseIntStrict(head);
    if (!code || *code < INT32_MIN || *code > INT32_MAX)
        return refused(kErrorReplyBad, "the reply's code \"" + shown(head) + "\" is not an integer");
    ParsedReply p;
    p.code = static_cast<int>(*code);
    const std::string_view rest = firstComma == std::string_view::npos ? std::string_view{} : body.substr(firstComma + 1);

    std::vector<ApiOutput> flat;
    for (const auto& o : f.outputs) {
        // Output tokens are expanded into one entry per expected field. A per-count token gives
        // perCount × count entries, so "d*2n" with count 3 gives 6, and a negative count gives
        // none.
        const int k = o.perCount ? o.perCount * std::max(0, count) : o.repeat;
        for (int i = 0; i < k; ++i) flat.push_back(o);
    }

    if (f.scriptAnswer) {
        // The script's answer is everything between the code and the closing field, commas and all.
        if (p.code != 0 && p.code != 1) return p;
        p.outputs.assign(flat.size(), std::nullopt);
        if (!p.outputs.empty()) put(p.outputs[0], std::string(rest));
        return p;
    }
    // With the "A" flag, outputs are read even for a non-zero code; otherwise a controller error
    // returns just its code.
    const bool take = p.code == 0 || f.outputsFirst;
    if (!take) return p;

    const std::vector<FieldKind> kinds = ReplyFieldKinds(f, count);
    const std::vector<std::string> fields = firstComma == std::string_view::npos ? std::vector<std::string>{} : split(rest, ',');
    const std::size_t wanted = std::max(kinds.size(), flat.size());
    // A text that is the only field may hold commas: it ends at the first one.
    const bool oneText = kinds.size() == 1 && kinds[0] == FieldKind::Text;
    std::string problem;
    // Too few fields always fail. Too many fail unless the reply is the single-text case, where
    // the extra fields are ignored.
    if (fields.size() < wanted || (fields.size() > wanted && !oneText))
        problem = "the reply holds " + num::integer(static_cast<long long>(fields.size())) + " fields where the request asks for " +
                  num::integer(static_cast<long long>(wanted)) + ": \"" + shown(reply) + "\"";
    std::vector<std::optional<Value>> values(flat.size());
    for (std::size_t j = 0; problem.empty() && j < wanted; ++j) {
        // Each output as the table reads it; a field past the outputs as its placeholder says.
        std::optional<Value> v = j < flat.size() ? readOutput(flat[j].kind, fields[j]) : readField(kinds[j], fields[j]);
        if (!v) {
            const FieldKind k = j < kinds.size() ? kinds[j] : FieldKind::Double;
            // The code is counted as field 1, so fields[0] is reported as field 2. A field beyond
            // the placeholders is described as "a number".
            problem = "field " + num::integer(static_cast<long long>(j) + 2) + " \"" + shown(fields[j]) +
                      "\" of the reply is not " +
                      (k == FieldKind::Bool ? "a boolean" : k == FieldKind::Integer ? "an integer" : "a number");
            break;
        }
        if (j < flat.size()) values[j] = std::move(v);
    }
    if (!problem.empty()) {
        // A refusal that brings no readable outputs is still the controller's refusal.
        if (p.code != 0) return p;
        return refused(kErrorReplyBad, problem);
    }
    // Outputs are filled only when every expected field read correctly; a single bad field leaves
    // all of them unset.
    p.outputs = std::move(values);
    return p;
}

}  // namespace mvx::api
