/*
 * Runs the file-transfer session with the controller. connectTransfer tries FTP, then SFTP (with a
 * host-key check and a shell probe), then a mounted local drive. It then picks the root and folder
 * paths for the chosen mode, removes upload leftovers and downloads the configuration. The get,
 * put, rename, remove and listing methods take sessionMutex and refuse unless the session has a
 * network RemoteFiles and TransferConnected is set. They run the transfer through RunOffGuiThread
 * and copy the results into locals. changeDir sets transfer().RemoteDir, the folder that getFile
 * and putFile work in; empty means no usable folder.
 */
#include "transfer.h"

#include "apiwire.h"
#include "controller.h"
#include "ftp.h"
#include "linktexts.h"
#include "remotefiles.h"
#include "remotename.h"
#include "ssh.h"
#include "workers.h"

#include "link/linkstate.h"
#include "base/texts.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <filesystem>
#include <thread>

namespace mvx::link {

namespace {

std::string text(const char* key)
{
    // Registration runs before each lookup, so the transfer texts exist whichever method asks
    // first.
    registerTransferTexts();
    return texts::get(key);
}

// An empty dir gives the bare name, and a trailing '/' or '\' is not doubled. For example,
// "/Admin/" and "a.ini" give "/Admin/a.ini", while "/Admin" gets kRemotePathSeparator inserted.
std::string joinRemote(const std::string& dir, const std::string& name)
{
    if (dir.empty()) return name;
    if (dir.back() == '/' || dir.back() == '\\') return dir + name;
    return dir + kRemotePathSeparator + name;
}

// Only ASCII 'a'..'z' are shifted by 32, so "ftp/admin" becomes "FTP/ADMIN" and bytes above 127
// stay unchanged.
std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

void transferButtons(Controller& link)
{
    if (const auto buttons = link.linkConsole().transferButtons) buttons(link.state().TransferConnected != 0);
}

bool ftpOpen(Controller& link)
{
    auto& c = link.state();
    bool ok = false;
    // Address and credentials are copied so the helper thread reads locals rather than state().
    const std::string ip = c.ControllerIp, user = c.FtpUser, pass = c.FtpPassword;
    FtpClient& client = link.ftp();
    RunOffGuiThread([&] { ok = client.open(ip, user, pass, 21); });
    return ok;
}

// A changed host key is never let in silently: the user sees both fingerprints and may accept
// the new key for this run only (an unattended run answers no). From a worker the question goes
// to the GUI thread and the worker waits for the answer.
bool acceptChangedKey(Controller& link, const HostKeyMismatch& m)
{
    // The question is assembled from text rows, the host and both fingerprints, with '§' between
    // the pieces, and is passed to askUser as one string.
    const std::string question = text("StringHostKeyChanged") + " " + m.host + "§" + text("StringHostKeyKnown") + " " +
                                 m.known + "§" + text("StringHostKeyOffered") + " " + m.offered + "§" +
                                 text("StringHostKeyFile") + " " + KnownHostsFile() + "§§" + text("StringHostKeyAccept");
    if (!askUser(question)) {
        const std::string refused = text("StringHostKeyRefused") + " " + m.host;
        link.log(refused);
        return false;
    }
    // Accepting keeps the offered key for this run only; the caller then reopens the session with
    // it.
    AcceptHostKeyForRun(m);
    return true;
}

// Opens the SFTP session. `keyRefused` tells the caller that the host key was refused, so
// nothing else is tried on that server.
bool sftpOpen(Controller& link, bool* keyRefused = nullptr)
{
    auto& c = link.state();
    bool ok = false;
    const std::string ip = c.ControllerIp, user = c.FtpUser, pass = c.FtpPassword;
    SftpSession& session = link.sftp();
    RunOffGuiThread([&] { ok = session.open(ip, user, pass, 22); });
    if (!ok) {
        if (auto m = session.hostKeyMismatch()) {
            // After acceptance the open is retried. If the retry meets another mismatch, the user
            // is asked again.
            if (acceptChangedKey(link, *m)) return sftpOpen(link, keyRefused);
            if (keyRefused) *keyRefused = true;
            return false;
        }
        // Other failures show the session's own error. A refused key has only been logged in
        // acceptChangedKey.
        showMessage(session.lastError());
    }
    return ok;
}

// Copies are refused in the local-drive mode and before any session: said once per run.
void refuseCopy(Controller& link)
{
    auto& t = link.transfer();
    if (t.CopyRefusedShown) return;
    t.CopyRefusedShown = true;
    showMessage(text("StringCopyRefused"));
}

void afterCopy(Controller& link, bool disconnectAfter)
{
    // Disconnects only a session that copies files. The 100 ms wait with events lets the GUI take
    // in the change of the transfer buttons.
    if (disconnectAfter && link.sessionCopiesFiles()) {
        link.disconnectTransfer();
        WaitWithEvents(100);
    }
}

}  // namespace

bool SshProbe(const std::string& address)
{
    // Uses CurrentController rather than a passed controller. On success SftpRoot becomes
    // "/Admin/Public", which setFolders uses in SFTP mode; on failure the error is shown and
    // SftpRoot stays as it was.
    auto& c = CurrentController().state();
    std::optional<std::string> out;
    std::string error;
    RunOffGuiThread([&] { out = SshShellProbe(address, c.FtpUser, c.FtpPassword, "ls -a -l Public\r\n", 22,
                                              5000, 2000, &error); });
    if (!out) {
        showMessage(error);
        return false;
    }
    c.SftpRoot = "/Admin/Public";
    return true;
}
bool Controller::connectTransfer(bool disconnectAfter)
{
    const std::lock_guard session(sessionMutex());
    registerTransferTexts();
    auto& c = state();
    auto& t = transfer();
    const LinkConsole console = linkConsole();
    // The motion workers keep addressing the group chosen before the lists are refilled.
    if (console.singleGroupText) {
        // The group name is cut to its first 47 characters before the workers get it; a
        // 60-character name keeps 47.
        std::string g = console.singleGroupText();
        if (g.size() > 47) g.resize(47);
        setThreadGroupName(g);
    }
    if (console.showAddress) console.showAddress(c.ControllerIp, 5001);
    // The remote file name starts as "system.ini" on every connect.
    t.RemoteFileName = "system.ini";

    if (ftpOpen(*this)) {
        c.TransferMode = TransferFtp;
        c.TransferConnected = 1;
        log(text("stringconnectFTPOK"));
    } else {
        c.TransferConnected = 0;
        log(text("stringconnectFTPFAil"));
        // An FTP failure is only logged, unless Debug is set.
        if (c.Debug) showMessage(text("stringnoKVX"));
    }
    // SFTP is tried only when FTP failed. The shell probe runs whether or not SFTP opened, unless
    // the host key was refused.
    if (!c.TransferConnected) {
        bool keyRefused = false;
        if (sftpOpen(*this, &keyRefused)) {
            c.TransferConnected = 1;
            c.TransferMode = TransferSftp;
        }
        // The probe would meet the same refused key.
        if (!keyRefused) SshProbe(c.ControllerIp);
    }
    if (!c.TransferConnected) {
        std::error_code ec;
        // The error_code form makes a missing or unreadable drive path give false instead of
        // throwing. The drive counts only when it has a Scripts folder.
        if (std::filesystem::is_directory(c.LocalDiskDrive + "/Scripts", ec)) {
            c.TransferMode = TransferLocal;
            showMessage(text("StringKvxSeenAs") + c.LocalDiskDrive);
            c.TransferConnected = 1;
        }
    }
    // The buttons follow the final connected state after all three attempts.
    transferButtons(*this);
    // Whether the session opened; a disconnect-after at the end does not turn it into a failure.
    const bool opened = c.TransferConnected != 0;
    // setRootDir must come before setFolders, which reads RemoteRoot. Both must come before the
    // leftover cleanup, which uses the Scripts and Trajectories paths they set.
    setRootDir();
    setFolders();

    // An upload that was cut off (the program ended during it) left its temporaries behind.
    removeUploadLeftovers({c.RemoteScriptsDir, c.RemoteTrajectoriesDir});

    // A configuration that could not be fetched leaves the earlier whole copy in place (the
    // downloads never truncate it); the failure is logged, and later files are not tried.
    const bool dirOk = changeDir(c.RemoteConfigDir, c.ProgramDir);
    // In the local-drive or no-session case the configuration is not copied. getFile still runs,
    // only to show the refusal message once.
    if (sessionCopiesFiles()) {
        bool ok = dirOk;
        if (!ok) log(text("StringFolderFailed") + " " + c.RemoteConfigDir);
        // system.ini is fetched twice, as system.ini and as system.use. Only the third download
        // carries disconnectAfter, so the session stays open for the first two.
        const char* files[][2] = {{"system.ini", "system.ini"}, {"system.ini", "system.use"}, {"stages.ini", "stages.ini"}};
        // The loop stops at the first failure: if system.use fails, stages.ini is not tried.
        for (int i = 0; i < 3 && ok; ++i) {
            ok = getFile(files[i][0], files[i][1], i == 2 && disconnectAfter);
            if (!ok) log(text("StringGetFileFailed") + " " + files[i][1]);
        }
        // After an early failure the third download's disconnect never ran, so a requested
        // disconnect is done here.
        if (!ok && disconnectAfter && c.TransferConnected) disconnectTransfer();
    } else {
        getFile("system.ini", "system.ini", false);  // refused, said once
    }

    // The groups come from the local system.ini, so after a failed download they come from the
    // copy already on disk.
    const ControllerGroups groups = readGroups(LocalSystemIniPath());
    if (console.fillGroups) console.fillGroups(groups);
    return opened;
}

bool Controller::disconnectTransfer()
{
    const std::lock_guard session(sessionMutex());
    auto& c = state();
    bool ok = true;
    // Only a network session is closed. TransferConnected is cleared whenever session files exist,
    // including the local-drive mode.
    if (RemoteFiles* files = sessionFiles()) {
        if (files->network()) RunOffGuiThread([files] { files->close(); });
        c.TransferConnected = 0;
    }
    // An empty RemoteDir makes getFile and putFile refuse until changeDir runs again.
    transfer().RemoteDir.clear();
    // With no session files TransferConnected keeps its value, so a still-set flag logs the
    // failure text.
    log(text(c.TransferConnected ? "stringdisconnectFTPFAil" : "stringdisconnectFTPOK"));
    transferButtons(*this);
    return ok;
}

bool Controller::transferConnected() const { return state().TransferConnected != 0; }

bool Controller::getFile(const std::string& remote, const std::string& local, bool disconnectAfter)
{
    const std::lock_guard session(sessionMutex());
    auto& c = state();
    auto& t = transfer();
    RemoteFiles* files = sessionFiles();
    if (!files || !files->network()) {
        refuseCopy(*this);
        return false;
    }
    bool ok = false;
    // Checks run in this order: network session, usable local name, then a current remote folder
    // and connection.
    if (!RemoteNameUsable(local, t.LocalDir)) {
        log(RemoteNameRefusedText(local));
    } else if (t.RemoteDir.empty() || !c.TransferConnected) {
        log(text("StringGetFileFailed") + " " + remote);
    } else {
        const std::string from = joinRemote(t.RemoteDir, remote);
        // LocalDir and the name are joined without a separator, so LocalDir must end with its own
        // separator.
        const std::string to = t.LocalDir + local;
        std::string error;
        bool limit = false;
        // The error and limit are read in the same helper call right after the failed get, before
        // another operation can replace them.
        RunOffGuiThread([&] {
            ok = files->get(from, to);
            if (!ok) {
                error = files->lastError();
                limit = files->limitReached();
            }
        });
        if (!ok) log(text("StringGetFileFailed") + " " + from + " : " + error);
        // A controller that sends without end is no usual failure: the user is told.
        if (limit) showMessage(error);
    }
    // afterCopy also runs after a failed or refused copy, so disconnectAfter is honoured in every
    // case.
    afterCopy(*this, disconnectAfter);
    return ok;
}

bool Controller::putFile(const std::string& local, const std::string& remote, bool disconnectAfter)
{
    const std::lock_guard session(sessionMutex());
    auto& c = state();
    auto& t = transfer();
    RemoteFiles* files = sessionFiles();
    if (!files || !files->network()) {
        refuseCopy(*this);
        return false;
    }
    bool ok = false;
    // Unlike getFile, the local name is not checked here.
    if (t.RemoteDir.empty() || !c.TransferConnected) {
        log(text("StringPutFileFailed") + " " + local);
    } else {
        const std::string from = t.LocalDir + local;
        const std::string to = joinRemote(t.RemoteDir, remote);
        std::string error;
        RunOffGuiThread([&] {
            ok = files->put(from, to);
            if (!ok) error = files->lastError();
        });
        if (!ok) log(text("StringPutFileFailed") + " " + to + " : " + error);
    }
    afterCopy(*this, disconnectAfter);
    return ok;
}

Controller::PutSeries Controller::putFiles(std::size_t count, const std::function<std::string(std::size_t)>& name,
                                           const std::function<bool(std::size_t)>& before)
{
    auto& c = state();
    auto& t = transfer();
    PutSeries series;
    // A count of zero returns an empty series without taking the mutex or checking the session.
    if (count == 0) return series;
    std::unique_lock session(sessionMutex());
    RemoteFiles* files = sessionFiles();
    if (!files || !files->network()) {
        refuseCopy(*this);
        series.Failed = true;
        return series;
    }
    if (t.RemoteDir.empty() || !c.TransferConnected) {
        log(text("StringPutFileFailed") + " " + name(0));
        series.Failed = true;
        return series;
    }
    // The folders belong to the GUI thread: the helper works on copies.
    const std::string localDir = t.LocalDir;
    const std::string remoteDir = t.RemoteDir;
    // The mutex is released for the whole series and taken again per file, so other session users
    // can run between two files.
    session.unlock();
    std::string error;
    const bool ran = RunOffGuiThread([&] {
        for (; series.Sent < count; ++series.Sent) {
            // A false from `before` stops the series without marking it Failed. Sent is the number
            // of files already put.
            if (before && !before(series.Sent)) return;
            const std::string file = name(series.Sent);
            const std::lock_guard each(sessionMutex());
            if (!files->put(localDir + file, joinRemote(remoteDir, file))) {
                series.Failed = true;
                error = files->lastError();
                return;
            }
        }
    });
    // If RunOffGuiThread reports false while files remain, the series counts as failed.
    if (!ran && series.Sent < count) series.Failed = true;
    // Only a failure is logged, and it names the file at index Sent. For example, with count 5 and
    // index 2 failing, Sent is 2 and name(2) is logged; a stop from `before` logs nothing.
    if (series.Failed && series.Sent < count)
        log(text("StringPutFileFailed") + " " + joinRemote(remoteDir, name(series.Sent)) + " : " + error);
    return series;
}

bool Controller::putFileAt(const std::string& localDir, const std::string& remoteDir, const std::string& name,
                           std::string& error)
{
    // Uses the given folders instead of RemoteDir, and returns the error text through `error` as
    // well as logging it.
    const std::lock_guard session(sessionMutex());
    RemoteFiles* files = sessionFiles();
    const std::string to = joinRemote(remoteDir, name);
    if (!files || !files->network() || !transferConnected()) {
        error = text("StringPutFileFailed") + " " + to;
        return false;
    }
    bool ok = false;
    RunOffGuiThread([&] {
        ok = files->put(localDir + name, to);
        if (!ok) error = files->lastError();
    });
    if (!ok) log(text("StringPutFileFailed") + " " + to + " : " + error);
    return ok;
}

bool Controller::renameRemote(const std::string& remoteDir, const std::string& from, const std::string& to,
                              std::string& error)
{
    const std::lock_guard session(sessionMutex());
    RemoteFiles* files = sessionFiles();
    if (!files || !files->network() || !transferConnected()) {
        error = text("StringPutFileFailed") + " " + joinRemote(remoteDir, to);
        return false;
    }
    bool ok = false;
    RunOffGuiThread([&] {
        // Both names are joined to the same remoteDir, so a rename never moves a file to another
        // folder.
        ok = files->rename(joinRemote(remoteDir, from), joinRemote(remoteDir, to));
        if (!ok) error = files->lastError();
    });
    if (!ok) log(text("StringPutFileFailed") + " " + joinRemote(remoteDir, to) + " : " + error);
    return ok;
}

bool Controller::removeRemoteFile(const std::string& remoteDir, const std::string& name)
{
    const std::lock_guard session(sessionMutex());
    RemoteFiles* files = sessionFiles();
    // Without a session this returns false silently, with no log and no error text.
    if (!files || !files->network() || !transferConnected()) return false;
    bool ok = false;
    RunOffGuiThread([&] { ok = files->removeFile(joinRemote(remoteDir, name)); });
    return ok;
}

void Controller::removeUploadLeftovers(const std::vector<std::string>& dirs)
{
    const std::lock_guard session(sessionMutex());
    RemoteFiles* files = sessionFiles();
    if (!files || !files->network() || !transferConnected()) return;
    std::vector<std::string> removed;
    RunOffGuiThread([&] {
        for (const std::string& dir : dirs) {
            const auto listed = files->list(dir);
            if (!listed) continue;
            for (const RemoteEntry& e : *listed) {
                // A file counts as a leftover when its name ends in ".upl" or ".mvxtmp" with
                // something before the ending. "a.upl" is removed, a file named exactly ".upl" is
                // kept, and folders are never touched.
                const bool leftover = !e.directory && ((e.name.size() > 4 && e.name.ends_with(".upl")) ||
                                                       (e.name.size() > 7 && e.name.ends_with(".mvxtmp")));
                if (leftover && files->removeFile(joinRemote(dir, e.name))) removed.push_back(joinRemote(dir, e.name));
            }
        }
    });
    // Removed paths are gathered on the helper and logged afterwards, on the calling thread.
    for (const std::string& r : removed) log(text("StringLeftoverRemoved") + " " + r);
}

bool Controller::changeDir(const std::string& remoteDir, const std::string& localDir)
{
    const std::lock_guard session(sessionMutex());
    auto& c = state();
    auto& t = transfer();
    // LocalDir changes even when the remote change then fails.
    t.LocalDir = localDir;
    const int mode = c.TransferMode;
    // A dropped SFTP or FTP session is reopened here before listing. Only the FTP reopen logs a
    // failure and updates the buttons.
    if (mode == TransferSftp && !c.TransferConnected) c.TransferConnected = sftpOpen(*this) ? 1 : 0;
    if (mode == TransferFtp && !c.TransferConnected) {
        const bool ok = ftpOpen(*this);
        c.TransferConnected = ok ? 1 : 0;
        if (!ok) log(text("stringconnectFTPFAil"));
        transferButtons(*this);
    }
    t.RemoteListing.clear();
    t.RemoteListingFolders.clear();
    RemoteFiles* files = this->files(mode);
    // Local-drive or no-session modes accept the folder without listing it.
    if (!files || !files->network()) {
        t.RemoteDir = remoteDir;
        return true;
    }
    if (!c.TransferConnected) {
        t.RemoteDir.clear();
        return false;
    }
    bool ok = false;
    bool limit = false;
    std::string error;
    std::vector<std::string> names;
    std::vector<std::string> folders;
    RunOffGuiThread([&] {
        // "." and ".." are dropped. RemoteListing gets every other name, and RemoteListingFolders
        // gets only the directories.
        if (auto l = files->list(remoteDir)) {
            ok = true;
            for (const auto& e : *l)
                if (e.name != "." && e.name != "..") {
                    names.push_back(e.name);
                    if (e.directory) folders.push_back(e.name);
                }
        } else if (files->limitReached()) {
            limit = true;
            error = files->lastError();
        }
    });
    // A listing stopped by the helper's limit is both logged and shown. Other listing failures
    // only clear RemoteDir.
    if (limit) {
        log(error);
        showMessage(error);
    }
    if (!ok) {
        t.RemoteDir.clear();
        return false;
    }
    t.RemoteDir = remoteDir;
    t.RemoteListing = std::move(names);
    t.RemoteListingFolders = std::move(folders);
    return true;
}

bool Controller::enterDir(const std::string& remoteDir, const std::string& localDir)
{
    const std::lock_guard session(sessionMutex());
    auto& c = state();
    auto& t = transfer();
    // Listing is skipped when the connected session is already in that folder; only LocalDir is
    // updated.
    if (sessionCopiesFiles() && c.TransferConnected && !remoteDir.empty() && t.RemoteDir == remoteDir) {
        t.LocalDir = localDir;
        return true;
    }
    return changeDir(remoteDir, localDir);
}

void Controller::setRootDir()
{
    const std::lock_guard session(sessionMutex());
    auto& c = state();
    auto& t = transfer();
    const std::string sep(1, kRemotePathSeparator);
    const int model = c.ControllerModel;
    switch (c.TransferMode.load()) {
    case TransferSftp:
    case TransferLocal:
        // SFTP and local modes use the Admin folder only for ModelD and ModelRLD, without a
        // trailing separator.
        t.RemoteRoot = (model == ModelD || model == ModelRLD) ? sep + "Admin" : sep;
        break;
    case TransferNone:
        t.RemoteRoot = sep + "Admin";
        break;
    case TransferFtp:
        // The FTP entry path is searched case-insensitively. For example, an entry path "/admin"
        // gives separator + "Admin" + separator, so setFolders builds paths like
        // ".../Admin/Public".
        t.RemoteRoot = upper(ftp().entryPath()).find("ADMIN") != std::string::npos ? sep + "Admin" + sep : sep;
        break;
    default:
        break;
    }
}

void Controller::setFolders()
{
    const std::lock_guard session(sessionMutex());
    auto& c = state();
    const std::string root = transfer().RemoteRoot;
    const int model = c.ControllerModel;
    switch (c.TransferMode.load()) {
    case TransferFtp: {
        // ModelRL, ModelRLD or GatheringFolderFlag give a Gathering subfolder; otherwise gathering
        // files go to Public itself.
        const bool gathering = model == ModelRL || model == ModelRLD || transfer().GatheringFolderFlag;
        c.RemotePublicDir = root + "Public";
        c.RemoteConfigDir = root + "Config";
        c.RemoteGatheringDir = root + (gathering ? "Public/Gathering" : "Public");
        c.RemoteScriptsDir = root + "Public/Scripts";
        c.RemoteLogDir = root + "Public/Log";
        c.RemoteTrajectoriesDir = root + "Public/Trajectories";
        break;
    }
    case TransferSftp:
        // SFTP paths hang off SftpRoot, which SshProbe sets, while the configuration folder is
        // fixed.
        c.RemotePublicDir = c.SftpRoot;
        c.RemoteConfigDir = "/Admin/Config";
        c.RemoteGatheringDir = c.SftpRoot + "/Gathering";
        c.RemoteScriptsDir = c.SftpRoot + "/Scripts";
        c.RemoteLogDir = c.SftpRoot + "/Log";
        c.RemoteTrajectoriesDir = c.SftpRoot + "/Trajectories";
        break;
    case TransferLocal: {
        // The controller's disk is a mounted folder here, so its paths take this system's "/".
        const std::string drive = c.LocalDiskDrive;
        c.RemotePublicDir = drive;
        c.RemoteConfigDir = "/Admin/Config";
        c.RemoteGatheringDir = drive + "/Gathering";
        c.RemoteScriptsDir = drive + "/Scripts";
        c.RemoteLogDir = drive + "/Log";
        c.RemoteTrajectoriesDir = drive + "/Trajectories";
        break;
    }
    // With no session the folder paths keep their earlier values.
    default:
        break;
    }
}

}  // namespace mvx::link
