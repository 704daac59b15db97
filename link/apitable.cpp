/*
 * Turns one API table row plus its arguments into a controller request, and runs a call from start
 * to end. BuildRequest walks the row's inputs in order and takes one argument at a time. It checks
 * each argument against its kind and collects sent pieces, names, list values or gathering text.
 * It then writes `name(` with the pieces, followed by the trailer, which may hold a `{...}` part
 * repeated per count. Call answers local slots in-process; for every other slot it builds the
 * request, sends it through Exchange off the GUI thread, and maps how the reply ended to a result
 * code or hands it to ParseReply.
 */
#include "apitable.h"

#include "apitext.h"
#include "apiwire.h"
#include "controller.h"
#include "base/numtext.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace mvx::api {
namespace {

using detail::split;
using detail::words;

// A control character (a zero among them) would end or change the request on the controller's
// side; a name with "," or a bracket would read as other arguments or another call.
bool hasControl(std::string_view s)
{
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        // A tab is let through; every other byte below 0x20, and 0x7F, refuses the argument, so
        // "a\nb" is refused.
        if ((u < 0x20 && c != '\t') || u == 0x7F) return true;
    }
    return false;
}
// Names are stricter than text: besides control characters, any ",", "(" or ")" refuses them.
bool badName(std::string_view s) { return hasControl(s) || s.find_first_of(",()") != std::string_view::npos; }

const char* kindText(InKind k)
{
    switch (k) {
    case InKind::Name: return "name";
    case InKind::Text: return "text";
    case InKind::Names: return "names";
    case InKind::GatheringTypes: return "type names";
    case InKind::Char: return "character";
    default: return "value";
    }
}

// G, and any kind not listed, falls back to the general format.
std::string writeDouble(InKind k, double v)
{
    switch (k) {
    case InKind::F13: return link::WriteF13(v);
    case InKind::F6: return link::WriteF6(v);
    case InKind::F4: return link::WriteF4(v);
    case InKind::E13: return link::WriteE13(v);
    default: return link::WriteG(v);
    }
}

bool isDoubleKind(InKind k)
{
    return k == InKind::F13 || k == InKind::F6 || k == InKind::F4 || k == InKind::E13 || k == InKind::G;
}

// The text stays empty, so a refused request is never sent; `why` carries the message on to
// CallResult.problem.
BuiltRequest refuse(std::string why)
{
    BuiltRequest r;
    r.error = kErrorBadInput;
    r.why = std::move(why);
    return r;
}

}  // namespace

void InstallSocketApi()
{
    link::Controller& c = link::CurrentController();
    // The table is evaluated before the controller is marked, so a second call returns here
    // without touching it.
    if (c.apiInstalled()) return;
    (void)FunctionTable();
    c.markApiInstalled();
}

bool ApiInstalled() { return link::CurrentController().apiInstalled(); }

BuiltRequest BuildRequest(const ApiFunction& f, std::span<const Value> args)
{
    BuiltRequest r;
    // Local rows get an empty request with error 0; Call answers them before reaching this.
    if (f.local) return r;
    if (f.inputs.empty()) {
        // With no inputs the request is the trailer alone, with no name and no "(".
        r.text = f.trailer;
        return r;
    }
    std::vector<std::string> pieces;
    std::vector<std::string> names;
    std::vector<std::string> listValues;  // the values a "%" repetition writes
    long long count = 0;
    bool gathering = false;
    std::string gatheringText;
    std::size_t a = 0;
    // Arguments are consumed strictly in input order; past the end it yields null.
    auto next = [&]() -> const Value* { return a < args.size() ? &args[a++] : nullptr; };

    for (const auto& in : f.inputs) {
        if (in.perCount) {
            const Value* v = next();
            // `count` comes from an earlier Count or CountSent input and is 0 if none came first,
            // so the list must then be empty. With count 3 and perCount 2, six values are wanted.
            const std::size_t want = static_cast<std::size_t>(count) * static_cast<std::size_t>(in.perCount);
            std::vector<std::string> written;
            if (auto* dv = v ? std::get_if<std::vector<double>>(v) : nullptr) {
                if (dv->size() != want) return refuse("list length does not match the count");
                for (double d : *dv) {
                    if (!std::isfinite(d)) return refuse("the number " + link::WriteG(d) + " is not finite");
                    written.push_back(writeDouble(in.kind, d));
                }
            } else if (auto* iv = v ? std::get_if<std::vector<long long>>(v) : nullptr) {
                if (iv->size() != want) return refuse("list length does not match the count");
                for (long long d : *iv) written.push_back(num::integer(d));
            } else {
                return refuse("a list argument is missing");
            }
            // A list meant for the trailer's "%" is held back instead of joining the arguments. A
            // later list replaces an earlier one.
            if (!names.empty() || f.trailer.find('%') != std::string::npos)
                listValues = std::move(written);
            else
                pieces.insert(pieces.end(), written.begin(), written.end());
            continue;
        }
        for (int k = 0; k < in.repeat; ++k) {
            const Value* v = next();
            if (!v) return refuse("an argument is missing");
            switch (in.kind) {
            case InKind::Name:
            case InKind::Text:
            case InKind::Char: {
                auto* s = std::get_if<std::string>(v);
                if (!s) return refuse("a text argument is missing");
                // Text only refuses control characters, so it may hold commas or brackets. Name
                // and Char also refuse ",", "(" and ")".
                if (in.kind == InKind::Text ? hasControl(*s) : badName(*s))
                    return refuse(std::string("the ") + kindText(in.kind) + " \"" + *s + "\" holds a character that would change the request");
                if (in.kind == InKind::Char && s->size() != 1) return refuse("one character expected");
                pieces.push_back(*s);
                break;
            }
            case InKind::Int:
            case InKind::Unsigned:
            case InKind::Count:
            case InKind::CountSent:
            case InKind::IntNotSent: {
                auto* i = std::get_if<long long>(v);
                if (!i) return refuse("an integer argument is missing");
                // Unsigned accepts 0 to UINT32_MAX.
                if (in.kind == InKind::Unsigned && (*i < 0 || *i > UINT32_MAX)) return refuse("an unsigned value is out of range");
                if (in.kind == InKind::Count || in.kind == InKind::CountSent) {
                    // The count must lie in 0..10000. Count is remembered but not sent, CountSent
                    // is remembered and sent, and IntNotSent is checked only.
                    if (*i < 0 || *i > 10000) return refuse("the count is out of range");
                    count = *i;
                }
                if (in.kind != InKind::Count && in.kind != InKind::IntNotSent) pieces.push_back(num::integer(*i));
                break;
            }
            case InKind::Bool: {
                auto* b = std::get_if<bool>(v);
                if (!b) return refuse("a boolean argument is missing");
                pieces.push_back(*b ? "True" : "False");
                break;
            }
            // The argument is consumed without any type check and writes nothing.
            case InKind::LocalDouble:
                break;
            case InKind::Names: {
                auto* s = std::get_if<std::string>(v);
                if (!s) return refuse("the names argument is missing");
                // Names are split on ";" and must match a count of 1 to 12 set earlier. With count
                // 2, "a;b" passes, while "a;;b" is refused for its count and "a;" for its empty
                // name.
                names = split(*s, ';');
                if (count < 1 || count > 12 || names.size() != static_cast<std::size_t>(count))
                    return refuse("the names do not match the count (1 to 12 names separated by \";\")");
                for (const auto& n : names)
                    if (n.empty() || badName(n)) return refuse("the name \"" + n + "\" is empty or holds a character that would change the request");
                break;
            }
            case InKind::GatheringTypes: {
                auto* s = std::get_if<std::string>(v);
                if (!s) return refuse("the type names argument is missing");
                if (s->size() > 255) return refuse("the type names are longer than 255 characters");
                if (badName(*s)) return refuse("the type names hold a character that would change the request");
                gathering = true;
                // Each word gets " ," and the last comma is then dropped before ")" is added. "X
                // Y" becomes "X ,Y )", and no words gives just ")". This text replaces the trailer
                // and follows the pieces with no comma between.
                for (const auto& w : words(*s)) gatheringText += w + " ,";
                if (!gatheringText.empty()) gatheringText.pop_back();
                gatheringText += ")";
                break;
            }
            default: {
                if (!isDoubleKind(in.kind)) return refuse("unexpected argument");
                double d = 0;
                // An integer argument is accepted for a double kind and converted.
                if (auto* dv = std::get_if<double>(v))
                    d = *dv;
                else if (auto* iv = std::get_if<long long>(v))
                    d = static_cast<double>(*iv);
                else
                    return refuse("a number argument is missing");
                // "INF" or "NAN" is no number the controller can act on.
                if (!std::isfinite(d)) return refuse("the number " + link::WriteG(d) + " is not finite");
                pieces.push_back(writeDouble(in.kind, d));
                break;
            }
            }
        }
    }

    r.text = f.name + "(";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Pieces are joined by ","; with spacedLast, the last one is preceded by ", ". So a, b, c
        // gives "a,b, c".
        if (i) r.text += (f.spacedLast && i + 1 == pieces.size()) ? ", " : ",";
        r.text += pieces[i];
    }
    if (gathering) {
        r.text += gatheringText;
        return r;
    }
    // Without both braces the trailer is copied as it stands. Otherwise the text before "{" is
    // written, then the braced part once per count, then the text after "}".
    const std::size_t open = f.trailer.find('{');
    const std::size_t close = f.trailer.find('}');
    if (open == std::string::npos || close == std::string::npos) {
        r.text += f.trailer;
        return r;
    }
    r.text += f.trailer.substr(0, open);
    const std::string piece = f.trailer.substr(open + 1, close - open - 1);
    // Copies are separated by commas only when the part holds "@" or "%".
    const bool joined = piece.find_first_of("@%") != std::string::npos;
    for (long long i = 0; i < count; ++i) {
        if (joined && i) r.text += ",";
        for (char c : piece) {
            // For copy i, "@" becomes the i-th name and "%" the i-th list value. Past the end of
            // either, the character itself is written. With names A and B and the part "@", count
            // 2 writes "A,B".
            if (c == '@' && static_cast<std::size_t>(i) < names.size())
                r.text += names[static_cast<std::size_t>(i)];
            else if (c == '%' && static_cast<std::size_t>(i) < listValues.size())
                r.text += listValues[static_cast<std::size_t>(i)];
            else
                r.text += c;
        }
    }
    r.text += f.trailer.substr(close + 1);
    return r;
}

CallResult Call(int slot, int socket, std::span<const Value> args)
{
    CallResult r;
    // An out-of-range slot fails as bad input and nothing is sent.
    if (slot < 0 || slot >= kSlotCount) {
        r.code = kErrorBadInput;
        return r;
    }
    const ApiFunction& f = Function(slot);
    if (f.local) {
        // These readers give "" or 0 for an argument that is missing or of another type, so local
        // slots never refuse.
        auto str = [&](std::size_t i) { return i < args.size() && std::holds_alternative<std::string>(args[i]) ? std::get<std::string>(args[i]) : std::string(); };
        auto integer = [&](std::size_t i) { return i < args.size() && std::holds_alternative<long long>(args[i]) ? std::get<long long>(args[i]) : 0LL; };
        auto real = [&](std::size_t i) {
            if (i >= args.size()) return 0.0;
            if (auto* d = std::get_if<double>(&args[i])) return *d;
            if (auto* n = std::get_if<long long>(&args[i])) return static_cast<double>(*n);
            return 0.0;
        };
        switch (slot) {
        case 0:
            // SocketOpen refuses the window thread, so it runs on a pooled thread from there. The
            // others do not block on the connection.
            link::RunOffGuiThread([&] { r.code = link::SocketOpen(str(0), static_cast<int>(integer(1)), real(2)); });
            break;
        case 1: r.code = link::SocketSetTimeout(static_cast<int>(integer(0)), real(1)); break;
        case 2: r.code = link::SocketClose(static_cast<int>(integer(0))); break;
        case 3: r.code = 0; r.outputs.emplace_back(Value(std::string("0"))); break;
        case 4: r.code = 0; r.outputs.emplace_back(Value(std::string("NO DLL USED"))); break;
        // Any other local slot answers with the empty-reply code.
        default: r.code = kErrorEmptyReply; break;
        }
        return r;
    }
    const BuiltRequest b = BuildRequest(f, args);
    if (b.error) {
        r.code = b.error;
        r.problem = b.why;
        return r;
    }
    // From the GUI thread the request goes off it: the wire never blocks the windows.
    link::WireReply w;
    link::RunOffGuiThread([&] { w = link::Exchange(socket, b.text); });
    r.reply = std::move(w.text);
    switch (w.end) {
    case link::ReplyEnd::Whole: {
        // Only a whole reply is parsed, with the list length taken from the call's count argument.
        ParsedReply p = ParseReply(f, r.reply, ListCount(f, args));
        r.code = p.code;
        r.outputs = std::move(p.outputs);
        r.problem = std::move(p.problem);
        break;
    }
    // Nothing at the time-out counts as an empty reply; some text counts as not whole. In both
    // cases, and the ones below, outputs stay empty while the raw reply is still returned.
    case link::ReplyEnd::TimedOut: r.code = r.reply.empty() ? kErrorEmptyReply : kErrorReplyNotWhole; break;
    case link::ReplyEnd::Closed: r.code = kErrorReplyCut; break;
    case link::ReplyEnd::TooLong: r.code = kErrorReplyTooLong; break;
    case link::ReplyEnd::NotSent: r.code = kErrorNotSent; break;
    }
    return r;
}

CallResult Call(std::string_view name, int socket, std::span<const Value> args)
{
    const ApiFunction* f = FindFunction(name);
    // An unknown name fails like a bad slot, with nothing sent.
    if (!f) {
        CallResult r;
        r.code = kErrorBadInput;
        return r;
    }
    return Call(f->slot, socket, args);
}

}  // namespace mvx::api
