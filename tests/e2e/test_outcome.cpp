// What the machine did: G-code programs run through the program (a batch run of the built
// executable in the SCT, TCL and direct modes) against the controller simulator, from the origin
// and from another start position; the path the simulator recorded is compared with the path
// the G-code means (outcomepath.h) within 1e-3 mm: travels with the tool off, cuts with the tool
// on, arcs as arcs, full circles whole, and nothing else moved.
//
// The start position is where the group's home search leaves it (the batch initialises the
// group before the script runs; the direct mode homes a group that is not ready before its first
// move): the stages' home preset.
//
// Where the program differs from standard G-code on purpose, the case says so:
//   - the SCT list has no Z for arcs: a helical arc is made flat at the Z it starts from, and Z
//     stays there until a line gives it again (the conversion says which lines);
//   - a job whose script takes the group's start for granted (an SCT job with absolute
//     coordinates; a script whose first move sends an axis the G-code has not given yet) is
//     refused when the group stands elsewhere: nothing moves, the batch's execute step fails
//     with a message saying where the group stands.
#include "e2e_wiring.h"
#include "outcomepath.h"
#include "programrun.h"
#include "tests/support/kvxsim_fixture.h"

#include "gcodegen.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fstream>
#include <sstream>

using namespace mvx::test;
using namespace std::chrono_literals;

namespace {

std::string readText(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string generated(std::uint64_t seed)
{
    mvx::bench::GeneratorOptions o;
    o.Lines = 40;
    o.Seed = seed;
    return mvx::bench::GenerateGCodeText(o);
}

struct Program {
    const char* Name;
    std::string Text;
    // Modes ("S", "T", "X") whose job needs the group at the origin on some axis, so that from
    // elsewhere it is refused.
    const char* NeedsOrigin;
};

const std::vector<Program>& Programs()
{
    static const std::vector<Program> programs = {
        {"Sample", readText(MVX_SAMPLE), "S"},
        {"Generated1", generated(1), "ST"},  // "G0 Z5" first: X and Y not given yet
        {"Generated2", generated(2), "ST"},
        // A first move of no length in the program's eyes, from wherever the group stands.
        {"ZeroLengthFirstMove", "G90\nG0 X0 Y0 Z0\nG1 X10\nG1 X10 Y10\nG0 Z5\n", "S"},
        // An SCT job in absolute coordinates, with a run its script travels to.
        {"AbsoluteJob", "G90\nG0 X0 Y0 Z5\nG1 Z0\nG1 X10 Y0\nG1 X20 Y0\nG1 X30 Y0\nG0 Z5\n", "S"},
        // Relative moves only: any mode runs it from wherever the group stands.
        {"RelativeSteps", "G91\nG0 Z5\nG1 X10 Y5\nG1 X10 Y5\nG2 X10 Y0 I5 J0\nG1 Z-5\nG0 Z5\n", ""},
        // Whole circles whose end meets their start to the sixth decimal, chained from the
        // computed end of the arc before: counter-clockwise, then clockwise.
        {"FullCircles",
         "G90\nG0 X0 Y0 Z5\nG1 Z0\nG3 X3.863704 Y1.035276 I1.931852 J0.517638\n"
         "G3 X3.863703 Y1.035277 I-1.931852 J-0.517638\nG2 X3.863705 Y1.035275 I-1.931852 J-0.517638\nG0 Z5\n",
         "S"},
        // Helical arcs: Z climbs along the turn (flat in the SCT mode, see above).
        {"Helix", "G90\nG0 X0 Y0 Z5\nG1 Z0\nG2 X10 Y0 I5 J0 Z-2\nG3 X20 Y0 I5 J0 Z-4\nG1 X30 Z-4\nG0 Z5\n", "S"},
    };
    return programs;
}

struct Start {
    const char* Name;
    Point At;
};
const Start kStarts[] = {{"Origin", {0.0, 0.0, 0.0}}, {"Elsewhere", {50.0, 50.0, 0.0}}};

struct Mode {
    const char* Name;
    const char* Word;
    char Letter;
};
const Mode kModes[] = {{"Sct", "/S", 'S'}, {"Tcl", "/T", 'T'}, {"Direct", "/X", 'X'}};

// The simulator's stages with their home search ending at `home` (X and Y share a stage type).
std::string stagesWithHome(const Point& home)
{
    auto stage = [](const char* name, int vmax, int amax, int vel, int acc, int tmin, int tmax, double preset) {
        std::ostringstream s;
        s << "[" << name << "]\r\nMaximumVelocity = " << vmax << "\r\nMaximumAcceleration = " << amax
          << "\r\nVelocity = " << vel << "\r\nAcceleration = " << acc
          << "\r\nMinimumJerkTime = 0.005\r\nMaximumJerkTime = 0.05\r\nMinimumTargetPosition = " << tmin
          << "\r\nMaximumTargetPosition = " << tmax << "\r\nHomePreset = " << preset
          << "\r\nCorrectorType = PIDFFVelocity\r\nKP = 100\r\nKI = 10\r\nKD = 0\r\n\r\n";
        return s.str();
    };
    EXPECT_EQ(home[0], home[1]);
    return stage("LINEAR_300", 300, 2500, 50, 400, -1000, 1000, home[0]) +
           stage("LINEAR_100", 100, 1000, 20, 200, -500, 500, home[2]) +
           stage("ROTARY_360", 720, 5000, 90, 720, -100000, 100000, 0.0);
}

// The tool output of the output setup below: GPIO1, output 1, active when set.
bool toolOn(const std::map<std::string, std::uint32_t>& outputs)
{
    const auto it = outputs.find("GPIO1.DO");
    return it != outputs.end() && (it->second & 1u) != 0;
}

using Case = std::tuple<std::size_t, std::size_t, std::size_t>;  // program, mode, start

class Outcome : public ::testing::TestWithParam<Case> {};

TEST_P(Outcome, MachineFollowsThePathTheGCodeMeans)
{
    if (!std::string(MVX_E2E_MISSING).empty()) GTEST_SKIP() << "not wired yet: " << MVX_E2E_MISSING;
    const auto [p, m, s] = GetParam();
    const Program& program = Programs()[p];
    const Mode& mode = kModes[m];
    const Start& start = kStarts[s];

    KvxSimOptions o;
    o.timeScale = 0.02;
    o.files["Config/stages.ini"] = stagesWithHome(start.At);
    KvxSim sim(o);

    std::map<std::string, std::map<std::string, std::string>> settings;
    settings["POSITIONER NAME"] = {{"AXIS X", "GROUP1.X"}, {"AXIS Y", "GROUP1.Y"}, {"AXIS Z", "GROUP1.Z"}};
    settings["MAIN"]["HIDE FCONNECT"] = "1";
    settings["KVX"]["TYPE"] = "Q";
    settings["ENCODER"]["PERIOD"] = "100";
    settings["ACTIVATE"] = {{"GROUP", "0"}, {"OUTPUT", "1"}, {"SENSE", "1"}};
    // The setup's speeds, whatever feeds the programs name (the stages' maxima hold them).
    settings["SPEED"] = {{"USE F CODES", "0"}, {"POSITIONNING", "50"}, {"WORKING", "10"}};
    ProgramRun run(sim.address(), settings);
    run.writeGCode("job.nc", program.Text);
    run.start({"job.nc", mode.Word, "/H"});
    ASSERT_TRUE(run.waitForExit(120s)) << run.output();
    const auto executed = sim.executedPath();

    const bool refused = start.At != Point{0.0, 0.0, 0.0} && std::string(program.NeedsOrigin).find(mode.Letter) != std::string::npos;
    if (refused) {
        // Nothing but the home search moved, and the batch says why it did not execute.
        EXPECT_EQ(run.exitCode(), 7) << run.output();
        EXPECT_NE(run.output().find("Job not started: GROUP1 stands at X50.0000 Y50.0000 Z0.0000."), std::string::npos)
            << run.output();
        EXPECT_TRUE(CompareWithExecuted({}, executed, "GROUP1", toolOn).Matches);
        return;
    }
    EXPECT_EQ(run.exitCode(), 0) << run.output();
    MeantOptions options;
    // The SCT list's arcs are flat; the conversion says which lines it flattened.
    options.FlatArcs = mode.Letter == 'S';
    if (std::string(program.Name) == "Helix" && mode.Letter == 'S') {
        EXPECT_NE(run.output().find("SCT: arcs carry no Z; the arcs of lines 4, 5 change Z"), std::string::npos)
            << run.output();
    }
    const auto meant = MeantPath(program.Text, start.At, options);
    ASSERT_FALSE(meant.empty());
    const auto outcome = CompareWithExecuted(meant, executed, "GROUP1", toolOn);
    EXPECT_TRUE(outcome.Matches) << outcome.Why << "\n" << run.output();
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    const auto [p, m, s] = info.param;
    return std::string(Programs()[p].Name) + "_" + kModes[m].Name + "_" + kStarts[s].Name;
}

INSTANTIATE_TEST_SUITE_P(Programs, Outcome,
                         ::testing::Combine(::testing::Range<std::size_t>(0, 8), ::testing::Range<std::size_t>(0, 3),
                                            ::testing::Range<std::size_t>(0, 2)),
                         CaseName);

// The comparison itself catches what it is there for.
TEST(OutcomeComparison, TellsAMachineThatDidSomethingElse)
{
    const auto meant = MeantPath("G90\nG0 X10\nG1 Y10\nG2 X20 Y10 I5 J0\n", {0.0, 0.0, 0.0});
    ASSERT_EQ(meant.size(), 3u);
    auto piece = [](std::vector<double> a, std::vector<double> b, bool tool, std::string kind = "move") {
        KvxPathSegment s;
        s.group = "GROUP1";
        s.kind = kind;
        s.start = a;
        s.end = b;
        s.mid = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
        s.outputs = s.outputsEnd = {{"GPIO1.DO", tool ? 1u : 0u}};
        return s;
    };
    // The arc as chords one degree apart (their middles on the chord, well within 1e-3 of it).
    auto arc = [&](bool tool, double turns) {
        std::vector<KvxPathSegment> out;
        const int n = static_cast<int>(180 * turns);
        for (int k = 0; k < n; ++k) {
            const double a0 = M_PI - M_PI * k / 180.0, a1 = M_PI - M_PI * (k + 1) / 180.0;
            auto at = [](double a) { return std::vector<double>{15 + 5 * std::cos(a), 10 + 5 * std::sin(a), 0.0}; };
            auto s = piece(at(a0), at(a1), tool, "pvt");
            s.mid = at((a0 + a1) / 2);
            out.push_back(s);
        }
        return out;
    };
    std::vector<KvxPathSegment> good{piece({0, 0, 0}, {0, 0, 0}, false, "home"), piece({0, 0, 0}, {10, 0, 0}, false),
                                     piece({10, 0, 0}, {10, 10, 0}, true)};
    for (const auto& s : arc(true, 1.0)) good.push_back(s);
    EXPECT_TRUE(CompareWithExecuted(meant, good, "GROUP1", toolOn).Matches)
        << CompareWithExecuted(meant, good, "GROUP1", toolOn).Why;

    auto bad = good;
    bad[2] = piece({10, 0, 0}, {10, 10, 0}, false);  // the cut with the tool off
    EXPECT_FALSE(CompareWithExecuted(meant, bad, "GROUP1", toolOn).Matches);
    bad = good;
    bad[1] = piece({0, 0, 0}, {10, 0.01, 0}, false);  // off by 0.01
    EXPECT_FALSE(CompareWithExecuted(meant, bad, "GROUP1", toolOn).Matches);
    bad = std::vector<KvxPathSegment>(good.begin(), good.begin() + 3);  // the arc missing
    EXPECT_FALSE(CompareWithExecuted(meant, bad, "GROUP1", toolOn).Matches);
    bad = std::vector<KvxPathSegment>(good.begin(), good.begin() + 3);
    bad.push_back(piece({10, 10, 0}, {20, 10, 0}, true));  // a chord where the arc should be
    EXPECT_FALSE(CompareWithExecuted(meant, bad, "GROUP1", toolOn).Matches);
    bad = good;
    bad.push_back(piece({20, 10, 0}, {20, 10, 5}, false));  // a move nobody asked for
    EXPECT_FALSE(CompareWithExecuted(meant, bad, "GROUP1", toolOn).Matches);

    // A full circle must turn all the way round.
    const auto circle = MeantPath("G90\nG0 X10\nG1 Y10\nG2 X10.0004 Y10.0004 I5 J0\n", {0.0, 0.0, 0.0});
    ASSERT_EQ(circle.size(), 3u);
    EXPECT_NEAR(circle[2].Sweep, -2 * M_PI, 1e-12);
    std::vector<KvxPathSegment> whole(good.begin(), good.begin() + 3), half = whole;
    for (const auto& s : arc(true, 2.0)) whole.push_back(s);
    for (const auto& s : arc(true, 1.0)) half.push_back(s);
    EXPECT_TRUE(CompareWithExecuted(circle, whole, "GROUP1", toolOn).Matches)
        << CompareWithExecuted(circle, whole, "GROUP1", toolOn).Why;
    EXPECT_FALSE(CompareWithExecuted(circle, half, "GROUP1", toolOn).Matches);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
