/*
 * Maps spindle and coolant M codes to digital output changes taken from the machine configuration,
 * and handles dwell blocks. Both first write out the held working move and close the open PVT run,
 * so outputs and pauses happen where the program puts them. In the direct mode they call the
 * executor. Otherwise they append script blocks through the body writer.
 */
#include "tclmcodes.h"

#include "base/numtext.h"

#include <algorithm>

namespace mvx::tclpath {

namespace {

// One M code: the output row it switches (active or inactive), plus, for M5 and M9, a second row
// that is always switched off.
struct MCodeRow {
    int Code;
    OutputRow MachineConfig::*First;
    bool FirstActive;
    OutputRow MachineConfig::*Second;  // always written inactive
};

// Spindle (M3 M4 / M5) and coolant (M7 M8 / M9).
constexpr MCodeRow kMCodes[] = {
    {3, &MachineConfig::M03M05, true, nullptr},
    {4, &MachineConfig::M04M05, true, nullptr},
    {5, &MachineConfig::M03M05, false, &MachineConfig::M04M05},
    {7, &MachineConfig::M07M09, true, nullptr},
    {8, &MachineConfig::M08M09, true, nullptr},
    {9, &MachineConfig::M07M09, false, &MachineConfig::M08M09},
};

}  // namespace

// Each table row whose Code matches adds one output, and M5 or M9 add a second. Codes missing from
// the table give an empty list.
std::vector<MOutput> OutputsOfMCode(int mCode, const MachineConfig& config)
{
    std::vector<MOutput> out;
    for (const MCodeRow& r : kMCodes) {
        if (r.Code != mCode) continue;
        const OutputRow& first = config.*r.First;
        out.push_back({first.Gpio, first.Mask(), r.FirstActive ? first.ActiveValue() : first.InactiveValue()});
        if (r.Second) {
            const OutputRow& second = config.*r.Second;
            // The second output of M5 and M9 sits on the next connector above connector 1.
            const int gpio = second.Gpio > 1 ? second.Gpio + 1 : second.Gpio;
            // For example, a second output configured as Gpio 3 is written to 4, while Gpio 1
            // stays 1.
            out.push_back({gpio, second.Mask(), second.InactiveValue()});
        }
    }
    return out;
}

void TCommandeM::Execute(TclPathState& s) const
{
    FlushPendingWorkMove(s);
    ClosePVTTrajectory(s);
    // The held move and the run are written out even for a code that changes no output.
    const auto outputs = OutputsOfMCode(MNumber, s.Config);
    if (outputs.empty()) return;
    if (s.Direct) {
        // After STOP or Abort no output changes any more.
        if (!s.Executor || s.Stopping()) return;
        // In simulation no output is set, but the block still waits for its turn through
        // WaitNextBlock.
        if (!s.Config.Simulation) {
            s.ShowExecutedLines(Line, Line);
            for (const MOutput& o : outputs)
                if (const int err = s.Executor->SetDigitalOutput(o.Gpio, o.Mask, o.Value))
                    s.ShowMsg("Error " + num::integer(err));
        }
        s.Executor->WaitNextBlock();
        return;
    }
    // Each output is its own script block. The line keeps its existing group, while LineGroup
    // still advances once per output.
    for (const MOutput& o : outputs) {
        const ScriptSpan span = s.Writer.OutputChange(MNumber, o.Gpio, o.Mask, o.Value);
        if (Line >= 0 && static_cast<std::size_t>(Line) < s.LineTable.size())
            s.Record(Line, s.LineTable[static_cast<std::size_t>(Line)].Group, LineTextKind::MOutput, span);
        ++s.LineGroup;
    }
}

void TDelay::WriteTCL(TclPathState& s) const
{
    FlushPendingWorkMove(s);
    ClosePVTTrajectory(s);
    // A negative delay becomes 0. For the executor it is also capped at the largest 32-bit int.
    const long long ms = Milliseconds > 0 ? Milliseconds : 0;
    if (s.Direct) {
        if (!s.Executor || s.Stopping()) return;
        s.ShowExecutedLines(Line, Line);
        s.Executor->Wait(static_cast<int>(std::min<long long>(ms, 0x7fffffff)));
        s.Executor->WaitNextBlock();
        return;
    }
    s.Writer.Dwell(ms);
}

}  // namespace mvx::tclpath
