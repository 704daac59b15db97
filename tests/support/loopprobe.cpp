/*
 * Counts loop-delivered events handled while the GUI thread is already inside another event's
 * handling, by tracking a per-thread depth around each notify call, and adds the link's wait count
 * taken since the last reset.
 */
#include "loopprobe.h"

#include "link/apiwire.h"

#include <QEvent>
#include <QThread>

namespace mvx::test {

namespace {
thread_local int tDepth = 0;

bool fromRunningLoop(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MetaCall:
    case QEvent::Timer:
    case QEvent::SockAct:
    case QEvent::SockClose:
        return true;
    default:
        return false;
    }
}

struct DepthGuard {
    DepthGuard() { ++tDepth; }
    ~DepthGuard() { --tDepth; }
};
}  // namespace

bool ProbedApplication::notify(QObject* receiver, QEvent* event)
{
    // Depth is checked before the guard raises it, so an outermost event never counts itself; only
    // the application's own thread counts.
    if (tDepth > 0 && fromRunningLoop(event) && QThread::currentThread() == thread()) sNested.fetch_add(1);
    DepthGuard depth;
    return QApplication::notify(receiver, event);
}

int ProbedApplication::nestedDeliveries() noexcept
{
    // The wait counter is never zeroed here, so its value at the last reset is subtracted instead,
    // e.g. 12 now minus 9 then gives 3.
    return sNested.load() + (link::WindowThreadWaits() - sWaitsAtReset.load());
}

void ProbedApplication::resetNested() noexcept
{
    sNested.store(0);
    sWaitsAtReset.store(link::WindowThreadWaits());
}

}  // namespace mvx::test
