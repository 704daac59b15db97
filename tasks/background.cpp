#include "tasks/background.h"

#include <QThreadPool>

#include <malloc.h>

namespace mvx {

namespace {

// Worker threads are kept and reused: a series of tasks starts no thread each.
QThreadPool& workerThreads()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;  // never destroyed: idle threads end on their own
        p->setMaxThreadCount(64);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

}  // namespace

void RunInBackground(std::function<void()> work)
{
    workerThreads().start([work = std::move(work)] {
        try {
            work();
        } catch (...) {
            // The caller's work reports its own failures; nothing may escape a worker.
        }
    });
}

void ReleaseInBackground(std::function<void()> release)
{
    RunInBackground([release = std::move(release)] {
        release();
        ReturnFreedMemory();
    });
}

void ReturnFreedMemory()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

}  // namespace mvx
