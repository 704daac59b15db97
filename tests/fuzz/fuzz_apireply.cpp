// libFuzzer target: any bytes as a controller's reply to any function of the API table. The
// first byte picks the function, the second the list length of the call; the rest is the
// reply. A crash, a sanitizer report or a reading that breaks the reply rules is a finding:
// - a reply that is not whole, or not read, writes no output;
// - a reply taken with code 0 gives every output, numbers finite;
// - the same reply read twice reads the same.
#include "link/apitable.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void finding(const char* what, std::string_view reply)
{
    std::fprintf(stderr, "unsound reply reading: %s: \"%.*s\"\n", what, static_cast<int>(reply.size()), reply.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mvx::api;
    if (size < 2) return 0;
    const auto& table = FunctionTable();
    const ApiFunction& f = table[data[0] % table.size()];
    if (f.local) return 0;
    const int count = data[1] % 16;
    const std::string_view reply(reinterpret_cast<const char*>(data + 2), size - 2);

    const ParsedReply p = ParseReply(f, reply, count);
    const bool refused = p.code == kErrorReplyNotWhole || p.code == kErrorReplyBad || p.code == kErrorEmptyReply;
    if (refused && !p.outputs.empty()) finding("a refused reply wrote outputs", reply);
    if (reply.find("EndOfAPI") == std::string_view::npos && !refused) finding("a reply without its end was taken", reply);
    if (p.code == 0) {
        for (const auto& o : p.outputs) {
            if (!o) finding("a reply taken with code 0 left an output unwritten", reply);
            if (const double* d = std::get_if<double>(&*o); d && !std::isfinite(*d)) finding("a number that is not finite", reply);
        }
    }
    const ParsedReply again = ParseReply(f, reply, count);
    if (again.code != p.code || again.outputs != p.outputs || again.problem != p.problem) finding("two readings differ", reply);
    return 0;
}
