/*
 * Runs the controller's motion work on background threads: a position poll that loops while
 * state().PositionReadingOn is set, a home search, and absolute or relative moves. Each
 * Controller::start* hands a body to Workers::start, which keeps the thread in a list until join
 * reaps it. A body copies its inputs from the hand-over records in workers() under the record's
 * mutex. It then makes its API calls on a pooled socket held for the body's lifetime. Running
 * flags and MoveAbsError are written last, so a waiting creator learns the outcome. Failures are
 * shown only when Debug is on.
 */
#include "workers.h"

#include "controller.h"
#include "workerstate.h"

#include "api.h"
#include "apiwire.h"
#include "linktexts.h"
#include "socketpool.h"
#include "link/linkstate.h"
#include "base/texts.h"

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace mvx::link {

void Workers::stop()
{
    // Dropping the reading flag first lets the position loop leave at its next check; without it
    // join(true) would wait on that loop for ever.
    CurrentController().state().PositionReadingOn.store(0);
    join(true);
}

void Workers::start(std::function<void()> body)
{
    // Finished workers are reaped first, so the list holds only threads still running, plus this
    // one.
    join(false);
    auto w = std::make_unique<Worker>();
    // The thread gets a raw pointer: the Worker stays owned by the list, or by join's local list,
    // until its thread is joined, so the pointer outlives the body.
    Worker* raw = w.get();
    raw->thread = std::thread([raw, body = std::move(body)] {
        runBody(body);
        raw->done.store(true);
    });
    // The thread may already be running, or even done, before it is listed; join and running only
    // see it from here on.
    std::lock_guard lock(mMutex);
    mList.push_back(std::move(w));
}

void Workers::join(bool all)
{
    std::list<std::unique_ptr<Worker>> ended;
    {
        std::lock_guard lock(mMutex);
        for (auto it = mList.begin(); it != mList.end();) {
            if (all || (*it)->done.load()) {
                ended.push_back(std::move(*it));
                it = mList.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joining happens after the mutex is released, so start and running on other threads are not
    // held up while a long body finishes.
    for (auto& w : ended)
        if (w->thread.joinable()) w->thread.join();
}

int Workers::running()
{
    std::lock_guard lock(mMutex);
    int n = 0;
    // A finished worker that has not been reaped yet counts as 0.
    for (auto& w : mList) n += w->done.load() ? 0 : 1;
    return n;
}

// The body runs on its worker, "Debug" or not: only its messages go to the GUI thread.
void Workers::runBody(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        if (CurrentController().state().Debug.load()) tellUser(e.what());
    } catch (...) {
        if (CurrentController().state().Debug.load()) tellUser("unknown exception");
    }
}

namespace {

bool debug() { return CurrentController().state().Debug.load(); }

void positionsBody(Controller& link)
{
    PositionsShared& rec = link.positions();
    // The 0.2 s timeout keeps each poll short. An index below 0 means no connection was lent; the
    // loop then only reports that on each turn.
    const PooledSocket connection(link, 0.2);
    const int index = connection.index();
    // The group is read once: renaming it while polling changes nothing until the next start.
    const std::string group = link.threadGroupName();
    while (link.state().PositionReadingOn.load()) {
        if (index >= 0) {
            // The count is clamped to 0..8, the size of CurrentPositions; with 0 the call gets an
            // empty span.
            const int n = std::clamp(rec.PositionReadCount.load(), 0, 8);
            std::array<double, 8> values{};
            for (int i = 0; i < n; ++i) values[i] = rec.CurrentPositions[i].load();
            const int rc = api::GroupPositionCurrentGet(index, group, std::span<double>(values.data(), n));
            // Entries keep the last good reading when a read fails.
            if (rc == 0)
                for (int i = 0; i < n; ++i) rec.CurrentPositions[i].store(values[i]);
            else if (debug())
                tellUser(texts::get("Stringreadposition") + link.errorText(rc));
        } else if (debug()) {
            tellUser(texts::get("stringnosocketread"));
        }
        // The wait sets the poll rate; the reading flag is checked again only after it.
        WaitWithEvents(200);
    }
}

void homingBody(Controller& link)
{
    HomingShared& rec = link.homing();
    // A home search can take a long time, hence the 60 s timeout on its connection.
    const PooledSocket connection(link, 60);
    const int index = connection.index();
    if (index < 0) {
        if (debug()) tellUser(texts::get("stringnosockethome"));
    } else {
        std::string name;
        {
            std::lock_guard lock(rec.mutex);
            name = rec.HomingGroupName;
        }
        // A positioner name such as "G1.P2" homes its group "G1".
        const int rc = api::GroupHomeSearch(index, HomingGroupOf(name));
        if (rc != 0 && debug()) tellUser("Home search" + link.errorText(rc));
    }
}

template <class Rec>
void moveBody(Controller& link, Rec& rec, bool absolute)
{
    // A move can run very long: its connection's timeout is one hour.
    const PooledSocket connection(link, 3600);
    const int index = connection.index();
    if (index < 0) {
        // Nothing was sent: the creator must not take the move as done.
        if constexpr (std::is_same_v<Rec, MoveAbsShared>) rec.MoveAbsError.store(api::kErrorNoSocket);
        if (debug()) tellUser(texts::get(absolute ? "stringnosocketabsolute" : "stringnosocketrelative"));
        return;
    }
    std::vector<double> values;
    {
        std::lock_guard lock(rec.mutex);
        // Only the first TargetCount or DeltaCount values are sent, the count clamped to 0..8.
        if constexpr (std::is_same_v<Rec, MoveAbsShared>)
            values.assign(rec.Targets.begin(), rec.Targets.begin() + std::clamp(rec.TargetCount, 0, 8));
        else
            values.assign(rec.Deltas.begin(), rec.Deltas.begin() + std::clamp(rec.DeltaCount, 0, 8));
    }
    const std::string group = link.threadGroupName();
    const int rc = absolute ? api::GroupMoveAbsolute(index, group, values) : api::GroupMoveRelative(index, group, values);
    // Only absolute moves report a result; a relative move's outcome shows only through Debug
    // messages.
    if constexpr (std::is_same_v<Rec, MoveAbsShared>) rec.MoveAbsError.store(rc);
    if (rc != 0 && debug()) tellUser(std::string(absolute ? "Move absolute : " : "Move relative : ") + link.errorText(rc));
}

}  // namespace

bool Controller::setThreadGroupName(const std::string& name)
{
    // A name over 48 characters is refused and the previous name stays.
    if (name.size() > kMaxThreadGroupName) return false;
    Workers& w = workers();
    std::lock_guard lock(w.groupMutex);
    w.groupName = name;
    return true;
}

std::string Controller::threadGroupName()
{
    Workers& w = workers();
    std::lock_guard lock(w.groupMutex);
    return w.groupName;
}

PositionsShared& Controller::positions() { return workers().positions; }
HomingShared& Controller::homing() { return workers().homing; }
MoveAbsShared& Controller::moveAbs() { return workers().moveAbs; }
MoveRelShared& Controller::moveRel() { return workers().moveRel; }
void Controller::joinWorkers(bool all) { workers().join(all); }
int Controller::workersRunning() { return workers().running(); }

std::string HomingGroupOf(const std::string& name)
{
    // Example: " G1 .P2" gives "G1", ".P2" gives "", and "G1 " with no dot comes back unchanged,
    // untrimmed.
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) return name;
    std::string g = name.substr(0, dot);
    const std::size_t b = g.find_first_not_of(" \t");
    const std::size_t e = g.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : g.substr(b, e - b + 1);
}

// The workers end before their controller does (it joins them first).
void Controller::startPositions()
{
    workers().start([this] { positionsBody(*this); });
}

void Controller::startHoming()
{
    workers().start([this] {
        HomingShared& rec = homing();
        // Caught here rather than left to runBody, so the store below runs even after an
        // exception.
        try {
            homingBody(*this);
        } catch (...) {
            if (debug()) tellUser("Home search: unknown exception");
        }
        rec.HomingRunning.store(0);  // a waiting creator always ends
    });
}

void Controller::startMoveAbsolute()
{
    MoveAbsShared& rec = moveAbs();
    workers().start([this, &rec] {
        // The worker sets the flag too, so it reads 1 for the whole move even if the creator did
        // not set it.
        rec.MoveAbsRunning.store(1);
        try {
            moveBody(*this, rec, true);
        } catch (...) {
            // An exception counts as a failed move, so a waiting creator sees an error code, not
            // 0.
            rec.MoveAbsError.store(api::kErrorEmptyReply);
        }
        rec.MoveAbsRunning.store(0);
    });
}

void Controller::startMoveRelative()
{
    MoveRelShared& rec = moveRel();
    // A relative move has no running flag and no result: its creator cannot wait on it.
    workers().start([this, &rec] { moveBody(*this, rec, false); });
}

}  // namespace mvx::link
