#include "tclconvert.h"

#include "bufferpages.h"
#include "geomutil.h"
#include "base/numtext.h"
#include "tclmcodes.h"
#include "base/texts.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace mvx::tclpath {

namespace {

constexpr double kArcEndTolerance = 0.001;
constexpr double kTwoPi = 2.0 * geom::kPi;

class Driver {
public:
    Driver(const gcode::LineList& lines, const MachineConfig& config, ConversionObserver* observer,
           DirectExecutor* executor)
        : mLines(lines), mConfig(config), mObserver(observer), mState(config, observer, executor)
    {
    }

    TclConversionResult Run();
    gcode::Status RunOneLine(bool& lastMoveWorking);
    void SetFileSink(std::function<bool(const PvtFile&)> sink) { mState.FileSink = std::move(sink); }
    void SetOptions(TclConversionOptions options)
    {
        mState.FileSink = std::move(options.FileSink);
        mState.KeepDrawing = options.KeepDrawing;
        mState.PlanTap = std::move(options.PlanTap);
        mScriptSink = std::move(options.ScriptSink);
        mScriptChunk = options.ScriptChunk;
    }

private:
    // In the direct mode, the speeds the axes have before the first block.
    void ReadStartSpeeds();
    // Reads line `index`; a line that cannot be read is shown and returned as the error.
    gcode::Status ReadLine(int index, gcode::Block& block);
    // Each returns false when the conversion must end at once.
    bool ConvertLine(int index, const gcode::Block& block);
    void StraightMove(int index, const gcode::Block& block, int firstEntry, bool working);
    bool Arc(int index, const gcode::Block& block, bool clockwise);
    void Home(int index, const gcode::Block& block);
    void Fail(gcode::Status status);
    void Process(telement_simple& e);
    // Direct mode: before the first motion, the job takes where the group stands as its start.
    void EnsureStart();
    // A line in absolute mode gave these axes.
    void NoteGiven(bool x, bool y, bool z);

    const gcode::LineList& mLines;
    const MachineConfig& mConfig;
    ConversionObserver* mObserver;
    TclPathState mState;
    gcode::LineState mLineState;
    gcode::PathExtents mExtents;
    bool mWorkingMode = false;
    bool mZMessageShown = false;
    bool mLineMode = false;  // "Execute a line"
    bool mStartRead = false;
    std::function<void(std::string_view)> mScriptSink;
    std::size_t mScriptChunk = 0;
    std::size_t mScriptBytes = 0;
    PageWarmer mWarmer;
    TclConversionResult mResult;
};

TclConversionResult Driver::Run()
{
    TclPathState& s = mState;
    const int n = static_cast<int>(mLines.size());
    s.LineTable.reserve(mLines.size());
    AdviseHugePages(s.LineTable.data(), s.LineTable.capacity() * sizeof(LineRecord));
    s.LineTable.assign(mLines.size(), LineRecord{});
    // Room the view's pieces are unlikely to outgrow (arcs are several chords): untouched room
    // costs address space, not memory, and growing would copy them all.
    if (s.KeepDrawing) {
        s.Drawing.reserve(mLines.size() * 4 + 16);
        AdviseHugePages(s.Drawing.data(), s.Drawing.capacity() * sizeof(PathSegment));
    }
    if (auto err = gcode::CheckConfig(mConfig)) {
        s.ShowMsg(err.Text);
        Fail(std::move(err));
        return std::move(mResult);
    }
    if (!s.Direct) {
        s.Script.Start(mConfig);
        if (mScriptSink) {
            s.Script.Spill(
                [this](std::string_view text) {
                    mScriptBytes += text.size();
                    mScriptSink(text);
                },
                mScriptChunk);
        } else {
            // A CAM program's line makes about 220 bytes of script (a move and its check, speed
            // and tool lines): growing past the room would copy the whole text.
            s.Script.Reserve(mLines.size() * 256 + 8192);
        }
        // A line adds at most one piece to a run.
        s.Maker = std::make_unique<PvtFileMaker>(mConfig, s.FileSink, mLines.size());
        s.Maker->SetPlanTap(s.PlanTap);
    }
    mResult.BodyStart = s.Script.InsertLine();

    // Speeds the axes have when the body starts.
    if (s.Direct) {
        ReadStartSpeeds();
    } else {
        s.AxisSpeedSet = {s.CurrentPositioningSpeed, s.CurrentPositioningSpeed,
                          mConfig.XYGroupOnly ? 0.0 : s.CurrentPositioningSpeed};
    }

    gcode::Block block;
    const std::string total = num::integer(n);
    for (int i = 0; i < n; ++i) {
        if (s.SinkFailed() || (mObserver && mObserver->StopRequested())) {
            mResult.Stopped = true;
            break;
        }
        if (mObserver) {
            mObserver->SelectLine(i);
            mObserver->SetStatusText(texts::get("Stringline") + " " + num::integer(i + 1) + "/" + total);
        }
        if (auto err = ReadLine(i, block)) {
            Fail(std::move(err));
            return std::move(mResult);
        }
        if (!ConvertLine(i, block)) return std::move(mResult);
        const std::string& text = s.Script.Buffer();
        mWarmer.Follow(0, text.data(), text.capacity(), text.size());
        if (s.KeepDrawing)
            mWarmer.Follow(1, s.Drawing.data(), s.Drawing.capacity() * sizeof(PathSegment),
                           s.Drawing.size() * sizeof(PathSegment));
    }
    mWarmer.Stop();

    // Nothing held back is lost at the end, and the script never ends with the tool on.
    FlushPendingWorkMove(s);
    ClosePVTTrajectory(s);
    if (!s.Direct && s.Writer.ToolActive()) s.Writer.ToolOff();

    s.CollectFiles();
    // A file refused on a worker ends the conversion like one refused here.
    if (s.SinkFailed()) mResult.Stopped = true;
    mResult.PvtFileCount = s.PvtFileCount - 1;
    mResult.Start = s.Start;
    mResult.BodyEnd = s.Script.InsertLine();
    if (!s.Direct) mResult.Script = s.Script.TakeText();
    mResult.ScriptBytes = mScriptSink ? mScriptBytes : mResult.Script.size();
    mResult.PvtFiles = std::move(s.PvtFiles);
    mResult.LineTable = std::move(s.LineTable);
    mResult.Drawing = std::move(s.Drawing);
    mResult.Extents = mExtents;
    return std::move(mResult);
}

gcode::Status Driver::RunOneLine(bool& lastMoveWorking)
{
    TclPathState& s = mState;
    mLineMode = true;
    mWorkingMode = lastMoveWorking;
    s.LineTable.assign(1, LineRecord{});
    // An unknown axis (a position read as garbage) starts at the origin.
    for (std::size_t a = 0; a < 3; ++a)
        s.RunningPosition[a] = UsableCoordinate(mConfig.CurrentPosition[a]) ? mConfig.CurrentPosition[a] : 0.0;
    ReadStartSpeeds();

    if (auto err = gcode::CheckConfig(mConfig)) return err;
    gcode::Block block;
    if (auto err = ReadLine(0, block)) return err;
    if (!ConvertLine(0, block)) return std::move(mResult.Error);
    FlushPendingWorkMove(s);
    if (s.PendingPvtElement) {
        s.PvtFileCount = 0;
        ClosePVTTrajectory(s);
    }
    lastMoveWorking = mWorkingMode;
    return {};
}

void Driver::ReadStartSpeeds()
{
    std::array<double, 3> v{0.0, 0.0, 0.0};
    if (mState.Executor && !mConfig.Simulation && mState.Executor->ReadPositionerVelocities(v)) mState.AxisSpeedSet = v;
}

gcode::Status Driver::ReadLine(int index, gcode::Block& block)
{
    gcode::Status err = gcode::ReadGCodeLine(mLines[static_cast<std::size_t>(index)], mLineState, block, index + 1);
    if (err) mState.ShowMsg(err.Text);
    return err;
}

void Driver::Fail(gcode::Status status)
{
    mResult.Error = std::move(status);
    mState.Script.Clear();
    mState.CollectFiles();
    mResult.BodyEnd = mState.Script.InsertLine();
    mResult.LineTable = std::move(mState.LineTable);
    mResult.PvtFiles = std::move(mState.PvtFiles);
    mResult.Drawing = std::move(mState.Drawing);
    mResult.Extents = mExtents;
}

void Driver::Process(telement_simple& e)
{
    e.ComputeGeometry();
    e.StoreEndPosition(mState);
    if (e.ZeroLength()) {
        // A move to where the group is known to stand makes no motion; its speed and mode have
        // already taken effect. The group stands there once the script has sent every axis, or
        // will have once the move held back or the open run (which end here) are made. Until
        // then it may stand anywhere: an absolute move goes out whatever the program takes its
        // length to be, alone (it must not vanish in a run).
        const TclPathState& s = mState;
        const bool known = s.Placed || s.PendingWorkMove || s.PvtRunOpen;
        if (known || s.RelativeMode || !e.AnyAxisMoves || dynamic_cast<const TArc*>(&e)) return;
        SendAlone(mState, e);
        return;
    }
    e.Process(mState);
}

void Driver::EnsureStart()
{
    TclPathState& s = mState;
    if (mStartRead || !s.Direct || !s.Executor || mConfig.Simulation) return;
    mStartRead = true;
    std::array<double, 3> at{0.0, 0.0, 0.0};
    // Unread, the job was stopped: nothing will move.
    if (!s.Executor->ReadStartPosition(at)) return;
    for (std::size_t a = 0; a < static_cast<std::size_t>(s.AxisCount()); ++a)
        if (UsableCoordinate(at[a])) s.RunningPosition[a] = at[a];
    s.BelievedStart = s.RunningPosition;
    s.Given = {true, true, true};
    s.Placed = true;
}

void Driver::NoteGiven(bool x, bool y, bool z)
{
    TclPathState& s = mState;
    if (s.RelativeMode) return;
    s.Given[0] = s.Given[0] || x;
    s.Given[1] = s.Given[1] || y;
    s.Given[2] = s.Given[2] || z;
}

bool Driver::ConvertLine(int index, const gcode::Block& block)
{
    TclPathState& s = mState;
    const char first = block.First();
    switch (first) {
    case 'F':
        s.Record(index, s.LineGroup, mWorkingMode ? LineTextKind::WorkSpeed : LineTextKind::PositioningSpeed);
        // A bare "F" without a number changes nothing.
        if (mConfig.UseFCodes && block.Gives('F'))
            (mWorkingMode ? s.CurrentWorkingSpeed : s.CurrentPositioningSpeed) = block.FirstValue();
        return true;
    case 'G': {
        const auto code = gcode::ExactCode(block.FirstValue());
        switch (code.value_or(-1)) {
        case 0: StraightMove(index, block, 2, false); return true;
        case 1: StraightMove(index, block, 2, true); return true;
        case 2: return Arc(index, block, true);
        case 3: return Arc(index, block, false);
        case 4: {
            long long ms = 0;
            if (auto err = gcode::DwellMilliseconds(block, index + 1, ms)) {
                s.ShowMsg(err.Text);
                Fail(std::move(err));
                return false;
            }
            // Motion still pending belongs to the lines before: its blocks take their group first.
            FlushPendingWorkMove(s);
            ClosePVTTrajectory(s);
            s.Record(index, s.LineGroup, LineTextKind::Delay);
            TDelay delay;
            delay.Milliseconds = ms;
            delay.Line = index;
            delay.WriteTCL(s);
            ++s.LineGroup;
            return true;
        }
        case 28: Home(index, block); return true;
        case 53:
        case 90:
            s.Record(index, s.LineGroup, LineTextKind::Absolute);
            ++s.LineGroup;
            s.RelativeMode = false;
            return true;
        case 91:
            s.Record(index, s.LineGroup, LineTextKind::Relative);
            ++s.LineGroup;
            s.RelativeMode = true;
            // From the position last read; an axis read as garbage keeps the programmed point.
            // The program now takes the group to have started where that read puts it.
            for (std::size_t a = 0; a < (mConfig.XYGroupOnly ? 2u : 3u); ++a) {
                if (!UsableCoordinate(mConfig.CurrentPosition[a])) continue;
                s.BelievedStart[a] += mConfig.CurrentPosition[a] - s.RunningPosition[a];
                s.Given[a] = false;
                s.RunningPosition[a] = mConfig.CurrentPosition[a];
            }
            return true;
        case 92: return true;
        case 40:
        case 41:
        case 42:
        case 43:
        case 44:
            // Positioning moves only for a line executed alone.
            if (mLineMode) {
                StraightMove(index, block, 2, false);
                return true;
            }
            [[fallthrough]];
        default: s.Record(index, -1, LineTextKind::NotRecognized); return true;
        }
    }
    case 'M': {
        const int code = gcode::ExactCode(block.FirstValue()).value_or(-1);
        if (OutputsOfMCode(code, mConfig).empty()) {
            s.Record(index, -1, LineTextKind::MNotRecognized);
            return true;
        }
        FlushPendingWorkMove(s);
        ClosePVTTrajectory(s);
        s.Record(index, s.LineGroup, LineTextKind::MCommand);
        TCommandeM m;
        m.MNumber = code;
        m.Line = index;
        m.Execute(s);
        ++s.LineGroup;
        return true;
    }
    case 'X':
    case 'Y':
    case 'Z':
        if (first == 'Z' && mConfig.XYGroupOnly && !mZMessageShown) {
            s.ShowMsg(texts::get("StringMouvementZimpossible"));
            mZMessageShown = true;
        }
        StraightMove(index, block, 1, mWorkingMode);
        return true;
    default: s.Record(index, -1, LineTextKind::NotRecognized); return true;
    }
}

void Driver::StraightMove(int index, const gcode::Block& block, int firstEntry, bool working)
{
    TclPathState& s = mState;
    double& speed = working ? s.CurrentWorkingSpeed : s.CurrentPositioningSpeed;
    const double entry = speed;
    gcode::Target t;
    gcode::GetXYZF(block, firstEntry, speed, mConfig.UseFCodes, t, mExtents);
    if (t.Any) EnsureStart();

    TinterpoPositionnement positioning;
    Tinterpousinage work;
    telement_simple& e = working ? static_cast<telement_simple&>(work) : positioning;
    e.EntrySpeed = entry;
    e.CruiseSpeed = speed;
    e.ElementKind = working ? telement_simple::Working : telement_simple::Positioning;
    e.Line = index;
    e.Start = s.RunningPosition;
    e.End = e.Start;
    e.AxisMoves = {t.HasX, t.HasY, t.HasZ && !mConfig.XYGroupOnly};
    const std::array<double, 3> given{t.X, t.Y, t.Z};
    for (std::size_t a = 0; a < 3; ++a)
        if (e.AxisMoves[a]) e.End[a] = s.RelativeMode ? e.Start[a] + given[a] : given[a];
    e.AnyAxisMoves = e.AxisMoves[0] || e.AxisMoves[1] || e.AxisMoves[2];
    e.GivenBefore = s.Given;
    mWorkingMode = working;
    Process(e);
    NoteGiven(e.AxisMoves[0], e.AxisMoves[1], e.AxisMoves[2]);
}

void Driver::Home(int index, const gcode::Block& block)
{
    TclPathState& s = mState;
    gcode::Target t;
    const double entry = s.CurrentPositioningSpeed;
    gcode::GetXYZF(block, 2, s.CurrentPositioningSpeed, mConfig.UseFCodes, t, mExtents);
    EnsureStart();
    TinterpoPositionnement e;
    e.EntrySpeed = entry;
    e.CruiseSpeed = s.CurrentPositioningSpeed;
    e.Line = index;
    e.Start = s.RunningPosition;
    e.End = {0.0, 0.0, mConfig.XYGroupOnly ? e.Start[2] : 0.0};
    for (std::size_t a = 0; a < 3; ++a) e.AxisMoves[a] = e.End[a] != e.Start[a];
    e.AnyAxisMoves = e.AxisMoves[0] || e.AxisMoves[1] || e.AxisMoves[2];
    // The origin is a position the line gives, on every axis.
    e.GivenBefore = {true, true, true};
    mWorkingMode = false;
    Process(e);
    s.Given = {true, true, true};
}

bool Driver::Arc(int index, const gcode::Block& block, bool clockwise)
{
    TclPathState& s = mState;
    const double entry = s.CurrentWorkingSpeed;
    gcode::Target t;
    gcode::GetXYZF(block, 2, s.CurrentWorkingSpeed, mConfig.UseFCodes, t, mExtents);
    gcode::Centre c;
    gcode::GetIJK(block, c);
    if (t.HasX || t.HasY || c.HasI || c.HasJ) EnsureStart();

    const std::array<double, 3> start = s.RunningPosition;
    // An axis the line does not give stays where it is.
    const double tx = t.HasX ? t.X : (s.RelativeMode ? 0.0 : start[0]);
    const double ty = t.HasY ? t.Y : (s.RelativeMode ? 0.0 : start[1]);
    const double targetX = s.RelativeMode ? start[0] + tx : tx;
    const double targetY = s.RelativeMode ? start[1] + ty : ty;

    const double a0 = geom::AngleOfVector(-c.I, -c.J);
    const double a1 = geom::AngleOfVector(targetX - start[0] - c.I, targetY - start[1] - c.J);
    // An end that meets the start within the end-point tolerance closes the circle: the angle
    // between them is the coordinates' rounding, not a sweep.
    const bool closed =
        std::fabs(targetX - start[0]) <= kArcEndTolerance && std::fabs(targetY - start[1]) <= kArcEndTolerance;
    double sweep = a1 - a0;
    if (clockwise) {
        if (sweep > 0) sweep -= kTwoPi;
        sweep = -std::fabs(sweep);
        if (closed || std::fabs(sweep) < 1e-8) sweep = -kTwoPi;
    } else {
        if (sweep < 0) sweep += kTwoPi;
        sweep = std::fabs(sweep);
        if (closed || std::fabs(sweep) < 1e-8) sweep = kTwoPi;
    }

    Tarcplus ccw;
    Tarcmoins cw;
    TArc& e = clockwise ? static_cast<TArc&>(cw) : ccw;
    e.EntrySpeed = entry;
    e.CruiseSpeed = s.CurrentWorkingSpeed;
    e.ElementKind = telement_simple::Working;
    e.Line = index;
    e.Start = start;
    e.I = c.I;
    e.J = c.J;
    e.K = c.K;
    e.Sweep = sweep;
    // A Z on the line makes a helix: Z moves along the turn.
    const bool climbs = t.HasZ && !mConfig.XYGroupOnly;
    if (climbs) e.Dz = s.RelativeMode ? t.Z : t.Z - start[2];
    // Centre offsets without an end point make a full circle, as on the SCT path.
    e.AxisMoves = {t.HasX, t.HasY, climbs};
    e.AnyAxisMoves = t.HasX || t.HasY || c.HasI || c.HasJ;
    e.GivenBefore = s.Given;
    mWorkingMode = true;
    e.ComputeGeometry();

    // Both directions are checked: centre offsets that do not lead to the end point stop here.
    if (std::fabs(e.End[0] - targetX) > kArcEndTolerance || std::fabs(e.End[1] - targetY) > kArcEndTolerance) {
        const std::string text = texts::get("stringincoherenceline") + " " + num::integer(index + 1);
        if (mObserver) {
            mObserver->SetStatusText("");
            mObserver->SelectLine(index);
        }
        s.ShowMsg(text);
        Fail({gcode::kErrorIncoherentLine, text, index + 1});
        return false;
    }
    Process(e);
    NoteGiven(t.HasX, t.HasY, climbs);
    return true;
}


}  // namespace

TclConversionResult GCodeToTCL(const gcode::LineList& lines, const MachineConfig& config,
                               ConversionObserver* observer, DirectExecutor* executor)
{
    Driver driver(lines, config, observer, executor);
    return driver.Run();
}

TclConversionResult GCodeToTCL(const gcode::LineList& lines, const MachineConfig& config,
                               ConversionObserver* observer, DirectExecutor* executor,
                               std::function<bool(const PvtFile&)> fileSink)
{
    Driver driver(lines, config, observer, executor);
    driver.SetFileSink(std::move(fileSink));
    return driver.Run();
}

TclConversionResult GCodeToTCL(const gcode::LineList& lines, const MachineConfig& config,
                               ConversionObserver* observer, DirectExecutor* executor, TclConversionOptions options)
{
    Driver driver(lines, config, observer, executor);
    driver.SetOptions(std::move(options));
    return driver.Run();
}

gcode::Status ExecuteGCodeLine(const std::string& line, const MachineConfig& config, DirectExecutor& executor,
                               bool& lastMoveWorking, ConversionObserver* observer)
{
    MachineConfig direct = config;
    direct.DirectMode = true;
    const gcode::LineList lines{line};
    Driver driver(lines, direct, observer, &executor);
    return driver.RunOneLine(lastMoveWorking);
}

}  // namespace mvx::tclpath
