#pragma once
// Threads shared by the conversions' parallel work (the PVT files, the SCT text). A task goes
// to a thread that waits for work, or to a new thread when none does; the thread then waits
// for the next task. Starting a thread costs as much as converting a hundred lines on a
// virtual machine: without the pool a short program paid more for its threads than they saved
// it. The threads last as long as the program.
//
// Thread: any. A process forked while tasks run has none of them in the child; the child's
// pool starts afresh.

#include <functional>

namespace mvx::workerpool {

// Runs `task` on a thread of the pool. False when no thread could be had: the caller then does
// without it. An exception that leaves the task is dropped: tasks handle their own.
bool Start(const std::function<void()>& task);

// Runs part(0) .. part(count - 1) at once, part 0 on the calling thread (and any part that no
// thread could take), and returns once all have ended. The first exception a part threw is
// thrown again here.
void RunParts(unsigned count, const std::function<void(unsigned)>& part);

// Lowers the calling thread's scheduling priority a little (nice 5), for good: a background
// thread then leaves the processor to the window's thread whenever both want it, so a long
// conversion on every core does not make the window late. It changes nothing on an idle machine.
void LowerThreadPriority() noexcept;

}  // namespace mvx::workerpool
