// PVT runs: speed profiles, rows, arcs, the carry of short rows and the file text.

#include "tclrunner.h"
#include "translator/machineconfig.h"
#include "base/numtext.h"
#include "translator/pvtrun.h"
#include "base/texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace mvx {
namespace {

using test::SplitLines;

// Splits a row at each single space and parses every field with num::parseStrict. A field that
// does not parse fails the current test and counts as 0, so the caller still gets one value per
// field. The loop runs while start <= size, so it also takes the text after the last space: "0.5 1
// 2" gives {0.5, 1, 2}.
std::vector<double> Fields(const std::string& row)
{
    std::vector<double> out;
    std::size_t start = 0;
    while (start <= row.size()) {
        std::size_t end = row.find(' ', start);
        if (end == std::string::npos) end = row.size();
        const auto v = num::parseStrict(row.substr(start, end - start));
        EXPECT_TRUE(v.has_value()) << row;
        out.push_back(v.value_or(0.0));
        start = end + 1;
    }
    return out;
}

// Sum of each displacement column of a file (X, Y and Z when present).
std::vector<double> Sums(const std::string& file)
{
    // An empty file gives an empty vector, which the callers' size checks then catch.
    std::vector<double> sums;
    for (const auto& row : SplitLines(file)) {
        const auto f = Fields(row);
        // A row is its time followed by a displacement and a speed for each axis, so 7 fields give
        // 3 axes and 5 give 2. resize keeps the sums already made and only grows the vector on the
        // first row.
        sums.resize((f.size() - 1) / 2, 0.0);
        // Field 1 + 2·ax is the displacement of axis ax: X at 1, Y at 3 and Z at 5. The speeds at
        // 2, 4 and 6 are not summed.
        for (std::size_t ax = 0; ax < sums.size(); ++ax) sums[ax] += f[1 + 2 * ax];
    }
    return sums;
}

// ---------------------------------------------------------------------------------------------

struct ProfileCase {
    // Printed by PrintTo and used as the instance name, so it may hold only letters, digits and
    // underscores, as gtest requires.
    const char* Name;
    // The five values go to PvtSpeedProfile in this order. The test holds the pieces to L as the
    // total length, to u as the speed the first piece starts from and to w as the speed the last
    // piece ends at.
    double L, u, o, w, a;
    // Expected piece count. For a length of zero or below it is 0, and nothing beyond the count is
    // checked.
    std::size_t Segments;
};

// Lets gtest print a failing case by its name rather than as the raw bytes of the struct.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.Name; }

class PvtProfile : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(PvtProfile, SegmentsCoverTheLengthWithRealDurations)
{
    const ProfileCase& c = GetParam();
    // PvtSpeedProfile returns the pieces of one move, each with a Length, a Duration and an
    // EndSpeed. A piece starts at the end speed of the piece before it, and the first starts at u.
    const auto segs = PvtSpeedProfile(c.L, c.u, c.o, c.w, c.a);
    // ASSERT, not EXPECT: with a wrong count, the sums below would only fail again for the same
    // cause.
    ASSERT_EQ(segs.size(), c.Segments);
    double total = 0.0;
    double start = c.u;
    for (const auto& s : segs) {
        total += s.Length;
        EXPECT_GT(s.Duration, 0.0);
        // Each piece is an even change of speed: its length is its mean speed times its time.
        EXPECT_NEAR(s.Length, (start + s.EndSpeed) / 2 * s.Duration, 1e-9 * std::max(1.0, c.L));
        // The next piece's starting speed is this piece's end speed, which is what makes the
        // mean-speed check valid for every piece.
        start = s.EndSpeed;
    }
    // ZeroLength and NegativeLength give empty lists, checked only by their count. Their total
    // would be 0 rather than -1, and they have no last piece to read.
    if (!segs.empty()) {
        // For the trapezoid case: 0.125 + 9.75 + 0.125 = 10.
        EXPECT_DOUBLE_EQ(total, c.L);
        EXPECT_DOUBLE_EQ(segs.back().EndSpeed, c.w);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PvtProfile,
    ::testing::Values(ProfileCase{"TrapezoidFromRestToRest", 10, 0, 5, 0, 100, 3},
                      ProfileCase{"TriangleFromRestToRest", 0.2, 0, 5, 0, 100, 2},
                      ProfileCase{"TriangleAtTheTrapezoidLimit", 0.25, 0, 5, 0, 100, 2},
                      ProfileCase{"CruiseOnly", 3, 5, 5, 5, 100, 1},
                      ProfileCase{"CruiseThenStop", 3, 5, 5, 0, 100, 2},
                      ProfileCase{"SpeedUpIntoNext", 3, 0, 2, 4, 100, 3},
                      ProfileCase{"TooShortToStop", 0.01, 5, 5, 0, 100, 1},
                      ProfileCase{"ZeroCruiseStillMoves", 1, 0, 0, 0, 100, 2},
                      ProfileCase{"ZeroLength", 0, 0, 5, 0, 100, 0},
                      ProfileCase{"NegativeLength", -1, 0, 5, 0, 100, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------------------------

MachineConfig Config(bool xy = false)
{
    // A group limited to X and Y has two axes and writes five fields per row; otherwise there are
    // three axes and seven fields.
    MachineConfig c;
    c.XYGroupOnly = xy;
    c.GroupAxisCount = xy ? 2 : 3;
    return c;
}

struct StraightCase {
    const char* Name;
    bool XY;
    // Displacement of the move along X, Y and Z.
    std::array<double, 3> Delta;
    double Cruise;
    // Expected file rows in order, each without its newline.
    std::vector<std::string> Rows;
};

void PrintTo(const StraightCase& c, std::ostream* os) { *os << c.Name; }

class PvtStraight : public ::testing::TestWithParam<StraightCase> {};

TEST_P(PvtStraight, RowsOfOneMoveFromRestToRest)
{
    const StraightCase& c = GetParam();
    const MachineConfig config = Config(c.XY);
    PvtRunBuilder run(config);
    // AddStraight takes the displacement, then the entry, cruise and exit speeds.
    run.AddStraight(c.Delta, 5.0 /* a run starts from rest anyway */, c.Cruise, 0.0);
    // Close returns the whole file text and leaves the builder empty, as the next check shows.
    const std::string file = run.Close();
    EXPECT_EQ(SplitLines(file), c.Rows);
    EXPECT_TRUE(run.Empty());
}

INSTANTIATE_TEST_SUITE_P(
    Moves, PvtStraight,
    ::testing::Values(
        StraightCase{"Trapezoid",
                     false,
                     {10, 0, 0},
                     5,
                     {"0.050000 0.125000 5.000000 0.000000 0.000000 0.000000 0.000000",
                      "1.950000 9.750000 5.000000 0.000000 0.000000 0.000000 0.000000",
                      "0.050000 0.125000 0.000000 0.000000 0.000000 0.000000 0.000000"}},
        StraightCase{"Triangle",
                     false,
                     {0.2, 0, 0},
                     5,
                     {"0.044721 0.100000 4.472136 0.000000 0.000000 0.000000 0.000000",
                      "0.044721 0.100000 0.000000 0.000000 0.000000 0.000000 0.000000"}},
        StraightCase{"DiagonalWithZ",
                     false,
                     {3, -4, 0},
                     5,
                     {"0.050000 0.075000 3.000000 -0.100000 -4.000000 0.000000 0.000000",
                      "0.950000 2.850000 3.000000 -3.800000 -4.000000 0.000000 0.000000",
                      "0.050000 0.075000 0.000000 -0.100000 0.000000 0.000000 0.000000"}},
        StraightCase{"TwoAxesGroupHasFiveFields",
                     true,
                     {0, 10, 0},
                     5,
                     {"0.050000 0.000000 0.000000 0.125000 5.000000",
                      "1.950000 0.000000 0.000000 9.750000 5.000000",
                      "0.050000 0.000000 0.000000 0.125000 0.000000"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A move of no length adds nothing, and closing an empty builder gives empty text.
TEST(PvtStraightEdge, ZeroLengthMoveMakesNoRow)
{
    const MachineConfig config = Config();
    PvtRunBuilder run(config);
    run.AddStraight({0, 0, 0}, 0, 5, 0);
    EXPECT_TRUE(run.Empty());
    EXPECT_EQ(run.Close(), "");
}

TEST(PvtStraightEdge, ContinuedMovesKeepTheirSpeedAcrossTheJoin)
{
    const MachineConfig config = Config();
    PvtRunBuilder run(config);
    // The exit of 5 matches the next entry of 5, so the join keeps that speed. Each move has only
    // one ramp of 0.125 and cruises 10 - 0.125 = 9.875 in 1.975 s, with no stop between them.
    run.AddStraight({10, 0, 0}, 0, 5, 5);
    run.AddStraight({10, 0, 0}, 5, 5, 0);
    const auto rows = SplitLines(run.Close());
    EXPECT_EQ(rows, (std::vector<std::string>{"0.050000 0.125000 5.000000 0.000000 0.000000 0.000000 0.000000",
                                              "1.975000 9.875000 5.000000 0.000000 0.000000 0.000000 0.000000",
                                              "1.975000 9.875000 5.000000 0.000000 0.000000 0.000000 0.000000",
                                              "0.050000 0.125000 0.000000 0.000000 0.000000 0.000000 0.000000"}));
}

// ---------------------------------------------------------------------------------------------

TEST(PvtRows, ShortRowsAreCarriedIntoTheNextAndTheLastIntoAClosingRow)
{
    // AddRow(time, displacements, speeds) appends one row as given. A row lasting less than the
    // minimum (1e-4 s, the bound the random test below checks) is not written but carried.
    for (bool xy : {false, true}) {
        const MachineConfig config = Config(xy);
        PvtRunBuilder run(config);
        run.AddRow(0.5, {1, 0, 0}, {2, 0, 0});
        // The carried displacement (0.5, 0.25) is added to the next row, which becomes 1.5 and
        // 0.25 with its own time of 0.25 and its own speeds. The carried row's time and its speeds
        // (9, 9, 9) are not written.
        run.AddRow(0.00001, {0.5, 0.25, 0}, {9, 9, 9});  // too short: carried
        run.AddRow(0.25, {1, 0, 0}, {0, 0, 0});
        // This row is short too and has nothing after it, so Close writes it as a closing row:
        // time 0.0004, speeds "0.00", in a shorter number form.
        run.AddRow(0.00005, {0.001, 0.002, -0.003}, {0, 0, 0});
        const auto rows = SplitLines(run.Close());
        // In the two-axis group, the Z displacement of -0.003 is not written.
        if (xy) {
            EXPECT_EQ(rows, (std::vector<std::string>{"0.500000 1.000000 2.000000 0.000000 0.000000",
                                                      "0.250000 1.500000 0.000000 0.250000 0.000000",
                                                      "0.0004 0.001000 0.00 0.002000 0.00"}));
        } else {
            EXPECT_EQ(rows, (std::vector<std::string>{"0.500000 1.000000 2.000000 0.000000 0.000000 0.000000 0.000000",
                                                      "0.250000 1.500000 0.000000 0.250000 0.000000 0.000000 0.000000",
                                                      "0.0004 0.001000 0.00 0.002000 0.00 -0.003000 0.00"}));
        }
        // Once written, the carry is gone: the next run starts clean.
        run.AddRow(1, {1, 0, 0}, {0, 0, 0});
        // Any leftover 0.001 or 0.5 would change the X field. "1.000000 1.000000" is the time and
        // X of the new row alone.
        EXPECT_EQ(SplitLines(run.Close()).front().substr(0, 17), "1.000000 1.000000");
    }
}

TEST(PvtRows, NumbersRoundHalvesAwayFromZeroAndDropTheMinusOfZero)
{
    MachineConfig config = Config();
    // NbDigitPvt sets the decimals of displacements and speeds only; the time keeps six.
    config.NbDigitPvt = 2;
    PvtRunBuilder run(config);
    run.AddRow(1, {0.125, -0.125, -0.001}, {0.375, -0.0001, -0.0});
    // The fields round as X 0.125 → 0.13, X speed 0.375 → 0.38, Y -0.125 → -0.13, Y speed -0.0001
    // → 0.00, Z -0.001 → 0.00 and Z speed -0.0 → 0.00. Halves go away from zero, and a value that
    // rounds to zero loses its minus sign.
    EXPECT_EQ(SplitLines(run.Close()).front(), "1.000000 0.13 0.38 -0.13 0.00 0.00 0.00");
}

// ---------------------------------------------------------------------------------------------

TEST(PvtArc, PortionIsCutIntoSubRowsByTheAngularStep)
{
    MachineConfig config = Config();
    config.PvtAcceleration = 1e9;  // the arc is one cruise portion, give or take nanometres
    PvtRunBuilder run(config);
    // AddArc takes the centre's offset from the start (i, j), the signed sweep in radians
    // (positive is counter-clockwise, as the two arc tests show), then the entry, cruise and exit
    // speeds.
    const double sweep = 82.0 * std::numbers::pi / 180.0;
    run.AddArc(-10, 0, sweep, 0, 5, 0);
    const auto rows = SplitLines(run.Close());
    // 82 degrees cut into steps of at most 5 degrees (the default step the SCT tests also count
    // on) gives 17 rows, since 82/5 = 16.4.
    ASSERT_EQ(rows.size(), 17u);
    // Every row has the same leading nine characters of time: equal angles at a constant speed
    // take equal time.
    for (const auto& r : rows) EXPECT_EQ(r.substr(0, 9), rows.front().substr(0, 9));
    std::string text;
    for (const auto& r : rows) text += r + "\n";
    // Worked: the start seen from the centre is (10, 0). Turned by 82° it becomes (10·cos,
    // 10·sin), and adding the centre (-10, 0) gives the end the sums must reach.
    const auto sums = Sums(text);
    // Counter-clockwise from angle 0 about a centre 10 to the left.
    EXPECT_EQ(num::fixed(sums[0], 6), num::fixed(-10 + 10 * std::cos(sweep), 6));
    EXPECT_EQ(num::fixed(sums[1], 6), num::fixed(10 * std::sin(sweep), 6));
    EXPECT_EQ(num::fixed(sums[2], 6), "0.000000");
    // The last cruise row moves along the tangent at its end.
    const auto last = Fields(rows.back());
    // Field 2 is the X speed and field 4 the Y speed. At angle θ on a counter-clockwise turn the
    // tangent is (-sin θ, cos θ), here scaled by the speed 5.
    EXPECT_NEAR(last[2], -5 * std::sin(sweep), 1e-6);
    EXPECT_NEAR(last[4], 5 * std::cos(sweep), 1e-6);
}

TEST(PvtArc, ClockwiseArcMovesAlongItsTangentAndStopsAtItsEnd)
{
    const MachineConfig config = Config();
    PvtRunBuilder run(config);
    // Centre 10 below the start, a quarter turn clockwise: ends at (10, -10).
    run.AddArc(0, -10, -std::numbers::pi / 2, 3 /* ignored: from rest */, 5, 0);
    const auto rows = SplitLines(run.Close());
    // More rows than the 90/5 = 18 that the quarter turn's angular steps alone would give.
    ASSERT_GT(rows.size(), 18u);
    const auto first = Fields(rows.front());
    EXPECT_GT(first[2], 0.0);
    // The first row ends the start ramp, so its X speed has grown while its Y speed, still small,
    // stays under 5% of it.
    EXPECT_LT(std::fabs(first[4]), 0.05 * first[2]);  // heading +X, just turning down
    const auto last = Fields(rows.back());
    EXPECT_EQ(num::fixed(last[2], 6), "0.000000");
    EXPECT_EQ(num::fixed(last[4], 6), "0.000000");
    std::string text;
    for (const auto& r : rows) text += r + "\n";
    const auto sums = Sums(text);
    // A sum of (10, -10) confirms a clockwise turn: counter-clockwise about the same centre would
    // end at (-10, -10).
    EXPECT_EQ(num::fixed(sums[0], 6), "10.000000");
    EXPECT_EQ(num::fixed(sums[1], 6), "-10.000000");
}

TEST(PvtArc, ArcWithoutRadiusMakesNoRow)
{
    const MachineConfig config = Config();
    PvtRunBuilder run(config);
    // With the centre on the start, the radius is 0, so no row is made whatever the sweep.
    run.AddArc(0, 0, std::numbers::pi, 0, 5, 0);
    EXPECT_TRUE(run.Empty());
}

// ---------------------------------------------------------------------------------------------

// Whatever the path, the rows of its file add up to where the path goes.
TEST(PvtRun, FileDisplacementsSumToThePathDisplacement)
{
    // Twenty seeds for each group width. Each seed builds a run of 12 random elements and checks
    // the file against the elements' summed displacements.
    for (bool xy : {false, true}) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            std::mt19937 gen(seed);
            std::uniform_real_distribution<double> coord(-20, 20), speed(0.5, 30), angle(-6, 6);
            std::uniform_int_distribution<int> kind(0, 3);
            MachineConfig config = Config(xy);
            PvtRunBuilder run(config);
            std::array<double, 3> total{0, 0, 0};
            const int elements = 12;
            std::vector<double> speeds;
            for (int e = 0; e < elements; ++e) speeds.push_back(speed(gen));
            for (int e = 0; e < elements; ++e) {
                // Element e enters at speeds[e] and leaves at speeds[e+1], so each exit matches
                // the next entry. The first element enters at rest and the last leaves at rest.
                const double entry = e == 0 ? 0 : speeds[static_cast<std::size_t>(e)];
                const double exit = e + 1 == elements ? 0 : speeds[static_cast<std::size_t>(e + 1)];
                const int k = kind(gen);
                if (k == 0) {
                    // Tiny move: its rows are too short and travel in the carry.
                    const std::array<double, 3> d{1e-6, -2e-6, xy ? 0 : 3e-6};
                    run.AddStraight(d, entry, speeds[static_cast<std::size_t>(e)], exit);
                    for (std::size_t a = 0; a < 3; ++a) total[a] += d[a];
                } else if (k == 1) {
                    // i and j give the centre's offset from the element's start. The sweep spans
                    // ±6 radians, almost a full turn either way.
                    const double i = coord(gen), j = coord(gen), sweep = angle(gen);
                    run.AddArc(i, j, sweep, entry, speeds[static_cast<std::size_t>(e)], exit);
                    // The start seen from the centre, turned by the sweep.
                    const double sx = -i, sy = -j;
                    // Turning (sx, sy) by the sweep and adding the centre offset gives the arc's
                    // displacement. Arcs add nothing to Z.
                    total[0] += i + sx * std::cos(sweep) - sy * std::sin(sweep);
                    total[1] += j + sx * std::sin(sweep) + sy * std::cos(sweep);
                } else {
                    const std::array<double, 3> d{coord(gen), coord(gen), xy ? 0 : coord(gen)};
                    run.AddStraight(d, entry, speeds[static_cast<std::size_t>(e)], exit);
                    for (std::size_t a = 0; a < 3; ++a) total[a] += d[a];
                }
            }
            const std::string file = run.Close();
            const auto sums = Sums(file);
            // Sums takes its axis count from the row width, so this also checks that rows have 5
            // or 7 fields.
            ASSERT_EQ(sums.size(), xy ? 2u : 3u);
            // Compared at six decimals, the precision of the rows, so per-row rounding must not
            // build up into a visible drift over 12 elements.
            for (std::size_t a = 0; a < sums.size(); ++a)
                EXPECT_EQ(num::fixed(sums[a], 6), num::fixed(total[a], 6)) << "seed " << seed << " axis " << a;
            // Every row but a closing carry row lasts long enough to be executed.
            for (const auto& row : SplitLines(file)) {
                // An rfind at position 0 is a prefix test. Closing carry rows are the only ones
                // whose time is written "0.0004".
                if (row.rfind("0.0004 ", 0) != 0) {
                    EXPECT_GE(Fields(row)[0], 1e-4) << row;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Files made on workers: the same names, rows and order as one after the other.

std::vector<PvtRunPlan> RandomPlans(int count, unsigned seed)
{
    // Each plan has 1 to 12 pieces. A piece's exit speed is its own cruise speed, and the next
    // piece enters at it. The first piece enters at rest and the last leaves at rest.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> coord(-20.0, 20.0), angle(-6.0, 6.0), speed(0.5, 50.0);
    std::uniform_int_distribution<int> pieces(1, 12), kind(0, 2);
    std::vector<PvtRunPlan> plans(static_cast<std::size_t>(count));
    for (PvtRunPlan& plan : plans) {
        const int n = pieces(gen);
        double entry = 0.0;
        for (int p = 0; p < n; ++p) {
            const double v = speed(gen), exit = p + 1 == n ? 0.0 : v;
            // Kind 0, one draw in three, makes an arc: the flag, the centre offset and the sweep.
            // Otherwise the piece is a straight move of three displacements. Entry, cruise and
            // exit speeds follow in both cases.
            if (kind(gen) == 0) plan.push_back({true, coord(gen), coord(gen), angle(gen), entry, v, exit});
            else plan.push_back({false, coord(gen), coord(gen), coord(gen), entry, v, exit});
            entry = exit;
        }
    }
    return plans;
}

TEST(PvtFiles, MadeOnWorkersAsOneAfterTheOther)
{
    const MachineConfig config = Config();
    // A fixed seed makes the same 3000 plans on every run.
    const std::vector<PvtRunPlan> plans = RandomPlans(3000, 7);
    // With an empty sink, the made files come back from Finish with their text.
    PvtFileMaker maker(config, {});
    for (std::size_t i = 0; i < plans.size(); ++i) maker.Submit("TRJ" + std::to_string(i + 1) + ".PVT", plans[i]);
    const std::vector<PvtFile> files = maker.Finish();
    ASSERT_EQ(files.size(), plans.size());
    for (std::size_t i = 0; i < plans.size(); ++i) {
        EXPECT_EQ(files[i].Name, "TRJ" + std::to_string(i + 1) + ".PVT");
        // PvtRunText on the calling thread is the one-after-the-other reference. The file at index
        // i must be the i-th submitted, whichever worker finished first.
        EXPECT_EQ(files[i].Text, PvtRunText(plans[i], config)) << files[i].Name;
    }
}

// A sink is called once per file from the workers; the first refusal ends the handing over.
TEST(PvtFiles, ASinkThatRefusesEndsTheHandingOver)
{
    const MachineConfig config = Config();
    const std::vector<PvtRunPlan> plans = RandomPlans(4000, 9);
    std::mutex mutex;
    std::map<std::string, std::string> taken;
    // The sink runs on worker threads, so the map is guarded by the mutex. A second entry for the
    // same name makes emplace return false.
    PvtFileMaker maker(config, [&](const PvtFile& f) {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(taken.emplace(f.Name, f.Text).second) << f.Name << " handed over twice";
        // Returning false for TRJ1000 is the refusal.
        return f.Name != "TRJ1000.PVT";
    });
    std::size_t submitted = 0;
    // Submitting stops once Failed reports the refusal, so fewer than 4000 plans may be submitted.
    for (; submitted < plans.size() && !maker.Failed(); ++submitted)
        maker.Submit("TRJ" + std::to_string(submitted + 1) + ".PVT", plans[submitted]);
    const std::vector<PvtFile> files = maker.Finish();
    EXPECT_TRUE(maker.Failed());
    // Finish still lists one file for each submitted name, including those made after the refusal.
    EXPECT_EQ(files.size(), submitted);
    ASSERT_TRUE(taken.count("TRJ1000.PVT"));
    for (const PvtFile& f : files) {
        // With a sink, each text goes to the sink, and the listed file keeps none.
        EXPECT_TRUE(f.Text.empty()) << "the sink took " << f.Name;
        const auto it = taken.find(f.Name);
        if (it == taken.end()) continue;  // dropped after the refusal
        // Names are "TRJ" followed by the number. substr(3) of "TRJ1000.PVT" is "1000.PVT", and
        // stoul stops at the dot, giving 1000, which is plan index 999.
        const std::size_t n = std::stoul(f.Name.substr(3));
        EXPECT_EQ(it->second, PvtRunText(plans[n - 1], config)) << f.Name;
    }
}

TEST(PvtFiles, ASinkThatThrowsIsReportedByFinish)
{
    const std::vector<PvtRunPlan> plans = RandomPlans(2000, 11);
    PvtFileMaker maker(Config(), [](const PvtFile& f) -> bool {
        if (f.Name == "TRJ1500.PVT") throw std::runtime_error("disk gone");
        return true;
    });
    for (std::size_t i = 0; i < plans.size(); ++i) maker.Submit("TRJ" + std::to_string(i + 1) + ".PVT", plans[i]);
    // The exception thrown in a worker for TRJ1500 is thrown again by Finish on the caller's
    // thread.
    EXPECT_THROW(maker.Finish(), std::runtime_error);
}

}  // namespace
// The PVT view's form of a run: a comment row before each element's rows, with the language's
// words for "Center", "Begin" and "end"; its rows are the file's, and nothing else is. A straight
// element's row names Z for a group with Z, or always when asked (the SCT path's form).
TEST(PvtView, EachElementsRowsFollowItsCommentRow)
{
    // Restores the translator's built-in texts when the test ends, even if an assertion ends it
    // early, so the words set below do not reach other tests.
    struct Restore {
        ~Restore() { texts::restoreBuiltins(texts::Family::Translator); }
    } restore;
    MachineConfig config;
    config.AngularStep = 0.5;
    // A straight move of 10 along X, entering at 3 and leaving at 5, then a quarter-turn arc about
    // a centre 10 above its start, entering at 5 and ending at rest.
    const PvtRunPlan plan = {{false, 10.0, 0.0, 0.0, 3.0, 5.0, 5.0}, {true, 0.0, 10.0, std::numbers::pi / 2, 5.0, 5.0, 0.0}};
    // The last argument is zAlways. With false, the group decides whether a straight element's
    // comment names Z.
    const std::string view = PvtRunViewText(plan, config, false);
    const std::string file = PvtRunText(plan, config);
    // Removing the comment rows from the view must leave exactly the file text.
    EXPECT_EQ(PvtFileRows(view), file);
    std::vector<std::string> comments;
    // Rows starting with ";" are the comment rows.
    for (const std::string& row : SplitLines(view))
        if (row.rfind(";", 0) == 0) comments.push_back(row);
    EXPECT_EQ(comments, (std::vector<std::string>{
                            ";PVT X=10.0000 Y=0.0000 Z=0.0000 V =5.0000 V Begin =0.0000 V end =5.0000",
                            ";PVT ARC  Center X=0.0000 Y=10.0000 Angle =90.0000 V =5.0000 V Begin =5.0000 V end =0.0000"}));
    // The first comment comes before any row, and it shows Begin 0 even though the plan says 3.
    EXPECT_EQ(SplitLines(view).front(), comments.front());  // the run starts at rest: Begin 0

    // These keys replace the built-in words: the arc comment uses stringcenter, and every comment
    // uses stringBegin and stringend for its speed labels.
    texts::set("stringcenter", "Centre");
    texts::set("stringBegin", "Début");
    texts::set("stringend", "fin");
    config.XYGroupOnly = true;
    // In the XY group, zAlways true still writes Z=0.0000 in the straight element's comment. The
    // arc's comment is the same either way.
    for (bool zAlways : {false, true}) {
        const std::string xy = PvtRunViewText(plan, config, zAlways);
        EXPECT_EQ(PvtFileRows(xy), PvtRunText(plan, config));
        EXPECT_EQ(SplitLines(xy).front(), zAlways ? ";PVT X=10.0000 Y=0.0000 Z=0.0000 V =5.0000 V Début =0.0000 V fin =5.0000"
                                                  : ";PVT X=10.0000 Y=0.0000 V =5.0000 V Début =0.0000 V fin =5.0000");
        EXPECT_NE(xy.find(";PVT ARC  Centre X=0.0000 Y=10.0000 Angle =90.0000 V =5.0000 V Début =5.0000 V fin =0.0000\n"),
                  std::string::npos);
    }
}

// A view's text becomes a file's as a closed run's does: each line cut at its first ";", trimmed,
// empty lines left out.
TEST(PvtView, FileRowsOfAViewText)
{
    // Third case: the text after ";" is dropped, "\r" and blanks are trimmed, empty and
    // whitespace-only lines are left out, and the last line gains a "\n" although the view had
    // none.
    const struct {
        const char* view;
        const char* rows;
    } cases[] = {
        {"", ""},
        {";PVT X=1\n0.1 1 2 3 4\n", "0.1 1 2 3 4\n"},
        {"  0.1 1 2 3 4 ; note\r\n\n \t\n0.2 1 2 3 4", "0.1 1 2 3 4\n0.2 1 2 3 4\n"},
        {";only\n;comments\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PvtFileRows(c.view), c.rows) << c.view;
}

}  // namespace mvx
