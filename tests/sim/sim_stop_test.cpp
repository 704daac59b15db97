// The simulator's end: within a second of SIGTERM, whatever holds it, and nothing of it left.

#include "support/kvxsim_fixture.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using mvx::test::KvxSim;

namespace {

// Processes whose command line holds `text`.
int processesWith(const std::string& text)
{
    int n = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    while (const dirent* e = ::readdir(proc)) {
        const std::string pid = e->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
        const std::string cmdline((std::istreambuf_iterator<char>(in)), {});
        if (cmdline.find(text) != std::string::npos) ++n;
    }
    ::closedir(proc);
    return n;
}

// A part of the simulator that is stuck (here a thread that keeps the TCL tasks' lock, which an
// orderly stop needs) does not keep it alive: it ends within a second, and the TCL task it was
// running ends with it.
TEST(SimulatorStop, AStuckPartDoesNotHoldItPastASecond)
{
    KvxSim sim;
    sim.writeFile("Public/Scripts/long.tcl", "after 60000\n");
    ASSERT_EQ(sim.apiCall("TCLScriptExecute(long.tcl,LONG,0)\n\r"), "0,EndOfAPI");
    const std::string marker = sim.rootDir() + "/Public/Scripts/long.tcl";
    ASSERT_EQ(processesWith(marker), 1);
    ASSERT_NE(sim.controlRaw("{\"cmd\": \"hold_task_lock\", \"seconds\": 30}").find("\"ok\": true"), std::string::npos);
    const auto took = sim.terminate(5s);
    ASSERT_TRUE(took.has_value()) << "not ended within 5 s of SIGTERM";
    EXPECT_LT(took->count(), 1000);
    // The task's process goes with it (a killed process may take a moment to be reaped).
    for (int i = 0; i < 100 && processesWith(marker) > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(processesWith(marker), 0);
}

}  // namespace
