#pragma once
// The pages of a conversion's large buffers (its drawing, its script, its element list, its
// line table), which it fills front to back.
//
// A page's first touch costs the kernel's zeroing of it and, on a virtual machine, often the
// host's own first touch too: a long conversion that keeps its results spends a third of its
// time there. Two remedies, both without effect where the kernel does not offer them:
//   - huge pages on request: one 2 MiB page spares 511 faults;
//   - a warmer that makes the pages present a little ahead of the writer, on a thread of its
//     own, so the converting thread finds them ready.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace mvx {

void AdviseHugePages(const void* data, std::size_t bytes) noexcept;

// The warmer only asks the kernel to make pages present (MADV_POPULATE_WRITE): it never reads
// or writes a buffer, so it needs no lock with the writer, and a buffer that moves costs at
// most a few pages made present for nothing. It runs only for buffers of kMinBuffer bytes or
// more, and keeps at most kAhead bytes present beyond what the writer has filled. Each buffer
// has a thread of its own: zeroing pages can be slower than one writer fills them.
//
// Thread: Follow and Stop from the writing thread.
class PageWarmer {
public:
    static constexpr int kBuffers = 3;
    static constexpr std::size_t kMinBuffer = std::size_t{16} << 20;
    static constexpr std::size_t kStep = std::size_t{2} << 20;
    static constexpr std::size_t kAhead = std::size_t{8} << 20;

    PageWarmer() = default;
    ~PageWarmer() { Stop(); }
    PageWarmer(const PageWarmer&) = delete;
    PageWarmer& operator=(const PageWarmer&) = delete;

    // Buffer `index` (below kBuffers) is [data, data + capacity), and its writer has filled
    // `used` bytes of it. A comparison, unless the writer has come one step further or the
    // buffer has moved.
    void Follow(int index, const void* data, std::size_t capacity, std::size_t used)
    {
        const Mark& m = mMarks[index];
        if (used < m.Next && data == m.Data && capacity == m.Capacity) return;
        signal(index, data, capacity, used);
    }
    // Ends the warming (before the buffers are handed on). Idempotent.
    void Stop() noexcept;

private:
    struct Mark {  // the writer's side
        const void* Data = nullptr;
        std::size_t Capacity = 0;
        std::size_t Next = 0;  // Follow signals again from here
    };
    struct Region {  // shared, under mMutex
        std::uintptr_t Begin = 0, End = 0;
        std::uintptr_t Used = 0;  // the writer's position
        std::uintptr_t Warm = 0;  // present up to here
        bool Changed = false;
    };
    void signal(int index, const void* data, std::size_t capacity, std::size_t used);
    void run(int index) noexcept;

    Mark mMarks[kBuffers];
    bool mFailed[kBuffers] = {};  // no thread could be started (writer's side)
    std::mutex mMutex;
    std::condition_variable mWake;
    Region mRegions[kBuffers];
    bool mStopping = false;
    std::thread mThreads[kBuffers];
};

}  // namespace mvx
