/*
 * Runs a window's transfer steps against a private copy of the controller's session state.
 * SessionWork takes that copy when it is built on the GUI thread. Its steps change only the copy
 * and queue log lines, messages and host-key questions as effects. commit() writes the copy back
 * and replays the effects in their order. SessionQueue keeps one step running at a time and builds
 * each step's SessionWork only when the step starts, so each step sees what the step before
 * committed; it starts the next step only after the previous commit and done callback.
 */
#include "sessionwork.h"

#include "link/ftp.h"
#include "link/linktexts.h"
#include "link/remotename.h"
#include "link/transfer.h"

#include "link/linkstate.h"
#include "link/controller.h"
#include "base/texts.h"

#include <chrono>
#include <exception>
#include <thread>

namespace mvx::linkui {

namespace {

// Each lookup first registers the transfer texts, so a key resolves with them registered whichever
// step asks first.
std::string text(const char* key)
{
    link::registerTransferTexts();
    return texts::get(key);
}

// A remote path: the folder and the name with the controller's separator between them.
std::string JoinRemotePath(const std::string& dir, const std::string& name)
{
    // An empty folder gives the bare name, and a folder already ending in either slash gets no
    // second separator: "/data/" and "a.txt" give "/data/a.txt".
    if (dir.empty()) return name;
    if (dir.back() == '/' || dir.back() == '\\') return dir + name;
    return dir + kRemotePathSeparator + name;
}

}  // namespace

SessionWork::SessionWork(link::Controller& controller) : mController(controller) { take(); }

// mFiles is the controller's files object for the mode read just before, so the mode and the files
// agree for the whole step even if the controller's mode changes later.
void SessionWork::take()
{
    auto& c = mController.state();
    const auto& t = mController.transfer();
    mMode = c.TransferMode.load();
    mFiles = mController.files(mMode);
    mConnected = c.TransferConnected.load() != 0;
    mAddress = c.ControllerIp;
    mUser = c.FtpUser;
    mPassword = c.FtpPassword;
    mRemoteDir = t.RemoteDir;
    mLocalDir = t.LocalDir;
    mCopyRefusedShown = t.CopyRefusedShown;
}

void SessionWork::byController(const std::function<void(link::Controller&)>& call)
{
    // Taken again even when the call failed half-way: the controller holds what it did.
    struct Retake {
        SessionWork& s;
        ~Retake()
        {
            s.take();
            // The controller has said the session's state to the console itself.
            s.mConnectedChanged = false;
            s.mListingChanged = false;
        }
    } retake{*this};
    call(mController);
}

bool SessionWork::connectTransfer(bool disconnectAfter)
{
    // Stays false if the controller's call throws; the exception still leaves through byController
    // after the retake.
    bool opened = false;
    byController([&](link::Controller& c) { opened = c.connectTransfer(disconnectAfter); });
    return opened;
}

void SessionWork::log(const std::string& line) { mEffects.push_back({Said::Log, line}); }

void SessionWork::message(const std::string& text) { mEffects.push_back({Said::Message, text}); }

bool SessionWork::ensureOpen()
{
    if (mConnected) return true;
    // FTP opens on port 21 and SFTP on port 22. An FTP attempt marks the connection changed
    // whether it opened or not, so commit() updates the buttons either way; an SFTP attempt marks
    // it only on success. An FTP failure becomes a log line; an SFTP failure becomes a message, or
    // a host-key question at commit when the key differs.
    if (mMode == TransferFtp) {
        const bool ok = mController.ftp().open(mAddress, mUser, mPassword, 21);
        mConnected = ok;
        mConnectedChanged = true;
        if (!ok) log(text("stringconnectFTPFAil"));
    } else if (mMode == TransferSftp) {
        link::SftpSession& session = mController.sftp();
        const bool ok = session.open(mAddress, mUser, mPassword, 22);
        mConnected = ok;
        mConnectedChanged = ok;
        if (!ok) {
            // A changed host key is never let in silently: the question comes on the GUI thread.
            if (auto m = session.hostKeyMismatch()) {
                mHostKey = *m;
                mEffects.push_back({Said::HostKey, {}});
            } else {
                message(session.lastError());
            }
        }
    }
    return mConnected;
}

std::optional<std::vector<link::RemoteEntry>> SessionWork::list(const std::string& dir)
{
    // Nothing is returned for a missing, non-network or closed session; the listing and the
    // effects are left untouched either way.
    if (!mFiles || !mFiles->network() || !mConnected) return std::nullopt;
    return mFiles->list(dir);
}

bool SessionWork::changeDir(const std::string& remoteDir, const std::string& localDir)
{
    // The local folder is taken even when the remote change fails.
    mLocalDir = localDir;
    if (mMode == TransferSftp || mMode == TransferFtp) ensureOpen();
    // The listing is cleared and marked changed before any check, so a failed change commits an
    // empty listing.
    mListingChanged = true;
    mListing.clear();
    mListingFolders.clear();
    // Without a network session the remote folder is accepted unchecked and nothing is listed.
    if (!mFiles || !mFiles->network()) {
        mRemoteDir = remoteDir;
        return true;
    }
    if (!mConnected) {
        mRemoteDir.clear();
        return false;
    }
    bool ok = false;
    // Every name but "." and ".." goes into the listing, and folders also go into the folder list.
    if (auto l = mFiles->list(remoteDir)) {
        ok = true;
        for (const auto& e : *l)
            if (e.name != "." && e.name != "..") {
                mListing.push_back(e.name);
                if (e.directory) mListingFolders.push_back(e.name);
            }
    } else if (mFiles->limitReached()) {
        const std::string error = mFiles->lastError();
        log(error);
        message(error);
    }
    if (!ok) {
        mRemoteDir.clear();
        return false;
    }
    mRemoteDir = remoteDir;
    return true;
}

void SessionWork::refuseCopy()
{
    // The flag comes from the controller and is or-ed back at commit, so the refusal is shown once
    // while the controller's flag stays set.
    if (mCopyRefusedShown) return;
    mCopyRefusedShown = true;
    message(text("StringCopyRefused"));
}

bool SessionWork::disconnect()
{
    // With files the connected flag is cleared first and the success line follows; only without
    // files can a flag still set give the failure line.
    if (mFiles) {
        if (mFiles->network()) mFiles->close();
        mConnected = false;
        mConnectedChanged = true;
    }
    mRemoteDir.clear();
    log(text(mConnected ? "stringdisconnectFTPFAil" : "stringdisconnectFTPOK"));
    return true;
}

void SessionWork::afterCopy(bool disconnectAfter)
{
    // Only network sessions are closed after a copy; the worker then waits 100 ms before the step
    // goes on.
    if (disconnectAfter && copiesFiles()) {
        disconnect();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool SessionWork::getFile(const std::string& remote, const std::string& local, bool disconnectAfter)
{
    if (!copiesFiles()) {
        refuseCopy();
        return false;
    }
    bool ok = false;
    // The local name is checked before the session, so a refused name is logged even when the
    // session is closed.
    if (!link::RemoteNameUsable(local, mLocalDir)) {
        log(link::RemoteNameRefusedText(local));
    } else if (mRemoteDir.empty() || !mConnected) {
        log(text("StringGetFileFailed") + " " + remote);
    } else {
        const std::string from = JoinRemotePath(mRemoteDir, remote);
        // No separator is inserted on the local side: "C:/in/" and "a.txt" give "C:/in/a.txt",
        // while "C:/in" would give "C:/ina.txt".
        ok = mFiles->get(from, mLocalDir + local);
        if (!ok) {
            const std::string error = mFiles->lastError();
            log(text("StringGetFileFailed") + " " + from + " : " + error);
            // A controller that sends without end is no usual failure: the user is told.
            if (mFiles->limitReached()) message(error);
        }
    }
    afterCopy(disconnectAfter);
    return ok;
}

bool SessionWork::putFile(const std::string& local, const std::string& remote, bool disconnectAfter)
{
    if (!copiesFiles()) {
        refuseCopy();
        return false;
    }
    bool ok = false;
    // Unlike getFile, no name is checked here, and a failed put only goes to the log, never to a
    // message.
    if (mRemoteDir.empty() || !mConnected) {
        log(text("StringPutFileFailed") + " " + local);
    } else {
        const std::string to = JoinRemotePath(mRemoteDir, remote);
        ok = mFiles->put(mLocalDir + local, to);
        if (!ok) log(text("StringPutFileFailed") + " " + to + " : " + mFiles->lastError());
    }
    afterCopy(disconnectAfter);
    return ok;
}

void SessionWork::commit()
{
    auto& c = mController.state();
    auto& t = mController.transfer();
    // The session's mode may have changed meanwhile (a new connection): that state wins.
    if (c.TransferMode.load() == mMode) {
        c.TransferConnected.store(mConnected ? 1 : 0);
        t.RemoteDir = mRemoteDir;
        t.LocalDir = mLocalDir;
        // Or-ed so that a refusal recorded in the controller since this step took the state is
        // kept.
        t.CopyRefusedShown = t.CopyRefusedShown || mCopyRefusedShown;
        if (mListingChanged) {
            t.RemoteListing = mListing;
            t.RemoteListingFolders = mListingFolders;
        }
        // The buttons are called only when this step tried a connection or disconnected and the
        // console has set the callback.
        if (mConnectedChanged && mController.linkConsole().transferButtons)
            mController.linkConsole().transferButtons(mConnected);
    }
    // Effects are said after the state is written, in the order the steps queued them, whether or
    // not the mode still matched.
    for (const Effect& e : mEffects) {
        switch (e.kind) {
        case Said::Log:
            mController.log(e.text);
            break;
        case Said::Message:
            link::showMessage(e.text);
            break;
        case Said::HostKey:
            // A question is built only when ensureOpen recorded a mismatch; its parts are joined
            // by "§", with a doubled one before the acceptance text.
            if (!mHostKey) break;
            {
                const link::HostKeyMismatch& m = *mHostKey;
                const std::string question = text("StringHostKeyChanged") + " " + m.host + "§" +
                                             text("StringHostKeyKnown") + " " + m.known + "§" +
                                             text("StringHostKeyOffered") + " " + m.offered + "§" +
                                             text("StringHostKeyFile") + " " + link::KnownHostsFile() + "§§" +
                                             text("StringHostKeyAccept");
                // Accepted: the next step opens the session with the new key.
                if (link::askUser(question)) link::AcceptHostKeyForRun(m);
                else mController.log(text("StringHostKeyRefused") + " " + m.host);
            }
            break;
        }
    }
    // Cleared so that a second commit says nothing twice.
    mEffects.clear();
}

void SessionQueue::post(std::function<void(SessionWork&)> work, std::function<void(const std::string&)> done)
{
    // Starts at once only when no step runs; otherwise the running step's end starts it.
    mWaiting.push_back({std::move(work), std::move(done)});
    if (!mRunning) startNext();
}

void SessionQueue::startNext()
{
    if (mWaiting.empty()) return;
    Step step = std::move(mWaiting.front());
    mWaiting.pop_front();
    mRunning = true;
    // Built here on the GUI thread when the step starts, after the previous commit, so it takes
    // the state that commit left.
    auto session = std::make_shared<SessionWork>(mController);
    // The session is shared by the work and both endings, so the copy lives until commit however
    // the work ends.
    auto end = [this, session, done = std::move(step.done)](const std::string& failure) {
        session->commit();
        // Steps that `done` posts wait for it: they take the session as it leaves it.
        std::exception_ptr error;
        try {
            if (done) done(failure);
        } catch (...) {
            error = std::current_exception();
        }
        // A throwing done still clears the running flag and starts the next step before its
        // exception is passed on, so the queue does not stall.
        mRunning = false;
        startNext();
        if (error) std::rethrow_exception(error);
    };
    // The second callback ends with an empty failure, the third with the error's text; an empty
    // error text is replaced by "unknown error" so done cannot read it as success.
    mWorker.post(
        mOwner, [session, work = std::move(step.work)] { work(*session); }, [end] { end({}); },
        [end](const std::string& error) { end(error.empty() ? std::string("unknown error") : error); });
}

}  // namespace mvx::linkui
