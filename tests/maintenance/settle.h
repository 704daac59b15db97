#pragma once
// Waits, from a test's body, until the controller work the console's pages posted has ended and
// its ends have run on the GUI thread (ends that post more work are waited for too).
#include "maintenance/maintenancecontext.h"

#include <QCoreApplication>
#include <QTest>

namespace mvx::test {

inline bool Settle(maint::MaintenanceContext& ctx, int ms = 20000)
{
    return QTest::qWaitFor(
        [&] {
            if (ctx.tasksPending() > 0) return false;
            QCoreApplication::sendPostedEvents();
            return ctx.tasksPending() == 0;
        },
        ms);
}

}  // namespace mvx::test
