#pragma once
// Waiting for the job road's steps from a test body. A step starts at once and ends later (its
// `done` call, JobRoad::stepEnded); the test body waits with WaitFor, which runs the
// main loop from outside any event handler: no handler of the program is re-entered by it.

#include "job/jobroad.h"
#include "job/remoteserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mvx::test {

inline constexpr int kStepTimeoutMs = 120000;

// Runs the main loop from the test body until `done` holds (as QTest::qWaitFor, for the
// benchmarks too, which link no QtTest). False on the time-out.
template <class Pred>
bool WaitFor(Pred done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Starts a step through `start` (which hands `done` to the road) and waits for its end; a step
// refused at once ends at once.
inline JobStepEnd RunStep(const std::function<bool(JobStepDone)>& start, int timeoutMs = kStepTimeoutMs)
{
    auto end = std::make_shared<std::optional<JobStepEnd>>();
    start([end](const JobStepEnd& e) { *end = e; });
    if (!end->has_value()) (void)WaitFor([end] { return end->has_value(); }, timeoutMs);
    return end->value_or(JobStepEnd{});
}

inline bool Read(JobRoad& road, JobOrigin origin, const std::string& path = {})
{
    return RunStep([&](JobStepDone d) { return road.read(origin, path, std::move(d)); }).Ok;
}
inline bool Convert(JobRoad& road, JobOrigin origin)
{
    return RunStep([&](JobStepDone d) { return road.convert(origin, std::move(d)); }).Ok;
}
inline bool Init(JobRoad& road, JobOrigin origin)
{
    return RunStep([&](JobStepDone d) { return road.init(origin, std::move(d)); }).Ok;
}
inline bool Execute(JobRoad& road, JobOrigin origin)
{
    return RunStep([&](JobStepDone d) { return road.execute(origin, std::move(d)); }).Ok;
}
inline bool Verify(JobRoad& road, JobOrigin origin)
{
    return RunStep([&](JobStepDone d) { return road.verify(origin, std::move(d)); }).Ok;
}
inline bool SaveAll(JobRoad& road)
{
    return RunStep([&](JobStepDone d) { return road.saveAll(std::move(d)); }).Ok;
}
inline bool ExecuteLine(JobRoad& road)
{
    return RunStep([&](JobStepDone d) { return road.executeLine(std::move(d)); }).Ok;
}
inline bool DrawSct(JobRoad& road, JobOrigin origin)
{
    return RunStep([&](JobStepDone d) { return road.drawSct(origin, std::move(d)); }).Ok;
}

// A step of the batch (BatchJob) or an operation of remote control (JobControl), waited for.
inline bool RunBatchStep(const std::function<void(BatchStepDone)>& start, int timeoutMs = kStepTimeoutMs)
{
    auto end = std::make_shared<std::optional<bool>>();
    start([end](bool ok) { *end = ok; });
    if (!end->has_value()) (void)WaitFor([end] { return end->has_value(); }, timeoutMs);
    return end->value_or(false);
}
inline bool BatchRead(JobRoad& road, const std::string& path)
{
    return RunBatchStep([&](BatchStepDone d) { road.batchSteps().readFile(path, std::move(d)); });
}
inline bool BatchConvert(JobRoad& road)
{
    return RunBatchStep([&](BatchStepDone d) { road.batchSteps().convert(std::move(d)); });
}
inline bool BatchExecute(JobRoad& road)
{
    return RunBatchStep([&](BatchStepDone d) { road.batchSteps().execute(std::move(d)); });
}
inline bool BatchInit(JobRoad& road)
{
    return RunBatchStep([&](BatchStepDone d) { road.batchSteps().initialise(std::move(d)); });
}
inline bool Answer(const std::function<void(JobAnswer)>& start, int timeoutMs = kStepTimeoutMs)
{
    return RunBatchStep([&](BatchStepDone d) { start(std::move(d)); }, timeoutMs);
}

// The road is idle again (a step a handler started, such as a page change's SCT list).
inline bool WaitIdle(const JobRoad& road, int timeoutMs = kStepTimeoutMs)
{
    return WaitFor([&road] { return road.state() == JobState::Idle; }, timeoutMs);
}

// A remote command's reply, waited for as a client waits for it.
inline std::string Ask(RemoteServer& server, std::string_view text, int timeoutMs = kStepTimeoutMs)
{
    auto answer = std::make_shared<std::optional<std::string>>();
    server.runCommand(text, [answer](const std::string& a) { *answer = a; });
    if (!answer->has_value()) (void)WaitFor([answer] { return answer->has_value(); }, timeoutMs);
    return answer->value_or("(no answer)");
}

}  // namespace mvx::test
