// libFuzzer target: any bytes as a settings or language file, then one write of a section, key
// and value taken from the input. A crash, a sanitizer report or a broken promise of the INI
// class is a finding:
// - every key listed in a section reads back as listed, and no number read is INF or NAN;
// - a write that is accepted reads back exactly (from a fresh object), and writing it again
//   changes no byte: no section or key is added that never reads back;
// - a write that is refused changes no byte.
#include "core/inifile.h"

#include "scratchfile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::string& path() { return mvx::fuzz::ScratchFile("mvx_fuzz_ini_"); }
std::string bytes() { return mvx::fuzz::FileBytes(path()); }
[[noreturn]] void finding(const char* what, const std::string& detail = {}) { mvx::fuzz::Finding("INI", what, detail); }

// The value a write stores: one line (CR and LF go).
std::string oneLine(const std::string& v)
{
    std::string out;
    for (char c : v)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string section = in.ConsumeRandomLengthString(40);
    const std::string key = in.ConsumeRandomLengthString(40);
    const std::string value = in.ConsumeRandomLengthString(80);
    const std::string file = in.ConsumeRemainingBytesAsString();
    std::ofstream(path(), std::ios::binary | std::ios::trunc) << file;

    mvx::IniFile ini(path());
    for (const std::string& s : ini.sections()) {
        for (const auto& [k, v] : ini.sectionValues(s)) {
            const std::optional<std::string> read = ini.read(s, k);
            if (!read || *read != v) finding("a listed key does not read back:", s + "/" + k);
            if (!std::isfinite(ini.readFloat(s, k, 0.0))) finding("a number read is not finite:", v);
        }
    }

    const std::string before = bytes();
    if (!ini.writeString(section, key, value)) {
        if (bytes() != before) finding("a refused write changed the file");
        return 0;
    }
    const std::string once = bytes();
    const std::optional<std::string> back = mvx::IniFile(path()).read(section, key);
    if (!back || *back != oneLine(value)) finding("a written value does not read back:", section + "/" + key + "=" + value);
    if (!ini.writeString(section, key, value) || bytes() != once) finding("writing the same again changed the file");
    if (!ini.writeString(section, std::string(key) + "2", "x")) return 0;
    if (mvx::IniFile(path()).read(section, key) != back) finding("a second key changed the first");
    return 0;
}
