/*
 * Wraps libssh to give the program an SFTP session and a one-shot shell probe on the controller.
 * Both go through connectSession, which connects, checks the server key against the program's own
 * known-hosts file and only then sends the password. SftpSession keeps its libssh handles in Impl.
 * One mutex guards those handles, the last error text, the limit flag and the host-key mismatch,
 * and each public call holds it, so calls on one session run one at a time. Until open succeeds,
 * the file calls only report "no SFTP session". Downloads and listings stop at the bounds of
 * transferlimits.h and set limitReached; keys the user lets in after a mismatch stay in a
 * process-wide set until the program ends.
 */
#include "ssh.h"

#include "transferlimits.h"

#include "link/linkstate.h"
#include "link/controller.h"
#include "base/numtext.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <tuple>

namespace mvx::link {
namespace {

// The size bound of a download (tests lower it: a fast SFTP download of the bound takes long).
std::atomic<std::uint64_t> gDownloadLimit{kMaxDownloadBytes};

// Maps an SFTP status code to the short text that fail() appends after a colon; SSH_FX_OK gives an
// empty string and any code not listed gives "error".
const char* sftpErrorText(int code)
{
    switch (code) {
    case SSH_FX_OK: return "";
    case SSH_FX_EOF: return "end of file";
    case SSH_FX_NO_SUCH_FILE: return "no such file";
    case SSH_FX_PERMISSION_DENIED: return "permission denied";
    case SSH_FX_FAILURE: return "failure";
    case SSH_FX_BAD_MESSAGE: return "bad message";
    case SSH_FX_NO_CONNECTION: return "no connection";
    case SSH_FX_CONNECTION_LOST: return "connection lost";
    case SSH_FX_OP_UNSUPPORTED: return "operation unsupported";
    case SSH_FX_INVALID_HANDLE: return "invalid handle";
    case SSH_FX_NO_SUCH_PATH: return "no such path";
    case SSH_FX_FILE_ALREADY_EXISTS: return "file already exists";
    case SSH_FX_WRITE_PROTECT: return "write protected";
    case SSH_FX_NO_MEDIA: return "no media";
    default: return "error";
    }
}

// Formats seconds since 1970 as an HTTP-style date in UTC: for example 0 gives "Thu, 01 Jan 1970
// 00:00:00 GMT". two() pads values below ten with a leading zero, and the modulo keeps the day and
// month indexes inside their tables.
std::string httpDate(std::int64_t t)
{
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    auto two = [](int v) { return (v < 10 ? "0" : "") + num::integer(v); };
    return std::string(days[tm.tm_wday % 7]) + ", " + two(tm.tm_mday) + " " + months[tm.tm_mon % 12] + " " +
           num::integer(tm.tm_year + 1900) + " " + two(tm.tm_hour) + ":" + two(tm.tm_min) + ":" + two(tm.tm_sec) + " GMT";
}

// Guards gAccepted, which connections on several threads may read while AcceptHostKeyForRun adds
// to it.
std::mutex gAcceptedMutex;
std::set<std::tuple<std::string, int, std::string>> gAccepted;  // host, port, fingerprint

// A key counts only for the exact host text, port and fingerprint it was accepted with, so the
// same key at another port or under another spelling of the address is still refused.
bool acceptedForRun(const std::string& host, int port, const std::string& fingerprint)
{
    std::lock_guard lock(gAcceptedMutex);
    return gAccepted.count({host, port, fingerprint}) != 0;
}

// Returns the SHA-256 fingerprint text of a key, or an empty string when there is no key or
// hashing fails; the raw hash and the text are both released with libssh's own functions before
// returning.
std::string fingerprintOf(ssh_key key)
{
    unsigned char* hash = nullptr;
    std::size_t length = 0;
    if (!key || ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) return {};
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    ssh_clean_pubkey_hash(&hash);
    std::string out = text ? text : "";
    ssh_string_free_char(text);
    return out;
}

// Fingerprint of the first key the known-hosts file holds for the address.
std::string rememberedFingerprint(const std::string& address, int port)
{
    const std::string host = port == 22 ? address : "[" + address + "]:" + num::integer(port);
    std::ifstream in(KnownHostsFile());
    std::string line;
    // Each line is parsed against the host name; a line that yields no entry for it leaves out
    // empty and the scan goes on, and the entry is freed on every pass before the next line.
    while (std::getline(in, line)) {
        ssh_knownhosts_entry* entry = nullptr;
        std::string out;
        if (ssh_known_hosts_parse_line(host.c_str(), line.c_str(), &entry) == SSH_OK && entry)
            out = fingerprintOf(entry->publickey);
        ssh_knownhosts_entry_free(entry);
        if (!out.empty()) return out;
    }
    return {};
}

// The server's key against the known-hosts file, before anything secret is sent. A first key is
// remembered; a different one is refused (with both fingerprints in `mismatch`) unless the user
// let it in for this run.
bool checkHostKey(ssh_session s, const std::string& address, int port, std::string& error,
                  std::optional<HostKeyMismatch>& mismatch)
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(s, &key) != SSH_OK) {
        error = std::string("host key: ") + ssh_get_error(s);
        return false;
    }
    // The fingerprint is taken before the key is freed; only the changed-key case below uses it,
    // for the accepted-keys lookup and the message.
    const std::string offered = fingerprintOf(key);
    ssh_key_free(key);
    // The comparison uses the files set in connectSession, which are both this program's
    // known-hosts file.
    switch (ssh_session_is_known_server(s)) {
    case SSH_KNOWN_HOSTS_OK:
        return true;
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN:
        // Trust on first use. A file that cannot be written only means the key is asked for
        // again next time; the connection itself is no less safe than this first one.
        ssh_session_update_known_hosts(s);
        return true;
    // CHANGED means a different key of the same type is remembered, OTHER that the host is
    // remembered with a key of another type; both are handled as a mismatch.
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER: {
        // An offered key whose fingerprint could not be taken is refused even if keys were
        // accepted for this run.
        if (!offered.empty() && acceptedForRun(address, port, offered)) return true;
        HostKeyMismatch m;
        m.host = address;
        m.port = port;
        m.offered = offered;
        // The remembered fingerprint is read only for the message and the mismatch record; it
        // stays empty, shown as "?", when no line of the file yields a key for this host.
        m.known = rememberedFingerprint(address, port);
        error = "the SSH host key of " + address + " has changed (known " + (m.known.empty() ? "?" : m.known) +
                ", offered " + (offered.empty() ? "?" : offered) + "): connection refused; " + KnownHostsFile() +
                " keeps the known key";
        // mismatch is filled only on this path, so a caller can tell a changed key from other
        // failures by whether it is set.
        mismatch = std::move(m);
        return false;
    }
    // ERROR and any status not listed refuse the connection with libssh's own error text.
    case SSH_KNOWN_HOSTS_ERROR:
    default:
        error = std::string("host key check: ") + ssh_get_error(s);
        return false;
    }
}

// Connects, checks the host key and logs in; on failure returns null and fills `error`.
ssh_session connectSession(const std::string& address, int port, const std::string& user, const std::string& password,
                           int connectTimeoutMs, std::string& error, std::optional<HostKeyMismatch>& mismatch)
{
    // Cleared first so a mismatch from an earlier attempt never outlives a later one.
    mismatch.reset();
    ssh_session s = ssh_new();
    if (!s) {
        error = "cannot create an SSH session";
        return nullptr;
    }
    // The connect time-out is rounded up to whole seconds with a floor of one: 15000 ms gives 15
    // s, 1 ms gives 1 s, and zero or negative values also give 1 s.
    long timeoutS = std::max(1, (connectTimeoutMs + 999) / 1000);
    int verbosity = SSH_LOG_NOLOG;
    ssh_options_set(s, SSH_OPTIONS_HOST, address.c_str());
    ssh_options_set(s, SSH_OPTIONS_PORT, &port);
    ssh_options_set(s, SSH_OPTIONS_USER, user.c_str());
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeoutS);
    ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    // No user configuration files: the login is the configured one, nothing else.
    int no = 0;
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
    // The program's own file only, for both the user's and the system's list.
    const std::string known = KnownHostsFile();
    ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, known.c_str());
    ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, known.c_str());
    // On every failure path the session is freed here, so a caller only ever owns a connected,
    // key-checked, logged-in session.
    if (ssh_connect(s) != SSH_OK) {
        error = std::string("connect: ") + ssh_get_error(s);
        ssh_free(s);
        return nullptr;
    }
    // The host key is checked before ssh_userauth_password, so the password is never sent to a
    // server whose key was refused.
    if (!checkHostKey(s, address, port, error, mismatch)) {
        ssh_disconnect(s);
        ssh_free(s);
        return nullptr;
    }
    // A null user name makes libssh log in as the user set in the options above.
    if (ssh_userauth_password(s, nullptr, password.c_str()) != SSH_AUTH_SUCCESS) {
        error = std::string("login: ") + ssh_get_error(s);
        ssh_disconnect(s);
        ssh_free(s);
        return nullptr;
    }
    return s;
}

}  // namespace

// Zero restores the default bound; being atomic, the bound can be changed by a test while a
// download on another thread reads it once per chunk.
void SetSftpDownloadLimitForTests(std::uint64_t bytes) { gDownloadLimit.store(bytes ? bytes : kMaxDownloadBytes); }

// The current controller's ProgramDir is joined directly with "known_hosts"; connectSession and
// rememberedFingerprint both use this path.
std::string KnownHostsFile() { return CurrentController().state().ProgramDir + "known_hosts"; }

// Stores the offered fingerprint, not the known one, so checkHostKey lets the next connection
// through when that host and port show this same key.
void AcceptHostKeyForRun(const HostKeyMismatch& key)
{
    std::lock_guard lock(gAcceptedMutex);
    gAccepted.insert({key.host, key.port, key.offered});
}

// Keeps libssh types out of the header; sftp runs over ssh, so it is created after ssh and freed
// before it.
struct SftpSession::Impl {
    ssh_session ssh = nullptr;
    sftp_session sftp = nullptr;
};

SftpSession::SftpSession() : mImpl(new Impl) {}

// close takes the mutex and frees both handles, so it must run before Impl is deleted.
SftpSession::~SftpSession()
{
    close();
    delete mImpl;
}

// Builds "what: sftp status (ssh error)" from whichever parts exist, stores it as the last error
// and always returns false, so callers can write return fail(...) or success || fail(...). It does
// not lock; every caller already holds mMutex.
bool SftpSession::fail(const std::string& what)
{
    std::string text = what;
    if (mImpl->sftp) {
        const int code = sftp_get_error(mImpl->sftp);
        if (code != SSH_FX_OK) text += std::string(": ") + sftpErrorText(code);
    }
    if (mImpl->ssh) {
        const char* e = ssh_get_error(mImpl->ssh);
        if (e && *e) text += std::string(" (") + e + ")";
    }
    mLastError = text;
    return false;
}

bool SftpSession::open(const std::string& address, const std::string& user, const std::string& password, int port,
                       int connectTimeoutMs, int idleTimeoutMs)
{
    // close locks the same non-recursive mutex, so it has to run before the lock_guard below; it
    // also drops any earlier session so one object never holds two.
    close();
    std::lock_guard lock(mMutex);
    std::string error;
    // connectSession writes mMismatch directly, so hostKeyMismatch reports the outcome of this
    // open.
    mImpl->ssh = connectSession(address, port, user, password, connectTimeoutMs, error, mMismatch);
    if (!mImpl->ssh) {
        mLastError = error;
        return false;
    }
    // After login the session time-out changes from the connect time-out to the idle time-out,
    // rounded up to whole seconds with a floor of one, for the SFTP calls that follow.
    long idleS = std::max(1, (idleTimeoutMs + 999) / 1000);
    ssh_options_set(mImpl->ssh, SSH_OPTIONS_TIMEOUT, &idleS);
    mImpl->sftp = sftp_new(mImpl->ssh);
    // fail runs while both handles still exist so its text can carry the SFTP and SSH errors; only
    // then are they freed and nulled, which leaves isOpen false.
    if (!mImpl->sftp || sftp_init(mImpl->sftp) != SSH_OK) {
        fail("SFTP start");
        if (mImpl->sftp) sftp_free(mImpl->sftp);
        mImpl->sftp = nullptr;
        ssh_disconnect(mImpl->ssh);
        ssh_free(mImpl->ssh);
        mImpl->ssh = nullptr;
        return false;
    }
    mLastError.clear();
    return true;
}

void SftpSession::close()
{
    std::lock_guard lock(mMutex);
    // SFTP is freed before the SSH session it runs over, and both pointers are nulled, so close
    // may be called any number of times.
    if (mImpl->sftp) sftp_free(mImpl->sftp);
    mImpl->sftp = nullptr;
    if (mImpl->ssh) {
        ssh_disconnect(mImpl->ssh);
        ssh_free(mImpl->ssh);
    }
    mImpl->ssh = nullptr;
}

bool SftpSession::isOpen() const
{
    std::lock_guard lock(mMutex);
    // sftp is set only when login and SFTP start both succeeded in open.
    return mImpl->sftp != nullptr;
}

bool SftpSession::limitReached() const
{
    std::lock_guard lock(mMutex);
    return mLimitReached;
}

std::string SftpSession::lastError() const
{
    std::lock_guard lock(mMutex);
    return mLastError;
}

std::optional<HostKeyMismatch> SftpSession::hostKeyMismatch() const
{
    std::lock_guard lock(mMutex);
    return mMismatch;
}

bool SftpSession::download(const std::string& remotePath, const std::string& localPath)
{
    std::lock_guard lock(mMutex);
    // Reset before any check, so a failure for another reason never shows a bound reached by an
    // earlier call.
    mLimitReached = false;
    if (!mImpl->sftp) return fail("no SFTP session");
    sftp_file f = sftp_open(mImpl->sftp, remotePath.c_str(), O_RDONLY, 0);
    if (!f) return fail("open " + remotePath);
    // Data goes to "<localPath>.part~" and replaces localPath only once whole, so an interrupted
    // download leaves any older local file as it was.
    const std::string temp = localPath + ".part~";
    bool ok = true;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            sftp_close(f);
            mLastError = "cannot write " + temp;
            return false;
        }
        // Each sftp_read returns at most this 32 KiB buffer.
        char buf[32768];
        // Bounded as every download: its size, its whole time, and its rate over the stall time.
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(kMaxDownloadSeconds);
        std::uint64_t total = 0;
        auto windowStart = start;
        std::uint64_t windowBytes = 0;
        const std::string what = "download of " + remotePath + " stopped: ";
        // A read of 0 is the end of the file. The bounds are checked after each read but before
        // its bytes are written, so the chunk that crosses a bound never reaches the file.
        for (;;) {
            const ssize_t n = sftp_read(f, buf, sizeof buf);
            if (n == 0) break;
            if (n < 0) {
                ok = fail("read " + remotePath);
                break;
            }
            total += static_cast<std::uint64_t>(n);
            windowBytes += static_cast<std::uint64_t>(n);
            const auto now = std::chrono::steady_clock::now();
            std::string limit;
            const std::uint64_t maxBytes = gDownloadLimit.load();
            // Only more than maxBytes stops the download, so a file of exactly maxBytes is kept;
            // the message gives the bound in whole MB rounded down, for example 1610612736 >> 20
            // gives 1536.
            if (total > maxBytes)
                limit = "more than " + num::integer(static_cast<long long>(maxBytes >> 20)) + " MB";
            else if (now >= end)
                limit = "not whole after " + num::integer(kMaxDownloadSeconds) + " s";
            else if (now - windowStart >= std::chrono::seconds(kStallSeconds)) {
                // Once kStallSeconds have passed since the window began, the window is judged. If
                // fewer than kMinTransferBytesPerSecond times kStallSeconds bytes arrived in it,
                // the download stops; otherwise a new window starts at now.
                if (windowBytes < static_cast<std::uint64_t>(kMinTransferBytesPerSecond) * kStallSeconds)
                    limit = "less than " + num::integer(kMinTransferBytesPerSecond) + " bytes a second for " +
                            num::integer(kStallSeconds) + " s";
                windowStart = now;
                windowBytes = 0;
            }
            if (!limit.empty()) {
                ok = false;
                mLimitReached = true;
                mLastError = what + limit;
                break;
            }
            out.write(buf, n);
            if (!out) {
                ok = false;
                mLastError = "cannot write " + temp;
                break;
            }
        }
        // Closing flushes the stream, and a failed flush shows only after close, so the state is
        // checked again here.
        out.close();
        if (ok && !out) {
            ok = false;
            mLastError = "cannot write " + temp;
        }
    }
    // The remote file is closed on every path before the local file is renamed or removed.
    sftp_close(f);
    std::error_code ec;
    if (ok) {
        // std::filesystem::rename replaces an existing localPath; the error_code overload reports
        // a failure instead of throwing.
        std::filesystem::rename(temp, localPath, ec);
        if (ec) {
            ok = false;
            mLastError = "cannot replace " + localPath + ": " + ec.message();
        }
    }
    // After any failure the partial file is deleted; a failed removal is ignored.
    if (!ok) std::filesystem::remove(temp, ec);
    return ok;
}

// Called only from upload, which already holds mMutex, so it does not lock.
bool SftpSession::renameOver(const std::string& from, const std::string& to)
{
    if (sftp_rename(mImpl->sftp, from.c_str(), to.c_str()) == SSH_OK) return true;
    // A server without overwriting rename: move the old file aside, put the new one in place.
    sftp_attributes old = sftp_lstat(mImpl->sftp, to.c_str());
    if (!old) return false;
    sftp_attributes_free(old);
    const std::string aside = to + ".mvxold";
    // Removes a "<to>.mvxold" left by an earlier attempt so the move aside is not blocked by it;
    // the result is ignored.
    sftp_unlink(mImpl->sftp, aside.c_str());
    if (sftp_rename(mImpl->sftp, to.c_str(), aside.c_str()) != SSH_OK) return false;
    if (sftp_rename(mImpl->sftp, from.c_str(), to.c_str()) != SSH_OK) {
        // When the new file cannot be moved in, the old one is moved back so `to` keeps its
        // content; this rename's result is not checked.
        sftp_rename(mImpl->sftp, aside.c_str(), to.c_str());
        return false;
    }
    sftp_unlink(mImpl->sftp, aside.c_str());
    return true;
}

bool SftpSession::upload(const std::string& localPath, const std::string& remotePath)
{
    std::lock_guard lock(mMutex);
    if (!mImpl->sftp) return fail("no SFTP session");
    std::ifstream in(localPath, std::ios::binary);
    if (!in) {
        mLastError = "cannot read " + localPath;
        return false;
    }
    // The upload goes to "<remotePath>.mvxtmp", created or truncated with mode 0644, and becomes
    // remotePath only through renameOver.
    const std::string temp = remotePath + ".mvxtmp";
    sftp_file f = sftp_open(mImpl->sftp, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!f) return fail("create " + temp);
    bool ok = true;
    char buf[32768];
    // At the end of the file in.read fills the buffer only partly; gcount gives the bytes actually
    // read, and zero ends the loop.
    while (ok && in) {
        in.read(buf, sizeof buf);
        const std::streamsize n = in.gcount();
        if (n <= 0) break;
        std::streamsize done = 0;
        // sftp_write may take fewer bytes than asked, so the rest of the chunk is sent until all
        // of it is written; a count of zero or less is a failure.
        while (done < n) {
            const ssize_t w = sftp_write(f, buf + done, static_cast<std::size_t>(n - done));
            if (w <= 0) {
                ok = fail("write " + temp);
                break;
            }
            done += w;
        }
    }
    // Reaching the end sets eofbit and failbit, which is normal; only badbit means the local read
    // failed.
    if (ok && in.bad()) {
        ok = false;
        mLastError = "cannot read " + localPath;
    }
    // The handle is closed on every path, but a close error is recorded only when nothing failed
    // before, so lastError keeps the first cause.
    if (sftp_close(f) != SSH_NO_ERROR && ok) ok = fail("close " + temp);
    if (ok && !renameOver(temp, remotePath)) ok = fail("rename " + temp + " to " + remotePath);
    // On failure the temporary remote file is removed and the result ignored; this cleanup does
    // not touch remotePath.
    if (!ok) sftp_unlink(mImpl->sftp, temp.c_str());
    return ok;
}

std::optional<std::vector<SftpEntry>> SftpSession::list(const std::string& remoteDir)
{
    std::lock_guard lock(mMutex);
    if (!mImpl->sftp) {
        fail("no SFTP session");
        return std::nullopt;
    }
    sftp_dir dir = sftp_opendir(mImpl->sftp, remoteDir.c_str());
    if (!dir) {
        fail("open folder " + remoteDir);
        return std::nullopt;
    }
    std::vector<SftpEntry> out;
    mLimitReached = false;
    // One deadline for the whole listing; it is checked each time an entry has been read, before
    // it is stored.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kMaxListingSeconds);
    while (sftp_attributes a = sftp_readdir(mImpl->sftp, dir)) {
        // At either bound the partial list is dropped and nullopt returned; the entry just read
        // and the folder handle are freed first. With kMaxListingEntries at N, the entry after the
        // first N triggers the stop.
        if (out.size() >= kMaxListingEntries || std::chrono::steady_clock::now() >= end) {
            sftp_attributes_free(a);
            sftp_closedir(dir);
            mLimitReached = true;
            mLastError = "listing of " + remoteDir + " stopped: " +
                         (out.size() >= kMaxListingEntries ? "more than " + num::integer(static_cast<long long>(kMaxListingEntries)) + " entries"
                                                           : "not whole after " + num::integer(kMaxListingSeconds) + " s");
            return std::nullopt;
        }
        SftpEntry e;
        e.name = a->name ? a->name : "";
        e.directory = a->type == SSH_FILEXFER_TYPE_DIRECTORY;
        e.type = e.directory ? "directory"
                 : a->type == SSH_FILEXFER_TYPE_REGULAR ? "regular"
                 : a->type == SSH_FILEXFER_TYPE_SYMLINK ? "symlink"
                                                       : "other";
        e.size = a->size;
        // mtime64 is used when non-zero, otherwise the 32-bit mtime.
        e.modified = static_cast<std::int64_t>(a->mtime64 ? a->mtime64 : a->mtime);
        e.modifiedText = httpDate(e.modified);
        // Read-only means the owner write bit (octal 0200) is clear, whatever the group and other
        // bits are; system and archive keep their false defaults.
        e.readOnly = (a->permissions & 0200) == 0;
        e.hidden = !e.name.empty() && e.name[0] == '.';
        out.push_back(std::move(e));
        sftp_attributes_free(a);
    }
    // sftp_readdir returns null both at the end and on an error; sftp_dir_eof tells them apart,
    // and a folder read that ended early gives nullopt.
    const bool complete = sftp_dir_eof(dir) != 0;
    sftp_closedir(dir);
    if (!complete) {
        fail("read folder " + remoteDir);
        return std::nullopt;
    }
    return out;
}

bool SftpSession::exists(const std::string& remotePath)
{
    std::lock_guard lock(mMutex);
    if (!mImpl->sftp) return fail("no SFTP session");
    sftp_attributes a = sftp_stat(mImpl->sftp, remotePath.c_str());
    // Any stat failure, missing path or not, gives false without setting lastError; sftp_stat
    // follows symbolic links.
    if (!a) return false;
    sftp_attributes_free(a);
    return true;
}

bool SftpSession::makeDir(const std::string& remotePath)
{
    std::lock_guard lock(mMutex);
    if (!mImpl->sftp) return fail("no SFTP session");
    // fail returns false, so the || gives true only when the server accepted the call; 0755 is the
    // mode asked for.
    return sftp_mkdir(mImpl->sftp, remotePath.c_str(), 0755) == SSH_OK || fail("create folder " + remotePath);
}

bool SftpSession::removeFile(const std::string& remotePath)
{
    std::lock_guard lock(mMutex);
    if (!mImpl->sftp) return fail("no SFTP session");
    return sftp_unlink(mImpl->sftp, remotePath.c_str()) == SSH_OK || fail("delete " + remotePath);
}

bool SftpSession::removeDir(const std::string& remotePath)
{
    std::lock_guard lock(mMutex);
    if (!mImpl->sftp) return fail("no SFTP session");
    return sftp_rmdir(mImpl->sftp, remotePath.c_str()) == SSH_OK || fail("delete folder " + remotePath);
}

bool SftpSession::rename(const std::string& from, const std::string& to)
{
    std::lock_guard lock(mMutex);
    if (!mImpl->sftp) return fail("no SFTP session");
    // A plain rename, without the move-aside step that upload's renameOver adds.
    return sftp_rename(mImpl->sftp, from.c_str(), to.c_str()) == SSH_OK || fail("rename " + from + " to " + to);
}

std::optional<std::string> SshShellProbe(const std::string& address, const std::string& user,
                                         const std::string& password, const std::string& command, int port,
                                         int idleTimeoutMs, int readTimeoutMs, std::string* error,
                                         std::optional<HostKeyMismatch>* mismatch)
{
    std::string why;
    std::optional<HostKeyMismatch> changed;
    // Adds libssh's error text when a session is given and always yields nullopt, so its result
    // can be assigned straight to result.
    auto failed = [&](const std::string& what, ssh_session s) -> std::optional<std::string> {
        if (error) *error = what + (s ? std::string(": ") + ssh_get_error(s) : std::string());
        return std::nullopt;
    };
    // The connect time-out is fixed at 15000 ms; idleTimeoutMs applies only after login.
    ssh_session s = connectSession(address, port, user, password, 15000, why, changed);
    // Handed out on success too, where connectSession has left it empty.
    if (mismatch) *mismatch = changed;
    if (!s) return failed(why, nullptr);
    long idleS = std::max(1, (idleTimeoutMs + 999) / 1000);
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &idleS);
    std::optional<std::string> result;
    ssh_channel ch = ssh_channel_new(s);
    if (!ch || ssh_channel_open_session(ch) != SSH_OK) {
        result = failed("open channel", s);
    } else if (ssh_channel_request_pty_size(ch, "dumb", 120, 40) != SSH_OK) {
        result = failed("pseudo-terminal", s);
    } else if (ssh_channel_request_shell(ch) != SSH_OK) {
        result = failed("shell", s);
    } else {
        std::string line = command;
        if (line.empty() || line.back() != '\n') line += '\n';
        if (ssh_channel_write(ch, line.data(), static_cast<uint32_t>(line.size())) < 0 || ssh_channel_send_eof(ch) != SSH_OK) {
            result = failed("send", s);
        } else {
            std::string text;
            char buf[4096];
            bool bad = false;
            // The overall deadline of idle plus read time ends the loop even while the shell keeps
            // printing; the defaults 5000 and 2000 give 7 s.
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(idleTimeoutMs + readTimeoutMs);
            while (!ssh_channel_is_eof(ch) && std::chrono::steady_clock::now() < end) {
                // The 0 selects standard output, not standard error. A negative count is a read
                // error, and any text gathered so far is then discarded.
                const int n = ssh_channel_read_timeout(ch, buf, sizeof buf, 0, readTimeoutMs);
                if (n < 0) {
                    bad = true;
                    break;
                }
                if (n == 0) break;  // quiet for the whole read time: the shell has said its piece
                text.append(buf, static_cast<std::size_t>(n));
            }
            if (bad)
                result = failed("read", s);
            else
                result = text;
            ssh_channel_close(ch);
        }
    }
    // The channel is freed whether or not it opened, and the session is disconnected and freed on
    // every path that got past login.
    if (ch) ssh_channel_free(ch);
    ssh_disconnect(s);
    ssh_free(s);
    return result;
}

}  // namespace mvx::link
