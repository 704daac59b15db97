#pragma once
// The transfer session's steps (folder change, copy, disconnect) as the controller does them,
// for a window's task: taken on the GUI thread, worked on a worker thread, committed on the GUI
// thread.
//
// Thread: the constructor and commit() on the GUI thread; every other member on the one worker
// thread of the task, which touches no widget and no shared state meanwhile: it works on its
// own copy of the session's state (connected, folders, listing) and keeps the log lines and
// messages the steps produce. commit() writes the state back into the controller, then says
// the lines and messages in the order they came. The network calls go through the session's
// own objects (FTP client, SFTP session), each of which serves one call at a time.

#include "tasks/task.h"
#include "link/controller.h"
#include "link/remotefiles.h"
#include "link/ssh.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mvx::linkui {

class SessionWork {
public:
    explicit SessionWork(link::Controller& controller);

    // The controller's rules and results (Controller::changeDir, getFile, putFile,
    // disconnectTransfer): a closed session is opened first, a copy closes it after when asked.
    bool changeDir(const std::string& remoteDir, const std::string& localDir);
    bool getFile(const std::string& remote, const std::string& local, bool disconnectAfter);
    bool putFile(const std::string& local, const std::string& remote, bool disconnectAfter);
    bool disconnect();
    // A call of the controller's own that changes the session itself (its connection with the
    // configuration download, a reboot), made here on the worker; the step's copy of the
    // session is then taken again from the controller, which that call has brought up to date.
    void byController(const std::function<void(link::Controller&)>& call);
    // Controller::connectTransfer made that way.
    bool connectTransfer(bool disconnectAfter);
    // The controller, for its other connections (the API pool, telnet) made in a step.
    link::Controller& controller() const noexcept { return mController; }
    // The files of the session's mode (nullptr: none); whether they are a network session.
    link::RemoteFiles* files() const noexcept { return mFiles; }
    bool copiesFiles() const noexcept { return mFiles && mFiles->network(); }
    bool connected() const noexcept { return mConnected; }
    int mode() const noexcept { return mMode; }
    const std::string& remoteDir() const noexcept { return mRemoteDir; }
    const std::string& localDir() const noexcept { return mLocalDir; }
    // The names the last folder change listed ("." and ".." left out).
    const std::vector<std::string>& listing() const noexcept { return mListing; }
    // A folder's entries, listed now (nothing changes in the session's state).
    std::optional<std::vector<link::RemoteEntry>> list(const std::string& dir);
    // A message for the user, shown at commit in its order with the steps' own.
    void message(const std::string& text);

    // GUI thread, once the work has ended.
    void commit();

private:
    // Takes the session's state from the controller.
    void take();
    enum class Said { Log, Message, HostKey };
    struct Effect {
        Said kind;
        std::string text;
    };
    // Opens a closed session of the current mode; true when it is open.
    bool ensureOpen();
    // A line for the log, said at commit in its order.
    void log(const std::string& line);
    void refuseCopy();
    void afterCopy(bool disconnectAfter);

    link::Controller& mController;
    link::RemoteFiles* mFiles = nullptr;
    int mMode = 0;
    bool mConnected = false;
    bool mConnectedChanged = false;
    std::string mAddress;
    std::string mUser;
    std::string mPassword;
    std::string mRemoteDir;
    std::string mLocalDir;
    bool mCopyRefusedShown = false;
    bool mListingChanged = false;
    std::vector<std::string> mListing;
    std::vector<std::string> mListingFolders;
    std::optional<link::HostKeyMismatch> mHostKey;
    std::vector<Effect> mEffects;
};

// The transfer steps of one window, one after the other on the window's own worker. Each step
// takes the session as the step before left it: it is taken when the step starts, after the
// one before was committed. GUI thread only; ending it waits for the running step (which the
// session's time-outs bound) and drops the others.
class SessionQueue {
public:
    SessionQueue(QObject* owner, link::Controller& controller) : mOwner(owner), mController(controller) {}

    // `work` runs on the worker; `done(failure)` on the GUI thread once the session's state is
    // back in the controller, `failure` empty unless the work threw.
    void post(std::function<void(SessionWork&)> work, std::function<void(const std::string& failure)> done);
    // Steps posted and not ended yet.
    int pending() const noexcept { return static_cast<int>(mWaiting.size()) + (mRunning ? 1 : 0); }

private:
    struct Step {
        std::function<void(SessionWork&)> work;
        std::function<void(const std::string&)> done;
    };
    void startNext();

    QObject* mOwner;
    link::Controller& mController;
    std::deque<Step> mWaiting;
    bool mRunning = false;
    TaskQueue mWorker;  // last: ended first
};

// Runs `call` on the GUI thread later, if `window` still lives then (a step's progress). Any
// thread; in order with the step's own end.
template <class Window>
void TellWindow(QPointer<Window> window, std::function<void()> call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [window = std::move(window), call = std::move(call)] {
            if (window) call();
        },
        Qt::QueuedConnection);
}

}  // namespace mvx::linkui
