#include "sctconvert.h"

#include "bufferpages.h"
#include "geomutil.h"
#include "base/numtext.h"
#include "tclscript.h"
#include "base/texts.h"
#include "base/workerpool.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace mvx::sct {

namespace {

using gcode::Status;

enum class CodeGroup { Motion, Dwell, Home, Distance, Origin };

// How far an arc's end may miss its target, in X and in Y; also how near its start an end
// closes the circle.
constexpr double kArcEndTolerance = 0.001;

// The lines of arcs made flat, as one message: a long list shows its first lines.
std::string FlatArcsMessage(const std::vector<int>& lines)
{
    constexpr std::size_t kShown = 20;
    std::string list;
    for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) list += (i ? ", " : "") + num::integer(lines[i]);
    if (lines.size() > kShown) list += " ... (" + num::integer(static_cast<long long>(lines.size())) + " lines)";
    return "SCT: arcs carry no Z; the arcs of lines " + list +
           " change Z and were made flat at the Z they start from (Z stays there until a line gives Z again)";
}

// Builds the list line by line; one object per conversion.
class Builder {
public:
    Builder(const MachineConfig& config, Ttraject& list, ConversionObserver* observer)
        : mConfig(config), mList(list), mObserver(observer)
    {
        mPositioning = config.PositioningSpeed;
        mWorkingSpeed = config.WorkingSpeed;
        // The generation pass starts at the positioning speed: so does the build, so that a
        // build never depends on what an earlier conversion left behind.
        mRunning = config.PositioningSpeed;
    }

    Status Line(std::string_view raw, int lineNumber);

    gcode::PathExtents mExtents;
    bool mRelative = false;
    int mLineGroup = 1;
    bool mAbsoluteMotion = false;  // a motion line in absolute mode, or G28
    std::vector<int> mFlatArcs;    // 1-based lines of arcs whose Z the list cannot carry

private:
    using Handler = Status (Builder::*)(int code);
    struct GRow {
        int Code;
        CodeGroup Group;
        Handler Fn;
    };
    static const GRow kGCodes[];

    Status Rapid(int);
    Status Feed(int);
    Status Arc(int code);
    Status Dwell(int);
    Status Home(int);
    Status Absolute(int);
    Status Relative(int);
    Status ResetPosition(int);

    Status FWord();
    Status MWord();
    Status BareMove();

    void AppendSpeed(double speed, bool working);
    void AppendStraight(const Vec3& d, bool working);
    Vec3 Displacement(const gcode::Target& t) const;

    const MachineConfig& mConfig;
    Ttraject& mList;
    ConversionObserver* mObserver;
    bool mZMessageShown = false;
    gcode::LineState mState;
    gcode::Block mBlock;
    int mLineNumber = 0;
    Vec3 mPos{0.0, 0.0, 0.0};
    bool mWorking = false;
    double mPositioning = 0.0;
    double mWorkingSpeed = 0.0;
    double mRunning = 0.0;
};

// G codes of the SCT path; any other code, and any value that is not an exact integer, does
// nothing.
const Builder::GRow Builder::kGCodes[] = {
    {0, CodeGroup::Motion, &Builder::Rapid},
    {1, CodeGroup::Motion, &Builder::Feed},
    {2, CodeGroup::Motion, &Builder::Arc},
    {3, CodeGroup::Motion, &Builder::Arc},
    {4, CodeGroup::Dwell, &Builder::Dwell},
    {28, CodeGroup::Home, &Builder::Home},
    {53, CodeGroup::Distance, &Builder::Absolute},
    {90, CodeGroup::Distance, &Builder::Absolute},
    {91, CodeGroup::Distance, &Builder::Relative},
    {92, CodeGroup::Origin, &Builder::ResetPosition},
};

Status Builder::Line(std::string_view raw, int lineNumber)
{
    mLineNumber = lineNumber;
    if (auto err = gcode::ReadGCodeLine(raw, mState, mBlock, lineNumber)) return err;
    switch (mBlock.First()) {
    case 'F': return FWord();
    case 'G': {
        const auto code = gcode::ExactCode(mBlock.FirstValue());
        if (!code) return {};
        for (const GRow& row : kGCodes)
            if (row.Code == *code) return (this->*row.Fn)(*code);
        return {};
    }
    case 'M': return MWord();
    case 'X':
    case 'Y':
    case 'Z': return BareMove();
    default: return {};
    }
}

void Builder::AppendSpeed(double speed, bool working)
{
    mList.Append(TVitesse(speed, working, mLineNumber - 1));
    mRunning = speed;
}

void Builder::AppendStraight(const Vec3& d, bool working)
{
    mList.Append(Tdroite3D(d, working, mLineNumber - 1));
    for (std::size_t ax = 0; ax < 3; ++ax) mPos[ax] += d[ax];
}

// A coordinate the line does not give does not move, in either mode. A group without Z keeps
// the Z displacement in the element: its rows leave Z out, but the length (and so the time)
// still counts it.
Vec3 Builder::Displacement(const gcode::Target& t) const
{
    const bool has[3] = {t.HasX, t.HasY, t.HasZ};
    const double v[3] = {t.X, t.Y, t.Z};
    Vec3 d{0.0, 0.0, 0.0};
    for (std::size_t ax = 0; ax < 3; ++ax)
        if (has[ax]) d[ax] = mRelative ? v[ax] : v[ax] - mPos[ax];
    return d;
}

Status Builder::FWord()
{
    if (!mConfig.UseFCodes || !mBlock.Gives('F')) return {};
    const double v = mBlock.FirstValue();
    if (mWorking) mWorkingSpeed = v; else mPositioning = v;
    if (v != mRunning) AppendSpeed(v, mWorking);
    return {};
}

Status Builder::Rapid(int)
{
    gcode::Target t;
    gcode::GetXYZF(mBlock, 2, mPositioning, mConfig.UseFCodes, t, mExtents);
    if (mWorking || mRunning != mPositioning) AppendSpeed(mPositioning, false);
    mWorking = false;
    if (!t.Any) return {};
    if (!mRelative) mAbsoluteMotion = true;
    const Vec3 d = Displacement(t);
    if (d[0] != 0.0 || d[1] != 0.0 || d[2] != 0.0) AppendStraight(d, false);
    return {};
}

Status Builder::Feed(int)
{
    gcode::Target t;
    gcode::GetXYZF(mBlock, 2, mWorkingSpeed, mConfig.UseFCodes, t, mExtents);
    if (mRunning != mWorkingSpeed || !mWorking) AppendSpeed(mWorkingSpeed, true);
    mWorking = true;
    if (!t.Any) return {};
    if (!mRelative) mAbsoluteMotion = true;
    AppendStraight(Displacement(t), true);
    return {};
}

Status Builder::Arc(int code)
{
    gcode::Target t;
    gcode::GetXYZF(mBlock, 2, mWorkingSpeed, mConfig.UseFCodes, t, mExtents);
    if (mRunning != mWorkingSpeed || !mWorking) AppendSpeed(mWorkingSpeed, true);
    mWorking = true;
    gcode::Centre c;
    gcode::GetIJK(mBlock, c);
    if (!t.Any && !c.Any) return {};
    if (!mRelative && (t.HasX || t.HasY)) mAbsoluteMotion = true;
    // The list's arcs lie flat: a Z change stays for the next move to make.
    if (t.HasZ && !mConfig.XYGroupOnly && (mRelative ? t.Z != 0.0 : t.Z != mPos[2])) mFlatArcs.push_back(mLineNumber);

    // Target in absolute terms; an axis not given stays where it is.
    const double tx = t.HasX ? (mRelative ? mPos[0] + t.X : t.X) : mPos[0];
    const double ty = t.HasY ? (mRelative ? mPos[1] + t.Y : t.Y) : mPos[1];
    const double a0 = geom::AngleOfVector(-c.I, -c.J);
    const double a1 = geom::AngleOfVector(tx - mPos[0] - c.I, ty - mPos[1] - c.J);
    // An end that meets the start within the end-point tolerance closes the circle.
    const bool closed = std::fabs(tx - mPos[0]) <= kArcEndTolerance && std::fabs(ty - mPos[1]) <= kArcEndTolerance;
    double sweep = a1 - a0;
    if (code == 2 && sweep > 0.0) sweep -= 2.0 * geom::kPi;
    if (code == 3 && sweep < 0.0) sweep += 2.0 * geom::kPi;
    if (closed || std::fabs(sweep) < 1e-8) sweep = code == 2 ? -2.0 * geom::kPi : 2.0 * geom::kPi;  // full circle

    const telement arc = TarcH(c.I, c.J, sweep, mLineNumber - 1);
    mList.Append(arc);
    // The end the centre and the sweep lead to, from where the program is (after a G92 too).
    const Vec3 end = EndOf(arc, mPos);
    if (!(std::fabs(end[1] - ty) <= kArcEndTolerance) || !(std::fabs(end[0] - tx) <= kArcEndTolerance))
        return Status{gcode::kErrorIncoherentLine,
                      texts::get("stringincoherenceline") + " " + num::integer(mLineNumber), mLineNumber};
    mPos = end;
    return {};
}

Status Builder::Dwell(int)
{
    long long ms = 0;
    if (auto err = gcode::DwellMilliseconds(mBlock, mLineNumber, ms)) return err;
    mList.Append(Ttempo(ms, mLineNumber - 1));
    return {};
}

Status Builder::Home(int)
{
    gcode::Target t;
    gcode::GetXYZF(mBlock, 2, mPositioning, mConfig.UseFCodes, t, mExtents);
    if (mWorking || mRunning != mPositioning) AppendSpeed(mPositioning, false);
    mWorking = false;
    mAbsoluteMotion = true;  // the origin, in either mode
    AppendStraight({-mPos[0], -mPos[1], -mPos[2]}, false);
    mPos = {0.0, 0.0, 0.0};
    return {};
}

Status Builder::Absolute(int)
{
    mRelative = false;
    ++mLineGroup;
    return {};
}

Status Builder::Relative(int)
{
    mRelative = true;
    ++mLineGroup;
    return {};
}

Status Builder::ResetPosition(int)
{
    mPos = {0.0, 0.0, 0.0};
    return {};
}

Status Builder::MWord()
{
    const auto m = gcode::ExactCode(mBlock.FirstValue());
    if (!m) return {};
    mList.Append(TOutput(*m, mLineNumber - 1));
    if (SwitchesOutputs(*m)) ++mLineGroup;
    return {};
}

Status Builder::BareMove()
{
    if (mBlock.First() == 'Z' && mConfig.XYGroupOnly && !mZMessageShown) {
        if (mObserver) mObserver->ShowMsg(texts::get("StringMouvementZimpossible"));
        mZMessageShown = true;
    }
    // An F word on the line changes the feed of the current mode, like on a G line.
    double speed = mWorking ? mWorkingSpeed : mPositioning;
    gcode::Target t;
    gcode::GetXYZF(mBlock, 1, speed, mConfig.UseFCodes, t, mExtents);
    (mWorking ? mWorkingSpeed : mPositioning) = speed;
    if (speed != mRunning) AppendSpeed(speed, mWorking);
    if (!t.Any) return {};
    if (!mRelative) mAbsoluteMotion = true;
    AppendStraight(Displacement(t), true);
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------

BuildResult GCodeToElements(const gcode::LineList& lines, const MachineConfig& config, Ttraject& list,
                            ConversionObserver* observer)
{
    BuildResult result;
    if (auto err = gcode::CheckConfig(config)) {
        result.Error = std::move(err);
        return result;
    }
    Builder builder(config, list, observer);
    // A line makes at most two elements (a speed and a move).
    list.Reserve(static_cast<std::size_t>(list.Count()) + 2 * lines.size());
    PageWarmer warmer;
    const std::string prefix = texts::get("Stringline") + " ";
    const std::string total = "/" + num::integer(static_cast<long long>(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (observer && observer->StopRequested()) {
            result.Stopped = true;
            break;
        }
        if (observer) observer->SetStatusText(prefix + num::integer(static_cast<long long>(i) + 1) + total);
        if (auto err = builder.Line(lines[i], static_cast<int>(i) + 1)) {
            result.Error = std::move(err);
            break;
        }
        const std::vector<telement>& elements = list.Elements();
        warmer.Follow(0, elements.data(), elements.capacity() * sizeof(telement), elements.size() * sizeof(telement));
    }
    warmer.Stop();
    result.Extents = builder.mExtents;
    result.RelativeAtEnd = builder.mRelative;
    result.LineGroup = builder.mLineGroup;
    result.FlatArcLines = builder.mFlatArcs;
    list.SetAbsoluteMotion(list.AbsoluteMotion() || builder.mAbsoluteMotion);
    if (observer && !builder.mFlatArcs.empty() && !result.Error && !result.Stopped)
        observer->ShowMsg(FlatArcsMessage(builder.mFlatArcs));
    return result;
}

namespace {

bool generate(const Ttraject& list, const MachineConfig& config, bool relativeMode, SctConversion& out,
              ConversionObserver* observer, std::function<bool(const PvtFile&)> sink,
              std::function<void(std::string_view)> scriptSink, PvtPlanTap planTap = {})
{
    if (auto err = gcode::CheckConfig(config)) {
        out.Error = std::move(err);
        return false;
    }
    TclScript script;
    script.Start(config);
    if (scriptSink) script.Spill(std::move(scriptSink), kScriptChunk);
    else script.Reserve(SctGenerator::ScriptRoom(static_cast<std::size_t>(list.Count())));
    out.BodyBegin = script.InsertLine();
    SctGenerator gen(config, script, relativeMode);
    if (sink) gen.SetFileSink(std::move(sink));
    if (planTap) gen.SetPlanTap(std::move(planTap));
    const bool done = gen.Run(list, observer);
    out.Start = StartOf(list, relativeMode, config);
    out.BodyEnd = script.InsertLine();
    out.Script = script.TakeText();
    out.PvtFiles = gen.TakeFiles();
    return done;
}

// Runs `generation` and makes the list's SCT text into `text`. Both only read the list: beyond
// a short one, the text is made on a thread of the pool while this thread generates.
bool generateBesideText(const Ttraject& list, std::string& text, const std::function<bool()>& generation)
{
    constexpr std::size_t kTextBesideElements = 2048;
    auto makeText = [&] { text = list.SctText(); };
    if (list.Elements().size() < kTextBesideElements) {
        makeText();
        return generation();
    }
    bool done = false;
    workerpool::RunParts(2, [&](unsigned part) {
        if (part == 0) done = generation();
        else makeText();
    });
    return done;
}

}  // namespace

bool GenerateSct(const Ttraject& list, const MachineConfig& config, bool relativeMode, SctConversion& out,
                 ConversionObserver* observer)
{
    return generate(list, config, relativeMode, out, observer, nullptr, nullptr);
}

bool GenerateSct(const Ttraject& list, const MachineConfig& config, bool relativeMode, SctConversion& out,
                 ConversionObserver* observer, std::function<bool(const PvtFile&)> fileSink,
                 std::function<void(std::string_view)> scriptSink, PvtPlanTap planTap)
{
    return generate(list, config, relativeMode, out, observer, std::move(fileSink), std::move(scriptSink),
                    std::move(planTap));
}

SctConversion ConvertSct(const gcode::LineList& lines, const MachineConfig& config,
                         ConversionObserver* observer)
{
    SctConversion out;
    BuildResult built = GCodeToElements(lines, config, out.List, observer);
    out.Error = std::move(built.Error);
    out.Stopped = built.Stopped;
    out.Extents = built.Extents;
    out.RelativeAtEnd = built.RelativeAtEnd;
    if (out.Error || out.Stopped) return out;
    const auto generation = [&] { return GenerateSct(out.List, config, built.RelativeAtEnd, out, observer); };
    if (!generateBesideText(out.List, out.SctText, generation)) out.Stopped = true;
    return out;
}

}  // namespace mvx::sct
