// Tasks end on the GUI thread, in order on a queue, never after their owner, and without the
// GUI thread entering the event loop again.
#include "tasks/task.h"
#include "support/loopprobe.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using mvx::test::ProbedApplication;

// RunTask returns at once; the work runs on another thread, and the end receives its result later
// on the GUI thread.
TEST(Task, EndsOnTheGuiThreadWithItsResult)
{
    QObject owner;
    std::atomic<bool> workOffGui{false};
    bool endOnGui = false;
    int result = 0;
    // Clears the probe's count, so only nested deliveries during this test are counted.
    ProbedApplication::resetNested();
    mvx::RunTask(
        &owner,
        [&] {
            workOffGui = QThread::currentThread() != qApp->thread();
            return 42;
        },
        [&](int r) {
            endOnGui = QThread::currentThread() == qApp->thread();
            result = r;
        });
    EXPECT_EQ(result, 0);  // nothing waited for it
    // QTRY_COMPARE turns the event loop until the queued end has run or the timeout passes.
    QTRY_COMPARE(result, 42);
    EXPECT_TRUE(workOffGui.load());
    EXPECT_TRUE(endOnGui);
    // No nested delivery: the end came through the ordinary loop, not from a loop entered inside a
    // handler.
    EXPECT_EQ(ProbedApplication::nestedDeliveries(), 0);
}

// When the work throws, its message goes to the fourth callable, and the end is not called.
TEST(Task, AFailureIsSaidAndTheEndIsSkipped)
{
    QObject owner;
    std::string said;
    bool ended = false;
    mvx::RunTask(
        &owner, []() -> int { throw std::runtime_error("no reply"); }, [&](int) { ended = true; },
        [&](const std::string& text) { said = text; });
    QTRY_COMPARE(said, std::string("no reply"));
    EXPECT_FALSE(ended);
}

TEST(Task, NoEndAfterItsOwnerIsGone)
{
    auto owner = std::make_unique<QObject>();
    std::atomic<bool> release{false};
    bool ended = false;
    mvx::RunTask(
        owner.get(),
        [&] {
            while (!release) QThread::msleep(1);
        },
        [&] { ended = true; });
    // The owner is destroyed while the work is still spinning, so the end must not run once the
    // work is released.
    owner.reset();
    release = true;
    QTest::qWait(50);
    EXPECT_FALSE(ended);
}

TEST(TaskQueue, RunsOneAtATimeInOrder)
{
    QObject owner;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> overlap{0};
    {
        mvx::TaskQueue queue;
        for (int i = 0; i < 20; ++i)
            queue.post(
                &owner,
                [&, i] {
                    // A nonzero value before the increment means another work was running at the
                    // same moment; the 200 µs sleep widens that window.
                    if (running.fetch_add(1) != 0) ++overlap;
                    QThread::usleep(200);
                    running.fetch_sub(1);
                    return i;
                },
                [&](int r) { order.push_back(r); });
        QTRY_COMPARE(static_cast<int>(order.size()), 20);
        // The queue is destroyed at the end of this block, only once nothing is pending.
        QTRY_COMPARE(queue.pending(), 0);
    }
    EXPECT_EQ(overlap.load(), 0);
    // order holds the results in the sequence the ends ran, so i at index i shows they ran in post
    // order.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

}  // namespace
