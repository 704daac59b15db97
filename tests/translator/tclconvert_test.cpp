// Whole conversions on the script path: G-code lines in, script body, line table and PVT
// files out; the direct mode through a recording controller side.

#include "tclrunner.h"
#include "translator/gcodeline.h"
#include "translator/tclconvert.h"
#include "base/numtext.h"
#include "translator/tclmcodes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <clocale>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace mvx::tclpath {
namespace {

using test::SplitLines;

// Guard written after calls in the expected bodies: a non-zero tcl_argv(0) closes the socket and
// becomes the script's return value.
constexpr const char* kProc = "if {$tcl_argv(0) != 0}  {close_socket ; return $tcl_argv(0)}";
// Check after each caught call: a non-zero ErrorCode is copied into tcl_argv(0), the socket is
// closed and that code returned.
constexpr const char* kClose = "if {$ErrorCode!= 0}  {set tcl_argv(0) $ErrorCode ; close_socket ; return $tcl_argv(0)}";
// Same check with a space before "!="; the cases expect this spelling only right after the move
// that brings the group to a run's start.
constexpr const char* kCloseSpaced =
    "if {$ErrorCode != 0}  {set tcl_argv(0) $ErrorCode ; close_socket ; return $tcl_argv(0)}";

// Expected absolute move line; the coordinates are passed as text so their exact number of
// decimals ("0.0" against "0.0000") is part of what is compared.
std::string Abs(const std::string& coords)
{
    return "set ErrorCode [catch \" GroupMoveAbsolute $SocketID $name_group " + coords + "\"]";
}
// Expected relative move line, built like Abs.
std::string Rel(const std::string& coords)
{
    return "set ErrorCode [catch \" GroupMoveRelative $SocketID $name_group " + coords + "\"]";
}
// Expected line executing run n from file TRJn.PVT, so Run(2) names TRJ2.PVT.
std::string Run(int n) { return "set ErrorCode [catch \"MultipleAxesPVTExecution $SocketID XYZ TRJ" + std::to_string(n) + ".PVT 1\"]"; }
// Expected digital output line; rest is appended straight after "GPIO", e.g. "1.DO  2 0" gives
// "GPIO1.DO  2 0".
std::string Gpio(const std::string& rest) { return "set ErrorCode [catch \"GPIODigitalSet $SocketID GPIO" + rest + "\"]"; }

// Base configuration for every case; the date and time are fixed so the header text, and with it
// every line number in the expected tables, is the same on each run.
MachineConfig Config()
{
    MachineConfig c;
    c.GroupName = "XYZ";
    c.GCodeFileName = "job.nc";
    c.DateText = "10/12/2026";
    c.TimeText = "12:00:00";
    return c;
}

std::vector<std::string> Body(const TclConversionResult& r)
{
    const auto lines = SplitScriptLines(r.Script);
    return {lines.begin() + static_cast<long>(r.BodyStart), lines.begin() + static_cast<long>(r.BodyEnd)};
}

// Observer that records what a conversion reports: the last status text, every selected line index
// and every message, in order.
class Recorder : public ConversionObserver {
public:
    void SetStatusText(std::string_view t) override { Status = std::string(t); }
    void SelectLine(int i) override { Selected.push_back(i); }
    void ShowMsg(std::string_view t) override { Messages.emplace_back(t); }
    // Asks for a stop once SelectLine has been called StopAfter times; with StopAfter 1 the stop
    // is asked right after the first line is selected, and the default -1 never asks.
    bool StopRequested() const override { return StopAfter >= 0 && static_cast<int>(Selected.size()) >= StopAfter; }

    std::string Status;
    std::vector<int> Selected;
    std::vector<std::string> Messages;
    int StopAfter = -1;
};

// Every script the cases produce must be whole Tcl and run to its end with result 0.
void ExpectRunnableScript(const TclConversionResult& r)
{
    // Both checks go through the helpers in tclrunner.h: the completeness check must exit with 0,
    // and the run's output must contain "RESULT 0"; each failure prints the helper's output.
    const auto complete = test::TclComplete({r.Script});
    EXPECT_EQ(complete.ExitCode, 0) << complete.Output;
    const auto run = test::TclRun(r.Script);
    EXPECT_NE(run.Output.find("RESULT 0"), std::string::npos) << run.Output;
}

// ---------------------------------------------------------------------------------------------

// A line-table record as the window shows it.
struct ExpectedRecord {
    // Number the table holds for the record; in the cases -1 goes with "not recognized" texts and
    // 0 with "Unknown".
    int Group;
    // Text as Text() returns it, with "§" between the element's kind and its script line range.
    std::string Text;
};

// One parameterised conversion: the G-code lines in, the configuration, the expected body lines,
// one table record for each G-code line (the test asserts equal counts) and the PVT files
// expected, in order.
struct ConversionCase {
    const char* Name;
    std::vector<std::string> GCode;
    MachineConfig Config;
    std::vector<std::string> Body;
    std::vector<ExpectedRecord> Table;
    std::vector<PvtFile> Files;  // Text empty: only the name is checked
};

// Spindle rows for the M3/M4/M5 outputs; with them M5 is expected to write "2 0" and "4 4", where
// the defaults give "2 2" and "4 4".
MachineConfig SpindleRows()
{
    MachineConfig c = Config();
    c.M03M05 = {1, 2, 1};
    c.M04M05 = {1, 3, 0};
    return c;
}

// Coolant row under which M9's second output is expected on GPIO4 ("4.DO  1 0") rather than on
// GPIO1.
MachineConfig CoolantOnConnector3()
{
    MachineConfig c = Config();
    c.M08M09 = {3, 1, 1};
    return c;
}

// Position as last read from the controller; the relative cases start their G91 moves from it.
MachineConfig Relative()
{
    MachineConfig c = Config();
    c.CurrentPosition = {1, 2, 3};
    return c;
}

// The header of Config() has 87 lines: the body starts on line 88.
const std::vector<ConversionCase>& Cases()
{
    static const std::vector<ConversionCase> cases = {
        {"RunThenPositioning",
         {"G1 X10", "G1 X20", "G0 X0"},
         Config(),
         {Abs("0.0 0.0 0.0"), kCloseSpaced, "# run trajectory number 1", "activate", kProc, Run(1), kClose,
          "inactivate", kProc, "", Abs("0.0000 0.0000 0.0000"), kClose, ""},
         {{1, "PVT trajectory 1§TCL lines number 90 to 97"},
          {1, "PVT trajectory 1§TCL lines number 90 to 97"},
          {2, "Positionning : Move absolute§TCL lines number 98 to 99"}},
         {{"TRJ1.PVT", "0.010000 0.005000 1.000000 0.000000 0.000000 0.000000 0.000000\n"
                       "9.995000 9.995000 1.000000 0.000000 0.000000 0.000000 0.000000\n"
                       "9.995000 9.995000 1.000000 0.000000 0.000000 0.000000 0.000000\n"
                       "0.010000 0.005000 0.000000 0.000000 0.000000 0.000000 0.000000\n"}}},
        {"CollinearPairIsOneRunAndNoSingleMove",
         {"G1 X10", "G1 X20"},
         Config(),
         {Abs("0.0 0.0 0.0"), kCloseSpaced, "# run trajectory number 1", "activate", kProc, Run(1), kClose,
          "inactivate", kProc, ""},
         {{1, "PVT trajectory 1§TCL lines number 90 to 97"}, {1, "PVT trajectory 1§TCL lines number 90 to 97"}},
         {{"TRJ1.PVT", ""}}},
        {"CornerGivesTwoSingleWorkingMoves",
         {"G1 X10", "G1 Y10"},
         Config(),
         {"change_speed 1.0000 X", kProc, "activate", kProc, Abs("10.0000 0.0000 0.0000"), kClose, "",
          "change_speed 1.0000 Y", kProc, Abs("10.0000 10.0000 0.0000"), kClose, "", "inactivate", kProc},
         {{1, "Work : Move absolute§TCL line numbers 90 to 93"}, {2, "Work : Move absolute§TCL line numbers 95 to 98"}},
         {}},
        {"RunOfTwoThenTheThirdMove",
         {"G1 X10", "G1 X20", "G1 Y20"},
         Config(),
         {Abs("0.0 0.0 0.0"), kCloseSpaced, "# run trajectory number 1", "activate", kProc, Run(1), kClose,
          "inactivate", kProc, "", "change_speed 1.0000 Y", kProc, "activate", kProc, Abs("20.0000 20.0000 0.0000"),
          kClose, "", "inactivate", kProc},
         {{1, "PVT trajectory 1§TCL lines number 90 to 97"},
          {1, "PVT trajectory 1§TCL lines number 90 to 97"},
          {2, "Work : Move absolute§TCL line numbers 100 to 103"}},
         {{"TRJ1.PVT", ""}}},
        {"PositioningAfterHeldMoveWritesTheWorkingMoveFirst",
         {"G1 X10", "G0 Y5"},
         Config(),
         {"change_speed 1.0000 X", kProc, "activate", kProc, Abs("10.0000 0.0000 0.0000"), kClose, "", "inactivate",
          kProc, Abs("10.0000 5.0000 0.0000"), kClose, ""},
         {{1, "Work : Move absolute§TCL line numbers 90 to 93"},
          {2, "Positionning : Move absolute§TCL lines number 97 to 98"}},
         {}},
        {"ArcAloneIsARunOfOne",
         {"G2 X10 Y0 I5 J0"},
         Config(),
         {Abs("0.0 0.0 0.0"), kCloseSpaced, "# run trajectory number 1", "activate", kProc, Run(1), kClose,
          "inactivate", kProc, ""},
         {{1, "PVT trajectory 1§TCL lines number 90 to 97"}},
         {{"TRJ1.PVT", ""}}},
        {"RelativeMovesStartAtTheLastReadPosition",
         {"G91", "G0 X1 Y1", "G1 X2", "G1 X2"},
         Relative(),
         {Rel("1.0000 1.0000 0.0000"), kClose, "", "# run trajectory number 1", "activate", kProc, Run(1), kClose,
          "inactivate", kProc, ""},
         {{1, "relative"},
          {2, "Positionning : Move absolute§TCL lines number 88 to 89"},
          {3, "PVT trajectory 1§TCL lines number 91 to 98"},
          {3, "PVT trajectory 1§TCL lines number 91 to 98"}},
         {{"TRJ1.PVT", ""}}},
        {"RelativeSingleWorkingMove",
         {"G91", "G1 X2 Y-1"},
         Relative(),
         {"change_speed 1.0000 X", kProc, "change_speed 1.0000 Y", kProc, "activate", kProc,
          Rel("2.0000 -1.0000 0.0000"), kClose, "", "inactivate", kProc},
         {{1, "relative"}, {2, "Work : Move absolute§TCL line numbers 92 to 95"}},
         {}},
        {"EveryMCodeWithDefaultOutputs",
         {"M3", "M4", "M5", "M7", "M8", "M9", "M6"},
         Config(),
         {"# CHANGE OUTPUT  FOR M3", Gpio("1.DO  2 0"), kClose, "",
          "# CHANGE OUTPUT  FOR M4", Gpio("1.DO  4 0"), kClose, "",
          "# CHANGE OUTPUT  FOR M5", Gpio("1.DO  2 2"), kClose, "",
          "# CHANGE OUTPUT  FOR M5", Gpio("1.DO  4 4"), kClose, "",
          "# CHANGE OUTPUT  FOR M7", Gpio("1.DO  8 0"), kClose, "",
          "# CHANGE OUTPUT  FOR M8", Gpio("1.DO  16 0"), kClose, "",
          "# CHANGE OUTPUT  FOR M9", Gpio("1.DO  8 8"), kClose, "",
          "# CHANGE OUTPUT  FOR M9", Gpio("1.DO  16 16"), kClose, ""},
         {{1, "M command§TCL lines number 88 to 90"},
          {3, "M command§TCL lines number 92 to 94"},
          {5, "M command§TCL lines number 100 to 102"},
          {8, "M command§TCL lines number 104 to 106"},
          {10, "M command§TCL lines number 108 to 110"},
          {12, "M command§TCL lines number 116 to 118"},
          {-1, "\"M\" command not recognized"}},
         {}},
        {"SpindleStopWithLevelsOneAndZero",
         {"M5"},
         SpindleRows(),
         {"# CHANGE OUTPUT  FOR M5", Gpio("1.DO  2 0"), kClose, "", "# CHANGE OUTPUT  FOR M5", Gpio("1.DO  4 4"),
          kClose, ""},
         {{1, "M command§TCL lines number 92 to 94"}},
         {}},
        {"SecondCoolantOutputOnTheNextConnector",
         {"M9"},
         CoolantOnConnector3(),
         {"# CHANGE OUTPUT  FOR M9", Gpio("1.DO  8 8"), kClose, "", "# CHANGE OUTPUT  FOR M9", Gpio("4.DO  1 0"),
          kClose, ""},
         {{1, "M command§TCL lines number 92 to 94"}},
         {}},
        {"MCodeEndsTheRun",
         {"G1 X10", "G1 X20", "M3", "G1 X30", "G1 X40"},
         Config(),
         {Abs("0.0 0.0 0.0"), kCloseSpaced, "# run trajectory number 1", "activate", kProc, Run(1), kClose,
          "inactivate", kProc, "", "# CHANGE OUTPUT  FOR M3", Gpio("1.DO  2 0"), kClose, "",
          "# run trajectory number 2", "activate", kProc, Run(2), kClose, "inactivate", kProc, ""},
         {{1, "PVT trajectory 1§TCL lines number 90 to 97"},
          {1, "PVT trajectory 1§TCL lines number 90 to 97"},
          {2, "M command§TCL lines number 98 to 100"},
          {4, "PVT trajectory 2§TCL lines number 102 to 109"},
          {4, "PVT trajectory 2§TCL lines number 102 to 109"}},
         {{"TRJ1.PVT", ""}, {"TRJ2.PVT", ""}}},
        {"DwellAfterAHeldMove",
         {"G1 X10", "G4 P1.5"},
         Config(),
         {"change_speed 1.0000 X", kProc, "activate", kProc, Abs("10.0000 0.0000 0.0000"), kClose, "",
          "# Delay 1500", "after 1500", "", "inactivate", kProc},
         {{1, "Work : Move absolute§TCL line numbers 90 to 93"}, {2, "Delay"}},
         {}},
        {"UnrecognisedCodes",
         {"G17", "T1", "", "(comment only)", "G92", "G90.5"},
         Config(),
         {},
         {{-1, "Not recognized"},
          {-1, "Not recognized"},
          {-1, "Not recognized"},
          {-1, "Not recognized"},
          {0, "Unknown"},
          {-1, "Not recognized"}},
         {}},
        // The first cut goes out although the program takes it to be of no length: the group
        // may stand anywhere.
        {"SpeedWordsAndModes",
         {"F500", "G1 X0 F2", "F3", "F", "X10", "G90"},
         Config(),
         {"change_speed 2.0000 X", kProc, "activate", kProc, Abs("0.0000 0.0000 0.0000"), kClose, "",
          "change_speed 3.0000 X", kProc, Abs("10.0000 0.0000 0.0000"), kClose, "", "inactivate", kProc},
         {{1, "Change positionning speed"},
          {1, "Work : Move absolute§TCL line numbers 90 to 93"},
          {2, "Change work speed"},
          {2, "Change work speed"},
          {3, "Work : Move absolute§TCL line numbers 95 to 98"},
          {2, "Absolute"}},
         {}},
        {"SpeedWordsIgnoredWhenFCodesAreOff",
         {"F5", "G1 X10 F3"},
         [] {
             // Made in an immediately called lambda so the case can hold a changed copy of
             // Config() in its initializer.
             MachineConfig c = Config();
             c.UseFCodes = false;
             return c;
         }(),
         {"change_speed 1.0000 X", kProc, "activate", kProc, Abs("10.0000 0.0000 0.0000"), kClose, "", "inactivate", kProc},
         {{1, "Change positionning speed"}, {1, "Work : Move absolute§TCL line numbers 90 to 93"}},
         {}},
        {"LoneWorkingMoveIsWritten",
         {"G1 X10"},
         Config(),
         {"change_speed 1.0000 X", kProc, "activate", kProc, Abs("10.0000 0.0000 0.0000"), kClose, "", "inactivate", kProc},
         {{1, "Work : Move absolute§TCL line numbers 90 to 93"}},
         {}},
        {"EmptyFile", {}, Config(), {}, {}, {}},
    };
    return cases;
}

// Printer googletest finds for the parameter, so failure output names the case rather than dumping
// its bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.Name; }

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, GivesBodyLineTableAndFiles)
{
    const ConversionCase& c = GetParam();
    Recorder rec;
    // The recorder is handed in so the status text can be checked once the conversion has
    // finished.
    const auto r = GCodeToTCL(c.GCode, c.Config, &rec);
    ASSERT_TRUE(r.Error.Ok()) << r.Error.Text;
    // Every configuration in the cases gives a header of the same length, so the body always
    // starts at index 87.
    EXPECT_EQ(r.BodyStart, 87u);
    EXPECT_EQ(Body(r), c.Body);
    ASSERT_EQ(r.LineTable.size(), c.Table.size());
    for (std::size_t i = 0; i < c.Table.size(); ++i) {
        EXPECT_EQ(r.LineTable[i].Group, c.Table[i].Group) << "line " << i;
        EXPECT_EQ(r.LineTable[i].Text(), c.Table[i].Text) << "line " << i;
    }
    ASSERT_EQ(r.PvtFiles.size(), c.Files.size());
    for (std::size_t i = 0; i < c.Files.size(); ++i) {
        EXPECT_EQ(r.PvtFiles[i].Name, c.Files[i].Name);
        // An empty expected text means only the file's name is checked, but the next check still
        // requires that every produced file has rows.
        if (!c.Files[i].Text.empty()) {
            EXPECT_EQ(r.PvtFiles[i].Text, c.Files[i].Text);
        }
        EXPECT_FALSE(r.PvtFiles[i].Text.empty());
    }
    // The count reported separately must agree with the files actually returned.
    EXPECT_EQ(r.PvtFileCount, static_cast<int>(c.Files.size()));
    // Whatever the program, the script ends with the footer's return line.
    EXPECT_EQ(SplitScriptLines(r.Script).back(), "return $tcl_argv(0)");
    if (!c.GCode.empty()) {
        EXPECT_EQ(rec.Status, "Line " + std::to_string(c.GCode.size()) + "/" + std::to_string(c.GCode.size()));
    }
    ExpectRunnableScript(r);
}

// Each instance takes its case's Name as the test name suffix.
INSTANTIATE_TEST_SUITE_P(Cases, Conversion, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------------------------

TEST(ConversionEdges, EmptyFileGivesHeaderAndFooterOnly)
{
    // An empty program must give exactly the text of a fresh TclScript started with the same
    // configuration, i.e. header and footer with nothing between them.
    const auto empty = GCodeToTCL({}, Config());
    TclScript script;
    script.Start(Config());
    EXPECT_EQ(empty.Script, script.Text());
}

TEST(ConversionEdges, ZeroLengthMoveMakesNoMotionAndKeepsTheRun)
{
    // The second "G1 X10" has no length; the three lines must still make one run and one file.
    const auto r = GCodeToTCL({"G1 X10", "G1 X10", "G1 X20"}, Config());
    ASSERT_EQ(r.PvtFiles.size(), 1u);
    // Nothing but the run: no single move, no row without duration.
    for (const auto& l : Body(r)) {
        // A single absolute move to X10 would mean the zero-length line broke the run off into its
        // own move.
        EXPECT_EQ(l.find("GroupMoveAbsolute $SocketID $name_group 10"), std::string::npos) << l;
    }
    for (const auto& row : SplitLines(r.PvtFiles[0].Text)) {
        // A row starting with a dt of 0.000000 would be a row without duration for the zero-length
        // line.
        EXPECT_NE(row.substr(0, 9), "0.000000 ") << row;
    }
    // A first move goes out even when the program takes it to be of no length (the group may
    // stand anywhere); after it, a move of no length makes nothing.
    const auto first = GCodeToTCL({"G0 X0"}, Config());
    EXPECT_EQ(Body(first), (std::vector<std::string>{Abs("0.0000 0.0000 0.0000"), kClose, ""}));
    // Adding a line that moves nothing after the lone G0 must leave the script byte for byte
    // unchanged.
    EXPECT_EQ(GCodeToTCL({"G0 X0", "G1 Y0 Z0"}, Config()).Script, first.Script);
}

TEST(ConversionEdges, ArcOpeningARunStartsFromRest)
{
    // The arc's tangent turns 90 degrees from the straight move, so it opens its own run while
    // the straight move goes out as a single move.
    const auto r = GCodeToTCL({"G1 X10", "G2 X20 Y0 I5 J0"}, Config());
    // Only the arc forms a run; the straight move before it is written as a single working move,
    // which the check on the body below finds.
    ASSERT_EQ(r.PvtFiles.size(), 1u);
    const auto rows = SplitLines(r.PvtFiles[0].Text);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().substr(0, 9), "0.010000 ");  // accelerating from 0 to 1 at 100
    const auto body = Body(r);
    EXPECT_NE(std::find(body.begin(), body.end(), Abs("10.0000 0.0000 0.0000")), body.end());
}

TEST(ConversionEdges, FrenchLocaleChangesNoByte)
{
    const std::vector<std::string> program{"G1 X10.5 Y0.25", "G1 X20.75 Y0.5", "G0 X20.5 Y0.25",
                                         "G2 X30.5 Y0.25 I5 J0", "G4 P0.5"};
    const auto before = GCodeToTCL(program, Config());
    ASSERT_TRUE(before.Error.Ok()) << before.Error.Text;
    // The name is copied into a string because the pointer setlocale returns may be overwritten by
    // the next setlocale call.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    // Both common spellings of the French UTF-8 locale are tried; the test is skipped when neither
    // is installed.
    if (!std::setlocale(LC_ALL, "fr_FR.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.utf8")) GTEST_SKIP() << "no French locale";
    const auto after = GCodeToTCL(program, Config());
    // The old locale is restored before any assertion that can return early, so later tests do not
    // run in French.
    std::setlocale(LC_ALL, old.c_str());
    EXPECT_EQ(after.Script, before.Script);
    ASSERT_EQ(after.PvtFiles.size(), before.PvtFiles.size());
    for (std::size_t i = 0; i < after.PvtFiles.size(); ++i) EXPECT_EQ(after.PvtFiles[i].Text, before.PvtFiles[i].Text);
    // Proves the PVT text uses '.' decimals, so the equality above is not two texts that both use
    // commas.
    EXPECT_NE(before.PvtFiles.at(0).Text.find('.'), std::string::npos);
}

TEST(ConversionEdges, DrawingFollowsThePath)
{
    // A rapid to (5,0) then a clockwise half circle about (10,0) with radius 5 to (15,0), which
    // passes through (10,5).
    const auto r = GCodeToTCL({"G0 X5", "G2 X15 Y0 I5 J0"}, Config());
    ASSERT_GT(r.Drawing.size(), 2u);
    EXPECT_FALSE(r.Drawing.front().Working);
    EXPECT_EQ(r.Drawing.front().End, (std::array<double, 3>{5, 0, 0}));
    // The half circle is drawn as chords through its top, not as one chord.
    double top = 0;
    for (const auto& seg : r.Drawing) {
        // Segment Line is the zero-based index of the G-code line, so 1 selects the arc's
        // segments.
        if (seg.Line == 1) top = std::max(top, seg.End[1]);
    }
    // Only chords through the top can reach Y close to 5; one chord from (5,0) to (15,0) would
    // leave the top at 0.
    EXPECT_NEAR(top, 5.0, 0.1);
    EXPECT_TRUE(r.Drawing.back().Working);
    EXPECT_NEAR(r.Drawing.back().End[0], 15.0, 1e-9);
    EXPECT_NEAR(r.Drawing.back().End[1], 0.0, 1e-9);
}

TEST(ConversionEdges, InconsistentArcsStopWithTheLineNumber)
{
    const struct {
        const char* Line;
    } cases[] = {{"G2 X10 Y0 I3 J0"}, {"G3 X10 Y0 I3 J0"}, {"G3 X0 Y10 I4 J1"}};
    for (const auto& c : cases) {
        Recorder rec;
        const auto r = GCodeToTCL({"G0 X0 Y0", c.Line, "G0 X5"}, Config(), &rec);
        EXPECT_EQ(r.Error.Number, gcode::kErrorIncoherentLine) << c.Line;
        // The error line is one-based (2) while the selected line index is zero-based (1), both
        // naming the arc.
        EXPECT_EQ(r.Error.Line, 2) << c.Line;
        ASSERT_EQ(rec.Messages.size(), 1u) << c.Line;
        EXPECT_EQ(rec.Messages[0], "Incohérence dans le fichier GCODE, ligne 2");
        EXPECT_EQ(rec.Selected.back(), 1);
    }
    // A consistent counter-clockwise arc passes.
    EXPECT_TRUE(GCodeToTCL({"G3 X0 Y10 I0 J5"}, Config()).Error.Ok());
}

TEST(ConversionEdges, ZMessageOncePerConversionForAnXYGroup)
{
    MachineConfig c = Config();
    c.XYGroupOnly = true;
    c.GroupAxisCount = 2;
    // Running the same conversion twice shows the Z warning is given once in each conversion, even
    // with two Z lines, and is not remembered from the conversion before.
    for (int run = 0; run < 2; ++run) {
        Recorder rec;
        const auto r = GCodeToTCL({"Z5", "G0 X1", "Z6"}, c, &rec);
        ASSERT_EQ(rec.Messages.size(), 1u);
        EXPECT_EQ(rec.Messages[0], "Mouvement en Z impossible avec un groupe XY");
        // Only the XY move is written, with two coordinates, since the group has no Z.
        EXPECT_EQ(Body(r), (std::vector<std::string>{Abs("1.0000 0.0000"), kClose, ""}));
        ExpectRunnableScript(r);
    }
}

TEST(ConversionEdges, EveryConversionStartsInAbsoluteMode)
{
    const auto relative = GCodeToTCL({"G91", "G0 X1"}, Relative());
    // G91 makes this conversion's first move relative.
    EXPECT_EQ(Body(relative)[0], Rel("1.0000 0.0000 0.0000"));
    const auto next = GCodeToTCL({"G0 X1"}, Relative());
    // A conversion after it starts in absolute mode again; the G91 is not carried over.
    EXPECT_EQ(Body(next)[0], Abs("1.0000 0.0000 0.0000"));
    const auto runs = GCodeToTCL({"G1 X1", "G1 X2"}, Relative());
    // A run's move to its start is written as 0 0 0 in absolute form even though the read position
    // is (1,2,3).
    EXPECT_EQ(Body(runs)[0], Abs("0.0 0.0 0.0"));
}

TEST(ConversionEdges, StopEndsAtTheNextLineAndWritesWhatIsHeld)
{
    Recorder rec;
    // StopRequested turns true after the first SelectLine, so the conversion ends when it reaches
    // the second line.
    rec.StopAfter = 1;  // after the first line
    const auto r = GCodeToTCL({"G1 X10", "G1 Y10", "G1 Y20"}, Config(), &rec);
    EXPECT_TRUE(r.Stopped);
    const auto body = Body(r);
    // The working move still held from the first line is written before the conversion ends.
    EXPECT_NE(std::find(body.begin(), body.end(), Abs("10.0000 0.0000 0.0000")), body.end());
    // The second line's record stays "Unknown", the text unconverted lines get in the cases.
    EXPECT_EQ(r.LineTable[1].Text(), "Unknown");
}

TEST(ConversionEdges, BadNumberStopsTheConversion)
{
    Recorder rec;
    const auto r = GCodeToTCL({"G1 X10", "G1 X1.2.3"}, Config(), &rec);
    EXPECT_EQ(r.Error.Number, gcode::kErrorParameter);
    EXPECT_EQ(r.Error.Line, 2);
    EXPECT_EQ(rec.Messages.size(), 1u);
}

// ---------------------------------------------------------------------------------------------

// A CAM-like program: straight moves, arcs, rapid repositioning, speed words, outputs, dwells.
std::vector<std::string> Program(unsigned seed, std::array<double, 3>& last)
{
    // Seeded, so each seed yields the same program on every run.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> step(-5, 5), unit(0, 1), radius(1, 6), turn(0.3, 2.5), angle(0, 6.28);
    // Coordinates are written with four decimals, as in the expected bodies.
    auto f = [](double v) { return num::fixed(v, 4); };
    // Start in absolute mode, lifted above the origin, then plunge to Z0 at a feed; Z only ever
    // returns to 0 afterwards.
    std::vector<std::string> out{"G90", "G0 X0 Y0 Z5", "G1 Z0 F300"};
    double x = 0, y = 0, z = 0;
    // Each of 150 steps picks by r: 55% gentle line, 20% arc, 10% lift and reposition, 5% M3 or
    // M5, 5% dwell, 5% line with a feed word.
    for (int i = 0; i < 150; ++i) {
        const double r = unit(gen);
        if (r < 0.55) {
            // Mostly gentle turns, so that runs form.
            x += 2 + unit(gen);
            y += step(gen) * 0.02;
            out.push_back("G1 X" + f(x) + " Y" + f(y));
        } else if (r < 0.75) {
            // The centre is offset from the start by -rad·(cos a0, sin a0), so the start lies on
            // the circle at angle a0; the end turns a further 0.3 to 2.5 radians, negative for G2.
            const double rad = radius(gen), a0 = angle(gen);
            const double ci = -rad * std::cos(a0), cj = -rad * std::sin(a0);
            const bool cw = unit(gen) < 0.5;
            const double a1 = a0 + (cw ? -1 : 1) * turn(gen);
            const double cx = x + ci, cy = y + cj;
            // The written end point is what the controller must reach.
            x = num::parseStrict(f(cx + rad * std::cos(a1))).value_or(0.0);
            y = num::parseStrict(f(cy + rad * std::sin(a1))).value_or(0.0);
            out.push_back(std::string(cw ? "G2" : "G3") + " X" + f(x) + " Y" + f(y) + " I" + f(ci) + " J" + f(cj));
        } else if (r < 0.85) {
            x += step(gen);
            y += step(gen);
            // Lift to Z2, rapid to the new XY, plunge back to Z0 at a feed of 200, 300 or 400 by
            // the step index.
            out.insert(out.end(), {"G0 Z2", "G0 X" + f(x) + " Y" + f(y), "G1 Z0 F" + std::to_string(200 + 100 * (i % 3))});
            // Z is back at 0 after the plunge.
            z = 0;
        } else if (r < 0.9) {
            out.push_back(i % 2 ? "M3" : "M5");
        } else if (r < 0.95) {
            out.push_back("G4 P0.25");
        } else {
            x += step(gen);
            y += step(gen);
            out.push_back("G1 X" + f(x) + " Y" + f(y) + " F" + std::to_string(250 + 250 * (i % 3)));
        }
    }
    // End position the program reaches, handed back for the script-following test to compare
    // against.
    last = {x, y, z};
    return out;
}

// Following the script as the controller would (absolute moves set the position, each PVT run
// adds its rows) must end where the program ends: nothing is dropped or doubled.
TEST(ConversionPrograms, ScriptAndRunsReachTheProgrammedEnd)
{
    // Six seeds, each a different random program.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::array<double, 3> last{};
        const auto program = Program(seed, last);
        const auto r = GCodeToTCL(program, Config());
        ASSERT_TRUE(r.Error.Ok()) << r.Error.Text;
        ASSERT_GT(r.PvtFiles.size(), 0u);
        const auto run = test::TclRun(r.Script);
        ASSERT_NE(run.Output.find("RESULT 0"), std::string::npos) << run.Output;
        EXPECT_EQ(test::TclComplete({r.Script}).ExitCode, 0);

        // The controller is followed from the origin; the program never writes G91, so only
        // absolute moves and PVT runs change the position.
        std::array<double, 3> pos{0, 0, 0};
        int runs = 0;
        for (const auto& line : SplitLines(run.Output)) {
            std::istringstream words(line);
            std::string call, cmd, socket, group;
            // Each output line of the run is read as call, command, socket and group words, with
            // the command's arguments after them.
            words >> call >> cmd >> socket >> group;
            if (cmd == "GroupMoveAbsolute") {
                for (double& v : pos) {
                    std::string t;
                    words >> t;
                    // Text that does not parse becomes 1e9 so the end comparison fails loudly.
                    v = num::parseStrict(t).value_or(1e9);
                }
            } else if (cmd == "MultipleAxesPVTExecution") {
                std::string name;
                words >> name;
                const auto file = std::find_if(r.PvtFiles.begin(), r.PvtFiles.end(),
                                               [&](const PvtFile& f) { return f.Name == name; });
                ASSERT_NE(file, r.PvtFiles.end()) << name;
                for (const auto& row : SplitLines(file->Text)) {
                    std::istringstream fields(row);
                    std::string dt, d[3], v[3];
                    // Rows are dt, then displacement and end speed per axis; only the
                    // displacements move the position.
                    fields >> dt >> d[0] >> v[0] >> d[1] >> v[1] >> d[2] >> v[2];
                    for (int a = 0; a < 3; ++a) pos[a] += num::parseStrict(d[a]).value_or(1e9);
                }
                ++runs;
            }
        }
        // Each file is executed exactly once, none skipped and none run twice.
        EXPECT_EQ(runs, static_cast<int>(r.PvtFiles.size()));
        // Allows a residue of 2e-4 per axis between the followed position and the programmed end.
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(pos[a], last[a], 2e-4) << "seed " << seed << " axis " << a;
    }
}

// A long job's outputs leave the conversion as they are made: the script in pieces that end
// with a line, the pieces of the path only to the observer. The bytes are those of a conversion
// that keeps everything; a conversion that fails hands over no script.
TEST(ConversionPrograms, ScriptAndPathHandedOverAsTheyAreMadeAreTheSame)
{
    // Observer that keeps only the path pieces handed to DrawSegment, in order.
    class PathRecorder : public ConversionObserver {
    public:
        void DrawSegment(const PathSegment& s) override { Pieces.push_back(s); }
        std::vector<PathSegment> Pieces;
    };
    // Segments are equal when start, end, kind and line all match.
    auto same = [](const PathSegment& a, const PathSegment& b) {
        return a.Start == b.Start && a.End == b.End && a.Working == b.Working && a.Line == b.Line;
    };
    // Chunk sizes from 1 byte to 1 MiB; even at 1 the pieces must end on a line boundary.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{100}, std::size_t{5000}, std::size_t{1} << 20}) {
        std::array<double, 3> last{};
        const auto program = Program(7, last);
        const auto whole = GCodeToTCL(program, Config());
        ASSERT_TRUE(whole.Error.Ok());
        // With no sink the whole script is kept, and ScriptBytes equals its length.
        EXPECT_EQ(whole.ScriptBytes, whole.Script.size());

        TclConversionOptions options;
        std::string handed;
        bool piecesEndLines = true;
        options.ScriptSink = [&](std::string_view text) {
            // Fails for good once any piece is empty or does not end with a newline.
            piecesEndLines = piecesEndLines && !text.empty() && text.back() == '\n';
            handed.append(text);
        };
        options.ScriptChunk = chunk;
        // Without kept drawing the segments reach the observer only, and Drawing stays empty.
        options.KeepDrawing = false;
        PathRecorder path;
        const auto streamed = GCodeToTCL(program, Config(), &path, nullptr, std::move(options));
        ASSERT_TRUE(streamed.Error.Ok());
        // With a sink given, the result holds no script; the bytes went to the sink.
        EXPECT_TRUE(streamed.Script.empty());
        EXPECT_EQ(handed, whole.Script) << chunk;
        EXPECT_TRUE(piecesEndLines) << chunk;
        EXPECT_EQ(streamed.ScriptBytes, whole.Script.size());
        // The body bounds come out the same as when the whole script is kept.
        EXPECT_EQ(streamed.BodyStart, whole.BodyStart);
        EXPECT_EQ(streamed.BodyEnd, whole.BodyEnd);
        EXPECT_TRUE(streamed.Drawing.empty());
        ASSERT_EQ(path.Pieces.size(), whole.Drawing.size());
        // The streamed pieces must match the kept drawing in count and in every field, in order.
        EXPECT_TRUE(std::equal(path.Pieces.begin(), path.Pieces.end(), whole.Drawing.begin(), same));
        ASSERT_EQ(streamed.PvtFiles.size(), whole.PvtFiles.size());
        for (std::size_t i = 0; i < whole.PvtFiles.size(); ++i) EXPECT_EQ(streamed.PvtFiles[i].Text, whole.PvtFiles[i].Text);
    }
    TclConversionOptions options;
    std::string handed;
    options.ScriptSink = [&](std::string_view text) { handed.append(text); };
    options.ScriptChunk = 1;
    // Second line is an arc whose end is off its circle (centre (3,0), radius 3, end 7 away), so
    // the conversion fails.
    const auto failed = GCodeToTCL({"G0 X0 Y0", "G2 X10 Y0 I3 J0"}, Config(), nullptr, nullptr, std::move(options));
    EXPECT_EQ(failed.Error.Number, gcode::kErrorIncoherentLine);
    // A failed conversion reports no script bytes, whatever pieces of it were handed to the sink.
    EXPECT_EQ(failed.ScriptBytes, 0u);
    EXPECT_EQ(handed.find("return $tcl_argv(0)\n"), std::string::npos) << "no footer handed over";
}

// ---------------------------------------------------------------------------------------------

// The controller side of the direct mode, recording what it is asked to do.
class RecordingExecutor : public DirectExecutor {
public:
    // Records the axis and the speed with six decimals; returning SpeedError lets a test make the
    // controller refuse the change.
    int ChangeAxisSpeed(int axis, double speed) override
    {
        Calls.push_back("speed " + std::to_string(axis) + " " + std::to_string(speed));
        return SpeedError;
    }
    // Reports 2.0 on every axis; the conversion compares its configured speeds against these.
    bool ReadPositionerVelocities(std::array<double, 3>& v) override
    {
        v = {2.0, 2.0, 2.0};
        return true;
    }
    int MoveAbsolute(const std::array<double, 3>& end, const std::array<bool, 3>&, bool working, double) override
    {
        // Only the kind of move and the X end are recorded, enough for the direct-mode traces.
        Calls.push_back(std::string(working ? "work " : "move ") + std::to_string(end[0]));
        return 0;
    }
    int RunPvt(const std::string& name, const std::string& text) override
    {
        // Records the file name and its row count, e.g. "pvt TRJ1.PVT 4" for a run of two straight
        // moves.
        Calls.push_back("pvt " + name + " " + std::to_string(SplitLines(text).size()));
        return 0;
    }
    int SetDigitalOutput(int gpio, unsigned mask, unsigned value) override
    {
        Calls.push_back("gpio " + std::to_string(gpio) + " " + std::to_string(mask) + " " + std::to_string(value));
        return 0;
    }
    void Wait(int ms) override { Calls.push_back("wait " + std::to_string(ms)); }
    // Recorded as "next" between elements, so the traces show where each element ends.
    void WaitNextBlock() override { Calls.push_back("next"); }

    std::vector<std::string> Calls;
    int SpeedError = 0;
};

// Direct mode with simulation off, as the direct-mode tests run.
MachineConfig Direct()
{
    MachineConfig c = Config();
    c.DirectMode = true;
    c.Simulation = false;
    return c;
}

TEST(DirectMode, ExecutesElementsInsteadOfWritingThem)
{
    RecordingExecutor ex;
    // The script's lines are not written: each element goes to the executor as soon as it is
    // complete.
    const auto r = GCodeToTCL({"G1 X10", "G1 X20", "G4 P1.5", "G1 X30", "G1 X40", "M5", "G0 X0"}, Direct(), nullptr, &ex);
    EXPECT_TRUE(r.Script.empty());
    // Both runs of two G1 lines send 4 rows under the same name; the dwell waits 1500 ms; M5 sets
    // masks 2 and 4 on GPIO1; the G0 first sets axis 0 to 10, the speed Config() gives against the
    // 2.0 reported, then moves to X0.
    EXPECT_EQ(ex.Calls, (std::vector<std::string>{"pvt TRJ1.PVT 4", "next", "wait 1500", "next", "pvt TRJ1.PVT 4",
                                                  "next", "gpio 1 2 2", "gpio 1 4 4", "next", "speed 0 10.000000",
                                                  "move 0.000000", "next"}));
    ASSERT_EQ(r.PvtFiles.size(), 1u);  // one name, rewritten for every run
}

TEST(DirectMode, RefusedSpeedIsReportedAndNotRemembered)
{
    RecordingExecutor ex;
    // Every speed change is refused with -17.
    ex.SpeedError = -17;
    Recorder rec;
    GCodeToTCL({"G0 X1", "G0 X2"}, Direct(), &rec, &ex);
    // Each refusal shows one message, "Error -17".
    EXPECT_EQ(rec.Messages, (std::vector<std::string>{"Error -17", "Error -17"}));
    // The refused speed is not taken as set, so the second G0 asks for it again.
    EXPECT_EQ(std::count(ex.Calls.begin(), ex.Calls.end(), "speed 0 10.000000"), 2);
}

// "Execute a line": one line on the controller at once, from the position last read.
class LineExecutor : public RecordingExecutor {
public:
    // Records which axes the move names and all three ends with three decimals, e.g. "move XY
    // 10.000 5.000 3.000".
    int MoveAbsolute(const std::array<double, 3>& end, const std::array<bool, 3>& moves, bool working, double) override
    {
        std::string axes;
        for (std::size_t a = 0; a < 3; ++a)
            if (moves[a]) axes += "XYZ"[a];
        Calls.push_back(std::string(working ? "work " : "move ") + axes + " " + num::fixed(end[0], 3) + " " +
                        num::fixed(end[1], 3) + " " + num::fixed(end[2], 3));
        return 0;
    }
    // Records the name only, e.g. "pvt TRJ0.PVT".
    int RunPvt(const std::string& name, const std::string&) override
    {
        Calls.push_back("pvt " + name);
        return 0;
    }
    // Where the controller has the group (as the last read said).
    bool ReadStartPosition(std::array<double, 3>& position) override
    {
        // Same as the configured CurrentPosition of the line tests.
        position = {1.0, 2.0, 3.0};
        return true;
    }
};

struct LineCase {
    const char* Line;
    // Passed by reference to ExecuteGCodeLine and updated by it.
    bool LastWorking;  // the kind of the move executed before
    std::vector<std::string> Calls;
    // Kind of move ExecuteGCodeLine leaves in the flag after the line.
    bool LastWorkingAfter;
    // Prints the line in quotes so a failure names it.
    friend void PrintTo(const LineCase& c, std::ostream* os) { *os << '"' << c.Line << '"'; }
};

class ExecuteLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ExecuteLine, RunsItsElementAtOnce)
{
    const LineCase& c = GetParam();
    MachineConfig config = Config();  // not in the direct mode: the line is executed anyway
    config.Simulation = false;
    config.CurrentPosition = {1.0, 2.0, 3.0};
    config.PositioningSpeed = 2.0;  // the speeds the executor reports: no speed change
    config.WorkingSpeed = 2.0;
    LineExecutor ex;
    Recorder rec;
    bool lastWorking = c.LastWorking;
    // The flag is updated in place by the call.
    const gcode::Status st = ExecuteGCodeLine(c.Line, config, ex, lastWorking, &rec);
    // A Status that converts to false means the line ran without error; the bad-line test expects
    // true.
    EXPECT_FALSE(st) << st.Text;
    EXPECT_TRUE(rec.Messages.empty());
    EXPECT_EQ(ex.Calls, c.Calls);
    EXPECT_EQ(lastWorking, c.LastWorkingAfter);
}

// A bare "X7" takes its kind from the move before: work after a working move, positioning
// otherwise. G28 goes to 0 on all three axes. G1 X1 Y2 is where the group stands (1,2,3), so no
// call is made but the flag still turns working. G2 X3 Y2 I1 J0 has centre (2,2) and radius 1 with
// its end 1 away, so it runs as a PVT named TRJ0.PVT. G4 and G17 leave the flag as it was.
INSTANTIATE_TEST_SUITE_P(
    Lines, ExecuteLine,
    ::testing::Values(
        LineCase{"G0 X10 Y5", true, {"move XY 10.000 5.000 3.000", "next"}, false},
        LineCase{"(to the corner) G1 X10", false, {"work X 10.000 2.000 3.000", "next"}, true},
        LineCase{"G42 Y-4", true, {"move Y 1.000 -4.000 3.000", "next"}, false},
        LineCase{"X7", true, {"work X 7.000 2.000 3.000", "next"}, true},
        LineCase{"X7", false, {"move X 7.000 2.000 3.000", "next"}, false},
        LineCase{"G28", true, {"move XYZ 0.000 0.000 0.000", "next"}, false},
        // The line starts in absolute coordinates; G91 alone moves nothing.
        LineCase{"G91", false, {}, false},
        LineCase{"G1 X1 Y2", false, {}, true},  // already there
        LineCase{"G2 X3 Y2 I1 J0", false, {"pvt TRJ0.PVT", "next"}, true},
        LineCase{"G4 P0.25", true, {"wait 250", "next"}, true},
        LineCase{"M3", false, {"gpio 1 2 0", "next"}, false},
        LineCase{"G17", true, {}, true}));

TEST(ExecuteLineErrors, BadLinesExecuteNothing)
{
    // One arc whose end is off its circle and two lines with broken expressions.
    for (const char* line : {"G2 X3 Y2 I5 J0", "G1 X[1+", "G1 X#7Y"}) {
        MachineConfig config = Config();
        config.Simulation = false;
        LineExecutor ex;
        Recorder rec;
        bool lastWorking = false;
        const gcode::Status st = ExecuteGCodeLine(line, config, ex, lastWorking, &rec);
        // Each returns an error Status and shows one message.
        EXPECT_TRUE(st) << line;
        EXPECT_EQ(rec.Messages.size(), 1u) << line;
        // Nothing reaches the executor, not even a "next", and the flag stays false.
        EXPECT_EQ(ex.Calls, std::vector<std::string>{}) << line;
        EXPECT_FALSE(lastWorking);
    }
}

// ---------------------------------------------------------------------------------------------
// Where a job starts, full circles and helices.

// Rows of a PVT text as numbers: dt, then dX vX dY vY dZ vZ.
std::vector<std::vector<double>> PvtRows(const std::string& text)
{
    std::vector<std::vector<double>> out;
    for (const auto& line : SplitLines(text)) {
        std::vector<double> row;
        std::istringstream in(line);
        // A word that does not parse becomes NaN, so any comparison using it fails.
        for (std::string word; in >> word;) row.push_back(num::parseStrict(word).value_or(NAN));
        // Blank lines give no row.
        if (!row.empty()) out.push_back(row);
    }
    return out;
}

// The plan length and the Z travel of a run's rows.
std::array<double, 2> RowTravel(const std::string& text)
{
    double plan = 0.0, z = 0.0;
    for (const auto& r : PvtRows(text)) {
        // Rows with fewer than seven fields are skipped.
        if (r.size() < 7) continue;
        // The XY length is summed as straight chords per row, slightly below the arc length, hence
        // the tolerances of the tests using it.
        plan += std::hypot(r[1], r[3]);
        z += r[5];
    }
    return {plan, z};
}

// The script sends the group's every axis at its first absolute move: an axis that no line had
// given by then is where the program takes the group to stand, and the job says so.
TEST(JobStart, ScriptNamesTheAxesItTakesForGranted)
{
    struct Case {
        const char* Name;
        std::vector<std::string> GCode;
        // Which axes the job took for granted, i.e. sent at the first absolute move without any
        // line having given them.
        std::array<bool, 3> Axis;
        // Where the program took those axes to be; zero in every case of the table.
        std::array<double, 3> At;
    } cases[] = {
        {"EveryAxisGiven", {"G90", "G0 X0 Y0 Z5", "G1 X10"}, {false, false, false}, {}},
        {"LiftFirst", {"G0 Z5", "G0 X0 Y0"}, {true, true, false}, {}},
        {"CutFirst", {"G1 X10", "G1 Y10"}, {false, true, true}, {}},
        // A run first: its travel to where it starts sends what the program believes.
        {"RunFirst", {"G1 X10", "G1 X20"}, {true, true, true}, {}},
        {"RelativeOnly", {"G91", "G1 X1", "G0 Y1"}, {false, false, false}, {}},
        {"HomeFirst", {"G28"}, {false, false, false}, {}},
        {"NoMotion", {"M3", "G4 P1"}, {false, false, false}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto r = GCodeToTCL(c.GCode, Config());
        ASSERT_TRUE(r.Error.Ok()) << r.Error.Text;
        EXPECT_EQ(r.Start.Axis, c.Axis);
        EXPECT_EQ(r.Start.At, c.At);
    }
    // G91 takes the position last read as the program's: an absolute move after it assumes that.
    MachineConfig read = Config();
    read.CurrentPosition = {4.0, 5.0, 6.0};
    const auto r = GCodeToTCL({"G91", "G1 X1", "G90", "G0 X0"}, read);
    // After G91 and a relative X1, the absolute G0 X0 sends Y and Z as the read position left
    // them, 5 and 6.
    EXPECT_EQ(r.Start.Axis, (std::array<bool, 3>{false, true, true}));
    EXPECT_EQ(r.Start.At[1], 5.0);
    EXPECT_EQ(r.Start.At[2], 6.0);
}

// An arc whose end meets its start within the end-point tolerance is a whole circle, clockwise
// and counter-clockwise, on the script path and in the direct mode.
TEST(FullCircle, EndWithinTheToleranceOfTheStartClosesTheCircle)
{
    // About 5e-7 ahead of the start along the way the arc turns (an end computed by the arc
    // before it, written with six decimals).
    const struct {
        const char* Line;
        double Radius;
    } arcs[] = {{"G3 X0.0000003 Y-0.000001 I1.931852 J0.517638", 2.0},
                {"G2 X-0.0000003 Y0.000001 I1.931852 J0.517638", 2.0},
                {"G3 X0 Y-0.0009 I5 J0", 5.0},
                {"G2 X0.0009 Y0.0009 I5 J0", 5.0}};
    for (const auto& a : arcs) {
        SCOPED_TRACE(a.Line);
        const auto r = GCodeToTCL({"G0 X0 Y0 Z0", a.Line}, Config());
        ASSERT_TRUE(r.Error.Ok()) << r.Error.Text;
        ASSERT_EQ(r.PvtFiles.size(), 1u);
        // A full circle travels 2πr, e.g. about 12.57 for radius 2, within 1% of the radius.
        EXPECT_NEAR(RowTravel(r.PvtFiles[0].Text)[0], 2.0 * M_PI * a.Radius, 0.01 * a.Radius);

        // Keeps the text of the last PVT handed to the executor so the direct mode's rows can be
        // measured too.
        class Keeper : public RecordingExecutor {
        public:
            int RunPvt(const std::string& name, const std::string& text) override
            {
                Text = text;
                return RecordingExecutor::RunPvt(name, text);
            }
            std::string Text;
        } ex;
        GCodeToTCL({"G0 X0 Y0 Z0", a.Line}, Direct(), nullptr, &ex);
        EXPECT_NEAR(RowTravel(ex.Text)[0], 2.0 * M_PI * a.Radius, 0.01 * a.Radius);
    }
    // Beyond the tolerance the arc is the short one it says.
    const auto open = GCodeToTCL({"G0 X0 Y0 Z0", "G3 X0 Y-0.0015 I5 J0"}, Config());
    ASSERT_EQ(open.PvtFiles.size(), 1u);
    EXPECT_LT(RowTravel(open.PvtFiles[0].Text)[0], 0.01);
}

// A G2/G3 with a Z change climbs along its turn: the Z displacement is spread over the arc's
// rows, at the arc's own pace, and nothing is left for the next move.
TEST(Helix, ZIsSpreadOverTheArcRows)
{
    // A clockwise half circle about (5,0) with radius 5, so 5π ≈ 15.71 long, falling 2 in Z, then
    // a lift to Z5.
    const auto r = GCodeToTCL({"G0 X0 Y0 Z0", "G2 X10 Y0 I5 J0 Z-2", "G0 Z5"}, Config());
    ASSERT_TRUE(r.Error.Ok()) << r.Error.Text;
    ASSERT_EQ(r.PvtFiles.size(), 1u);
    const auto rows = PvtRows(r.PvtFiles[0].Text);
    ASSERT_GT(rows.size(), 30u);
    double z = 0.0, plan = 0.0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 7u);
        // Z falls as the arc turns: the share of the climb is the share of the turn.
        EXPECT_LE(row[5], 0.0);
        // No row may end with an upward Z speed; 1e-12 allows rounding around zero.
        EXPECT_LE(row[6], 1e-12);
        plan += std::hypot(row[1], row[3]);
        z += row[5];
        if (plan > 1e-9) {
            // The share of the Z fall so far must track the share of the 5π length travelled,
            // within 1%.
            EXPECT_NEAR(z / -2.0, plan / (5.0 * M_PI), 0.01);
        }
    }
    EXPECT_NEAR(z, -2.0, 1e-6);
    // The feed holds along the helix: the cruise rows' speed is 1 along the path, shared.
    const auto& cruise = rows[rows.size() / 2];
    EXPECT_NEAR(std::sqrt(cruise[2] * cruise[2] + cruise[4] * cruise[4] + cruise[6] * cruise[6]), 1.0, 1e-4);
    // The move after it goes up from Z-2.
    const auto body = Body(r);
    // The lift after the helix starts from Z-2 and goes to (10,0,5).
    EXPECT_NE(std::find(body.begin(), body.end(), Abs("10.0000 0.0000 5.0000")), body.end());
    // A flat arc's rows keep Z at rest, as before.
    const auto flat = GCodeToTCL({"G0 X0 Y0 Z0", "G2 X10 Y0 I5 J0"}, Config());
    for (const auto& row : PvtRows(flat.PvtFiles.at(0).Text)) {
        // Without a Z change the arc's rows have a Z displacement and speed of exactly 0.
        EXPECT_EQ(row[5], 0.0);
        EXPECT_EQ(row[6], 0.0);
    }
    // A group without Z makes the arc flat.
    MachineConfig xy = Config();
    xy.XYGroupOnly = true;
    xy.GroupAxisCount = 2;
    const auto two = GCodeToTCL({"G0 X0 Y0", "G2 X10 Y0 I5 J0 Z-2"}, xy);
    ASSERT_TRUE(two.Error.Ok());
    // For a group without Z the Z word is dropped, and the rows equal those of the same arc
    // written without it.
    EXPECT_EQ(two.PvtFiles.at(0).Text, GCodeToTCL({"G0 X0 Y0", "G2 X10 Y0 I5 J0"}, xy).PvtFiles.at(0).Text);
}

// The direct mode starts the job where the group stands, read before its first motion: a first
// move that the program takes to be of no length is made from there, and a run starts there.
TEST(DirectMode, JobStartsWhereTheGroupStands)
{
    // Records each position read as "read" and hands the PVT text on, so the tests can see where
    // runs start.
    class Standing : public RecordingExecutor {
    public:
        bool ReadStartPosition(std::array<double, 3>& p) override
        {
            Calls.push_back("read");
            p = {50.0, 50.0, 0.0};
            // Readable false makes the read fail.
            return Readable;
        }
        int RunPvt(const std::string& name, const std::string& text) override
        {
            Text = text;
            return RecordingExecutor::RunPvt(name, text);
        }
        bool Readable = true;
        std::string Text;
    };
    {
        Standing ex;
        GCodeToTCL({"G90", "G0 X0 Y0 Z0", "G1 X10"}, Direct(), nullptr, &ex);
        ASSERT_GE(ex.Calls.size(), 3u);
        // The position is read first, before any motion is sent.
        EXPECT_EQ(ex.Calls[0], "read");
        EXPECT_EQ(std::count(ex.Calls.begin(), ex.Calls.end(), "move 0.000000"), 1);
        // The position is read only once per job.
        EXPECT_EQ(std::count(ex.Calls.begin(), ex.Calls.end(), "read"), 1);
    }
    {
        Standing ex;
        GCodeToTCL({"G1 X60", "G1 X70"}, Direct(), nullptr, &ex);
        double dx = 0.0;
        for (const auto& r : PvtRows(ex.Text)) dx += r.at(1);
        // The run starts at the standing X50 and goes through 60 to 70, so its displacements add
        // up to 70 - 50 = 20.
        EXPECT_NEAR(dx, 20.0, 1e-6);
    }
    {
        // A position that cannot be read: the job was stopped by the executor; no start is taken.
        Standing ex;
        ex.Readable = false;
        GCodeToTCL({"G0 X0 Y0 Z0"}, Direct(), nullptr, &ex);
        // The read is still the first call made, even though it fails.
        EXPECT_EQ(ex.Calls.at(0), "read");
    }
}

}  // namespace
}  // namespace mvx::tclpath
