// libFuzzer target: any bytes as a gathering file ("Gathering.dat", or "Gathering.ref" when the
// first byte is odd), then the viewer's record of one of its columns through the settings file. A crash, a sanitizer report or a broken promise of the reader is a finding:
// - at most 18 columns, no empty name, no separator in a name, one value a column in every sample;
// - a usable period is finite and at least the smallest one;
// - a column whose name can be a section is stored and read back as it was, and storing it again
//   changes no byte of the settings file; a name that cannot be one is refused.
#include "maintenance/gatheringfile.h"

#include "core/inifile.h"
#include "scratchfile.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace mvx::maint;

const std::string& path() { return mvx::fuzz::ScratchFile("mvx_fuzz_gathering_"); }
std::string bytes() { return mvx::fuzz::FileBytes(path()); }
[[noreturn]] void finding(const char* what, const std::string& detail = {}) { mvx::fuzz::Finding("gathering", what, detail); }

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const bool reference = (data[0] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const GatheringData g = ParseGathering(text, reference);

    if (g.names.size() > static_cast<std::size_t>(kGatheringMaxColumns)) finding("more than 18 columns");
    for (const std::string& n : g.names) {
        if (n.empty()) finding("an empty column name");
        if (n.find_first_of(reference ? "\t\r\n" : "\r\n") != std::string::npos) finding("a separator in a name:", n);
    }
    for (const auto& row : g.samples)
        if (row.size() != g.names.size()) finding("a sample without one value a column");
    if (g.periodValid && !(std::isfinite(g.period) && g.period >= kGatheringMinPeriod)) finding("an unusable period taken");
    for (const std::string& line : NonEmptyLines(text))
        if (line.empty() || line.find_first_of("\r\n") != std::string::npos) finding("a line of the file is not one line");

    // One column's record through the settings file, for every other input (files are slow).
    if ((data[0] & 2) == 0 || g.names.empty()) return 0;
    std::remove(path().c_str());
    mvx::IniFile ini(path());
    const std::size_t first = static_cast<std::size_t>(data[0] >> 2) % g.names.size();
    for (std::size_t j = first; j < first + 1; ++j) {
        ColumnRecord r{g.names[j]};
        r.multiplier = 2.5;
        r.offset = static_cast<double>(j) - 1.5;
        r.visible = (j % 2) == 0;
        const std::string before = bytes();
        const bool storable = mvx::IniFile::SectionNameProblem(r.name).empty();
        if (WriteColumnRecord(ini, r) != storable) finding("a column name stored or refused wrongly:", r.name);
        if (!storable) {
            if (bytes() != before) finding("a refused column changed the file:", r.name);
            continue;
        }
        const std::string once = bytes();
        const ColumnRecord back = ReadColumnRecord(mvx::IniFile(path()), r.name, true);
        if (!same(back.multiplier, r.multiplier) || !same(back.offset, r.offset) || back.visible != r.visible)
            finding("a column record does not read back:", r.name);
        if (!WriteColumnRecord(ini, r) || bytes() != once) finding("storing a column again changed the file:", r.name);
    }
    return 0;
}
