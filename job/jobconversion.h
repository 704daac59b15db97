#pragma once
// One conversion of the job road as plain data: the worker turns a snapshot of the line list
// and of the configuration into finished texts, which the window then shows in one go.
//
// Thread: ConvertJob runs on a worker thread; it reads only its arguments and reports through
// the observer (which must be thread-safe).

#include "translator/gcodelines.h"
#include "translator/machineconfig.h"
#include "translator/observer.h"
#include "translator/pvtrun.h"
#include "translator/startpoint.h"
#include "translator/tclelements.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mvx {

namespace sct {
class Ttraject;
}

struct JobConversionInput {
    std::shared_ptr<const gcode::LineList> Lines;
    MachineConfig Config;
    int Mode = 1;  // 1 SCT, 2 TCL, 3 direct
    // SCT mode: the list built by an earlier conversion, reused unless `RebuildSct`.
    std::shared_ptr<sct::Ttraject> SctList;
    bool RebuildSct = true;
    std::string GCodeDir;  // with a trailing "/": "TMP.GCODE" and "TEST.SCT" go there
    // With a trailing "/": the PVT files are written there (their texts are then dropped from
    // the output, which keeps only their names). Empty: nothing written, texts kept.
    std::string OutputDir;
    // Non-empty: the finished script is written there (a conversion that failed, stopped or
    // could not write a PVT file writes none).
    std::string ScriptPath;
    // Without a ScriptPath, the script (SCT or TCL mode) still goes to disk as it is made, into a
    // temporary file in this folder (with a trailing "/") that the view reads and removes: it is
    // never held whole.
    std::string SpillDir;
    DirectExecutor* Executor = nullptr;  // direct mode only
    // False: the job path's pieces only go to the observer (ConversionObserver::DrawSegment),
    // which draws them as they come; Drawing stays empty.
    bool KeepDrawing = true;
    // TCL path: called each time a PVT run is closed into its file, from the thread that wrote
    // the file (the translator's file workers too): it must be thread-safe.
    std::function<void()> PvtRunClosed;
};

struct JobConversionOutput {
    bool Ok = false;
    bool Stopped = false;
    bool SctFailed = false;  // the SCT list could not be built (nothing else was done)
    std::string Error;       // text for the user when not Ok
    std::string ErrorCause;  // the translator's own text of Error (without its line), as it may
                             // already have gone to the observer
    int IncoherentLine = -1;  // 0-based line of an arc that misses its end (the conversion stopped there)
    // The TCL view's text: the first ScriptFileBytes bytes in ScriptFile (the written script, or
    // a temporary file to be removed once read), the rest in ScriptText. A long script is
    // written as it is made, so it is never held whole.
    std::string ScriptText;
    std::string ScriptFile;
    std::size_t ScriptFileBytes = 0;
    bool ScriptFileTemporary = false;
    std::size_t ScriptBytes() const noexcept { return ScriptFileBytes + ScriptText.size(); }
    std::vector<tclpath::PvtFile> PvtFiles;
    std::string WriteError;  // a PVT file that could not be written
    bool ScriptWritten = false;     // the script is in `ScriptPath`
    std::string ScriptWriteError;   // it could not be written there
    int PvtFileCount = 0;
    // SCT mode, a new list: the SCT view's text, in SctFile ("TEST.SCT", as written) or, when
    // no file was written, in SctText.
    std::string SctText;
    std::string SctFile;
    std::shared_ptr<sct::Ttraject> SctList;
    std::vector<tclpath::LineRecord> LineTable;
    std::vector<PathSegment> Drawing;
    bool RelativeAtEnd = false;  // G91 still in force at the end
    // Where the script needs the group to stand when it starts (SCT and TCL modes).
    StartRequirement Start;
    // The pieces of "TRJ1.PVT", the file the PVT page shows first (the direct mode's last run,
    // which every run overwrites); none without a run.
    std::optional<PvtRunPlan> FirstPvtPlan;
};

JobConversionOutput ConvertJob(const JobConversionInput& in, ConversionObserver& observer);

// The SCT list alone ("Dessiner  SCT"): the lines saved as "TMP.GCODE", the list built from them
// and its text saved as "TEST.SCT" in `in.GCodeDir` (an empty list leaves "TEST.SCT" as it
// was). Fills Ok, Stopped, SctFailed, Error, SctText, SctList and RelativeAtEnd.
JobConversionOutput BuildSctJob(const JobConversionInput& in, ConversionObserver& observer);

// True when the last of G53 / G90 / G91 among the lines is G91.
bool RelativeModeAtEnd(const gcode::LineList& lines);

// What made the PVT files of a conversion on the script road (SCT or TCL mode), kept to find a
// file's pieces again: its lines, its SCT list, its configuration.
struct PvtViewSource {
    std::shared_ptr<const gcode::LineList> Lines;
    std::shared_ptr<const sct::Ttraject> SctList;
    MachineConfig Config;
    int Mode = 2;
    bool RelativeAtEnd = false;
};

// The pieces of the run that became file `name`, made again from `source` up to that run (no
// file and no script is written); none when no such run, or when `cancel` was set. Thread: any;
// it reads only its arguments.
std::optional<PvtRunPlan> FindPvtRunPlan(const PvtViewSource& source, const std::string& name,
                                         const std::atomic<bool>& cancel);

// The PVT view's text of a run: its rows, each element's after its comment row.
std::string PvtViewText(const PvtRunPlan& plan, const MachineConfig& config, int mode);

}  // namespace mvx
