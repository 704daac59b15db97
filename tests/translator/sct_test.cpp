// SCT path: element text lines, whole conversions (TEST.SCT, script body, PVT files) and the
// generation rules that keep the machine safe.
#include "tclrunner.h"
#include "base/numtext.h"
#include "translator/sctconvert.h"
#include "translator/tclscript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace mvx::sct;
using mvx::MachineConfig;

// The check written after a call whose result lands in tcl_argv(0): a nonzero value closes the
// socket and becomes the script's result.
const std::string kCheck = "if {$tcl_argv(0) != 0}  {close_socket ; return $tcl_argv(0)}";
// The check after a catch: a nonzero ErrorCode is copied into tcl_argv(0) before closing and
// returning. Scripts contain both spellings, with and without a space before "!=", and bodies are
// compared character for character.
const std::string kErrCheck = "if {$ErrorCode!= 0}  {set tcl_argv(0) $ErrorCode ; close_socket ; return $tcl_argv(0)}";
const std::string kErrCheckSpaced =
    "if {$ErrorCode != 0}  {set tcl_argv(0) $ErrorCode ; close_socket ; return $tcl_argv(0)}";

// Fixed group name, G-code file name, date and time texts. The expected PVT execution lines name
// the group "MULTI".
MachineConfig baseConfig()
{
    MachineConfig c;
    c.GroupName = "MULTI";
    c.GCodeFileName = "JOB.NC";
    c.DateText = "01/01/2026";
    c.TimeText = "12:00";
    return c;
}

std::vector<std::string> scriptLines(const SctConversion& c) { return mvx::SplitScriptLines(c.Script); }

// Lines from BodyBegin up to, but not including, BodyEnd. Expectations therefore ignore what the
// script writes before and after its body.
std::vector<std::string> body(const SctConversion& c)
{
    const auto lines = scriptLines(c);
    return {lines.begin() + static_cast<long>(c.BodyBegin), lines.begin() + static_cast<long>(c.BodyEnd)};
}

// Ends each line with a newline, so a failing comparison prints readable text.
std::string joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

struct Row {
    double Dt;
    std::vector<double> Fields;  // dX vX dY vY [dZ vZ]
};

// Reads each non-empty line as numbers with parseLenient, which reports how many characters it
// consumed. The first number is the row time and the rest are its fields. Reading stops where
// nothing more is consumed.
std::vector<Row> rows(const std::string& text)
{
    std::vector<Row> out;
    for (const std::string& line : mvx::test::SplitLines(text)) {
        if (line.empty()) continue;
        Row r;
        std::size_t pos = 0;
        bool first = true;
        while (pos < line.size()) {
            std::size_t used = 0;
            const double v = mvx::num::parseLenient(std::string_view(line).substr(pos), &used);
            if (used == 0) break;
            if (first) r.Dt = v; else r.Fields.push_back(v);
            first = false;
            pos += used;
        }
        out.push_back(r);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// One element, one SCT line.

struct LineCase {
    // G-code lines converted together. Sct is the whole expected SCT text, or "*" when only
    // success is checked.
    std::vector<const char*> GCode;
    const char* Sct;
};

// Names a case by its expected text in gtest output.
std::ostream& operator<<(std::ostream& os, const LineCase& c) { return os << '"' << c.Sct << '"'; }

class SctLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(SctLine, Text)
{
    const auto& c = GetParam();
    const SctConversion conv = ConvertSct({c.GCode.begin(), c.GCode.end()}, baseConfig());
    ASSERT_TRUE(conv.Error.Ok()) << conv.Error.Text;
    if (std::string(c.Sct) != "*") {
        EXPECT_EQ(conv.SctText, c.Sct);
    }
}

// Straight moves become DR lines of displacements, so a G0 X0 after X1 writes -1. Arcs become AH
// lines of centre offset and signed angle in degrees, negative for G2. A VA line comes before a
// move whose speed differs from the one in force: 1.000 with flag 1 for cuts, 10.000 with flag 0
// for travel, since no F is given, and no VA is written before a first G0. G4 P0.5 waits 500 ms.
// Moves and arcs cut "123456789.123" to its first 11 characters, "123456789.1".
INSTANTIATE_TEST_SUITE_P(Elements, SctLine, ::testing::Values(
    LineCase{{"G0 X10"}, "DR  10.000  0.000  0.000\r\n"},
    LineCase{{"G1 X5 Y5", "G2 X15 Y5 I5 J0"}, "VA  1.000 1\r\nDR  5.000  5.000  0.000\r\nAH  5.000  0.000  -180.000\r\n"},
    LineCase{{"G2 X0 Y0 I5 J0"}, "VA  1.000 1\r\nAH  5.000  0.000  -360.000\r\n"},
    LineCase{{"G3 X0 Y0 I5 J0"}, "VA  1.000 1\r\nAH  5.000  0.000  360.000\r\n"},
    LineCase{{"G1 X1", "G0 X0"}, "VA  1.000 1\r\nDR  1.000  0.000  0.000\r\nVA  10.000 0\r\nDR  -1.000  0.000  0.000\r\n"},
    LineCase{{"M3"}, "OM 3\r\n"},
    LineCase{{"G4 P0.5"}, "TP 500\r\n"},
    // No time word: the completed X is the time in seconds, as on the script path.
    LineCase{{"G1 X4", "G4"}, "VA  1.000 1\r\nDR  4.000  0.000  0.000\r\nTP 4000\r\n"},
    LineCase{{"G4"}, "TP 0\r\n"},
    LineCase{{"G0 X-2", "G4"}, "DR  -2.000  0.000  0.000\r\nTP 0\r\n"},  // a negative time waits nothing
    LineCase{{"G4 P0.0025"}, "TP 2\r\n"},                                     // halves to the even neighbour
    // Numbers longer than 11 characters are cut in moves and arcs, not in speeds.
    LineCase{{"G0 X123456789.123 Y-98765432.5"}, "DR  123456789.1  -98765432.5  0.000\r\n"},
    LineCase{{"F123456789.5", "G1 X1"}, "VA  123456789.500 0\r\nVA  1.000 1\r\nDR  1.000  0.000  0.000\r\n"},
    LineCase{{}, ""}));

// Coordinates the line does not give, modes and codes.
INSTANTIATE_TEST_SUITE_P(Words, SctLine, ::testing::Values(
    LineCase{{"G1 X1 Y7 Z2", "G28", "G1 X5"},
             "VA  1.000 1\r\nDR  1.000  7.000  2.000\r\nVA  10.000 0\r\nDR  -1.000  -7.000  -2.000\r\n"
             "VA  1.000 1\r\nDR  5.000  0.000  0.000\r\n"},
    LineCase{{"G91", "G1 X1 Y1 Z1", "G1 X2"}, "VA  1.000 1\r\nDR  1.000  1.000  1.000\r\nDR  2.000  0.000  0.000\r\n"},
    LineCase{{"G91", "G90.1", "G0 X5", "G0 X5"}, "DR  5.000  0.000  0.000\r\nDR  5.000  0.000  0.000\r\n"},
    LineCase{{"G3 X5 Y5 I0 J5", "G2 X15 I5"},  // J omitted: 0, not the last arc's 5
             "VA  1.000 1\r\nAH  0.000  5.000  90.000\r\nAH  5.000  0.000  -180.000\r\n"},
    LineCase{{"G2 I5 J0"}, "VA  1.000 1\r\nAH  5.000  0.000  -360.000\r\n"},  // circle: no end point given
    LineCase{{"G0 X4", "G91", "G2 X10 Y0 I5 J0", "G0 X1"},
             "DR  4.000  0.000  0.000\r\nVA  1.000 1\r\nAH  5.000  0.000  -180.000\r\nVA  10.000 0\r\nDR  1.000  0.000  0.000\r\n"},
    LineCase{{"G0 X3", "G92", "G0 X3"}, "DR  3.000  0.000  0.000\r\nDR  3.000  0.000  0.000\r\n"},
    // After G92 an arc is checked from where the program is, not from the list's own chain.
    LineCase{{"G0 X10", "G92", "G2 X10 Y0 I5 J0"},
             "DR  10.000  0.000  0.000\r\nVA  1.000 1\r\nAH  5.000  0.000  -180.000\r\n"},
    LineCase{{"#D=2", "G0 X[D*3] (comment)", "M6", "G17"}, "DR  6.000  0.000  0.000\r\nOM 6\r\n"},
    LineCase{{"G1 X2 F200", "X4"}, "VA  200.000 1\r\nDR  2.000  0.000  0.000\r\nDR  2.000  0.000  0.000\r\n"}));

TEST(SctConvert, ErrorsStopWithTheirLine)
{
    // Number is the error code, Line the 1-based G-code line, and Text the message, or null when
    // the message is not compared.
    const struct {
        std::vector<std::string> GCode;
        int Number, Line;
        const char* Text;
    } cases[] = {
        {{"G0 X1", "G1 X1.2.3"}, mvx::gcode::kErrorParameter, 2, "Parameter error :1.2.3"},
        {{"G1 X]5["}, 6, 1, "Nombre différent de parenthèses ouvrantes et fermantes"},
        {{"G0 X0", "G0 X0", "G2 X10 Y5 I5 J0"}, mvx::gcode::kErrorIncoherentLine, 3,
         "Incohérence dans le fichier GCODE, ligne 3"},
        {{"G3 X10 Y5 I5 J0"}, mvx::gcode::kErrorIncoherentLine, 1, nullptr},  // G3 is checked too
        {{"#A=1/0"}, 100, 1, "Division par zéro"},
    };
    for (const auto& c : cases) {
        const SctConversion conv = ConvertSct(c.GCode, baseConfig());
        // The last G-code line names the case in failure output.
        EXPECT_EQ(conv.Error.Number, c.Number) << c.GCode.back();
        EXPECT_EQ(conv.Error.Line, c.Line) << c.GCode.back();
        if (c.Text) {
            EXPECT_EQ(conv.Error.Text, c.Text);
        }
        EXPECT_TRUE(conv.Script.empty()) << "nothing is generated after an error";
        EXPECT_TRUE(conv.PvtFiles.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Whole conversions.

struct ConversionCase {
    const char* Name;
    std::vector<const char*> GCode;
    // Optional change to baseConfig; null for none.
    std::function<void(MachineConfig&)> Setup;
    const char* Sct;
    // Expected script lines between BodyBegin and BodyEnd.
    std::vector<std::string> Body;
    std::vector<std::string> Pvt;  // file texts in order; "*" = not compared
};

std::ostream& operator<<(std::ostream& os, const ConversionCase& c) { return os << c.Name; }

class WholeConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(WholeConversion, Outputs)
{
    const auto& c = GetParam();
    MachineConfig cfg = baseConfig();
    // Setup may be null, as in most cases.
    if (c.Setup) c.Setup(cfg);
    const SctConversion conv = ConvertSct({c.GCode.begin(), c.GCode.end()}, cfg);
    ASSERT_TRUE(conv.Error.Ok()) << conv.Error.Text;
    if (std::string(c.Sct) != "*") {
        EXPECT_EQ(conv.SctText, c.Sct);
    }
    // Compared as joined text, so a mismatch shows whole blocks rather than single lines.
    EXPECT_EQ(joined(body(conv)), joined(c.Body));
    ASSERT_EQ(conv.PvtFiles.size(), c.Pvt.size());
    for (std::size_t i = 0; i < c.Pvt.size(); ++i) {
        // Files are named TRJ1.PVT, TRJ2.PVT and so on, in run order.
        EXPECT_EQ(conv.PvtFiles[i].Name, "TRJ" + std::to_string(i + 1) + ".PVT");
        if (c.Pvt[i] != "*") {
            EXPECT_EQ(conv.PvtFiles[i].Text, c.Pvt[i]) << conv.PvtFiles[i].Name;
        }
    }
}

// Three collinear moves of 10 at speed 1 make one run. The ramp reaches 1 in 0.01 s over 0.005, so
// the first and last elements each cruise 9.995 in 9.995 s, and the middle one cruises 10 in 10 s.
// The last row ramps down to speed 0.
const std::string kFiveRows =
    "0.010000 0.005000 1.000000 0.000000 0.000000 0.000000 0.000000\n"
    "9.995000 9.995000 1.000000 0.000000 0.000000 0.000000 0.000000\n"
    "10.000000 10.000000 1.000000 0.000000 0.000000 0.000000 0.000000\n"
    "9.995000 9.995000 1.000000 0.000000 0.000000 0.000000 0.000000\n"
    "0.010000 0.005000 0.000000 0.000000 0.000000 0.000000 0.000000\n";

// The same for two moves: each of them cruises 9.995.
const std::string kChainOfTwo =
    "0.010000 0.005000 1.000000 0.000000 0.000000 0.000000 0.000000\n"
    "9.995000 9.995000 1.000000 0.000000 0.000000 0.000000 0.000000\n"
    "9.995000 9.995000 1.000000 0.000000 0.000000 0.000000 0.000000\n"
    "0.010000 0.005000 0.000000 0.000000 0.000000 0.000000 0.000000\n";

// The lines that open a run when the tool is off: GroupMoveAbsolute to the run's start (args),
// "activate", then the PVT execution of TRJn.PVT, each followed by its check.
std::vector<std::string> firstRun(const char* args, int n = 1)
{
    return {"set ErrorCode [catch \" GroupMoveAbsolute $SocketID $name_group " + std::string(args) + "\"]",
            kErrCheckSpaced,
            "activate",
            kCheck,
            "# run trajectory number " + std::to_string(n),
            "set ErrorCode [catch \"MultipleAxesPVTExecution $SocketID MULTI TRJ" + std::to_string(n) + ".PVT 1\"]",
            kErrCheck};
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A run while the tool is already on: only the PVT execution of TRJn.PVT and its check.
std::vector<std::string> laterRun(int n)
{
    return {"# run trajectory number " + std::to_string(n),
            "set ErrorCode [catch \"MultipleAxesPVTExecution $SocketID MULTI TRJ" + std::to_string(n) + ".PVT 1\"]",
            kErrCheck};
}

// Tool off and its check, written after the last run or cut.
const std::vector<std::string> kToolOff = {"inactivate", kCheck};

// Collinear chains become PVT runs, while single cuts and corners go by mov lines after
// change_speed. Cut moves are written "mov " and travel moves "mov  " with two spaces. An M code
// or a dwell ends a run, and the next run follows as laterRun.
INSTANTIATE_TEST_SUITE_P(Cases, WholeConversion, ::testing::Values(
    ConversionCase{"ThreeCollinear", {"G1 X10", "G1 X20", "G1 X30"}, nullptr,
                   "VA  1.000 1\r\nDR  10.000  0.000  0.000\r\nDR  10.000  0.000  0.000\r\nDR  10.000  0.000  0.000\r\n",
                   concat({firstRun("0.0 0.0 0.0"), kToolOff}), {kFiveRows}},
    // A positioning speed that differs from an axis's last written speed goes to every axis
    // of the group at once (three decimals, one check): Z too, though only X moves next.
    ConversionCase{"PositioningSpeedToEveryAxis", {"G1 X10", "G0 X0"}, nullptr,
                   "VA  1.000 1\r\nDR  10.000  0.000  0.000\r\nVA  10.000 0\r\nDR  -10.000  0.000  0.000\r\n",
                   {"activate", kCheck, "change_speed 1.0000 X", kCheck, "mov 10.0000 0.0000 0.0000", kCheck, "",
                    "change_speed 10.000 X", "change_speed 10.000 Y", "change_speed 10.000 Z", kCheck, "inactivate",
                    kCheck, "mov  -10.0000 0.0000 0.0000", kCheck, ""},
                   {}},
    ConversionCase{"PositioningSpeedTwoAxes", {"G1 X10", "G0 X0"}, [](MachineConfig& c) { c.XYGroupOnly = true; },
                   "VA  1.000 1\r\nDR  10.000  0.000  0.000\r\nVA  10.000 0\r\nDR  -10.000  0.000  0.000\r\n",
                   {"activate", kCheck, "change_speed 1.0000 X", kCheck, "mov 10.0000 0.0000", kCheck, "",
                    "change_speed 10.000 X", "change_speed 10.000 Y", kCheck, "inactivate", kCheck,
                    "mov  -10.0000 0.0000", kCheck, ""},
                   {}},
    // The travel to the first run's start is made at the positioning speed the program set.
    ConversionCase{"PositioningSpeedBeforeTheFirstRun", {"G0 F500", "G1 X10", "G1 X20"},
                   [](MachineConfig& c) { c.UseFCodes = true; },
                   "VA  500.000 0\r\nVA  1.000 1\r\nDR  10.000  0.000  0.000\r\nDR  10.000  0.000  0.000\r\n",
                   concat({{"change_speed 500.000 X", "change_speed 500.000 Y", "change_speed 500.000 Z", kCheck},
                           firstRun("0.0 0.0 0.0"), kToolOff}),
                   {"*"}},
    // The same speed as the axes have already: nothing.
    ConversionCase{"PositioningSpeedUnchanged", {"G0 X5", "G1 X6 Y1", "G1 X7 Y2", "G0 X0 Y0"}, nullptr, "*",
                   concat({{"mov  5.0000 0.0000 0.0000", kCheck, ""}, firstRun("5.0000 0.0000 0.0000"), kToolOff,
                           {"mov  -7.0000 -2.0000 0.0000", kCheck, ""}}),
                   {"*"}},
    ConversionCase{"PositioningOnly", {"G0 X5 Y5", "G0 Z-1"}, nullptr,
                   "DR  5.000  5.000  0.000\r\nDR  0.000  0.000  -1.000\r\n",
                   {"mov  5.0000 5.0000 0.0000", kCheck, "", "mov  0.0000 0.0000 -1.0000", kCheck, ""}, {}},
    ConversionCase{"Corner90", {"G1 X10", "G1 Y10"}, nullptr,
                   "VA  1.000 1\r\nDR  10.000  0.000  0.000\r\nDR  0.000  10.000  0.000\r\n",
                   {"activate", kCheck, "change_speed 1.0000 X", kCheck, "mov 10.0000 0.0000 0.0000", kCheck, "",
                    "change_speed 1.0000 Y", kCheck, "mov 0.0000 10.0000 0.0000", kCheck, "", "inactivate", kCheck},
                   {}},
    ConversionCase{"MCodeBetweenChains", {"G1 X10", "G1 X20", "M3", "G1 X30", "G1 X40"}, nullptr,
                   "VA  1.000 1\r\nDR  10.000  0.000  0.000\r\nDR  10.000  0.000  0.000\r\nOM 3\r\n"
                   "DR  10.000  0.000  0.000\r\nDR  10.000  0.000  0.000\r\n",
                   concat({firstRun("0.0 0.0 0.0"),
                           {"# CHANGE OUTPUT  FOR M3", "set ErrorCode [catch \"GPIODigitalSet $SocketID GPIO1.DO 2 0\"]",
                            kErrCheck, ""},
                           laterRun(2), kToolOff}),
                   {kChainOfTwo, kChainOfTwo}},
    ConversionCase{"M5Default", {"M5"}, nullptr, "OM 5\r\n",
                   {"# CHANGE OUTPUT  FOR M5", "set ErrorCode [catch \"GPIODigitalSet $SocketID GPIO1.DO 2 2\"]", kErrCheck, "",
                    "# CHANGE OUTPUT  FOR M5", "set ErrorCode [catch \"GPIODigitalSet $SocketID GPIO1.DO 4 4\"]", kErrCheck, ""},
                   {}},
    ConversionCase{"M5ActiveOne",
                   {"M3", "M5"},
                   [](MachineConfig& c) {
                       c.M03M05 = {1, 2, 1};
                       c.M04M05 = {3, 3, 1};
                   },
                   "OM 3\r\nOM 5\r\n",
                   {"# CHANGE OUTPUT  FOR M3", "set ErrorCode [catch \"GPIODigitalSet $SocketID GPIO1.DO 2 2\"]", kErrCheck, "",
                    "# CHANGE OUTPUT  FOR M5", "set ErrorCode [catch \"GPIODigitalSet $SocketID GPIO1.DO 2 0\"]", kErrCheck, "",
                    "# CHANGE OUTPUT  FOR M5", "set ErrorCode [catch \"GPIODigitalSet $SocketID GPIO4.DO 4 0\"]", kErrCheck, ""},
                   {}},
    ConversionCase{"Dwell", {"G4 P1.5"}, nullptr, "TP 1500\r\n", {"# Delay 1500", "after 1500", ""}, {}},
    ConversionCase{"DwellClosesRun", {"G1 X10", "G1 X20", "G4 P0.25"}, nullptr,
                   "VA  1.000 1\r\nDR  10.000  0.000  0.000\r\nDR  10.000  0.000  0.000\r\nTP 250\r\n",
                   concat({firstRun("0.0 0.0 0.0"), {"# Delay 250", "after 250", ""}, kToolOff}), {kChainOfTwo}},
    ConversionCase{"TwoAxisGroup", {"G1 X10", "G1 X20", "G1 X30", "G0 X0"},
                   [](MachineConfig& c) { c.XYGroupOnly = true; },
                   "VA  1.000 1\r\nDR  10.000  0.000  0.000\r\nDR  10.000  0.000  0.000\r\nDR  10.000  0.000  0.000\r\n"
                   "VA  10.000 0\r\nDR  -30.000  0.000  0.000\r\n",
                   concat({firstRun("0.0 0.0"), kToolOff, {"mov  -30.0000 0.0000", kCheck, ""}}),
                   {"0.010000 0.005000 1.000000 0.000000 0.000000\n"
                    "9.995000 9.995000 1.000000 0.000000 0.000000\n"
                    "10.000000 10.000000 1.000000 0.000000 0.000000\n"
                    "9.995000 9.995000 1.000000 0.000000 0.000000\n"
                    "0.010000 0.005000 0.000000 0.000000 0.000000\n"}},
    // The run starts where the travel left the tool: the first run's move goes there.
    ConversionCase{"TravelThenChain", {"G0 X5 Y5", "G1 X15", "G1 X25"}, nullptr,
                   "DR  5.000  5.000  0.000\r\nVA  1.000 1\r\nDR  10.000  0.000  0.000\r\nDR  10.000  0.000  0.000\r\n",
                   concat({{"mov  5.0000 5.0000 0.0000", kCheck, ""}, firstRun("5.0000 5.0000 0.0000"), kToolOff}),
                   {kChainOfTwo}},
    // A cut before the first run: the tool goes off for the move to the run's start.
    ConversionCase{"CutThenChain", {"G1 Y5", "G1 X10 Y5", "G1 X20 Y5"}, nullptr,
                   "VA  1.000 1\r\nDR  0.000  5.000  0.000\r\nDR  10.000  0.000  0.000\r\nDR  10.000  0.000  0.000\r\n",
                   concat({{"activate", kCheck, "change_speed 1.0000 Y", kCheck, "mov 0.0000 5.0000 0.0000", kCheck, ""},
                           kToolOff, firstRun("0.0000 5.0000 0.0000"), kToolOff}),
                   {kChainOfTwo}},
    // G91 in force: no absolute move before the first run.
    ConversionCase{"RelativeChain", {"G91", "G1 X10", "G1 X10"}, nullptr,
                   "VA  1.000 1\r\nDR  10.000  0.000  0.000\r\nDR  10.000  0.000  0.000\r\n",
                   concat({{"activate", kCheck}, laterRun(1), kToolOff}), {kChainOfTwo}},
    // A move of no length between two collinear moves neither stops the chain nor makes rows.
    ConversionCase{"ZeroLengthInChain", {"G1 X10", "G1 X10", "G1 X20"}, nullptr,
                   "VA  1.000 1\r\nDR  10.000  0.000  0.000\r\nDR  0.000  0.000  0.000\r\nDR  10.000  0.000  0.000\r\n",
                   concat({firstRun("0.0 0.0 0.0"), kToolOff}), {kChainOfTwo}},
    ConversionCase{"Empty", {}, nullptr, "", {}, {}}));

// ---------------------------------------------------------------------------------------------

TEST(SctGeneration, ArcRowsAddUpToTheChord)
{
    MachineConfig cfg = baseConfig();
    // Half circles both ways; a G3 whose end is 60° clockwise of its start, so it sweeps 300°
    // counter-clockwise; and a full circle of radius 5.
    for (const char* arc : {"G2 X10 Y0 I5 J0", "G3 X10 Y0 I5 J0", "G3 X2.5 Y4.330127 I5 J0", "G2 X0 Y0 I3 J4"}) {
        const SctConversion conv = ConvertSct({arc}, cfg);
        ASSERT_TRUE(conv.Error.Ok()) << arc << conv.Error.Text;
        ASSERT_EQ(conv.PvtFiles.size(), 1u) << arc;
        const auto rs = rows(conv.PvtFiles[0].Text);
        double x = 0, y = 0, z = 0;
        for (const Row& r : rs) {
            // Six fields: the three-axis group.
            ASSERT_EQ(r.Fields.size(), 6u);
            // Every row, including a closing one, lasts at least 1e-4 s.
            EXPECT_GE(r.Dt, 1e-4);
            x += r.Fields[0];
            y += r.Fields[2];
            z += r.Fields[4];
        }
        // Each element starts where the one before it ended.
        Vec3 end{0.0, 0.0, 0.0};
        for (const telement& e : conv.List.Elements()) end = EndOf(e, end);
        // Rows are printed with 6 decimals; their sum stays within half a unit of the last one.
        EXPECT_NEAR(x, end[0], 5.1e-7) << arc;
        EXPECT_NEAR(y, end[1], 5.1e-7) << arc;
        EXPECT_EQ(z, 0.0);
        EXPECT_EQ(rs.back().Fields[1], 0.0) << "ends at rest";
        EXPECT_EQ(rs.back().Fields[3], 0.0);
    }
    // Default angular step (5 degrees): a half circle cruises in 36 sub-rows of at most 5 degrees.
    const SctConversion half = ConvertSct({"G2 X10 Y0 I5 J0"}, cfg);
    // 180/5 = 36 cruise sub-rows, plus one ramp row at each end, gives 38.
    EXPECT_EQ(rows(half.PvtFiles[0].Text).size(), 38u);
}

TEST(SctGeneration, StraightRowsAddUpToTheMove)
{
    // The second line is absolute: X ends at 6.6666666, so each move is 3.3333333, and their
    // six-decimal rows can sum to 5e-7 off. The Y and Z halves, -7.1 and 0.77, are written
    // exactly.
    const SctConversion conv = ConvertSct({"G1 X3.3333333 Y-7.1 Z0.77", "G1 X6.6666666 Y-14.2 Z1.54"}, baseConfig());
    ASSERT_EQ(conv.PvtFiles.size(), 1u);
    double s[3] = {0, 0, 0};
    for (const Row& r : rows(conv.PvtFiles[0].Text))
        for (int ax = 0; ax < 3; ++ax) s[ax] += r.Fields[static_cast<std::size_t>(2 * ax)];
    EXPECT_NEAR(s[0], 6.6666666, 5.1e-7);
    EXPECT_NEAR(s[1], -14.2, 1e-9);
    EXPECT_NEAR(s[2], 1.54, 1e-9);
}

// A run of moves too short to write ends with the carry row; the next run starts clean.
TEST(SctGeneration, CarryIsClearedOnceWritten)
{
    // The two 1e-6 moves give only short rows, so their travel is carried, and the first file ends
    // with a 0.0004 closing row holding the 2e-6. M3 ends that run. The next X10 is absolute, so
    // its move is 10 - 0.000002.
    const SctConversion conv =
        ConvertSct({"G1 X0.000001", "G1 X0.000002", "M3", "G1 X10", "G1 X20"}, baseConfig());
    ASSERT_EQ(conv.PvtFiles.size(), 2u);
    const auto first = rows(conv.PvtFiles[0].Text);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back().Dt, 0.0004);
    double x = 0;
    for (const Row& r : first) x += r.Fields[0];
    EXPECT_NEAR(x, 0.000002, 1e-12);
    double second = 0;
    for (const Row& r : rows(conv.PvtFiles[1].Text)) second += r.Fields[0];
    EXPECT_NEAR(second, 20.0 - 0.000002, 1e-9);
    // A clean start: the second file does not end with a closing carry row.
    EXPECT_NE(rows(conv.PvtFiles[1].Text).back().Dt, 0.0004);
}

// After "G1 X10 / G1 Y10" the Y move must run at the working speed: every axis whose last
// written speed differs gets its change_speed line, and a group without Z gets no Z line.
TEST(SctGeneration, SpeedTrackedPerAxis)
{
    MachineConfig cfg = baseConfig();
    // F2 sets the cutting speed to 2 for X. The Y cut needs its own change_speed, since Y's last
    // written speed is not 2. G0 then sets every axis to the travel speed, so the Z cut needs Z
    // set back to 2.
    SctConversion conv = ConvertSct({"G1 X10 F2", "G1 Y10", "G0 X0", "G1 Z1"}, cfg);
    const auto b = body(conv);
    // Index of the first body line equal to line, searching from position from on, or -1 if there
    // is none.
    auto index = [&](const std::string& line, std::size_t from = 0) {
        for (std::size_t i = from; i < b.size(); ++i)
            if (b[i] == line) return static_cast<long>(i);
        return -1L;
    };
    const long yMove = index("mov 0.0000 10.0000 0.0000");
    ASSERT_GE(yMove, 0);
    EXPECT_GE(index("change_speed 2.0000 Y"), 0);
    EXPECT_LT(index("change_speed 2.0000 Y"), yMove);
    const long zMove = index("mov 0.0000 0.0000 1.0000");
    ASSERT_GE(zMove, 0);
    // Searching from the Y move on finds the Z change made between the G0 and the Z cut.
    EXPECT_LT(index("change_speed 2.0000 Z", static_cast<std::size_t>(yMove)), zMove) << joined(b);

    cfg.XYGroupOnly = true;
    conv = ConvertSct({"G1 X10 F2", "G0 X0"}, cfg);
    // In the XY group, no body line names Z.
    for (const std::string& line : body(conv)) EXPECT_EQ(line.find(" Z"), std::string::npos) << line;
}

TEST(SctGeneration, SecondGenerationGivesTheSameFiles)
{
    for (bool xy : {false, true}) {
        MachineConfig cfg = baseConfig();
        cfg.XYGroupOnly = xy;
        // Travel, chained cuts with Z, an arc, an M code, a corner, a dwell and a return to zero.
        const std::vector<std::string> gcode = {"G0 X1 Y1", "G1 X10 Z-1", "G1 X20 Z-2", "G2 X30 Y1 I5 J0",
                                                "M3", "G1 X40", "G1 Y20", "G4 P1", "G0 X0 Y0 Z0"};
        SctConversion first = ConvertSct(gcode, cfg);
        ASSERT_TRUE(first.Error.Ok());
        SctConversion second;
        // Generates again from the list the first conversion built, with the same config and the
        // relative mode in force at the end.
        ASSERT_TRUE(GenerateSct(first.List, cfg, first.RelativeAtEnd, second));
        EXPECT_EQ(second.Script, first.Script);
        ASSERT_EQ(second.PvtFiles.size(), first.PvtFiles.size());
        for (std::size_t i = 0; i < first.PvtFiles.size(); ++i) EXPECT_EQ(second.PvtFiles[i].Text, first.PvtFiles[i].Text);
        // Generation must not change the list: its SCT text is still the one the first conversion
        // reported.
        EXPECT_EQ(first.List.SctText(), first.SctText) << "generation leaves the list as built";
    }
}

// A long list's text is made in parts by several threads: every line in its place, whatever the
// lengths of the lines before it.
TEST(SctText, LongListIsTheLinesInOrder)
{
    // 450001 elements cycling through five kinds, with values chosen so line lengths vary.
    Ttraject list;
    std::string want;
    for (int i = 0; i < 450001; ++i) {
        // Magnitudes are (i % 1000)·0.00125, up to 1.24875, negative every seventh element and a
        // million times larger every third, so written numbers range from short to long.
        const double v = (i % 7 == 0 ? -1.0 : 1.0) * (i % 1000) * 1.25e-3 * (i % 3 == 0 ? 1e6 : 1.0);
        switch (i % 5) {
        case 0: list.Append(Tdroite3D({v, -v, v / 3.0}, i % 2 == 0, i)); break;
        case 1: list.Append(TarcH(v, 2.0, 0.5, i)); break;
        case 2: list.Append(TVitesse(100.0 + i % 50, i % 2 == 1, i)); break;
        case 3: list.Append(TOutput(i % 10, i)); break;
        default: list.Append(Ttempo(i % 4000, i)); break;
        }
        // The reference is each element's own WriteSCT text followed by CRLF, appended in order.
        want += list.At(static_cast<std::size_t>(i)).WriteSCT() + "\r\n";
    }
    // EXPECT_TRUE on == means a failure does not print both multi-megabyte texts.
    EXPECT_TRUE(list.SctText() == want);
}

// The script ends with the tool off, and a refused PVT execution or output change ends it.
TEST(SctGeneration, ScriptStopsOnAFailedCall)
{
    const SctConversion conv = ConvertSct({"G1 X10", "G1 X20", "M3", "G1 X30", "G1 X40"}, baseConfig());
    const std::string script = conv.Script;
    // TclRun runs the script. Its output holds a "CALL name args" line for each call and "RESULT
    // n" for the value the script returns.
    const auto ok = mvx::test::TclRun(script);
    ASSERT_EQ(ok.ExitCode, 0) << ok.Output;
    // The script reached the second PVT file, so with no failing call it runs through to the end.
    EXPECT_NE(ok.Output.find("CALL MultipleAxesPVTExecution 7 MULTI TRJ2.PVT 1"), std::string::npos) << ok.Output;
    EXPECT_NE(ok.Output.find("RESULT 0"), std::string::npos) << ok.Output;

    // The second argument is a glob pattern for calls made to fail. The first pattern fails the
    // TRJ1 execution; the second fails the M3 output change ("GPIO1.DO 2 0", as in
    // MCodeBetweenChains). Either way the script returns before TRJ2 and never returns 0.
    for (const char* failing : {"MultipleAxesPVTExecution*TRJ1*", "GPIODigitalSet*.DO 2 0*"}) {
        const auto r = mvx::test::TclRun(script, failing);
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
        EXPECT_EQ(r.Output.find("TRJ2.PVT"), std::string::npos) << failing << "\n" << r.Output;
        EXPECT_EQ(r.Output.find("RESULT 0"), std::string::npos) << failing << "\n" << r.Output;
    }
}

TEST(SctGeneration, ToolIsOffBeforeTheFooter)
{
    const SctConversion conv = ConvertSct({"G1 X10", "G1 Y10"}, baseConfig());
    const auto b = body(conv);
    ASSERT_GE(b.size(), 2u);
    // The body ends with "inactivate" and its check.
    EXPECT_EQ(b[b.size() - 2], "inactivate");
    const auto r = mvx::test::TclRun(conv.Script);
    // The last output change comes before the socket is closed: the tool goes off before the
    // footer's TCP_CloseSocket.
    const std::size_t lastOff = r.Output.rfind("GPIODigitalSet");
    const std::size_t close = r.Output.rfind("TCP_CloseSocket");
    ASSERT_NE(lastOff, std::string::npos);
    EXPECT_LT(lastOff, close);
}

// ---------------------------------------------------------------------------------------------

class Recorder : public mvx::ConversionObserver {
public:
    // Records every status text in order.
    void SetStatusText(std::string_view text) override { mStatus.emplace_back(text); }
    // Asks to stop once as many statuses as mStopAfter have been recorded; the default of 2^30 is
    // not reached here.
    bool StopRequested() const override { return static_cast<int>(mStatus.size()) >= mStopAfter; }
    std::vector<std::string> mStatus;
    int mStopAfter = 1 << 30;
};

TEST(SctConvert, ProgressAndStop)
{
    Recorder rec;
    SctConversion conv = ConvertSct({"G0 X1", "G0 X2", "G0 X3"}, baseConfig(), &rec);
    EXPECT_FALSE(conv.Stopped);
    // One status per G-code line: "Line i/n".
    EXPECT_EQ(rec.mStatus, (std::vector<std::string>{"Line 1/3", "Line 2/3", "Line 3/3"}));

    Recorder stopper;
    stopper.mStopAfter = 2;
    conv = ConvertSct({"G0 X1", "G0 X2", "G0 X3"}, baseConfig(), &stopper);
    // Stopping after the second status leaves two elements, no error and no script.
    EXPECT_TRUE(conv.Stopped);
    EXPECT_TRUE(conv.Error.Ok());
    EXPECT_EQ(conv.List.Count(), 2);
    EXPECT_TRUE(conv.Script.empty());
}

TEST(SctConvert, Extents)
{
    // From (-2, 3), the G2 about centre (3, 3) ends at (8, 3) and passes its top at (3, 8), yet
    // MaxY is 3: the arc's top does not widen the extents.
    const SctConversion conv = ConvertSct({"G0 X-2 Y3", "G1 Z-1", "G2 X8 Y3 I5 J0", "M3"}, baseConfig());
    ASSERT_TRUE(conv.Error.Ok());
    EXPECT_EQ(conv.Extents.MinX, -2.0);
    EXPECT_EQ(conv.Extents.MaxX, 8.0);
    EXPECT_EQ(conv.Extents.MaxY, 3.0);
    EXPECT_EQ(conv.Extents.MinZ, -1.0);
}

// A long program's SCT text is made while its generation runs: the same text, script and files
// as made one after the other.
TEST(SctConvert, LongProgramTextBesideGeneration)
{
    // 6000 lines: a dwell every 500th, a full circle of radius 2 every 9th, and otherwise a cut
    // with F cycling through 600, 700 and 800.
    std::vector<std::string> program;
    for (int i = 0; i < 6000; ++i) {
        const std::string x = mvx::num::fixed((i % 400) * 0.25, 3), y = mvx::num::fixed((i % 37) * 0.5, 3);
        if (i % 500 == 499) program.push_back("G4 P0.1");
        else if (i % 9 == 0) program.push_back("G2 I2 J0");
        else program.push_back("G1 X" + x + " Y" + y + " F" + std::to_string(600 + i % 3 * 100));
    }
    SctConversion alone;
    // The reference is made in steps: build the list, take its text, then generate.
    const BuildResult built = GCodeToElements(program, baseConfig(), alone.List);
    ASSERT_TRUE(built.Error.Ok()) << built.Error.Text;
    ASSERT_GT(alone.List.Count(), 4096);
    const std::string text = alone.List.SctText();
    ASSERT_TRUE(GenerateSct(alone.List, baseConfig(), built.RelativeAtEnd, alone));

    const SctConversion conv = ConvertSct(program, baseConfig());
    ASSERT_TRUE(conv.Error.Ok());
    EXPECT_FALSE(conv.Stopped);
    // Comparing with == in EXPECT_TRUE keeps the long texts out of failure output.
    EXPECT_TRUE(conv.SctText == text);
    EXPECT_TRUE(conv.Script == alone.Script);
    ASSERT_EQ(conv.PvtFiles.size(), alone.PvtFiles.size());
    ASSERT_GT(conv.PvtFiles.size(), 10u);
    for (std::size_t i = 0; i < conv.PvtFiles.size(); ++i) {
        EXPECT_EQ(conv.PvtFiles[i].Name, alone.PvtFiles[i].Name);
        EXPECT_TRUE(conv.PvtFiles[i].Text == alone.PvtFiles[i].Text) << conv.PvtFiles[i].Name;
    }
}

}  // namespace

namespace {

class Messages : public mvx::ConversionObserver {
public:
    // Collects each message shown to the user.
    void ShowMsg(std::string_view text) override { Shown.emplace_back(text); }
    std::vector<std::string> Shown;
};

// An arc whose end meets its start within the end-point tolerance is a whole circle, G2 and G3.
TEST(SctArcs, EndWithinTheToleranceOfTheStartClosesTheCircle)
{
    // The first two arcs have radius 2 (1.931852² + 0.517638² ≈ 4) and end about 1e-6 from the
    // start. The last two have radius 5 and end 0.0009 and 0.0009·√2 ≈ 0.00127 from it. Every one
    // counts as a whole circle.
    const struct {
        const char* Line;
        const char* Angle;
    } arcs[] = {{"G3 X0.0000003 Y-0.000001 I1.931852 J0.517638", "360.000"},
                {"G2 X-0.0000003 Y0.000001 I1.931852 J0.517638", "-360.000"},
                {"G3 X0 Y-0.0009 I5 J0", "360.000"},
                {"G2 X0.0009 Y0.0009 I5 J0", "-360.000"}};
    for (const auto& a : arcs) {
        SCOPED_TRACE(a.Line);
        // The G0 lines leave the program at (0, 0), where each arc starts.
        const SctConversion conv = ConvertSct({"G0 X1 Y1", "G0 X0 Y0", a.Line}, baseConfig());
        ASSERT_TRUE(conv.Error.Ok()) << conv.Error.Text;
        // The AH line ends with the angle, which follows two spaces.
        EXPECT_NE(conv.SctText.find(std::string("  ") + a.Angle + "\r\n"), std::string::npos) << conv.SctText;
    }
}

// The list has no Z for arcs: they stay flat, and the user is told once which lines were.
TEST(SctArcs, HelicesAreMadeFlatAndSaid)
{
    Messages seen;
    const SctConversion conv =
        ConvertSct({"G0 X0 Y0 Z0", "G2 X10 Y0 I5 J0 Z-1", "G1 X20 Z-1", "G3 X30 Y0 I5 J0 Z-2", "G3 X40 Y0 I5 J0 Z-2",
                    "G0 Z5"},
                   baseConfig(), &seen);
    ASSERT_TRUE(conv.Error.Ok()) << conv.Error.Text;
    // A single message names every flattened line.
    ASSERT_EQ(seen.Shown.size(), 1u);
    EXPECT_NE(seen.Shown[0].find("lines 2, 4, 5 "), std::string::npos) << seen.Shown[0];
    const SctConversion flat = ConvertSct(
        {"G0 X0 Y0 Z0", "G2 X10 Y0 I5 J0", "G1 X20 Z-1", "G3 X30 Y0 I5 J0", "G3 X40 Y0 I5 J0", "G0 Z5"}, baseConfig());
    // The same text as the program without the arcs' Z words.
    EXPECT_EQ(conv.SctText, flat.SctText);
    // Z stays where the arc started until a line gives it: here the G1 after the first arc.
    EXPECT_NE(conv.SctText.find("DR  10.000  0.000  -1.000\r\n"), std::string::npos) << conv.SctText;

    // Nothing to say for flat arcs, nor for a group without Z.
    Messages none;
    // Z0 equals the start's Z, so the arc is flat.
    ConvertSct({"G2 X10 Y0 I5 J0 Z0"}, baseConfig(), &none);
    MachineConfig xy = baseConfig();
    xy.XYGroupOnly = true;
    xy.GroupAxisCount = 2;
    // A two-axis group has no Z to lose.
    ConvertSct({"G2 X10 Y0 I5 J0 Z-1"}, xy, &none);
    EXPECT_TRUE(none.Shown.empty());
}

// The SCT script moves by relative steps from the program's origin: a job with absolute
// coordinates needs the group there; a job of relative moves only needs nothing.
TEST(SctStart, AbsoluteJobsNeedTheGroupAtTheOrigin)
{
    // Needed tells whether the script needs the group at the origin first. G28 returns to the
    // origin even under G91, and M3 with a dwell moves nothing.
    const struct {
        std::vector<std::string> GCode;
        bool Needed;
    } cases[] = {{{"G0 X0 Y0 Z5", "G1 Z0"}, true},
                 {{"G91", "G1 X1", "G2 X10 Y0 I5 J0"}, false},
                 {{"G91", "G1 X1", "G28"}, true},
                 // Absolute at the end: the first run travels to where it starts, in absolute terms.
                 {{"G91", "G1 X1", "G1 X1", "G90"}, true},
                 {{"M3", "G4 P1"}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.GCode.front() + " ... " + c.GCode.back());
        const SctConversion conv = ConvertSct({c.GCode.begin(), c.GCode.end()}, baseConfig());
        ASSERT_TRUE(conv.Error.Ok());
        EXPECT_EQ(conv.Start.Any(), c.Needed);
        if (c.Needed) {
            EXPECT_EQ(conv.Start.Axis, (std::array<bool, 3>{true, true, true}));
            EXPECT_EQ(conv.Start.At, (std::array<double, 3>{0.0, 0.0, 0.0}));
            // MetBy accepts a position within a tolerance: 0.0005 off on two axes meets the start,
            // while 20 off on X does not.
            EXPECT_TRUE(conv.Start.MetBy({0.0005, -0.0005, 0.0}));
            EXPECT_FALSE(conv.Start.MetBy({20.0, 0.0, 0.0}));
        }
    }
}

}  // namespace
