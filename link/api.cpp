/*
 * Wraps controller commands as typed functions: each packs its arguments into a Value list in a
 * fixed order, hands it to Call with a Slot number and the connection index, and returns the
 * CallResult's code. Outputs are copied back into the caller's references by take and takeAll.
 * These skip any output that is missing or holds another type, so such references keep whatever
 * they held before the call. Two functions can answer without sending anything: ErrorStringGet for
 * the program's own codes, and GroupJogParametersSet when its two spans differ in length.
 */
#include "api.h"

#include "linktexts.h"
#include "base/texts.h"

#include <vector>

namespace mvx::api {
namespace {

// Slot numbers handed to Call as its first argument, of the same kind that Function() in
// apireply.cpp looks up by index. Each value must keep naming the command its wrapper below means.
// Numbers left out are never sent from this file, apart from the literal slot 4 in
// LibraryVersionGet.
enum Slot : int {
    kErrorStringGet = 5, kFirmwareVersionGet = 6, kTCLScriptExecute = 8, kTCLScriptExecuteAndWait = 9,
    kTCLScriptKill = 10, kGroupPositionCurrentGet = 12, kGroupHomeSearch = 13, kGroupInitialize = 15,
    kGroupJogParametersSet = 16, kGroupJogModeEnable = 19, kGroupJogModeDisable = 20, kGroupKill = 21,
    kGroupMoveAbort = 22,
    kGroupMoveAbsolute = 23, kGroupMoveRelative = 24, kGroupMotionDisable = 25, kGroupMotionEnable = 26,
    kGroupStatusStringGet = 27, kGroupStatusGet = 30, kGlobalArrayGet = 31, kGlobalArraySet = 32,
    kGPIOAnalogGet = 33, kGPIOAnalogSet = 34, kGPIOAnalogGainGet = 35, kGPIOAnalogGainSet = 36,
    kGPIODigitalGet = 37, kGPIODigitalSet = 38, kPIDFFAccelerationSet = 41, kPIDFFAccelerationGet = 42,
    kPIDFFVelocitySet = 43, kPIDFFVelocityGet = 44, kPIDDualFFVoltageSet = 45, kPIDDualFFVoltageGet = 46,
    kPIPositionSet = 47, kPIPositionGet = 48, kCorrectorTypeGet = 49, kGatheringConfigurationSet = 51,
    kSGammaGet = 52, kSGammaSet = 53, kReboot = 56, kEventAdd = 57, kPVTVerification = 61,
    kPVTVerificationResultGet = 62, kPVTExecution = 63, kGatheringStopAndSave = 66, kHardwareStatusGet = 71,
    kHardwareStatusStringGet = 72, kMotionDoneGet = 75, kMotionDoneSet = 76, kHardwareInternalListGet = 82,
    kObjectsListGet = 84, kDoubleGlobalArrayGet = 86, kDoubleGlobalArraySet = 87, kKillAll = 93,
    kUserTravelLimitsGet = 105, kMaximumVelocityAndAccelerationGet = 160,
};

using Args = std::vector<Value>;

// Single path to Call for every wrapper below, so argument packing is the only thing each wrapper
// decides.
CallResult run(int slot, int socket, const Args& args) { return Call(slot, socket, args); }

// Copies output i into out only when the reply has that output and it holds the alternative
// matching T: std::string, bool, double, or long long for any other T, narrowed by static_cast.
// Anything else leaves out untouched. For example, with T = int and output 0 holding a double, out
// keeps its old value and no error is raised; the caller sees only r.code.
template <class T>
void take(const CallResult& r, std::size_t i, T& out)
{
    if (i >= r.outputs.size() || !r.outputs[i]) return;
    const Value& v = *r.outputs[i];
    if constexpr (std::is_same_v<T, std::string>) {
        if (auto* s = std::get_if<std::string>(&v)) out = *s;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (auto* b = std::get_if<bool>(&v)) out = *b;
    } else if constexpr (std::is_same_v<T, double>) {
        if (auto* d = std::get_if<double>(&v)) out = *d;
    } else {
        if (auto* n = std::get_if<long long>(&v)) out = static_cast<T>(*n);
    }
}

// Fills values[i] from output first + i for every element of the span. Elements whose output is
// missing or of another type keep their previous contents.
template <class Span>
void takeAll(const CallResult& r, std::size_t first, Span values)
{
    for (std::size_t i = 0; i < values.size(); ++i) take(r, first + i, values[i]);
}

// Shape shared by the commands whose only argument is one name (group, task or positioner) and
// which have no outputs.
int simple(int slot, int socket, const std::string& name) { return run(slot, socket, {Value(name)}).code; }

// Writes the code to `code` and output 0, when it is text, to `out`; on any other result `out` is
// unchanged. The returned copy of `out` is ignored by every caller here.
std::string textOut(int slot, int socket, Args args, std::string& out, int& code)
{
    const CallResult r = run(slot, socket, args);
    code = r.code;
    take(r, 0, out);
    return out;
}

// Request shape for corrector setters: the positioner, the loop flag sent as the integer 1 or 0,
// then the N parameters as separate double arguments. For the 11-parameter correctors that is 13
// arguments in all.
template <std::size_t N>
int pidSet(int slot, int socket, const std::string& positioner, bool closedLoop, const std::array<double, N>& p)
{
    Args a{Value(positioner), Value(static_cast<long long>(closedLoop ? 1 : 0))};
    for (double d : p) a.emplace_back(d);
    return run(slot, socket, a).code;
}

// Reply shape for corrector getters: output 0 is the loop flag as a bool, outputs 1 to N are the
// parameters in array order. Any output absent from the reply leaves its field as it was.
template <std::size_t N>
int pidGet(int slot, int socket, const std::string& positioner, bool& closedLoop, std::array<double, N>& p)
{
    const CallResult r = run(slot, socket, {Value(positioner)});
    take(r, 0, closedLoop);
    takeAll(r, 1, std::span<double>(p));
    return r.code;
}

// Sends the group, the element count and the values as one vector of doubles. The count comes from
// the span, so the caller must pass exactly one value per positioner of the group.
int move(int slot, int socket, const std::string& group, std::span<const double> values)
{
    return run(slot, socket,
               {Value(group), Value(static_cast<long long>(values.size())), Value(std::vector<double>(values.begin(), values.end()))})
        .code;
}

}  // namespace

// Sends slot 4 with -1 as the socket and no arguments. It returns an empty string when the result
// holds no text at output 0, and the code is discarded.
std::string LibraryVersionGet()
{
    std::string s;
    take(Call(4, -1, {}), 0, s);
    return s;
}

// Maps the program's own error codes to language keys. It returns an empty string for every other
// code, and ErrorStringGet reads that empty result as "ask the controller".
std::string LinkErrorText(int code)
{
    static constexpr std::pair<int, const char*> kKeys[] = {
        {kErrorBadInput, "StringLinkBadInput"},       {kErrorReplyCut, "StringReplyCut"},
        {kErrorReplyNotWhole, "StringReplyNotWhole"}, {kErrorReplyBad, "StringReplyBad"},
        {kErrorReplyTooLong, "StringReplyTooLong"},   {kErrorNotSent, "StringReplyNotSent"},
        {kErrorNoAnswer, "StringNoAnswer"},
    };
    for (const auto& [c, key] : kKeys)
        if (c == code) {
            // Registration happens only on a match, just before the lookup, so texts::get finds
            // the link's keys even when nothing has registered them yet.
            link::registerTexts();
            return texts::get(key);
        }
    return {};
}

// For an own code it returns 0 with the program's text. Otherwise the code and text are the
// controller's, and `text` is unchanged when the reply carries no text.
int ErrorStringGet(int socket, int code, std::string& text)
{
    // The program's own codes mean nothing to the controller: their text is the program's.
    if (std::string own = LinkErrorText(code); !own.empty()) {
        text = std::move(own);
        return 0;
    }
    int rc = 0;
    textOut(kErrorStringGet, socket, {Value(static_cast<long long>(code))}, text, rc);
    return rc;
}

int FirmwareVersionGet(int socket, std::string& version)
{
    int rc = 0;
    textOut(kFirmwareVersionGet, socket, {}, version, rc);
    return rc;
}

int TCLScriptExecute(int socket, const std::string& file, const std::string& task, const std::string& args)
{
    return run(kTCLScriptExecute, socket, {Value(file), Value(task), Value(args)}).code;
}

int TCLScriptExecuteAndWait(int socket, const std::string& file, const std::string& task, const std::string& args,
                            std::string& answer)
{
    int rc = 0;
    textOut(kTCLScriptExecuteAndWait, socket, {Value(file), Value(task), Value(args)}, answer, rc);
    return rc;
}

int TCLScriptKill(int socket, const std::string& task) { return simple(kTCLScriptKill, socket, task); }

// The span's size is sent as the positioner count, and the same number of outputs is copied back.
// An empty span therefore asks for zero positions and writes nothing.
int GroupPositionCurrentGet(int socket, const std::string& group, std::span<double> positions)
{
    const CallResult r = run(kGroupPositionCurrentGet, socket, {Value(group), Value(static_cast<long long>(positions.size()))});
    takeAll(r, 0, positions);
    return r.code;
}

int GroupHomeSearch(int socket, const std::string& group) { return simple(kGroupHomeSearch, socket, group); }
int GroupInitialize(int socket, const std::string& group) { return simple(kGroupInitialize, socket, group); }

int GroupJogParametersSet(int socket, const std::string& group, std::span<const double> velocities,
                          std::span<const double> accelerations)
{
    // Unequal lengths are refused before sending, since no pairing of the values could be right.
    if (velocities.size() != accelerations.size()) return kErrorBadInput;
    // Interleaved per positioner: velocities {10, 20} and accelerations {100, 200} become {10,
    // 100, 20, 200}, sent with the count 2.
    std::vector<double> pairs;
    for (std::size_t i = 0; i < velocities.size(); ++i) {
        pairs.push_back(velocities[i]);
        pairs.push_back(accelerations[i]);
    }
    return run(kGroupJogParametersSet, socket,
               {Value(group), Value(static_cast<long long>(velocities.size())), Value(std::move(pairs))})
        .code;
}

int GroupJogModeEnable(int socket, const std::string& group) { return simple(kGroupJogModeEnable, socket, group); }
int GroupJogModeDisable(int socket, const std::string& group) { return simple(kGroupJogModeDisable, socket, group); }
int GroupKill(int socket, const std::string& group) { return simple(kGroupKill, socket, group); }
int GroupMoveAbort(int socket, const std::string& group) { return simple(kGroupMoveAbort, socket, group); }
// Absolute and relative moves differ only in the slot; both send the span through move().
int GroupMoveAbsolute(int socket, const std::string& group, std::span<const double> targets)
{
    return move(kGroupMoveAbsolute, socket, group, targets);
}
int GroupMoveRelative(int socket, const std::string& group, std::span<const double> deltas)
{
    return move(kGroupMoveRelative, socket, group, deltas);
}
int GroupMotionDisable(int socket, const std::string& group) { return simple(kGroupMotionDisable, socket, group); }
int GroupMotionEnable(int socket, const std::string& group) { return simple(kGroupMotionEnable, socket, group); }

int GroupStatusStringGet(int socket, int status, std::string& text)
{
    int rc = 0;
    textOut(kGroupStatusStringGet, socket, {Value(static_cast<long long>(status))}, text, rc);
    return rc;
}

// `status` is written only when output 0 is an integer; otherwise it keeps the caller's value.
int GroupStatusGet(int socket, const std::string& group, int& status)
{
    const CallResult r = run(kGroupStatusGet, socket, {Value(group)});
    take(r, 0, status);
    return r.code;
}

int GlobalArrayGet(int socket, int number, std::string& value)
{
    int rc = 0;
    textOut(kGlobalArrayGet, socket, {Value(static_cast<long long>(number))}, value, rc);
    return rc;
}

int GlobalArraySet(int socket, int number, const std::string& value)
{
    return run(kGlobalArraySet, socket, {Value(static_cast<long long>(number)), Value(value)}).code;
}

int DoubleGlobalArrayGet(int socket, int number, double& value)
{
    const CallResult r = run(kDoubleGlobalArrayGet, socket, {Value(static_cast<long long>(number))});
    take(r, 0, value);
    return r.code;
}

int DoubleGlobalArraySet(int socket, int number, double value)
{
    return run(kDoubleGlobalArraySet, socket, {Value(static_cast<long long>(number)), Value(value)}).code;
}

// Unlike the group functions, the GPIO analog calls send the count before the names. The count is
// the span's size, not the number of names in `names`, so the two must agree.
int GPIOAnalogGet(int socket, const std::string& names, std::span<double> values)
{
    const CallResult r = run(kGPIOAnalogGet, socket, {Value(static_cast<long long>(values.size())), Value(names)});
    takeAll(r, 0, values);
    return r.code;
}

int GPIOAnalogSet(int socket, const std::string& names, std::span<const double> values)
{
    return run(kGPIOAnalogSet, socket,
               {Value(static_cast<long long>(values.size())), Value(names), Value(std::vector<double>(values.begin(), values.end()))})
        .code;
}

int GPIOAnalogGainGet(int socket, const std::string& names, std::span<int> values)
{
    const CallResult r = run(kGPIOAnalogGainGet, socket, {Value(static_cast<long long>(values.size())), Value(names)});
    takeAll(r, 0, values);
    return r.code;
}

// Each int gain is widened to long long and sent as one vector after the count and names.
int GPIOAnalogGainSet(int socket, const std::string& names, std::span<const int> values)
{
    return run(kGPIOAnalogGainSet, socket,
               {Value(static_cast<long long>(values.size())), Value(names),
                Value(std::vector<long long>(values.begin(), values.end()))})
        .code;
}

int GPIODigitalGet(int socket, const std::string& name, int& value)
{
    const CallResult r = run(kGPIODigitalGet, socket, {Value(name)});
    take(r, 0, value);
    return r.code;
}

// Both mask and value go out as signed 64-bit integers, so no unsigned value is truncated.
int GPIODigitalSet(int socket, const std::string& name, unsigned mask, unsigned value)
{
    return run(kGPIODigitalSet, socket,
               {Value(name), Value(static_cast<long long>(mask)), Value(static_cast<long long>(value))})
        .code;
}

// The eight corrector wrappers differ only in slot and array size: 11 for the two feed-forward PID
// kinds, 13 for the dual one, 3 for PI position.
int PositionerCorrectorPIDFFAccelerationSet(int socket, const std::string& positioner, bool closedLoop,
                                            const std::array<double, 11>& p)
{
    return pidSet(kPIDFFAccelerationSet, socket, positioner, closedLoop, p);
}
int PositionerCorrectorPIDFFAccelerationGet(int socket, const std::string& positioner, bool& closedLoop,
                                            std::array<double, 11>& p)
{
    return pidGet(kPIDFFAccelerationGet, socket, positioner, closedLoop, p);
}
int PositionerCorrectorPIDFFVelocitySet(int socket, const std::string& positioner, bool closedLoop,
                                        const std::array<double, 11>& p)
{
    return pidSet(kPIDFFVelocitySet, socket, positioner, closedLoop, p);
}
int PositionerCorrectorPIDFFVelocityGet(int socket, const std::string& positioner, bool& closedLoop,
                                        std::array<double, 11>& p)
{
    return pidGet(kPIDFFVelocityGet, socket, positioner, closedLoop, p);
}
int PositionerCorrectorPIDDualFFVoltageSet(int socket, const std::string& positioner, bool closedLoop,
                                           const std::array<double, 13>& p)
{
    return pidSet(kPIDDualFFVoltageSet, socket, positioner, closedLoop, p);
}
int PositionerCorrectorPIDDualFFVoltageGet(int socket, const std::string& positioner, bool& closedLoop,
                                           std::array<double, 13>& p)
{
    return pidGet(kPIDDualFFVoltageGet, socket, positioner, closedLoop, p);
}
int PositionerCorrectorPIPositionSet(int socket, const std::string& positioner, bool closedLoop,
                                     const std::array<double, 3>& p)
{
    return pidSet(kPIPositionSet, socket, positioner, closedLoop, p);
}
int PositionerCorrectorPIPositionGet(int socket, const std::string& positioner, bool& closedLoop,
                                     std::array<double, 3>& p)
{
    return pidGet(kPIPositionGet, socket, positioner, closedLoop, p);
}

int PositionerCorrectorTypeGet(int socket, const std::string& positioner, std::string& type)
{
    int rc = 0;
    textOut(kCorrectorTypeGet, socket, {Value(positioner)}, type, rc);
    return rc;
}

// Counts the blank-separated words in `types` and sends that count before the text. Only the space
// character separates words; a tab does not. "A B  C" gives 3, leading or repeated blanks add
// nothing, and an empty string sends 0.
int GatheringConfigurationSet(int socket, const std::string& types)
{
    long long count = 0;
    bool inWord = false;
    for (char c : types) {
        if (c != ' ' && !inWord) ++count;
        inWord = c != ' ';
    }
    return run(kGatheringConfigurationSet, socket, {Value(count), Value(types)}).code;
}

int GatheringStopAndSave(int socket) { return run(kGatheringStopAndSave, socket, {}).code; }

// Outputs 0 to 3 map in order to velocity, acceleration, minimum and maximum jerk time; each one
// missing from the reply leaves its argument unchanged.
int PositionerSGammaParametersGet(int socket, const std::string& positioner, double& velocity, double& acceleration,
                                  double& minimumJerkTime, double& maximumJerkTime)
{
    const CallResult r = run(kSGammaGet, socket, {Value(positioner)});
    take(r, 0, velocity);
    take(r, 1, acceleration);
    take(r, 2, minimumJerkTime);
    take(r, 3, maximumJerkTime);
    return r.code;
}

int PositionerSGammaParametersSet(int socket, const std::string& positioner, double velocity, double acceleration,
                                  double minimumJerkTime, double maximumJerkTime)
{
    return run(kSGammaSet, socket,
               {Value(positioner), Value(velocity), Value(acceleration), Value(minimumJerkTime), Value(maximumJerkTime)})
        .code;
}

int Reboot(int socket) { return run(kReboot, socket, {}).code; }

// The seven strings are sent as seven separate arguments, in array order.
int EventAdd(int socket, const std::array<std::string, 7>& parameters)
{
    Args a;
    for (const auto& p : parameters) a.emplace_back(p);
    return run(kEventAdd, socket, a).code;
}

int MultipleAxesPVTVerification(int socket, const std::string& group, const std::string& file)
{
    return run(kPVTVerification, socket, {Value(group), Value(file)}).code;
}

// Output 0 is the file name and outputs 1 to 4 are the four limits in parameter order.
int MultipleAxesPVTVerificationResultGet(int socket, const std::string& group, std::string& file,
                                         double& minimumPosition, double& maximumPosition, double& maximumVelocity,
                                         double& maximumAcceleration)
{
    const CallResult r = run(kPVTVerificationResultGet, socket, {Value(group)});
    take(r, 0, file);
    take(r, 1, minimumPosition);
    take(r, 2, maximumPosition);
    take(r, 3, maximumVelocity);
    take(r, 4, maximumAcceleration);
    return r.code;
}

int MultipleAxesPVTExecution(int socket, const std::string& group, const std::string& file, int executionNumber)
{
    return run(kPVTExecution, socket, {Value(group), Value(file), Value(static_cast<long long>(executionNumber))}).code;
}

int PositionerHardwareStatusGet(int socket, const std::string& positioner, int& status)
{
    const CallResult r = run(kHardwareStatusGet, socket, {Value(positioner)});
    take(r, 0, status);
    return r.code;
}

int PositionerHardwareStatusStringGet(int socket, int status, std::string& text)
{
    int rc = 0;
    textOut(kHardwareStatusStringGet, socket, {Value(static_cast<long long>(status))}, text, rc);
    return rc;
}

// All five outputs go into the array in order, and the setter below sends the same five after the
// positioner.
int PositionerMotionDoneGet(int socket, const std::string& positioner, std::array<double, 5>& p)
{
    const CallResult r = run(kMotionDoneGet, socket, {Value(positioner)});
    takeAll(r, 0, std::span<double>(p));
    return r.code;
}

int PositionerMotionDoneSet(int socket, const std::string& positioner, const std::array<double, 5>& p)
{
    Args a{Value(positioner)};
    for (double d : p) a.emplace_back(d);
    return run(kMotionDoneSet, socket, a).code;
}

int HardwareInternalListGet(int socket, std::string& list)
{
    int rc = 0;
    textOut(kHardwareInternalListGet, socket, {}, list, rc);
    return rc;
}

int ObjectsListGet(int socket, std::string& list)
{
    int rc = 0;
    textOut(kObjectsListGet, socket, {}, list, rc);
    return rc;
}

int KillAll(int socket) { return run(kKillAll, socket, {}).code; }

// Output 0 is the minimum, output 1 the maximum.
int PositionerUserTravelLimitsGet(int socket, const std::string& positioner, double& minimum, double& maximum)
{
    const CallResult r = run(kUserTravelLimitsGet, socket, {Value(positioner)});
    take(r, 0, minimum);
    take(r, 1, maximum);
    return r.code;
}

int PositionerMaximumVelocityAndAccelerationGet(int socket, const std::string& positioner, double& velocity,
                                                double& acceleration)
{
    const CallResult r = run(kMaximumVelocityAndAccelerationGet, socket, {Value(positioner)});
    take(r, 0, velocity);
    take(r, 1, acceleration);
    return r.code;
}

}  // namespace mvx::api
