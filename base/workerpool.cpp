/*
 * Runs tasks on detached threads that last for the whole process. Start queues a task when more
 * threads wait than tasks are queued. Otherwise it starts a thread that runs the task at lowered
 * priority and then joins the waiting threads. RunParts spreads parts over Start and counts the
 * running ones under its own lock. Fork handlers hold the pool's lock across fork.
 */
#include "workerpool.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace mvx::workerpool {

void LowerThreadPriority() noexcept
{
    // Linux sets a nice value per thread; a failure leaves the thread as it was.
    const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    // Only ever raises the nice value: a thread already at 5 or higher keeps its own.
    if (now < 5) (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5);
}

namespace {

class Pool {
public:
    Pool()
    {
        // A child forked while a thread held the lock would find it held for ever, and would
        // count idle threads it does not have.
        ::pthread_atfork([] { pool().mMutex.lock(); }, [] { pool().mMutex.unlock(); },
                         [] {
                             Pool& p = pool();
                             p.mIdle = 0;
                             p.mQueue.clear();
                             p.mMutex.unlock();
                         });
    }

    static Pool& pool()
    {
        // Never destroyed: its threads wait on it until the process ends.
        static Pool* const instance = new Pool;
        return *instance;
    }

    bool Start(const std::function<void()>& task)
    {
        {
            std::lock_guard lock(mMutex);
            // With 2 idle and 1 queued, the second idle thread takes this task; with 1 idle and 1
            // queued it would wait, so a thread is started instead.
            if (mIdle > mQueue.size()) {
                mQueue.push_back(task);
                mWake.notify_one();
                return true;
            }
        }
        try {
            // The thread copies the task; std::system_error from a thread that cannot start turns
            // into false.
            std::thread([this, task] {
                LowerThreadPriority();
                run(task);
                wait();
            }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

private:
    static void run(const std::function<void()>& task) noexcept
    {
        try {
            task();
        } catch (...) {
            // A task reports its own failures; nothing may end the thread.
        }
    }

    void wait() noexcept
    {
        std::unique_lock lock(mMutex);
        for (;;) {
            ++mIdle;
            // The idle count covers only the time spent waiting; the predicate absorbs spurious
            // wakeups.
            mWake.wait(lock, [this] { return !mQueue.empty(); });
            --mIdle;
            const std::function<void()> task = std::move(mQueue.front());
            mQueue.pop_front();
            lock.unlock();
            run(task);
            lock.lock();
        }
    }

    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<std::function<void()>> mQueue;
    std::size_t mIdle = 0;
};

}  // namespace

bool Start(const std::function<void()>& task) { return Pool::pool().Start(task); }

void RunParts(unsigned count, const std::function<void(unsigned)>& part)
{
    std::mutex mutex;
    std::condition_variable ended;
    unsigned running = 0;
    std::exception_ptr error;
    auto guarded = [&](unsigned p) {
        try {
            part(p);
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!error) error = std::current_exception();
        }
    };
    for (unsigned p = 1; p < count; ++p) {
        {
            std::lock_guard lock(mutex);
            // Counted before Start, so the final wait cannot see zero while a started part is
            // still to run.
            ++running;
        }
        const bool started = Start([&, p] {
            guarded(p);
            std::lock_guard lock(mutex);
            --running;
            ended.notify_all();
        });
        if (!started) {
            {
                std::lock_guard lock(mutex);
                --running;
            }
            // Runs inline, before the later parts are offered to the pool.
            guarded(p);
        }
    }
    guarded(0);
    std::unique_lock lock(mutex);
    // The locals captured by reference in the tasks stay alive until here, when every part has
    // ended; the first error is thrown only then.
    ended.wait(lock, [&] { return running == 0; });
    if (error) std::rethrow_exception(error);
}

}  // namespace mvx::workerpool
