#pragma once
// The application object of the GUI tests. It counts the events that only a running event loop
// delivers (queued calls, timers, socket notices) and that arrive while the GUI thread is already
// handling an event: a handler that waits by re-entering the loop (a nested exec, processEvents)
// shows up here. Events a handler sends directly (sendEvent) do not count.

#include <QApplication>

#include <atomic>

namespace mvx::test {

class ProbedApplication : public QApplication {
public:
    ProbedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override;

    // Loop-delivered events handled inside another event's handling since the last reset.
    static int nestedDeliveries() noexcept { return sNested.load(); }
    static void resetNested() noexcept { sNested.store(0); }

private:
    static inline std::atomic<int> sNested{0};
};

}  // namespace mvx::test
