/*
 * Keeps one controller's link state in a private Parts bundle and hands out references to its
 * members. The hooks (reporter, log, pool state, console, dialog, reboot and telnet callbacks) sit
 * under one mutex. Each hook is copied out under that mutex and called after it is released. A
 * worker reaches the reporter through waitForReporter: it registers a ReporterWait and posts the
 * question as a queued call to the application object's thread. It then blocks until that call
 * answers, or until setReporter swaps the reporter and answers every pending wait No.
 * CurrentController returns the installed controller, else a static one built at first use.
 */
#include "controller.h"

#include "controllerconfig.h"
#include "detect.h"
#include "linkstate.h"
#include "ftp.h"
#include "linktexts.h"
#include "poolstate.h"
#include "remotefiles.h"
#include "scriptexec.h"
#include "ssh.h"
#include "telnet.h"
#include "transfer.h"
#include "wireslots.h"
#include "workerstate.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <condition_variable>

namespace mvx::link {
namespace {

// Null means CurrentController falls back to its own static controller. InstallController's
// release store pairs with the acquire load there, so a fully built controller is seen.
std::atomic<Controller*> gInstalled{nullptr};

// One caller's wait for the reporter: answered once, by the reporter or by its removal.
struct ReporterWait {
    std::mutex mutex;
    std::condition_variable answered;
    // Once true it stays true: only the first answer sets yes, and later ones return unchanged.
    // Both the posted call and setReporter may answer the same wait.
    bool done = false;
    bool yes = false;

    void answer(bool value)
    {
        {
            std::lock_guard lock(mutex);
            if (done) return;
            done = true;
            yes = value;
        }
        // Notified after the lock is released, so the woken waiter can take the mutex at once.
        answered.notify_all();
    }
    bool isDone()
    {
        std::lock_guard lock(mutex);
        return done;
    }
    bool wait()
    {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wakeups and an answer given before wait() began.
        answered.wait(lock, [this] { return done; });
        return yes;
    }
};

}  // namespace

// Members are built top to bottom and destroyed in reverse. ftpFiles and sftpFiles are made from
// ftp and sftp, so those two must stay declared above them.
struct Controller::Parts {
    explicit Parts(Controller& owner) : scripts(owner) {}

    // In this order on purpose (see controller.h); the state outlives every worker.
    LinkState state;
    WireSlots wire;
    ConnectionPool pool;
    FtpClient ftp;
    SftpSession sftp;
    std::unique_ptr<RemoteFiles> ftpFiles = MakeFtpFiles(ftp);
    std::unique_ptr<RemoteFiles> sftpFiles = MakeSftpFiles(sftp);
    std::unique_ptr<RemoteFiles> localFiles = MakeLocalDriveFiles();
    TransferState transfer;
    TelnetClient telnet;
    ConnectionState connection;
    std::mutex groupsMutex;
    std::recursive_mutex sessionMutex;
    ControllerGroups groups;
    Workers workers;
    ExeTCL scripts;

    // The hooks the wiring sets, under hookMutex.
    mutable std::mutex hookMutex;
    Reporter* reporter = nullptr;
    std::function<void(const std::string&)> log;
    std::function<void(PoolState)> poolState;
    std::function<void()> dialogShower;
    std::function<void()> stopIoPoll;
    std::function<void(const std::string&)> telnetPane;
    // Shrinks only when waitForReporter prunes answered entries or setReporter swaps the whole
    // list out.
    std::vector<std::shared_ptr<ReporterWait>> waits;  // callers waiting for the reporter
    LinkConsole console;
    // Atomic so lastPoolState can read it without taking hookMutex.
    std::atomic<PoolState> lastPoolState{PoolState::Closed};
    std::atomic<bool> apiInstalled{false};
    std::atomic<bool> rebooting{false};
};

Controller::Controller(const std::string& programDir)
{
    mParts = std::make_unique<Parts>(*this);
    mParts->state.ProgramDir = programDir;
}

Controller::~Controller()
{
    // The workers and drains still reach the link through the current controller: they end
    // while this one is still installed. A script run waiting for its reply ends first: the
    // connections it would read go with this object. A worker that waits for the reporter is
    // answered first (it is joined below), and a question still posted then leaves this object alone.
    setReporter(nullptr);
    mParts->scripts.EndRuns(5000);
    mParts->workers.stop();
    mParts->pool.stopDrains();
    Controller* self = this;
    // Clears the global only if it still points to this object; a controller installed since then
    // stays installed.
    gInstalled.compare_exchange_strong(self, nullptr);
}

// True during a reboot even while the pool is open.
bool Controller::poolPaused() { return mParts->rebooting.load() || !poolOpen(); }

void Controller::setRebooting(bool on) { mParts->rebooting.store(on); }

LinkState& Controller::state() { return mParts->state; }
const LinkState& Controller::state() const { return mParts->state; }
WireSlots& Controller::wire() { return mParts->wire; }
ConnectionPool& Controller::pool() { return mParts->pool; }
FtpClient& Controller::ftp() { return mParts->ftp; }
SftpSession& Controller::sftp() { return mParts->sftp; }
TransferState& Controller::transfer() { return mParts->transfer; }
TelnetClient& Controller::telnet() { return mParts->telnet; }
ConnectionState& Controller::connection() { return mParts->connection; }
Workers& Controller::workers() { return mParts->workers; }
ControllerGroups& Controller::groups() { return mParts->groups; }
std::mutex& Controller::groupsMutex() { return mParts->groupsMutex; }
std::recursive_mutex& Controller::sessionMutex() { return mParts->sessionMutex; }
ExeTCL& Controller::scripts() { return mParts->scripts; }

void Controller::setReporter(Reporter* reporter)
{
    std::vector<std::shared_ptr<ReporterWait>> waits;
    {
        std::lock_guard lock(mParts->hookMutex);
        mParts->reporter = reporter;
        // Taking the list under the lock and answering outside it keeps each notify off hookMutex.
        waits.swap(mParts->waits);
    }
    // Asked of the reporter that went: nobody is left to answer.
    for (auto& w : waits) w->answer(false);
}

bool Controller::waitForReporter(std::function<bool(Reporter&)> say)
{
    auto wait = std::make_shared<ReporterWait>();
    {
        std::lock_guard lock(mParts->hookMutex);
        // No reporter: No at once, and nothing is registered.
        if (!mParts->reporter) return false;
        // Drops answered waits so the list does not grow by one per call.
        std::erase_if(mParts->waits, [](const std::shared_ptr<ReporterWait>& w) { return w->isDone(); });
        mParts->waits.push_back(wait);
    }
    auto* app = QCoreApplication::instance();
    // Without an application object no event loop could run the posted call, so the wait is
    // answered No rather than blocking forever.
    if (!app) {
        wait->answer(false);
        return false;
    }
    // The lambda shares ownership of wait, so the ReporterWait outlives this call even if the
    // caller is gone when the lambda runs.
    QMetaObject::invokeMethod(
        app,
        [this, wait, say = std::move(say)] {
            // Answered already: the reporter it was for has gone (and maybe this controller too).
            if (wait->isDone()) return;
            Reporter* r = reporter();
            // A missing reporter or a false from say both give No.
            wait->answer(r && say(*r));
        },
        Qt::QueuedConnection);
    // Must not run on the application object's thread: the queued call needs that thread's event
    // loop to answer this wait.
    return wait->wait();
}

bool Controller::askFromWorker(const std::string& question)
{
    return waitForReporter([question](Reporter& r) { return r.ask(question); });
}

void Controller::tellFromWorker(const std::string& text)
{
    // The result is ignored; returning true only ends the caller's wait once the message has been
    // shown.
    waitForReporter([text](Reporter& r) {
        r.message(text);
        return true;
    });
}

int Controller::waitingForReporter() const
{
    std::lock_guard lock(mParts->hookMutex);
    // Counts only unanswered waits; answered entries may linger until the next waitForReporter
    // prunes them.
    return static_cast<int>(std::count_if(mParts->waits.begin(), mParts->waits.end(),
                                          [](const std::shared_ptr<ReporterWait>& w) { return !w->isDone(); }));
}

Reporter* Controller::reporter() const
{
    std::lock_guard lock(mParts->hookMutex);
    return mParts->reporter;
}

void Controller::setLogHandler(std::function<void(const std::string&)> handler)
{
    std::lock_guard lock(mParts->hookMutex);
    mParts->log = std::move(handler);
}

void Controller::log(const std::string& line) const
{
    // The handler runs on a copy outside hookMutex, so a handler that logs or sets a hook does not
    // deadlock on the non-recursive mutex.
    std::function<void(const std::string&)> h;
    {
        std::lock_guard lock(mParts->hookMutex);
        h = mParts->log;
    }
    if (h) h(line);
}

void Controller::setPoolStateHandler(std::function<void(PoolState)> handler)
{
    std::lock_guard lock(mParts->hookMutex);
    mParts->poolState = std::move(handler);
}

void Controller::announcePoolState(PoolState state)
{
    // Stored before the handler runs, so a handler that reads lastPoolState sees the new state.
    mParts->lastPoolState.store(state);
    std::function<void(PoolState)> h;
    {
        std::lock_guard lock(mParts->hookMutex);
        h = mParts->poolState;
    }
    if (h) h(state);
}

PoolState Controller::lastPoolState() const { return mParts->lastPoolState.load(); }

void Controller::setLinkConsole(LinkConsole console)
{
    std::lock_guard lock(mParts->hookMutex);
    mParts->console = std::move(console);
}

LinkConsole Controller::linkConsole() const
{
    std::lock_guard lock(mParts->hookMutex);
    return mParts->console;
}

void Controller::setConnectionDialogShower(std::function<void()> shower)
{
    std::lock_guard lock(mParts->hookMutex);
    mParts->dialogShower = std::move(shower);
}

std::function<void()> Controller::connectionDialogShower() const
{
    std::lock_guard lock(mParts->hookMutex);
    return mParts->dialogShower;
}

void Controller::setRebootHooks(std::function<void()> stopIoPoll)
{
    std::lock_guard lock(mParts->hookMutex);
    mParts->stopIoPoll = std::move(stopIoPoll);
}

std::function<void()> Controller::stopIoPoll() const
{
    std::lock_guard lock(mParts->hookMutex);
    return mParts->stopIoPoll;
}

void Controller::setTelnetPane(std::function<void(const std::string&)> addLine)
{
    std::lock_guard lock(mParts->hookMutex);
    mParts->telnetPane = std::move(addLine);
}

std::function<void(const std::string&)> Controller::telnetPane() const
{
    std::lock_guard lock(mParts->hookMutex);
    return mParts->telnetPane;
}

std::atomic<int>& Controller::telnetDataReceived() { return mParts->telnet.dataReceived(); }
void Controller::markApiInstalled() { mParts->apiInstalled.store(true); }
bool Controller::apiInstalled() const { return mParts->apiInstalled.load(); }

// Any mode other than the three transfer modes, TransferNone included, gives nullptr.
RemoteFiles* Controller::files(int mode)
{
    switch (mode) {
    case TransferFtp:
        return mParts->ftpFiles.get();
    case TransferSftp:
        return mParts->sftpFiles.get();
    case TransferLocal:
        return mParts->localFiles.get();
    default:
        return nullptr;
    }
}

Controller& CurrentController()
{
    if (Controller* c = gInstalled.load(std::memory_order_acquire)) return *c;
    // Built once, thread-safely, at the first call with nothing installed; it lives until the
    // process exits.
    static Controller process;
    return process;
}

void InstallController(Controller* controller) { gInstalled.store(controller, std::memory_order_release); }

}  // namespace mvx::link
