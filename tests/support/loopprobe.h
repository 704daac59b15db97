#pragma once
// The application object of the GUI tests. It counts the events that only a running event loop
// delivers (queued calls, timers, socket notices) and that arrive while the GUI thread is already
// handling an event: a handler that waits by re-entering the loop (a nested exec, processEvents)
// shows up here. Events a handler sends directly (sendEvent) do not count. So does every time the
// GUI thread blocked on a controller call (the link's RunOffGuiThread on a thread of windows):
// a window that waits by blocking is no better than one that re-enters the loop.

#include <QApplication>

#include <atomic>

namespace mvx::test {

class ProbedApplication : public QApplication {
public:
    ProbedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override;

    // Loop-delivered events handled inside another event's handling, and the GUI thread's
    // blocking controller calls, since the last reset.
    static int nestedDeliveries() noexcept;
    static void resetNested() noexcept;

private:
    static inline std::atomic<int> sNested{0};
    static inline std::atomic<int> sWaitsAtReset{0};
};

}  // namespace mvx::test
