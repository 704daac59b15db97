// The threads the conversions share: every part runs once, a part's failure reaches the caller
// only after all parts ended, and a forked child (the benches measure in forked children) gets a
// pool that works instead of waiting for threads it does not have.
#include "base/workerpool.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace mvx;

TEST(WorkerPool, EveryPartRunsOnceAndAFailureComesAfterAllEnded)
{
    for (int round = 0; round < 50; ++round) {
        std::vector<std::atomic<int>> runs(12);
        std::atomic<int> ended{0};
        EXPECT_THROW(workerpool::RunParts(12,
                                          [&](unsigned p) {
                                              runs[p].fetch_add(1);
                                              if (p == 5) throw std::runtime_error("part 5");
                                              std::this_thread::sleep_for(std::chrono::microseconds(200));
                                              ended.fetch_add(1);
                                          }),
                     std::runtime_error);
        EXPECT_EQ(ended.load(), 11);
        for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
    }
}

TEST(WorkerPool, AForkedChildRunsItsParts)
{
    // Threads of the pool, some of them busy when the process forks.
    std::atomic<bool> release{false};
    std::atomic<int> busy{0};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(workerpool::Start([&] {
            busy.fetch_add(1);
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            busy.fetch_sub(1);
        }));
    workerpool::RunParts(4, [](unsigned) {});
    while (busy.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(10);  // a child that waits for threads it does not have ends here
        std::atomic<int> done{0};
        workerpool::RunParts(3, [&](unsigned) { done.fetch_add(1); });
        ::_exit(done.load() == 3 ? 0 : 1);
    }
    release.store(true);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    while (busy.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace
