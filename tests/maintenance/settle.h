#pragma once
// Waits, from a test's body, until the controller work the console's pages posted has ended and
// its ends have run on the GUI thread (ends that post more work are waited for too).
#include "maintenance/maintenancecontext.h"

#include <QCoreApplication>
#include <QTest>

namespace mvx::test {

inline bool Settle(maint::MaintenanceContext& ctx, int ms = 20000)
{
    // Idle twice in a row, with the events that came between delivered.
    int idle = 0;
    return QTest::qWaitFor(
        [&] {
            if (ctx.tasksPending() > 0) {
                idle = 0;
                return false;
            }
            QCoreApplication::sendPostedEvents();
            idle = ctx.tasksPending() == 0 ? idle + 1 : 0;
            return idle >= 2;
        },
        ms);
}

}  // namespace mvx::test
