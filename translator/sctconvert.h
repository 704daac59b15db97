#pragma once
// The SCT path as one call: G-code lines -> SCT list -> TEST.SCT text, script lines and PVT
// files, all as data. Writing them to disk is a separate call (temporary file + rename).
//
// Thread: a conversion may run on a worker; it reads only its arguments and reports through
// the observer (status "Line i/n", stop flag checked at every line and element), from the
// thread that called it. The PVT files of a long job are made on worker threads of its own.

#include "gcodeline.h"
#include "gcodelines.h"
#include "machineconfig.h"
#include "observer.h"
#include "scttraject.h"
#include "startpoint.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mvx::sct {

struct BuildResult {
    gcode::Status Error;  // first error, with its 1-based line
    bool Stopped = false;  // the observer asked to stop
    gcode::PathExtents Extents;
    bool RelativeAtEnd = false;  // G91 still in force after the last line
    int LineGroup = 1;           // raised by G53, G90, G91 and M3..M9
    // 1-based lines of arcs with a Z change: the list has no Z for arcs, they are made flat
    // (said once to the observer).
    std::vector<int> FlatArcLines;
};

// Appends one or two elements per line to `list` (G-code order) and chains the positions from
// the origin. Errors: those of the line parser, and kErrorIncoherentLine for an arc whose end
// misses its target by more than 0.001.
BuildResult GCodeToElements(const gcode::LineList& lines, const MachineConfig& config, Ttraject& list,
                            ConversionObserver* observer = nullptr);

struct SctConversion {
    gcode::Status Error;
    bool Stopped = false;
    Ttraject List;
    std::string SctText;               // TEST.SCT, CR LF line ends
    std::string Script;                // header, body, footer; every line followed by "\n"
    std::size_t BodyBegin = 0;         // 0-based index of the first body line of Script
    std::size_t BodyEnd = 0;           // one past the last body line
    std::vector<PvtFile> PvtFiles;     // in file-number order
    gcode::PathExtents Extents;
    bool RelativeAtEnd = false;
    // Where the script needs the group to stand when it starts (set by the generation).
    StartRequirement Start;
};

// Build, SCT text and generation.
SctConversion ConvertSct(const gcode::LineList& lines, const MachineConfig& config,
                         ConversionObserver* observer = nullptr);

// Generation only, from a list already built (a later Create on the same list): fills Script,
// BodyBegin, BodyEnd and PvtFiles of `out`. False when stopped.
bool GenerateSct(const Ttraject& list, const MachineConfig& config, bool relativeMode, SctConversion& out,
                 ConversionObserver* observer = nullptr);
// The same, handing each PVT file to `fileSink` as soon as it is made: out.PvtFiles then keeps
// the names only (empty Text). The sink is called from the PVT workers, for several files at
// once: it must be thread-safe. False also when the sink refuses a file.
// With a `scriptSink`, the script goes to it in order as it is made, in pieces of about
// kScriptChunk bytes ending with a line, the footer last, and out.Script stays empty; it is
// called on the calling thread.
// A `planTap` sees each run's name and pieces as it is closed (on the calling thread).
bool GenerateSct(const Ttraject& list, const MachineConfig& config, bool relativeMode, SctConversion& out,
                 ConversionObserver* observer, std::function<bool(const PvtFile&)> fileSink,
                 std::function<void(std::string_view)> scriptSink = {}, PvtPlanTap planTap = {});
inline constexpr std::size_t kScriptChunk = std::size_t{4} << 20;

}  // namespace mvx::sct
