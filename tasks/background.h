#pragma once
// Work handed to a pooled worker thread that nobody waits for: the task layer's threads, and the
// freeing of large data off the GUI thread.
//
// Thread: any. `work` must touch no widget; it hands its result back itself.

#include <functional>
#include <string>

namespace mvx {

// Runs `work` on a pooled worker thread without waiting for it. `work` hands its result back
// itself (a queued call to an object that still lives); an exception escaping it is dropped.
void RunInBackground(std::function<void()> work);

// Runs `release` on a pooled worker thread without waiting for it: the freeing of large data
// that nothing else reaches any more (millions of elements cost the GUI thread tens of ms).
void ReleaseInBackground(std::function<void()> release);

// Gives the pages the heap holds free back to the system. What a worker thread frees stays with
// that thread's heap for its next allocations, which a finished job's worker may never make.
// Any thread; it takes a few milliseconds, so not on the window's.
void ReturnFreedMemory();

}  // namespace mvx
