/*
 * Gives each test suite one KvxSim: the controller's state is pointed at its address and the
 * socket pool is opened on it before any test runs, and the pool is closed before the simulator is
 * deleted. Each test starts and ends by clearing simulator faults and settling, so work left by an
 * earlier test has ended. The request log is cleared only after that settling, so it holds just
 * the test's own requests, which requestsOf and requestNames then filter.
 */
#pragma once
// One simulator per test binary with the pool of API connections open on it.
#include "link/controller.h"
#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "link/apitable.h"
#include "link/linktexts.h"
#include "link/socketpool.h"
#include "tests/support/kvxsim_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace mvx::test {

class SimLinkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        link::registerTexts();
        api::InstallSocketApi();
        sSim = new KvxSim();
        mvx::link::CurrentController().state().ControllerIp = sSim->address();
        mvx::link::CurrentController().state().ControllerUsable.store(1);
        mvx::link::CurrentController().state().ExtraTimeoutMs.store(0);
        // openPool runs only after the address and the usable flag are set; ASSERT_TRUE here ends
        // the suite setup on failure.
        ASSERT_TRUE(link::CurrentController().openPool());
    }
    static void TearDownTestSuite()
    {
        link::CurrentController().closePool();
        mvx::link::CurrentController().state().ControllerUsable.store(0);
        delete sSim;
        sSim = nullptr;
    }
    void SetUp() override
    {
        mvx::link::CurrentController().state().MinSocketTimeout.store(1.0);
        mvx::link::CurrentController().state().Debug.store(false);
        link::SetDrainLimitForTests(2000);
        sim().clearFaults();
        settle();
        sim().clearRequestLog();
    }
    void TearDown() override
    {
        sim().clearFaults();
        settle();
    }
    // No drain running and every entry free.
    static void settle()
    {
        // Polls every 10 ms for at most 5 seconds; sockets are marked free even if a drain is
        // still running at the deadline.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end && link::DrainsRunning() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        link::MarkAllSocketsFree();
    }
    static KvxSim& sim() { return *sSim; }

    // Requests of the log whose text begins with `name`.
    static std::vector<KvxRequest> requestsOf(const std::string& name)
    {
        std::vector<KvxRequest> out;
        for (const KvxRequest& r : sim().requestLog())
            if (r.text.rfind(name, 0) == 0) out.push_back(r);
        return out;
    }
    // Requests sent by the program (the TCL tasks' own connections left out) in order.
    static std::vector<std::string> requestNames(const std::vector<std::string>& only)
    {
        std::vector<std::string> out;
        for (const KvxRequest& r : sim().requestLog()) {
            // The name is the text before the first '(', e.g. "GroupKill(...)" gives "GroupKill";
            // text with no '(' is kept whole, since find returns npos.
            const std::string name = r.text.substr(0, r.text.find('('));
            for (const std::string& o : only)
                if (name == o) out.push_back(name);
        }
        return out;
    }

    // Shared by all tests of the suite, and null outside the suite's setup and teardown.
    static inline KvxSim* sSim = nullptr;
};

}  // namespace mvx::test
