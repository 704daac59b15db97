#pragma once
// The SCT list (elements in G-code order) and its generation pass, which turns the list into
// the body of the script and the PVT files.
//
// Generation, element by element in list order:
//   - a working straight move that continues smoothly into the next motion element, or any
//     move while a run is open, adds PVT rows to the open run;
//   - other straight moves become a plain "mov" line (after closing an open run), with the
//     tool switched to match the move and change_speed lines for the axes it moves whose
//     speed differs;
//   - arcs always add PVT rows;
//   - outputs, dwells and positioning-speed changes close the open run first; a positioning
//     speed that differs from an axis's last written speed is written for every axis at once
//     (one check after the lines), a working speed only before the moves that cut alone;
//   - at the end the open run is closed and the tool switched off.
// Closing run n writes "TRJ" + n + ".PVT" and its lines: for the first run in absolute mode the
// travel to the run's start point (tool off), then "activate", then the PVT execution.

#include "machineconfig.h"
#include "observer.h"
#include "pvtrun.h"
#include "sctelements.h"
#include "startpoint.h"
#include "tclscript.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mvx::sct {

class Ttraject {
public:
    // Links `element` after the last one; it becomes the current element.
    void Append(const telement& element) { mElements.push_back(element); }
    // Room for `count` elements: room not filled costs address space only, and growing a long
    // list copies it.
    void Reserve(std::size_t count);

    long long Count() const noexcept { return static_cast<long long>(mElements.size()); }
    bool Empty() const noexcept { return mElements.empty(); }
    const telement& At(std::size_t i) const { return mElements[i]; }
    const std::vector<telement>& Elements() const noexcept { return mElements; }
    // The element inserted last (the 3D view highlights it); -1 when empty.
    long long CurrentIndex() const noexcept { return Count() - 1; }

    // The SCT text: one line per element, each ended by CR LF.
    std::string SctText() const;

    void Clear() noexcept;

    // A motion line of the list was given in absolute coordinates (or went home): the list's
    // relative steps then mean what the G-code says only from the origin.
    bool AbsoluteMotion() const noexcept { return mAbsoluteMotion; }
    void SetAbsoluteMotion(bool on) noexcept { mAbsoluteMotion = on; }
    // Some element moves the group.
    bool HasMotion() const noexcept;

private:
    std::vector<telement> mElements;
    bool mAbsoluteMotion = false;
};

// Where the list's script needs the group to stand: at the origin on every axis of the group
// when a line gave absolute coordinates, or when the script's first run travels there (absolute
// mode at the end); nowhere in particular for a list of relative moves only.
StartRequirement StartOf(const Ttraject& list, bool relativeMode, const MachineConfig& config);

// M3, M4, M5, M7, M8 and M9 switch outputs; other M codes write nothing.
bool SwitchesOutputs(int m);

using PvtFile = mvx::PvtFile;

// One generation pass. The state starts from what the script header leaves: tool inactive,
// every axis at the positioning speed. Thread: any, one pass per object; the PVT files are made
// by a PvtFileMaker, on workers for a long job.
class SctGenerator {
public:
    SctGenerator(const MachineConfig& config, TclScript& script, bool relativeMode);

    // Writes the body at the script's insertion point. False when stopped by the observer or
    // when the file sink refused a file.
    bool Run(const Ttraject& list, const ConversionObserver* observer = nullptr);

    // Script bytes to make room for, for a list of `elements`: a CAM program's element makes
    // about 42, a plain move about 200.
    static std::size_t ScriptRoom(std::size_t elements) { return elements * 96 + 8192; }

    // Hands every PVT file to `sink` (from worker threads: it must be thread-safe) and keeps
    // only its name (empty Text in Files()), so a long job never holds all its rows.
    void SetFileSink(std::function<bool(const PvtFile&)> sink) { mSink = std::move(sink); }
    // Sees each run's name and pieces as it is closed.
    void SetPlanTap(PvtPlanTap tap) { mTap = std::move(tap); }

    const std::vector<PvtFile>& Files() const noexcept { return mFiles; }
    std::vector<PvtFile> TakeFiles() noexcept { return std::move(mFiles); }

private:
    void WriteStraight(const Ttraject& list, std::size_t index, const telement& e, const Vec3& start);
    void WriteArc(const Ttraject& list, std::size_t index, const telement& e, const Vec3& start);
    void WriteSpeed(const telement& e);
    void WriteOutput(const telement& e);
    void WriteDelay(const telement& e);
    // The first step of every zero-length element.
    void ZeroLengthStep(const telement& e);
    // Directions of element `index`, computed once per pass (each element is asked about twice:
    // as the next motion element and as itself).
    const Directions& DirectionsAt(const Ttraject& list, std::size_t index);
    bool Discontinuity(const Ttraject& list, std::size_t index);

    void CloseRun();
    void OpenRun(const Vec3& start);
    void ToolOn();
    void ToolOff();
    // Before a plain move: change_speed, with its check, for each axis of the group that the
    // move displaces and whose last written speed differs from the running speed, in axis order.
    void SpeedLines(const Vec3& displacement);
    void Check() { mScript.Insert(tclcheck::kProcedure); }
    void AppendMoveArgs(std::string& out, const Vec3& d) const;
    int AxisCount() const noexcept { return mConfig.XYGroupOnly ? 2 : 3; }

    const MachineConfig& mConfig;
    TclScript& mScript;
    PvtFileMaker* mMaker = nullptr;  // during Run
    PvtRunPlan mPlan;                // the open run's pieces
    bool mRelative = false;

    double mRunningSpeed = 0.0;
    bool mRunningIsWorking = false;
    std::array<double, 3> mLastWrittenSpeed{};
    double mEntrySpeed = 0.0;
    bool mRunOpen = false;
    Vec3 mRunStart{};
    bool mToolActivated = false;
    int mFileCount = 1;  // number of the file the open run becomes
    std::vector<PvtFile> mFiles;
    std::function<bool(const PvtFile&)> mSink;
    PvtPlanTap mTap;
    std::size_t mDirectionsIndex = static_cast<std::size_t>(-1);
    Directions mDirections;
};

}  // namespace mvx::sct
