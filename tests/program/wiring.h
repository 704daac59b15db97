#pragma once
// The program's wiring on the process's own controller, for the whole test run.

#include "link/controller.h"
#include "program/programwindows.h"
#include "app/startup.h"

#include <QTest>

#include <memory>
#include <optional>

namespace mvx::test {

inline ProgramWiring& programWiring()
{
    static ProgramWiring wiring(link::CurrentController());
    return wiring;
}

// Starts the start-up connection and waits (the test library's wait) for its end; whether the
// controller is usable.
inline bool Connect(const StartupHooks& hooks, int ms = 120000)
{
    auto usable = std::make_shared<std::optional<bool>>();
    hooks.connect([usable](bool u) { *usable = u; });
    if (!QTest::qWaitFor([&] { return usable->has_value(); }, ms)) return false;
    return usable->value_or(false);
}

}  // namespace mvx::test
