/*
 * Follow hands a new step or a moved buffer to signal, which records the writer's position in that
 * buffer's Region under mMutex, starts the buffer's thread on first use and wakes it. Each thread
 * in run waits for Changed or mStopping, works out a page-aligned range from what is already
 * present up to kAhead past the writer, and asks the kernel to populate it with the lock released.
 * Stop sets mStopping, wakes the threads and joins them.
 */
#include "bufferpages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

namespace mvx {

namespace {

std::uintptr_t pageSize()
{
    // Read once; the static initialisation is itself thread-safe. The masks below rely on a
    // power-of-two page size.
    static const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

std::uintptr_t pageDown(std::uintptr_t a) { return a & ~(pageSize() - 1); }
// With 4096-byte pages, pageDown(5000) is 4096 and pageUp(5000) is 8192; an aligned address maps
// to itself.
std::uintptr_t pageUp(std::uintptr_t a) { return pageDown(a + pageSize() - 1); }

// Cleared for good once the kernel turns the advice down (before Linux 5.14).
std::atomic<bool> gPopulateWorks{true};

// Makes [from, to) present as if written; false when the kernel does not know how.
bool populate(std::uintptr_t from, std::uintptr_t to)
{
#ifdef MADV_POPULATE_WRITE
    if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0) return true;
    // A range freed meanwhile (ENOMEM, EFAULT) is no reason to stop.
    return errno != EINVAL;
#else
    (void)from;
    (void)to;
    return false;
#endif
}

}  // namespace

void AdviseHugePages(const void* data, std::size_t bytes) noexcept
{
#ifdef MADV_HUGEPAGE
    // Below a few huge pages the advice saves nothing.
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    if (!data || bytes < 4 * kHuge) return;
    const auto from = reinterpret_cast<std::uintptr_t>(data);
    // Only whole pages inside the buffer are advised: the start rounds up and the end rounds down.
    const std::uintptr_t start = pageUp(from);
    const std::uintptr_t end = pageDown(from + bytes);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void PageWarmer::signal(int index, const void* data, std::size_t capacity, std::size_t used)
{
    Mark& m = mMarks[index];
    const bool moved = data != m.Data || capacity != m.Capacity;
    // Next is set kStep past used, so Follow stays a bare comparison until the writer has filled 2
    // MiB more.
    m = {data, capacity, used + kStep};
    if (capacity < kMinBuffer || mFailed[index] || !gPopulateWorks.load(std::memory_order_relaxed)) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mStopping) return;
        Region& r = mRegions[index];
        // A moved buffer starts over, with Warm at its new beginning.
        if (moved) r = {begin, begin + capacity, begin, begin, false};
        r.Used = begin + std::min(used, capacity);
        r.Changed = true;
    }
    if (!mThreads[index].joinable()) {
        try {
            mThreads[index] = std::thread([this, index] { run(index); });
        } catch (const std::system_error&) {
            mFailed[index] = true;  // the writer then faults its pages itself, as without a warmer
            return;
        }
    }
    mWake.notify_all();
}

void PageWarmer::run(int index) noexcept
{
    Region& r = mRegions[index];
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mWake.wait(lock, [&] { return r.Changed || mStopping; });
        if (mStopping) return;
        r.Changed = false;
        const std::uintptr_t from = std::max(pageDown(r.Warm), pageDown(r.Used));
        // From the later of what is present and the writer's page, to kAhead past the writer,
        // capped at End. For a page-aligned buffer with Used at 10 MiB and Warm at 12 MiB, pages
        // from 12 to 18 MiB are populated.
        const std::uintptr_t to = std::min(pageDown(r.End), pageUp(r.Used + kAhead));
        if (to <= from) continue;
        const std::uintptr_t begin = r.Begin;
        // The lock is released for the kernel call, so signal is not held up meanwhile.
        lock.unlock();
        const bool works = populate(from, to);
        lock.lock();
        if (!works) {
            gPopulateWorks.store(false, std::memory_order_relaxed);
            return;
        }
        // If the buffer moved during the call, Begin differs and the new region's Warm is left
        // alone.
        if (r.Begin == begin) r.Warm = std::max(r.Warm, to);
    }
}

void PageWarmer::Stop() noexcept
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    for (std::thread& t : mThreads)
        if (t.joinable()) t.join();
}

}  // namespace mvx
