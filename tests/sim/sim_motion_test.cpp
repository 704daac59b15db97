// Group status machine, moves in simulated time, jog and PVT trajectories.

#include "sim_test_util.h"
#include "support/kvxsim_fixture.h"

#include "base/numtext.h"

#include <gtest/gtest.h>

#include <ostream>

#include <future>
#include <thread>

using namespace std::chrono_literals;
using mvx::test::KvxSim;
using mvx::test::KvxSimOptions;
using mvx::test::RawConnection;

namespace {

// One request, its exact reply, and the status GroupStatusGet must give right after it.
struct Step {
    std::string request;
    std::string reply;
    int statusAfter;
};

// One walk through the status machine; every refusal leaves the status as it was.
TEST(SimStatusMachine, FollowsAndRefuses)
{
    KvxSim sim;
    // GROUP2 is walked through statuses 7, 42, 11, 20, 13, 47, 14 and 12, with -22 wherever the
    // current status refuses the call. One value for the two-axis group gives -9, and the 5000
    // target gives -35.
    const std::vector<Step> steps = {
        {"GroupHomeSearch(GROUP2)", "-22,EndOfAPI", 7},
        {"GroupMoveAbsolute(GROUP2,1.0000000000000,1.0000000000000)", "-22,EndOfAPI", 7},
        {"GroupInitialize(GROUP2)", "0,EndOfAPI", 42},
        {"GroupInitialize(GROUP2)", "-22,EndOfAPI", 42},
        {"GroupMotionDisable(GROUP2)", "-22,EndOfAPI", 42},
        {"GroupHomeSearch(GROUP2)", "0,EndOfAPI", 11},
        {"GroupMotionDisable(GROUP2)", "0,EndOfAPI", 20},
        {"GroupMoveRelative(GROUP2,1.0000000000000,1.0000000000000)", "-22,EndOfAPI", 20},
        {"GroupMotionEnable(GROUP2)", "0,EndOfAPI", 13},
        {"GroupJogModeDisable(GROUP2)", "-22,EndOfAPI", 13},
        {"GroupJogModeEnable(GROUP2)", "0,EndOfAPI", 47},
        {"GroupMoveAbsolute(GROUP2,1.0000000000000,1.0000000000000)", "-22,EndOfAPI", 47},
        {"GroupJogModeDisable(GROUP2)", "0,EndOfAPI", 14},
        {"GroupMoveAbsolute(GROUP2,1.0000000000000,-2.5000000000000)", "0,EndOfAPI", 12},
        {"GroupMoveAbsolute(GROUP2,1.0000000000000)", "-9,EndOfAPI", 12},
        {"GroupMoveAbsolute(GROUP2,5000.0000000000000,0)", "-35,EndOfAPI", 12},
        {"GroupKill(GROUP2)", "0,EndOfAPI", 7},
        {"GroupInitialize(GROUP2)", "0,EndOfAPI", 42},
        {"KillAll()", "0,EndOfAPI", 7},
    };
    // One connection carries every step, and the status is read after each one.
    RawConnection c(sim.address(), KvxSim::kApiPort);
    for (const Step& s : steps) {
        EXPECT_EQ(c.call(s.request), s.reply) << s.request;
        EXPECT_EQ(c.call("GroupStatusGet(GROUP2,int *)"), "0," + std::to_string(s.statusAfter) + ",EndOfAPI") << s.request;
    }
    // Only the accepted move to (1, -2.5) shows up in the positions; the refused moves left them
    // alone.
    auto pos = sim.positions("GROUP2");
    ASSERT_EQ(pos.size(), 2u);
    EXPECT_DOUBLE_EQ(pos[0], 1.0);
    EXPECT_DOUBLE_EQ(pos[1], -2.5);
    // Other groups were killed too, and did not move.
    EXPECT_EQ(sim.groupStatus("GROUP1"), 7);
}

// ASSERT in this void helper only returns from the helper, so a test that calls it goes on after a
// failure.
void makeReady(RawConnection& c, const std::string& group)
{
    ASSERT_EQ(c.call("GroupInitialize(" + group + ")"), "0,EndOfAPI");
    ASSERT_EQ(c.call("GroupHomeSearch(" + group + ")"), "0,EndOfAPI");
}

// Moves past index commas and parses from there, for example field("0,100,0,0,EndOfAPI", 1) gives
// 100. The text after the field is left to parseLenient.
double field(const std::string& reply, int index)
{
    std::size_t at = 0;
    for (int i = 0; i < index; ++i)
        at = reply.find(',', at) + 1;
    return mvx::num::parseLenient(std::string_view(reply).substr(at));
}

TEST(SimMoves, MoveIsSeenMidwayAndAnswersWhenDone)
{
    // SGamma velocity of GROUP1.X is 50 units/s: 100 units take about 2.1 simulated seconds.
    KvxSim sim(KvxSimOptions{.timeScale = 0.3});
    RawConnection mover(sim.address(), KvxSim::kApiPort);
    // The mover's connection gets no reply until the move ends, so status and positions are read
    // on a second connection.
    RawConnection watcher(sim.address(), KvxSim::kApiPort);
    makeReady(mover, "GROUP1");

    auto start = std::chrono::steady_clock::now();
    // Sent without reading, so the reply stays pending while the group moves.
    mover.send("GroupMoveAbsolute(GROUP1,100.0000000000000,0.0000000000000,0.0000000000000)\n\r");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(mover.readUntil("EndOfAPI", 10ms), "");  // still moving: no answer yet
    // 44 while the move runs. After 300 ms, about 1 simulated second at scale 0.3, X must be
    // strictly between 1 and 99.
    EXPECT_EQ(watcher.call("GroupStatusGet(GROUP1,int *)"), "0,44,EndOfAPI");
    std::string mid = watcher.call("GroupPositionCurrentGet(GROUP1,double *,double *,double *)");
    double x = field(mid, 1);
    EXPECT_GT(x, 1.0) << mid;
    EXPECT_LT(x, 99.0) << mid;
    std::string target = watcher.call("GroupPositionTargetGet(GROUP1,double *,double *,double *)");
    EXPECT_EQ(target, "0,100,0,0,EndOfAPI");

    EXPECT_EQ(mover.readUntil("EndOfAPI", 5s), "0,EndOfAPI");
    // Simulated time is scaled by timeScale: about 2.1 s × 0.3 ≈ 0.63 s real, inside the 500 ms to
    // 2 s bounds.
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GT(took, 500ms);
    EXPECT_LT(took, 2s);
    EXPECT_EQ(watcher.call("GroupPositionCurrentGet(GROUP1,double *,double *,double *)"), "0,100,0,0,EndOfAPI");
    // 12 once the move has ended.
    EXPECT_EQ(sim.groupStatus("GROUP1"), 12);
}

TEST(SimMoves, KillFromAnotherConnectionInterruptsTheMove)
{
    // KillAll goes through sim.apiCall, a connection other than the mover's. The pending move then
    // answers -27, the group is left at 7, and Y is frozen partway.
    KvxSim sim(KvxSimOptions{.timeScale = 0.3});
    RawConnection mover(sim.address(), KvxSim::kApiPort);
    makeReady(mover, "GROUP1");
    mover.send("GroupMoveRelative(GROUP1,0.0000000000000,100.0000000000000,0.0000000000000)\n\r");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sim.apiCall("KillAll()\n\r"), "0,EndOfAPI");
    EXPECT_EQ(mover.readUntil("EndOfAPI", 2s), "-27,EndOfAPI");
    EXPECT_EQ(sim.groupStatus("GROUP1"), 7);
    double y = sim.positions("GROUP1")[1];
    EXPECT_GT(y, 0.5);
    EXPECT_LT(y, 99.0);
    // Frozen where it stopped.
    std::this_thread::sleep_for(100ms);
    EXPECT_DOUBLE_EQ(sim.positions("GROUP1")[1], y);
}

// A move addressed to one positioner of a group moves that positioner alone; the group's status
// follows the move, and a wrong count or an unknown positioner is refused.
TEST(SimMoves, AMoveAddressedToAPositionerMovesItAlone)
{
    // A small time scale keeps the blocking moves short.
    KvxSim sim(KvxSimOptions{.timeScale = 0.05});
    RawConnection c(sim.address(), KvxSim::kApiPort);
    makeReady(c, "GROUP1");
    EXPECT_EQ(c.call("GroupMoveAbsolute(GROUP1.Y,7.5000000000000)"), "0,EndOfAPI");
    EXPECT_EQ(c.call("GroupMoveRelative(GROUP1.Y,-2.0000000000000)"), "0,EndOfAPI");
    EXPECT_EQ(c.call("GroupMoveRelative(GROUP1.Z,1.0000000000000)"), "0,EndOfAPI");
    // Y goes to 7.5 then back by 2 to 5.5, Z moves 1, and X is untouched.
    EXPECT_EQ(sim.positions("GROUP1"), (std::vector<double>{0.0, 5.5, 1.0}));
    EXPECT_EQ(sim.groupStatus("GROUP1"), 12);
    // Two values for one positioner give -9, an unknown positioner -18, an unknown group -19, the
    // 5000 target -35, and any move after the kill -22.
    EXPECT_EQ(c.call("GroupMoveAbsolute(GROUP1.Y,1.0000000000000,2.0000000000000)"), "-9,EndOfAPI");
    EXPECT_EQ(c.call("GroupMoveAbsolute(GROUP1.Q,1.0000000000000)"), "-18,EndOfAPI");
    EXPECT_EQ(c.call("GroupMoveAbsolute(GROUP9,1.0000000000000)"), "-19,EndOfAPI");
    EXPECT_EQ(c.call("GroupMoveAbsolute(GROUP1.X,5000.0000000000000)"), "-35,EndOfAPI");
    EXPECT_EQ(c.call("GroupKill(GROUP1)"), "0,EndOfAPI");
    EXPECT_EQ(c.call("GroupMoveAbsolute(GROUP1.X,1.0000000000000)"), "-22,EndOfAPI");
}

// The corrector type is named in full, also when stages.ini gives it short.
TEST(SimCorrector, TypeIsTheControllersLongName)
{
    KvxSimOptions o;
    o.files["Config/stages.ini"] = "[LINEAR_300]\nCorrectorType = PIPosition ;short\n[LINEAR_100]\n"
                                   "CorrectorType = PositionerCorrectorPIDDualFFVoltage\n";
    // PIPosition is given short and comes back with the PositionerCorrector prefix, while the full
    // name is kept as it is.
    KvxSim sim(o);
    RawConnection c(sim.address(), KvxSim::kApiPort);
    EXPECT_EQ(c.call("PositionerCorrectorTypeGet(GROUP1.X,char *)"), "0,PositionerCorrectorPIPosition,EndOfAPI");
    EXPECT_EQ(c.call("PositionerCorrectorTypeGet(GROUP1.Z,char *)"),
              "0,PositionerCorrectorPIDDualFFVoltage,EndOfAPI");
    // A stage without a corrector line: the default type.
    EXPECT_EQ(c.call("PositionerCorrectorTypeGet(GROUP3.T,char *)"), "0,PositionerCorrectorPIDFFVelocity,EndOfAPI");
}

TEST(SimMoves, SGammaVelocityChangesTheDuration)
{
    // Velocity 10 makes the 50-unit move about 5 simulated seconds, about 0.5 s real at scale 0.1,
    // inside the 400 to 1500 ms bounds.
    KvxSim sim(KvxSimOptions{.timeScale = 0.1});
    RawConnection c(sim.address(), KvxSim::kApiPort);
    makeReady(c, "GROUP3");
    EXPECT_EQ(c.call("PositionerSGammaParametersSet(GROUP3.T,10.000000,720.000000,0.005000,0.050000)"), "0,EndOfAPI");
    // Values come back in their shortest form: 10, 720, 0.005, 0.05. A negative velocity is then
    // refused with -17.
    EXPECT_EQ(c.call("PositionerSGammaParametersGet(GROUP3.T,double *,double *,double *,double *)"), "0,10,720,0.005,0.05,EndOfAPI");
    EXPECT_EQ(c.call("PositionerSGammaParametersSet(GROUP3.T,-1.000000,720.000000,0.005000,0.050000)"), "-17,EndOfAPI");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.call("GroupMoveRelative(GROUP3,50.0000000000000)"), "0,EndOfAPI");  // about 5 s simulated
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GT(took, 400ms);
    EXPECT_LT(took, 1500ms);
}

TEST(SimMoves, JogMovesAtTheGivenVelocity)
{
    KvxSim sim(KvxSimOptions{.timeScale = 0.1});
    RawConnection c(sim.address(), KvxSim::kApiPort);
    makeReady(c, "GROUP2");
    // Jog parameters are refused with -22 until jog mode is on.
    EXPECT_EQ(c.call("GroupJogParametersSet(GROUP2,1.0000000000000,10.0000000000000,0.0000000000000,10.0000000000000)"), "-22,EndOfAPI");
    EXPECT_EQ(c.call("GroupJogModeEnable(GROUP2)"), "0,EndOfAPI");
    EXPECT_EQ(c.call("GroupJogParametersSet(GROUP2,10.0000000000000,100.0000000000000,0.0000000000000,100.0000000000000)"), "0,EndOfAPI");
    // At velocity 10 for about 2 simulated seconds X reaches roughly 20. The 15 to 30 bounds leave
    // room for the acceleration and for timing.
    std::this_thread::sleep_for(200ms);  // 2 simulated seconds
    double x = sim.positions("GROUP2")[0];
    EXPECT_GT(x, 15.0);
    EXPECT_LT(x, 30.0);
    EXPECT_EQ(c.call("GroupJogCurrentGet(GROUP2,double *,double *,double *,double *)"), "0,10,100,0,100,EndOfAPI");
    EXPECT_EQ(c.call("GroupJogModeDisable(GROUP2)"), "0,EndOfAPI");
    // After GroupJogModeDisable the position must no longer change.
    double stopped = sim.positions("GROUP2")[0];
    std::this_thread::sleep_for(100ms);
    EXPECT_DOUBLE_EQ(sim.positions("GROUP2")[0], stopped);
}

// ----- PVT ----------------------------------------------------------------------------------------

// A straight move of 10 on X at cruise speed 5, acceleration 100, rest to rest (three rows).
const char* kPvtRows =
    "0.050000 0.125000 5.000000 0.000000 0.000000 0.000000 0.000000\n"
    "1.950000 9.750000 5.000000 0.000000 0.000000 0.000000 0.000000\n"
    "0.050000 0.125000 0.000000 0.000000 0.000000 0.000000 0.000000\n";

TEST(SimPvt, VerifyKeepsExtremaAndExecutePlaysTheFile)
{
    // Each row holds a duration, then a displacement and end velocity per axis. The rows take 0.05
    // + 1.95 + 0.05 = 2.05 simulated seconds, about 0.51 s real at scale 0.25.
    KvxSim sim(KvxSimOptions{.timeScale = 0.25});
    sim.writeFile("Public/Trajectories/TRJ1.PVT", kPvtRows);
    RawConnection c(sim.address(), KvxSim::kApiPort);
    // No result exists before a verification, so the call answers -69. The extrema after it are X
    // from 0 to 10, a top speed of 5 and an acceleration of 5 / 0.05 = 100.
    EXPECT_EQ(c.call("MultipleAxesPVTVerificationResultGet(GROUP1.X,char * ,double *,double *,double *,double *)"), "-69,EndOfAPI");
    EXPECT_EQ(c.call("MultipleAxesPVTVerification(GROUP1,TRJ1.PVT)"), "0,EndOfAPI");
    std::string result = c.call("MultipleAxesPVTVerificationResultGet(GROUP1.X,char * ,double *,double *,double *,double *)");
    EXPECT_EQ(result.substr(0, 11), "0,TRJ1.PVT,") << result;
    EXPECT_NEAR(field(result, 2), 0.0, 1e-9);
    EXPECT_NEAR(field(result, 3), 10.0, 1e-6);
    EXPECT_NEAR(field(result, 4), 5.0, 1e-6);
    EXPECT_NEAR(field(result, 5), 100.0, 1e-6);  // the acceleration of the first and last rows
    EXPECT_EQ(c.call("MultipleAxesPVTVerificationResultGet(GROUP1.Y,char * ,double *,double *,double *,double *)"),
              "0,TRJ1.PVT,0,0,0,0,EndOfAPI");

    // Execution needs a ready group.
    EXPECT_EQ(c.call("MultipleAxesPVTExecution(GROUP1,TRJ1.PVT,1)"), "-22,EndOfAPI");
    // The ready group is needed by the execution below.
    makeReady(c, "GROUP1");
    RawConnection watcher(sim.address(), KvxSim::kApiPort);
    // Sent without reading so the run can be watched on a second connection.
    c.send("MultipleAxesPVTExecution(GROUP1,TRJ1.PVT,1)\n\r");
    std::this_thread::sleep_for(200ms);  // 0.8 s of 2.05 simulated
    // 45 during the run. At 0.8 s X is 0.125 + 0.75 × 5 = 3.875, inside the 2 to 6 window.
    EXPECT_EQ(watcher.call("GroupStatusGet(GROUP1,int *)"), "0,45,EndOfAPI");
    double x = field(watcher.call("GroupPositionCurrentGet(GROUP1,double *,double *,double *)"), 1);
    EXPECT_GT(x, 2.0);
    EXPECT_LT(x, 6.0);
    EXPECT_EQ(c.readUntil("EndOfAPI", 5s), "0,EndOfAPI");
    auto pos = sim.positions("GROUP1");
    EXPECT_NEAR(pos[0], 10.0, 1e-9);
    EXPECT_EQ(sim.groupStatus("GROUP1"), 12);
}

// One refused verification case: the file text, the group it is checked against, and the exact
// reply.
struct PvtRow {
    const char* name;
    std::string content;   // empty: no file at all
    std::string group;
    std::string reply;
};

// Makes gtest print a row by its name alone.
void PrintTo(const PvtRow& row, std::ostream* os)
{
    *os << row.name;
}

class SimPvtRefusals : public ::testing::TestWithParam<PvtRow> {};

TEST_P(SimPvtRefusals, Verification)
{
    const PvtRow& row = GetParam();
    KvxSim sim;
    // An empty content writes no file, which is the Missing case.
    if (!row.content.empty())
        sim.writeFile("Public/Trajectories/T.PVT", row.content);
    // apiCall requests carry the \n\r terminator themselves, unlike the RawConnection::call
    // requests in this file.
    EXPECT_EQ(sim.apiCall("MultipleAxesPVTVerification(" + row.group + ",T.PVT)\n\r"), row.reply);
}

// GROUP1 rows need seven numbers, a duration and a pair for each of three axes, as in kPvtRows.
// TooFast covers 0.2 in 0.001 s ending at 400, and BeyondTravel a 2000 displacement. Each test is
// named after its row.
INSTANTIATE_TEST_SUITE_P(
    Files, SimPvtRefusals,
    ::testing::Values(
        PvtRow{"Missing", "", "GROUP1", "-61,EndOfAPI"},
        PvtRow{"FiveNumbersForThreeAxes", "0.1 1 0 1 0\n", "GROUP1", "-62,EndOfAPI"},
        PvtRow{"ZeroDuration", "0 0 0 0 0 0 0\n", "GROUP1", "-62,EndOfAPI"},
        PvtRow{"NotANumber", "0.1 a 0 0 0 0 0\n", "GROUP1", "-62,EndOfAPI"},
        PvtRow{"OnlyBlankLines", "\n\n", "GROUP1", "-62,EndOfAPI"},
        PvtRow{"NotAMultipleAxesGroup", "0.1 1 0 1 0\n", "GROUP2", "-8,EndOfAPI"},
        PvtRow{"BeyondTravel", "0.5 2000 0 0 0 0 0\n", "GROUP1", "-68,EndOfAPI"},
        PvtRow{"TooFast", "0.001 0.2 400 0 0 0 0\n0.001 0.2 0 0 0 0 0\n", "GROUP1", "-66,EndOfAPI"}),
    [](const ::testing::TestParamInfo<PvtRow>& info) { return std::string(info.param.name); });

TEST(SimPvt, FileNameCannotClimbOutOfTheTrajectoryFolder)
{
    KvxSim sim;
    sim.writeFile("Config/x.PVT", kPvtRows);
    // The file does exist at Config/x.PVT, yet the ../ path is refused with -17.
    EXPECT_EQ(sim.apiCall("MultipleAxesPVTVerification(GROUP1,../../Config/x.PVT)\n\r"), "-17,EndOfAPI");
}

}  // namespace

// ----- the executed path --------------------------------------------------------------------------

// Every motion is on the record with the outputs it ran with: a home search, moves with the
// tool output off and on, each row of a PVT run, and a move cut short by a kill.
TEST(SimPath, RecordsEveryMotionWithItsOutputs)
{
    // A small time scale keeps the blocking calls short.
    KvxSim sim(KvxSimOptions{.timeScale = 0.05});
    sim.writeFile("Public/Trajectories/TRJ1.PVT", kPvtRows);
    RawConnection c(sim.address(), KvxSim::kApiPort);
    makeReady(c, "GROUP1");
    // Moves from the origin to (5, 2, 1) with GPIO1.DO still 0.
    EXPECT_EQ(c.call("GroupMoveAbsolute(GROUP1,5.0000000000000,2.0000000000000,1.0000000000000)"), "0,EndOfAPI");
    // Turned on before the run, so every PVT row records it as 1 both at its start and at its end.
    EXPECT_EQ(c.call("GPIODigitalSet(GPIO1.DO,1,1)"), "0,EndOfAPI");
    EXPECT_EQ(c.call("MultipleAxesPVTExecution(GROUP1,TRJ1.PVT,1)"), "0,EndOfAPI");
    EXPECT_EQ(c.call("GPIODigitalSet(GPIO1.DO,1,0)"), "0,EndOfAPI");
    // Five entries: the home search, the move and the three PVT rows. The move's mid X is 2.5,
    // halfway from 0 to 5.
    const auto path = sim.executedPath();
    ASSERT_EQ(path.size(), 5u);
    EXPECT_EQ(path[0].kind, "home");
    EXPECT_EQ(path[1].kind, "move");
    EXPECT_EQ(path[1].group, "GROUP1");
    EXPECT_EQ(path[1].start, (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(path[1].end, (std::vector<double>{5.0, 2.0, 1.0}));
    EXPECT_NEAR(path[1].mid[0], 2.5, 1e-9);
    EXPECT_EQ(path[1].outputs.at("GPIO1.DO"), 0u);
    EXPECT_TRUE(path[1].complete);
    // The run's three rows, one after the other from where the move ended, the tool on.
    double x = 5.0;
    // Each row adds its displacement to the previous end: 5 + 0.125 = 5.125, + 9.75 = 14.875, +
    // 0.125 = 15. Y stays at 2.
    const double rowEnds[] = {5.125, 14.875, 15.0};
    for (int r = 0; r < 3; ++r) {
        const auto& s = path[static_cast<std::size_t>(2 + r)];
        SCOPED_TRACE("row " + std::to_string(r));
        EXPECT_EQ(s.kind, "pvt");
        EXPECT_EQ(s.row, r);
        // All rows of one run share a motion value, and it differs from the move's.
        EXPECT_EQ(s.motion, path[2].motion);
        EXPECT_NEAR(s.start[0], x, 1e-9);
        EXPECT_NEAR(s.end[0], rowEnds[r], 1e-9);
        EXPECT_NEAR(s.end[1], 2.0, 1e-12);
        EXPECT_EQ(s.outputs.at("GPIO1.DO"), 1u);
        EXPECT_EQ(s.outputsEnd.at("GPIO1.DO"), 1u);
        x = s.end[0];
    }
    EXPECT_NE(path[2].motion, path[1].motion);

    // Entries from an index on; a kill leaves the move cut short where it stopped.
    sim.setTimeScale(0.3);
    // At scale 0.3 the 100-unit move runs long enough to be killed 300 ms in.
    c.send("GroupMoveRelative(GROUP1,0.0000000000000,100.0000000000000,0.0000000000000)\n\r");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sim.apiCall("KillAll()\n\r"), "0,EndOfAPI");
    EXPECT_EQ(c.readUntil("EndOfAPI", 2s), "-27,EndOfAPI");
    // executedPath(5) returns entries from index 5 on, here only the cut move. Its end matches the
    // position where the group froze.
    const auto cut = sim.executedPath(5);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_FALSE(cut[0].complete);
    EXPECT_NEAR(cut[0].end[1], sim.positions("GROUP1")[1], 1e-9);
    EXPECT_LT(cut[0].end[1], 99.0);
    // After clearing, the path is empty.
    sim.clearExecutedPath();
    EXPECT_TRUE(sim.executedPath().empty());
}
