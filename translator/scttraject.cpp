#include "scttraject.h"

#include "bufferpages.h"
#include "geomutil.h"
#include "base/numtext.h"
#include "base/texts.h"
#include "base/workerpool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace mvx::sct {

void Ttraject::Reserve(std::size_t count)
{
    mElements.reserve(count);
    AdviseHugePages(mElements.data(), mElements.capacity() * sizeof(telement));
}

std::string Ttraject::SctText() const
{
    // Each element makes its line alone: a long list is cut into parts made at once by several
    // threads, each into its own place in the text, which a first pass over the part measures.
    // The text is mostly made beside the generation, whose own workers keep the machine busy:
    // only a list of several hundred thousand elements gains from more threads.
    constexpr std::size_t kPartElements = std::size_t{1} << 17;
    const std::size_t n = mElements.size();
    const unsigned count = static_cast<unsigned>(
        std::clamp<std::size_t>(n / kPartElements, 1, std::clamp(std::thread::hardware_concurrency(), 1u, 8u)));
    if (count == 1) {
        std::string text;
        // An SCT line is at most 41 characters and its CR LF: the text never outgrows its room.
        text.reserve(n * 44);
        for (const telement& e : mElements) {
            e.AppendSCT(text);
            text += "\r\n";
        }
        return text;
    }
    auto from = [&](unsigned p) { return n * p / count; };
    std::vector<std::size_t> offset(count + 1, 0);
    workerpool::RunParts(count, [&](unsigned p) {
        std::string line;
        std::size_t bytes = 0;
        for (std::size_t i = from(p); i < from(p + 1); ++i) {
            line.clear();
            mElements[i].AppendSCT(line);
            bytes += line.size() + 2;
        }
        offset[p + 1] = bytes;
    });
    for (unsigned p = 0; p < count; ++p) offset[p + 1] += offset[p];

    std::string text;
    text.reserve(offset[count]);
    AdviseHugePages(text.data(), text.capacity());
    text.resize(offset[count]);
    workerpool::RunParts(count, [&](unsigned p) {
        std::string line;
        char* out = text.data() + offset[p];
        for (std::size_t i = from(p); i < from(p + 1); ++i) {
            line.clear();
            mElements[i].AppendSCT(line);
            line += "\r\n";
            std::memcpy(out, line.data(), line.size());
            out += line.size();
        }
    });
    return text;
}

namespace {

// True when the direction changes by at least `maxDegrees` between element `index`'s end and
// the next motion element, or when an output, a dwell, a positioning-speed change or the end of
// the list comes first. Working-speed changes and zero-length moves are passed over. The
// directions of each element come from `directions`.
template <class DirectionsFn>
bool discontinuityAfter(const std::vector<telement>& elements, std::size_t index, double maxDegrees,
                        const Directions& mine, DirectionsFn&& directions)
{
    const double limit = maxDegrees * geom::kPi / 180.0;
    for (std::size_t j = index + 1; j < elements.size(); ++j) {
        const telement& e = elements[j];
        if (e.Kind == ElementKind::Speed && e.WorkingSpeed) continue;
        if (e.IsMotion()) {
            // A move of no length has no direction: it neither breaks nor joins a chain.
            if (!(e.Length() > 0.0)) continue;
            const Directions& next = directions(j);
            const double dxy = geom::WrapAngleBounded(next.StartXY - mine.EndXY);
            const double dz = geom::WrapAngleBounded(next.StartZ - mine.EndZ);
            return !(std::fabs(dxy) < limit && std::fabs(dz) < limit);
        }
        return true;
    }
    return true;
}

}  // namespace

void Ttraject::Clear() noexcept
{
    mElements.clear();
    mElements.shrink_to_fit();
    mAbsoluteMotion = false;
}

bool Ttraject::HasMotion() const noexcept
{
    for (const telement& e : mElements)
        if (e.IsMotion() && e.Length() > 0.0) return true;
    return false;
}

StartRequirement StartOf(const Ttraject& list, bool relativeMode, const MachineConfig& config)
{
    StartRequirement r;
    if (!list.AbsoluteMotion() && (relativeMode || !list.HasMotion())) return r;
    r.Axis = {true, true, !config.XYGroupOnly};
    return r;
}

// ---------------------------------------------------------------------------------------------

SctGenerator::SctGenerator(const MachineConfig& config, TclScript& script, bool relativeMode)
    : mConfig(config), mScript(script), mRelative(relativeMode)
{
    mRunningSpeed = config.PositioningSpeed;
    // The script header leaves the tool inactive and every axis at the positioning speed.
    mLastWrittenSpeed.fill(config.PositioningSpeed);
}

const Directions& SctGenerator::DirectionsAt(const Ttraject& list, std::size_t index)
{
    if (mDirectionsIndex != index) {
        mDirections = DirectionsOf(list.At(index));
        mDirectionsIndex = index;
    }
    return mDirections;
}

bool SctGenerator::Discontinuity(const Ttraject& list, std::size_t index)
{
    const Directions mine = DirectionsAt(list, index);
    return discontinuityAfter(list.Elements(), index, mConfig.DiscontinuityAngleMax, mine,
                              [&](std::size_t j) -> const Directions& { return DirectionsAt(list, j); });
}

bool SctGenerator::Run(const Ttraject& list, const ConversionObserver* observer)
{
    // An element adds at most one piece.
    PvtFileMaker maker(mConfig, mSink, list.Elements().size());
    maker.SetPlanTap(mTap);
    mMaker = &maker;
    PageWarmer warmer;
    const std::size_t n = static_cast<std::size_t>(list.Count());
    Vec3 position{0.0, 0.0, 0.0};
    bool stopped = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (maker.Failed() || (observer && observer->StopRequested())) {
            stopped = true;
            break;
        }
        const telement& e = list.At(i);
        switch (e.Kind) {
        case ElementKind::Straight:
            WriteStraight(list, i, e, position);
            position = EndOf(e, position);
            break;
        case ElementKind::Arc:
            WriteArc(list, i, e, position);
            position = EndOf(e, position);
            break;
        case ElementKind::Speed:
            ZeroLengthStep(e);
            WriteSpeed(e);
            break;
        case ElementKind::Output:
            ZeroLengthStep(e);
            WriteOutput(e);
            break;
        case ElementKind::Delay:
            ZeroLengthStep(e);
            WriteDelay(e);
            break;
        }
        const std::string& text = mScript.Buffer();
        warmer.Follow(0, text.data(), text.capacity(), text.size());
    }
    warmer.Stop();
    if (!stopped) {
        CloseRun();
        if (mToolActivated) ToolOff();
    }
    mFiles = maker.Finish();
    mMaker = nullptr;
    return !stopped && !maker.Failed();
}

void SctGenerator::AppendMoveArgs(std::string& out, const Vec3& d) const
{
    num::appendFixed(out, d[0], mConfig.NbDigit);
    out.push_back(' ');
    num::appendFixed(out, d[1], mConfig.NbDigit);
    if (!mConfig.XYGroupOnly) {
        out.push_back(' ');
        num::appendFixed(out, d[2], mConfig.NbDigit);
    }
}

void SctGenerator::ToolOn()
{
    mScript.Insert("activate");
    Check();
    mToolActivated = true;
}

void SctGenerator::ToolOff()
{
    mScript.Insert("inactivate");
    Check();
    mToolActivated = false;
}

void SctGenerator::SpeedLines(const Vec3& displacement)
{
    for (int ax = 0; ax < AxisCount(); ++ax) {
        const auto a = static_cast<std::size_t>(ax);
        // An axis moves when its displacement exceeds 0.01.
        if (!(std::fabs(displacement[a]) > 0.01) || mLastWrittenSpeed[a] == mRunningSpeed) continue;
        std::string& line = mScript.Open();
        line += "change_speed ";
        num::appendFixed(line, mRunningSpeed, mConfig.NbDigit);
        line.push_back(' ');
        line += ScriptSafeText(mConfig.AxisNames[a]);
        mScript.EndLine();
        Check();
        mLastWrittenSpeed[a] = mRunningSpeed;
    }
}

void SctGenerator::OpenRun(const Vec3& start)
{
    mRunOpen = true;
    mRunStart = start;
}

void SctGenerator::CloseRun()
{
    if (!mRunOpen) return;
    const int n = mFileCount;
    const std::string name = "TRJ" + num::integer(n) + ".PVT";
    mMaker->Submit(name, std::move(mPlan));
    mPlan = PvtRunPlan();
    if (n == 1 && !mRelative) {
        // Travel to where the run starts with the tool off, then switch it on.
        if (mToolActivated) ToolOff();
        mScript.Insert("set ErrorCode [catch \" GroupMoveAbsolute $SocketID $name_group " +
                       RunStartArguments(mConfig, mRunStart) + "\"]");
        mScript.Insert(tclcheck::kClosingSpaced);
    }
    if (!mToolActivated) ToolOn();
    mScript.Insert("# " + texts::get("stringruntrajnumb") + " " + num::integer(n));
    mScript.Insert("set ErrorCode [catch \"MultipleAxesPVTExecution $SocketID " + ScriptSafeText(mConfig.GroupName) +
                   " " + name + " 1\"]");
    mScript.Insert(tclcheck::kClosing);
    mRunOpen = false;
    ++mFileCount;
}

void SctGenerator::WriteStraight(const Ttraject& list, std::size_t index, const telement& e, const Vec3& start)
{
    if (!(e.Length() > 0.0)) return;  // nothing to move: no rows, no line
    const Vec3& d = e.V;
    const bool disc = Discontinuity(list, index);
    if (mRunningIsWorking) {
        if (e.WorkingMove && !(disc && !mRunOpen)) {
            if (!mRunOpen) OpenRun(start);
            const double v = mRunningSpeed;
            mPlan.push_back({false, d[0], d[1], d[2], mEntrySpeed, v, disc ? 0.0 : v});
            mEntrySpeed = disc ? 0.0 : v;
            return;
        }
        CloseRun();  // a line must never come before the rows that precede it
        if (e.WorkingMove && !mToolActivated) ToolOn();
        else if (!e.WorkingMove && mToolActivated) ToolOff();
        SpeedLines(d);
        std::string& line = mScript.Open();
        line += "mov ";
        AppendMoveArgs(line, d);
        mScript.EndLine();
        Check();
        mScript.Insert("");
        return;
    }
    CloseRun();
    if (mToolActivated) ToolOff();
    SpeedLines(d);
    std::string& line = mScript.Open();
    line += "mov  ";
    AppendMoveArgs(line, d);
    mScript.EndLine();
    Check();
    mScript.Insert("");
}

void SctGenerator::WriteArc(const Ttraject& list, std::size_t index, const telement& e, const Vec3& start)
{
    const double length = e.Length();
    if (!(length > 0.0) || !std::isfinite(length)) return;
    const bool disc = Discontinuity(list, index);
    if (!mRunOpen) OpenRun(start);
    const double v = mRunningSpeed;
    mPlan.push_back({true, e.V[0], e.V[1], e.V[2], mEntrySpeed, v, disc ? 0.0 : v});
    mEntrySpeed = disc ? 0.0 : v;
}

void SctGenerator::ZeroLengthStep(const telement& e)
{
    if (mRunOpen && !e.WorkingSpeed) CloseRun();
}

void SctGenerator::WriteSpeed(const telement& e)
{
    mRunningSpeed = e.Speed();
    mRunningIsWorking = e.WorkingSpeed;
    // A working speed waits: the axes get it just before they next cut alone (SpeedLines).
    if (e.WorkingSpeed) return;
    // A positioning speed goes to every axis of the group at once, so the travel to the first
    // run's start, too, is made at it.
    bool differs = false;
    for (int ax = 0; ax < AxisCount(); ++ax)
        if (mLastWrittenSpeed[static_cast<std::size_t>(ax)] != mRunningSpeed) differs = true;
    if (!differs) return;
    for (int ax = 0; ax < AxisCount(); ++ax) {
        std::string& line = mScript.Open();
        line += "change_speed ";
        num::appendFixed(line, mRunningSpeed, 3);
        line.push_back(' ');
        line += ScriptSafeText(mConfig.AxisNames[static_cast<std::size_t>(ax)]);
        mScript.EndLine();
        mLastWrittenSpeed[static_cast<std::size_t>(ax)] = mRunningSpeed;
    }
    Check();
}

namespace {

// M codes that switch outputs: the setup rows they write, and whether to the active level.
struct MOutputRow {
    int M;
    OutputRow MachineConfig::*First;
    OutputRow MachineConfig::*Second;  // nullptr: one output only
    bool Active;
};

constexpr MOutputRow kMOutputs[] = {
    {3, &MachineConfig::M03M05, nullptr, true},
    {4, &MachineConfig::M04M05, nullptr, true},
    {5, &MachineConfig::M03M05, &MachineConfig::M04M05, false},
    {7, &MachineConfig::M07M09, nullptr, true},
    {8, &MachineConfig::M08M09, nullptr, true},
    {9, &MachineConfig::M07M09, &MachineConfig::M08M09, false},
};

const MOutputRow* findMOutput(int m)
{
    for (const MOutputRow& row : kMOutputs)
        if (row.M == m) return &row;
    return nullptr;
}

}  // namespace

bool SwitchesOutputs(int m) { return findMOutput(m) != nullptr; }

void SctGenerator::WriteOutput(const telement& e)
{
    const MOutputRow* code = findMOutput(e.M());
    if (!code) return;  // other M codes change nothing
    for (int k = 0; k < 2; ++k) {
        const auto member = k == 0 ? code->First : code->Second;
        if (!member) break;
        const OutputRow& row = mConfig.*member;
        // The second output of M5 and M9 sits on the next connector above connector 1.
        const int gpio = (k == 1 && row.Gpio > 1) ? row.Gpio + 1 : row.Gpio;
        const unsigned value = code->Active ? row.ActiveValue() : row.InactiveValue();
        mScript.Insert("# " + texts::get("stringchangeoutputM") + num::integer(e.M()));
        mScript.Insert("set ErrorCode [catch \"GPIODigitalSet $SocketID GPIO" + num::integer(gpio) + ".DO " +
                       num::integer(row.Mask()) + " " + num::integer(value) + "\"]");
        mScript.Insert(tclcheck::kClosing);
        mScript.Insert("");
    }
}

void SctGenerator::WriteDelay(const telement& e)
{
    const std::string ms = num::integer(e.Milliseconds());
    mScript.Insert("# " + texts::get("Stringtempo") + " " + ms);
    mScript.Insert("after " + ms);
    mScript.Insert("");
}

}  // namespace mvx::sct
