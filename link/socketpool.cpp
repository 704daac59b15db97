/*
 * Lends out the controller's fixed set of kPoolEntries connections. openPool connects either all
 * of them or none. takeSocket lends the free entry that was freed longest ago and sets its
 * time-out. releaseTo returns an entry, or starts a drain when a request is still pending on it.
 * closePool closes every opened entry. PooledSocket holds a lent index and gives it back when
 * released, moved over or destroyed. The entries are guarded by the pool's mutex, while the open
 * flag is atomic and is read without the lock.
 */
#include "socketpool.h"

#include "controller.h"
#include "poolstate.h"

#include "apitable.h"
#include "api.h"
#include "apiwire.h"
#include "linktexts.h"
#include "link/linkstate.h"
#include "base/numtext.h"
#include "base/texts.h"

#include <array>
#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace mvx::link {
namespace {

using Clock = PoolClock;
using Entry = PoolEntry;
using Pool = ConnectionPool;

// The free functions work on the current controller's pool; a PooledSocket built for a given
// controller uses that controller's pool instead.
Pool& pool() { return CurrentController().pool(); }

std::string text(const char* key) { return texts::get(key); }

// Unknown and draining entries are ignored. An entry with a pending request is drained instead of
// being freed, so it stays out of use until the drain ends. Releasing an entry that is already
// free shows a message, but the entry is still marked free.
void releaseTo(Pool& p, int index)
{
    std::lock_guard lock(p.mutex);
    Entry* e = p.find(index);
    if (!e || e->draining) return;
    if (RequestPending(index)) {
        p.startDrain(*e, index);
        return;
    }
    if (e->free)
        showMessage(text("stringalreadyfree") + ", " + num::integer(index) + " " + text("stringtrytofreesocket"));
    p.markFree(*e);
}

void markAllFree(Pool& p)
{
    // Drains are stopped before the lock is taken. Then every opened entry is freed, including
    // entries still lent out.
    p.stopDrains();
    std::lock_guard lock(p.mutex);
    for (Entry& e : p.entries)
        if (e.opened) p.markFree(e);
}

}  // namespace

bool Controller::poolOpen() { return pool().open.load(); }

bool Controller::openPool(int port)
{
    Pool& p = pool();
    // An open pool is kept as it is, and nothing is reconnected.
    if (p.open.load()) return true;
    const std::string address = state().ControllerIp;
    std::array<int, kPoolEntries> ids{};
    int opened = 0;
    // The connects block: off the GUI thread.
    RunOffGuiThread([&] {
        // Connects one entry after another and stops at the first failure, so opened counts the
        // successes.
        for (; opened < kPoolEntries; ++opened) {
            ids[opened] = SocketOpen(address, port, 2000.0);
            if (ids[opened] < 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // All or nothing: if the third connect fails, opened is 2, those two connections are closed,
    // every entry is reset and Failed is announced.
    if (opened < kPoolEntries) {
        if (state().Debug.load()) showMessage("NO DRIVER DETECTED at " + address);
        // Close what this attempt opened: the connection slots must stay available.
        for (int k = 0; k < opened; ++k) SocketClose(ids[k]);
        p.open.store(false);
        {
            std::lock_guard lock(p.mutex);
            for (Entry& e : p.entries) e = Entry{};
        }
        log(text("stringconnectTCPfail"));
        announcePoolState(PoolState::Failed);
        return false;
    }
    {
        // The entries are filled before open is set, so a take that sees an open pool never sees
        // stale entries. They become lendable only at markAllFree.
        std::lock_guard lock(p.mutex);
        for (int i = 0; i < kPoolEntries; ++i) {
            p.entries[i] = Entry{};
            p.entries[i].opened = true;
            p.entries[i].socketId = ids[i];
        }
    }
    p.open.store(true);
    announcePoolState(PoolState::Open);
    log(text("stringconnectTCPOK"));
    markAllFree(p);
    return true;
}

bool Controller::closePool()
{
    Pool& p = pool();
    // The entries are copied under the lock, so messages and SocketClose run without holding it.
    // Entries that are still busy are reported but closed anyway.
    std::array<Entry, kPoolEntries> entries;
    std::array<bool, kPoolEntries> inUse{};
    {
        std::lock_guard lock(p.mutex);
        entries = p.entries;
        for (int i = 0; i < kPoolEntries; ++i)
            inUse[i] = entries[i].opened && !entries[i].free && RequestPending(entries[i].socketId);
    }
    p.stopDrains();
    {
        std::lock_guard lock(p.mutex);
        for (Entry& e : p.entries) e = Entry{};
    }
    bool ok = true;
    for (int i = 0; i < kPoolEntries; ++i) {
        const Entry& e = entries[i];
        if (!e.opened) continue;
        if (inUse[i]) showMessage("Socket " + num::integer(i) + " " + text("StringInuse") + " -1");
        if (SocketClose(e.socketId) != 0) {
            ok = false;
            if (state().Debug.load()) showMessage(text("stringerrorclosesocket") + num::integer(i) + "0");
        }
    }
    // ok is false if any close failed; the entries are reset either way.
    p.open.store(false);
    log(text(ok ? "stringdisconnectOK" : "stringdisconnectfail"));
    announcePoolState(PoolState::Closed);
    return ok;
}

namespace {

// t is raised to MinSocketTimeout. With a minimum of 0.5, t = 0.3 and ExtraTimeoutMs = 250, the
// timeout set is 0.5 + 0.25 = 0.75 s. Returns the socket id, or -1 when the controller is
// unusable, the pool is closed or no entry is free. Because the comparison is strict, on equal
// freedAt times the lower entry wins.
int takeSocket(Pool& p, double t)
{
    const double minimum = CurrentController().state().MinSocketTimeout.load();
    if (t < minimum) t = minimum;
    if (!CurrentController().state().ControllerUsable.load() || !p.open.load()) return -1;
    std::lock_guard lock(p.mutex);
    Entry* best = nullptr;
    for (Entry& e : p.entries) {
        if (!e.opened || !e.free) continue;
        // The entry freed longest ago; on equal times the lower entry.
        if (!best || e.freedAt < best->freedAt) best = &e;
    }
    if (!best) return -1;
    best->free = false;
    best->takenAt = Clock::now();
    SocketSetTimeout(best->socketId, t + CurrentController().state().ExtraTimeoutMs.load() / 1000.0);
    return best->socketId;
}

int getSocket(Pool& p, double t)
{
    return takeSocket(p, t);
}

// Incomplete goes through getSocket, which at present calls takeSocket just as the other path
// does.
int take(Pool& p, double t, PooledSocket::Reply reply)
{
    return reply == PooledSocket::Reply::Incomplete ? getSocket(p, t) : takeSocket(p, t);
}

}  // namespace

int TakeSocket(double t) { return takeSocket(pool(), t); }
int GetSocket(double t) { return getSocket(pool(), t); }
void ReleaseSocket(int index) { releaseTo(pool(), index); }

PooledSocket::PooledSocket(double timeoutSeconds, Reply reply)
    : PooledSocket(CurrentController(), timeoutSeconds, reply)
{
}

PooledSocket::PooledSocket(Controller& controller, double timeoutSeconds, Reply reply)
    : mController(&controller), mIndex(take(controller.pool(), timeoutSeconds, reply))
{
}

// Gives back its own entry first, then takes over the other's; the other is left at -1, so its end
// returns nothing.
PooledSocket& PooledSocket::operator=(PooledSocket&& other) noexcept
{
    if (this != &other) {
        release();
        mController = other.mController;
        mIndex = other.mIndex;
        other.mIndex = -1;
    }
    return *this;
}

// Forgets the index without returning it, so the entry stays lent out in the pool.
void PooledSocket::drop() noexcept { mIndex = -1; }

void PooledSocket::release() noexcept
{
    if (mIndex < 0) return;
    // The index is cleared before releaseTo, so a second release does nothing.
    const int index = mIndex;
    mIndex = -1;
    try {
        releaseTo(mController->pool(), index);
    } catch (...) {
        // A release that could not start its drain leaves the entry taken; the next pool close
        // or MarkAllSocketsFree frees it. Nothing may leave a destructor.
    }
}

// Gives back the current entry and takes a fresh one; a socket with no controller uses the current
// one.
bool PooledSocket::renew(double timeoutSeconds)
{
    release();
    if (!mController) mController = &CurrentController();
    mIndex = getSocket(mController->pool(), timeoutSeconds);
    return ok();
}

void MarkAllSocketsFree() { markAllFree(pool()); }

std::string Controller::errorText(int code)
{
    // The program's own codes are not the controller's to explain.
    if (std::string own = api::LinkErrorText(code); !own.empty()) return own;
    // The controller is asked for the text through a 0.3 s connection; with no free connection the
    // text is empty.
    PooledSocket connection(*this, 0.3);
    if (!connection) {
        if (state().Debug.load()) showMessage(text("stringnosocketerrorstringget") + " \"ErrorStringGet\" Function");
        return {};
    }
    std::string buffer;
    int rc = 0;
    try {
        rc = api::ErrorStringGet(connection.index(), code, buffer);
    } catch (...) {
        rc = api::kErrorEmptyReply;  // an unreadable reply is reported as no text below
    }
    // On failure the result is the "unidentified" text followed by the code.
    return rc == 0 ? buffer : text("stringerrornonidentifiee") + " " + num::integer(code);
}

bool EntryFree(int index)
{
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    const Entry* e = p.find(index);
    return e && e->free;
}

bool EntryDraining(int index)
{
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    const Entry* e = p.find(index);
    return e && e->draining;
}

int DrainsRunning()
{
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    // Finished drains are reaped first, so only running ones are counted.
    p.reap();
    return static_cast<int>(p.drains.size());
}

// A value of zero or below restores kDrainLimitMs.
void SetDrainLimitForTests(int ms) { pool().drainLimitMs.store(ms > 0 ? ms : kDrainLimitMs); }

}  // namespace mvx::link
