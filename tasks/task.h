#pragma once
// Tasks: work that runs off the GUI thread and reports its end to the GUI thread by a queued call.
// The GUI thread never waits for a task; a window that starts one stays live because nothing
// blocks, and its handlers are never entered again while they run.
//
// `work` runs on a worker thread and must touch no widget: it works on a snapshot of its inputs
// (captured by value) and returns its result. `done(result)` runs afterwards on the GUI thread,
// only if `owner` still lives. An exception that escapes `work` goes to `failed` (its text) on
// the GUI thread instead, when there is one.

#include "base/workerpool.h"
#include "tasks/background.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace mvx {

namespace task_detail {

// Runs `call` on the GUI thread later, if `owner` still lives then. A failure of `call` is said
// on stderr: nothing may leave an event handler, and the end of a task has no caller to tell.
inline void OnGuiThread(QPointer<QObject> owner, std::function<void()> call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [owner = std::move(owner), call = std::move(call)] {
            if (!owner) return;
            try {
                call();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "movantrix: the end of a task failed: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "movantrix: the end of a task failed\n");
            }
        },
        Qt::QueuedConnection);
}

inline std::string ErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what()[0] ? e.what() : "unknown error";
    } catch (...) {
        return "unknown error";
    }
}

// The worker side of a task: runs `work`, then hands its result (or its failure) to the GUI thread.
template <class Work, class Done>
std::function<void()> Wrap(QObject* owner, Work work, Done done, std::function<void(const std::string&)> failed)
{
    QPointer<QObject> guard(owner);
    return [guard, work = std::move(work), done = std::move(done), failed = std::move(failed)]() mutable {
        using Result = std::invoke_result_t<Work&>;
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                OnGuiThread(guard, [done = std::move(done)]() mutable { done(); });
            } else {
                auto result = std::make_shared<Result>(work());
                OnGuiThread(guard, [done = std::move(done), result]() mutable { done(std::move(*result)); });
            }
        } catch (...) {
            if (!failed) return;
            OnGuiThread(guard, [failed = std::move(failed), text = ErrorText(std::current_exception())] {
                failed(text);
            });
        }
    };
}

}  // namespace task_detail

// One task on a pooled worker thread. Tasks started this way may run at the same time.
template <class Work, class Done>
void RunTask(QObject* owner, Work work, Done done, std::function<void(const std::string&)> failed = {})
{
    RunInBackground(task_detail::Wrap(owner, std::move(work), std::move(done), std::move(failed)));
}

// One worker thread that runs its tasks one after the other, in the order they were posted: the
// controller work of one window or one job, whose steps must not overlap (one connection, one
// transfer session). Ending the queue drops the tasks not started and waits for the running one,
// which its own time-outs bound.
class TaskQueue {
public:
    TaskQueue()
        : mThread([this] {
              workerpool::LowerThreadPriority();
              run();
          })
    {
    }
    ~TaskQueue()
    {
        {
            std::lock_guard lock(mMutex);
            mEnding = true;
            mTasks.clear();
        }
        mWake.notify_all();
        mThread.join();
    }
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    template <class Work, class Done>
    void post(QObject* owner, Work work, Done done, std::function<void(const std::string&)> failed = {})
    {
        postWork(task_detail::Wrap(owner, std::move(work), std::move(done), std::move(failed)));
    }

    // Tasks posted and not ended yet (the running one included). Any thread.
    int pending() const
    {
        std::lock_guard lock(mMutex);
        return static_cast<int>(mTasks.size()) + (mRunning ? 1 : 0);
    }

private:
    void postWork(std::function<void()> work)
    {
        {
            std::lock_guard lock(mMutex);
            if (mEnding) return;
            mTasks.push_back(std::move(work));
        }
        mWake.notify_one();
    }

    void run()
    {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(mMutex);
                mWake.wait(lock, [this] { return mEnding || !mTasks.empty(); });
                if (mEnding) return;
                work = std::move(mTasks.front());
                mTasks.pop_front();
                mRunning = true;
            }
            try {
                work();
            } catch (...) {
                // Wrap hands every failure on; nothing may end the queue's thread.
            }
            std::lock_guard lock(mMutex);
            mRunning = false;
        }
    }

    mutable std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<std::function<void()>> mTasks;
    bool mRunning = false;
    bool mEnding = false;
    std::thread mThread;
};

}  // namespace mvx
