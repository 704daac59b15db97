/*
 * Turns parsed motion elements into controller work: script lines on the script path, or immediate
 * executor calls in the direct mode. Each element's Process picks the route. Positioning moves
 * first write out the held working move and the open run, then go as single moves. A working move
 * waits in PendingWorkMove until the next element shows whether it continues the path. Continuous
 * working moves and arcs join a PVT run through AddToPvtRun, which keeps the run's latest element
 * in PendingPvtElement. ClosePVTTrajectory turns the run into a numbered TRJ file and either
 * executes it or submits it and writes its script block. All of this goes through the shared
 * TclPathState.
 */
#include "tclelements.h"

#include "geomutil.h"
#include "base/numtext.h"

#include <algorithm>
#include <cmath>

namespace mvx::tclpath {

namespace {

// Limit on line-table texts, counted in UTF-8 characters rather than bytes by CutCharacters.
constexpr std::size_t kRecordTextMax = 100;  // characters of a line-table text

// Cuts a UTF-8 text after `max` characters.
std::string CutCharacters(const std::string& text, std::size_t max)
{
    // Every byte that is not a UTF-8 continuation byte (10xxxxxx) starts a character. The cut
    // falls just before the character numbered max+1, so no multibyte character is split. For "aé
    // b" with max 2, the space at byte 3 is the third lead byte, so "aé" (3 bytes) is returned.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == max) return text.substr(0, i);
            ++chars;
        }
    }
    // Text with at most `max` characters comes back whole.
    return text;
}

// Writes or executes one straight move that stands outside any run. On the script path it also
// fills that line's record and starts a new line group.
void WriteSingleMove(TclPathState& s, const telement_simple& e, bool working)
{
    // The direct mode writes no script line and no record. With no executor, in simulation or
    // after STOP, the move is simply not executed.
    if (s.Direct) {
        if (s.Executor && !s.Config.Simulation && !s.Stopping()) {
            s.ShowExecutedLines(e.Line, e.Line);
            // The move is absolute to e.End whatever RelativeMode says. A controller error is only
            // shown, and WaitNextBlock still runs.
            if (const int err = s.Executor->MoveAbsolute(e.End, e.AxisMoves, working, e.CruiseSpeed))
                s.ShowMsg("Error " + num::integer(err));
            s.Executor->WaitNextBlock();
        }
        return;
    }
    if (!s.RelativeMode) {
        // An axis counts as given when an earlier absolute line named it or this move moves it.
        // For example, a first "G0 X10" with nothing before gives {true, false, false}, so
        // NoteAbsoluteCommand takes Y and Z from BelievedStart.
        const std::array<bool, 3> given{e.GivenBefore[0] || e.AxisMoves[0], e.GivenBefore[1] || e.AxisMoves[1],
                                        e.GivenBefore[2] || e.AxisMoves[2]};
        s.NoteAbsoluteCommand(given);
    }
    // In relative mode the writer emits End minus Start, otherwise End itself.
    const ScriptSpan span = s.Writer.Move(e.Start, e.End, working, s.RelativeMode);
    s.Record(e.Line, s.LineGroup, working ? LineTextKind::WorkMove : LineTextKind::PositioningMove, span);
    // Each written block gets its own group number, so the next record does not share this one.
    ++s.LineGroup;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// State

TclPathState::TclPathState(const MachineConfig& config, ConversionObserver* observer, DirectExecutor* executor)
    : Config(config),
      Observer(observer),
      Executor(executor),
      Direct(config.DirectMode),
      Writer(Script, config),
      CurrentPositioningSpeed(config.PositioningSpeed),
      CurrentWorkingSpeed(config.WorkingSpeed)
{
}

TclPathState::~TclPathState() = default;

// Without a Maker (direct mode), PvtFiles already holds what ClosePVTTrajectory put there.
// Otherwise it is replaced by the list Maker->Finish() returns.
void TclPathState::CollectFiles()
{
    if (!Maker) return;
    PvtFiles = Maker->Finish();
}

void TclPathState::ShowMsg(const std::string& text)
{
    if (Observer) Observer->ShowMsg(text);
}

// A negative last means no line is known, so nothing is selected. A negative first selects only
// the last line: (-1, 7) selects 7 to 7.
void TclPathState::ShowExecutedLines(int first, int last)
{
    if (!Observer || last < 0) return;
    Observer->SelectLines(first < 0 ? last : first, last);
}

// Lines outside the table, including -1 for elements without a line, are ignored. A later call
// overwrites an earlier one, which is how run lines get their PvtRun text in ClosePVTTrajectory.
void TclPathState::Record(int line, int group, LineTextKind kind, ScriptSpan span, int file)
{
    if (line < 0 || static_cast<std::size_t>(line) >= LineTable.size()) return;
    LineTable[static_cast<std::size_t>(line)] = {group, kind, file, span};
}

// Fixed kinds give constant labels. Move, run and output kinds build their text from Span (and
// File) only when asked, then cut it to kRecordTextMax characters.
std::string LineRecord::Text() const
{
    switch (Kind) {
    case LineTextKind::Unknown: return "Unknown";
    case LineTextKind::NotRecognized: return "Not recognized";
    case LineTextKind::WorkSpeed: return "Change work speed";
    case LineTextKind::PositioningSpeed: return "Change positionning speed";
    case LineTextKind::Delay: return "Delay";
    case LineTextKind::Absolute: return "Absolute";
    case LineTextKind::Relative: return "relative";
    case LineTextKind::MCommand: return "\"M\" command";
    case LineTextKind::MNotRecognized: return "\"M\" command not recognized";
    case LineTextKind::PositioningMove: return CutCharacters(PositioningLineText(Span), kRecordTextMax);
    case LineTextKind::WorkMove: return CutCharacters(WorkLineText(Span), kRecordTextMax);
    case LineTextKind::PvtRun: return CutCharacters(PvtRunLineText(File, Span), kRecordTextMax);
    case LineTextKind::MOutput: return CutCharacters(MCommandLineText(Span), kRecordTextMax);
    }
    // Reached only for a Kind value outside the listed enumerators.
    return {};
}

// Only the first call has any effect, because Placed stays set. Axes the G-code gave keep their
// own coordinate. Every other axis of the group is marked in Start with its BelievedStart value,
// and Z is never touched when AxisCount() is 2.
void TclPathState::NoteAbsoluteCommand(const std::array<bool, 3>& given)
{
    if (Placed) return;
    Placed = true;
    for (std::size_t a = 0; a < static_cast<std::size_t>(AxisCount()); ++a) {
        if (given[a]) continue;
        Start.Axis[a] = true;
        Start.At[a] = BelievedStart[a];
    }
}

void TclPathState::Draw(const telement_simple& e)
{
    // A segment is marked working from the element's kind and tagged with its line. It is stored
    // only while KeepDrawing holds, but it always goes to an observer if there is one.
    auto add = [&](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        PathSegment seg{a, b, e.ElementKind == telement_simple::Working, e.Line};
        if (KeepDrawing) Drawing.push_back(seg);
        if (Observer) Observer->DrawSegment(seg);
    };
    // Only arcs (TArc and its subclasses) are split into pieces; every other element draws as one
    // segment.
    const auto* arc = dynamic_cast<const TArc*>(&e);
    if (!arc) {
        add(e.Start, e.End);
        return;
    }
    // Arcs as short chords, so the view shows the curve and not just its ends.
    const double step = Config.AngularStep > 0.01 ? Config.AngularStep : 0.01;
    // Clamped as a double: a sweep that is not finite must not reach the integer conversion.
    const double wanted = std::ceil(std::fabs(arc->Sweep) / step);
    // The piece count stays between 1 and 720. A NaN sweep fails both comparisons and gives 1. For
    // example, a sweep of pi/2 with a step of 0.1 gives ceil(15.71) = 16 pieces.
    const int pieces = wanted >= 1.0 && wanted <= 720.0 ? static_cast<int>(wanted) : (wanted > 720.0 ? 720 : 1);
    // The centre sits at the start plus (I, J), matching TArc::ComputeGeometry.
    const std::array<double, 2> centre{e.Start[0] + arc->I, e.Start[1] + arc->J};
    std::array<double, 3> prev = e.Start;
    for (int k = 1; k <= pieces; ++k) {
        // The angles run from RadiusAngleStart, the direction from the centre to the start, in
        // equal shares of Sweep.
        const double theta = arc->RadiusAngleStart + arc->Sweep * k / pieces;
        // A helix climbs evenly along its turn.
        const double z = arc->Dz == 0.0 ? e.Start[2] : e.Start[2] + arc->Dz * k / pieces;
        // The last piece ends exactly on e.End, so rounding in cos and sin cannot leave a gap
        // before the next element.
        const std::array<double, 3> p =
            k == pieces ? e.End
                        : std::array<double, 3>{centre[0] + arc->Radius * std::cos(theta),
                                                centre[1] + arc->Radius * std::sin(theta), z};
        add(prev, p);
        prev = p;
    }
}

// ---------------------------------------------------------------------------------------------
// Base

bool telement_simple::ZeroLength() const { return Start == End; }

// The default writes no rows; only working moves and arcs override it.
void telement_simple::WritePvtSegments(TclPathState&, const telement_simple*) const {}

// Rows lag one element behind. The previously pending element is written now, with this one as
// successor so that its exit speed is this element's entry speed. This element then waits as
// pending until a successor or ClosePVTTrajectory writes it.
void telement_simple::AddToPvtRun(TclPathState& s) const
{
    s.PvtRunLastLine = Line;
    // The first element of a run fixes the run's start position and its given axes.
    if (!s.PvtRunOpen) {
        s.PvtRunStart = Start;
        s.PvtRunStartGiven = GivenBefore;
    }
    s.PvtRunOpen = true;
    if (s.PvtRunFirstLine == -1) s.PvtRunFirstLine = Line;
    if (s.PendingPvtElement) {
        s.PendingPvtElement->WritePvtSegments(s, this);
        s.PendingPvtElement.reset();
    }
    AssignTo(s.PendingPvtElement);
}

// Wrapped angles let IsContinuous compare elements whose angles came from different formulas.
void telement_simple::StoreEndPosition(TclPathState& s)
{
    s.RunningPosition = End;
    PlaneAngleStart = geom::WrapAngle(PlaneAngleStart);
    PlaneAngleEnd = geom::WrapAngle(PlaneAngleEnd);
    ElevationStart = geom::WrapAngle(ElevationStart);
    ElevationEnd = geom::WrapAngle(ElevationEnd);
}

// Either neighbour missing means not continuous, so nothing joins without a pending element.
// DiscontinuityAngleMax is in degrees and both turns must stay strictly below it: with 10 degrees
// (0.1745 rad), a plan turn of 0.2 rad breaks the path.
bool telement_simple::IsContinuous(const TclPathState& s, const telement_simple* previous, const telement_simple* next)
{
    if (!previous || !next) return false;
    const double d1 = geom::WrapAngle(next->PlaneAngleStart - previous->PlaneAngleEnd);
    const double d2 = geom::WrapAngle(next->ElevationStart - previous->ElevationEnd);
    const double max = s.Config.DiscontinuityAngleMax * geom::kPi / 180.0;
    return max > std::fabs(d1) && max > std::fabs(d2);
}

// A straight element keeps one direction, so its end angles copy its start angles.
void telement_simple::StraightGeometry()
{
    const double dx = End[0] - Start[0], dy = End[1] - Start[1], dz = End[2] - Start[2];
    const double horizontal = std::sqrt(dx * dx + dy * dy);
    PlaneAngleStart = geom::AngleOfVector(dx, dy);
    ElevationStart = geom::AngleOfVector(horizontal, dz);
    // A vertical move has no direction in plan. Its plan angle is set to 0 so that it compares the
    // same way every time.
    if (std::fabs(ElevationStart - geom::kPi / 2) < 1e-7 || std::fabs(ElevationStart + geom::kPi / 2) < 1e-7)
        PlaneAngleStart = 0.0;
    PlaneAngleEnd = PlaneAngleStart;
    ElevationEnd = ElevationStart;
}

// ---------------------------------------------------------------------------------------------
// Positioning move

void TinterpoPositionnement::AssignTo(ElementSlot& slot) const { slot.Hold(*this); }

void TinterpoPositionnement::ComputeGeometry()
{
    // Axes the line does not move keep their start coordinate whatever End held before.
    for (std::size_t a = 0; a < 3; ++a)
        if (!AxisMoves[a]) End[a] = Start[a];
    StraightGeometry();
}

void TinterpoPositionnement::Process(TclPathState& s)
{
    // A block that moves no axis does nothing, and in particular writes out nothing held or open.
    if (!AnyAxisMoves) return;
    // The held move and the open run go out first, so the script keeps the program's order.
    FlushPendingWorkMove(s);
    ClosePVTTrajectory(s);
    s.Draw(*this);
    ApplySpeedChanges(s, *this);
    WriteSingleMove(s, *this, false);
}

// ---------------------------------------------------------------------------------------------
// Working move

void Tinterpousinage::AssignTo(ElementSlot& slot) const { slot.Hold(*this); }

void Tinterpousinage::ComputeGeometry()
{
    // Displacement feeds the run row, and Length is what ZeroLength checks.
    for (std::size_t a = 0; a < 3; ++a) Displacement[a] = End[a] - Start[a];
    Length = std::sqrt(Displacement[0] * Displacement[0] + Displacement[1] * Displacement[1] +
                       Displacement[2] * Displacement[2]);
    StraightGeometry();
}

void Tinterpousinage::Process(TclPathState& s)
{
    if (!AnyAxisMoves) return;
    s.Draw(*this);
    // With a run open, this move either continues the run or closes it. After a close, it becomes
    // the new held move, since only the next block can tell whether it opens a run.
    if (s.PvtRunOpen) {
        if (IsContinuous(s, s.PendingPvtElement.get(), this)) {
            AddToPvtRun(s);
        } else {
            ClosePVTTrajectory(s);
            AssignTo(s.PendingWorkMove);
        }
    } else if (s.PendingWorkMove) {
        if (IsContinuous(s, s.PendingWorkMove.get(), this)) {
            // The held move opens the run: from rest.
            ElementSlot held = s.PendingWorkMove.Take();
            held->EntrySpeed = 0.0;
            held->AddToPvtRun(s);
            AddToPvtRun(s);
        } else {
            // A corner: both go as single moves, the held one first.
            FlushPendingWorkMove(s);
            ApplySpeedChanges(s, *this);
            WriteSingleMove(s, *this, true);
        }
    } else {
        // Nothing held and no run open: this move is held until the next block decides.
        AssignTo(s.PendingWorkMove);
    }
}

// A straight row carries false as its first field, the displacement and three speeds; the exit
// speed is 0 when no successor follows.
void Tinterpousinage::WritePvtSegments(TclPathState& s, const telement_simple* successor) const
{
    s.Plan.push_back({false, Displacement[0], Displacement[1], Displacement[2], EntrySpeed, CruiseSpeed,
                      successor ? successor->EntrySpeed : 0.0});
}

// ---------------------------------------------------------------------------------------------
// Arcs

void Tarcplus::AssignTo(ElementSlot& slot) const { slot.Hold(*this); }
void Tarcmoins::AssignTo(ElementSlot& slot) const { slot.Hold(*this); }

// An empty slot (monostate) gives null. Any stored element is returned as a pointer to its base
// class.
telement_simple* ElementSlot::get() noexcept
{
    return std::visit(
        [](auto& e) -> telement_simple* {
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, std::monostate>) return nullptr;
            else return &e;
        },
        mStorage);
}

// The const overload reuses the non-const visit, which only reads the slot.
const telement_simple* ElementSlot::get() const noexcept { return const_cast<ElementSlot*>(this)->get(); }

// The radius comes from the centre offset. RadiusAngleStart is the direction of (-I, -J), from the
// centre to the start. The tangent lies a quarter turn ahead of the radius, in the sense of the
// sweep. Example: I = -10, J = 0, Sweep = pi/2 gives a start radius along +X (angle 0) and Radius
// 10. End is the start plus (-10, 10), and PlaneAngleStart is pi/2, moving along +Y.
void TArc::ComputeGeometry()
{
    Radius = std::sqrt(I * I + J * J);
    RadiusAngleStart = geom::AngleOfVector(-I, -J);
    RadiusAngleEnd = RadiusAngleStart + Sweep;
    End[0] = Start[0] + I + Radius * std::cos(RadiusAngleEnd);
    End[1] = Start[1] + J + Radius * std::sin(RadiusAngleEnd);
    End[2] = Start[2] + Dz;
    const double quarter = Sweep >= 0.0 ? geom::kPi / 2 : -geom::kPi / 2;
    PlaneAngleStart = RadiusAngleStart + quarter;
    PlaneAngleEnd = RadiusAngleEnd + quarter;
    // A helix rises at one slope all along; a flat arc has none.
    const double slope = Dz == 0.0 ? 0.0 : geom::AngleOfVector(PlanLength(), Dz);
    ElevationStart = slope;
    ElevationEnd = slope;
}

// Arcs are never single moves; they always go through AddToPvtRun. A held working move that is
// continuous with the arc opens the run from rest; otherwise it is written first as a single move.
void TArc::Process(TclPathState& s)
{
    if (!AnyAxisMoves) return;
    s.Draw(*this);
    if (s.PendingWorkMove) {
        if (IsContinuous(s, s.PendingWorkMove.get(), this)) {
            ElementSlot held = s.PendingWorkMove.Take();
            held->EntrySpeed = 0.0;
            held->AddToPvtRun(s);
        } else {
            FlushPendingWorkMove(s);
        }
    }
    // After the held move has just opened the run, it is the pending element, so this check
    // compares it to the arc again and keeps the run open.
    if (s.PvtRunOpen && !IsContinuous(s, s.PendingPvtElement.get(), this)) ClosePVTTrajectory(s);
    // An arc that opens a run starts from rest like any other run.
    if (!s.PvtRunOpen) EntrySpeed = 0.0;
    AddToPvtRun(s);
}

void TArc::WritePvtSegments(TclPathState& s, const telement_simple* successor) const
{
    // Arc rows carry true as the first field, then the centre offset, sweep, speeds and the helix
    // rise Dz.
    s.Plan.push_back({true, I, J, Sweep, EntrySpeed, CruiseSpeed, successor ? successor->EntrySpeed : 0.0, Dz});
}

// ---------------------------------------------------------------------------------------------
// Shared operations

int ChangeAxisSpeed(TclPathState& s, int axis, double speed)
{
    // With no executor or in simulation this returns 0, so ApplySpeedChanges still records the
    // speed as set.
    if (s.Direct) {
        if (!s.Executor || s.Config.Simulation) return 0;
        return s.Executor->ChangeAxisSpeed(axis, speed);
    }
    s.Writer.SpeedChange(axis, speed);
    return 0;
}

void ApplySpeedChanges(TclPathState& s, const telement_simple& e)
{
    for (int a = 0; a < s.AxisCount(); ++a) {
        const auto ax = static_cast<std::size_t>(a);
        // Every axis the line names: an absolute move sends it to its target from wherever the
        // controller has it, which need not be the programmed start.
        if (!e.AxisMoves[ax] || e.CruiseSpeed == s.AxisSpeedSet[ax]) continue;
        // On the first refusal the loop stops. That axis's speed is not recorded, so it is tried
        // again for the next element, and later axes keep their old speeds.
        if (const int err = ChangeAxisSpeed(s, a, e.CruiseSpeed)) {
            s.ShowMsg("Error " + num::integer(err));
            return;
        }
        s.AxisSpeedSet[ax] = e.CruiseSpeed;
    }
}

void SendAlone(TclPathState& s, telement_simple& e)
{
    // Positioning elements take their own Process path, which already writes out what is held or
    // open. Working elements skip the run logic entirely.
    if (e.ElementKind != telement_simple::Working) {
        e.Process(s);
        return;
    }
    FlushPendingWorkMove(s);
    ClosePVTTrajectory(s);
    s.Draw(e);
    ApplySpeedChanges(s, e);
    WriteSingleMove(s, e, true);
}

void FlushPendingWorkMove(TclPathState& s)
{
    if (!s.PendingWorkMove) return;
    // Take empties the slot first, so the move cannot be written twice.
    ElementSlot held = s.PendingWorkMove.Take();
    ApplySpeedChanges(s, *held);
    WriteSingleMove(s, *held, true);
}

void ClosePVTTrajectory(TclPathState& s)
{
    // Without a pending element no run is open, since AddToPvtRun is the only place that opens
    // one.
    if (!s.PendingPvtElement) return;
    // The last element ends at rest (no successor).
    s.PendingPvtElement->WritePvtSegments(s, nullptr);
    s.PvtRunLastLine = s.PendingPvtElement->Line;
    s.PendingPvtElement.reset();

    // Numbers start at 1, so the first file is TRJ1.PVT. In the direct mode PvtFileCount never
    // advances, so every run uses the same name.
    const int n = s.PvtFileCount;
    const std::string name = "TRJ" + num::integer(n) + ".PVT";
    PvtRunPlan plan = std::move(s.Plan);
    // The moved-from plan is replaced, so the next run starts with no rows.
    s.Plan = PvtRunPlan();
    s.PvtRunOpen = false;

    if (s.Direct) {
        // The run executes at once: its text is needed now.
        if (s.PlanTap) s.PlanTap(name, plan);
        std::string text = PvtRunText(plan, s.Config);
        if (!s.PvtFiles.empty() && s.PvtFiles.back().Name == name)
            s.PvtFiles.back().Text = text;  // the direct mode reuses one file name
        else
            s.PvtFiles.push_back({name, text});
        // After the first refusal, no further file is handed to the sink. The text is released
        // either way, so only the name stays in PvtFiles.
        if (s.FileSink) {
            if (!s.FileSinkFailed && !s.FileSink(s.PvtFiles.back())) s.FileSinkFailed = true;
            std::string().swap(s.PvtFiles.back().Text);
        }
        if (s.Executor && !s.Config.Simulation && !s.Stopping()) {
            s.ShowExecutedLines(s.PvtRunFirstLine, s.PvtRunLastLine);
            if (const int err = s.Executor->RunPvt(name, text)) s.ShowMsg("Error " + num::integer(err));
            s.Executor->WaitNextBlock();
        }
    } else {
        s.Maker->Submit(name, std::move(plan));
        // When the writer will emit a travel to the run's start, that travel is the first absolute
        // command, with the axes given at the start of the run.
        if (s.Writer.RunTravelDue(s.RelativeMode)) s.NoteAbsoluteCommand(s.PvtRunStartGiven);
        const ScriptSpan span = s.Writer.PvtRun(n, s.PvtRunStart, s.RelativeMode);
        // Every line from the run's first to its last line that has a record whose Group is not -1
        // is rewritten as the run, sharing one group. The lower bound guards against a first line
        // of -1.
        for (int l = std::max(s.PvtRunFirstLine, 0); l <= s.PvtRunLastLine; ++l) {
            const auto idx = static_cast<std::size_t>(l);
            if (idx < s.LineTable.size() && s.LineTable[idx].Group != -1)
                s.Record(l, s.LineGroup, LineTextKind::PvtRun, span, n);
        }
        ++s.LineGroup;
        ++s.PvtFileCount;
    }
    // Reset so the next run's first AddToPvtRun sets its own first line.
    s.PvtRunFirstLine = -1;
    s.PvtRunLastLine = -1;
}

}  // namespace mvx::tclpath
