/*
 * Puts the FTP client, the SFTP session and a local drive behind one RemoteFiles interface, so the
 * rest of the link lists and copies files without knowing the transfer mode. FtpFiles and
 * SftpFiles keep a reference to a client or session held elsewhere, forward each call to it, and
 * convert its listing entries into RemoteEntry. LocalDriveFiles only lists a folder through
 * std::filesystem and answers false to every other operation. The Make functions build the
 * adapters, and the Controller reaches the one for the current TransferMode through files().
 */
#include "remotefiles.h"

#include "controller.h"
#include "ftp.h"
#include "ssh.h"
#include "transfer.h"

#include "link/linkstate.h"

#include <filesystem>
#include <system_error>

namespace mvx::link {
namespace {

namespace fs = std::filesystem;

class FtpFiles final : public RemoteFiles {
public:
    explicit FtpFiles(FtpClient& client) : mClient(client) {}
    bool network() const override { return true; }
    // True because FtpClient calls the Progress callback while get and put run.
    bool reportsProgress() const override { return true; }
    std::optional<std::vector<RemoteEntry>> list(const std::string& dir) override
    {
        // Entries are moved out of the client's result, which is no longer used after the loop.
        auto l = mClient.list(dir);
        if (!l) return std::nullopt;
        std::vector<RemoteEntry> out;
        out.reserve(l->size());
        for (FtpEntry& e : *l) {
            RemoteEntry r;
            r.name = std::move(e.name);
            r.directory = e.directory;
            r.link = e.link;
            r.size = e.size;
            // FTP gives the date only as listed text, so modifiedText and modifiedSeconds stay as
            // a default RemoteEntry has them.
            r.listedDate = std::move(e.dateText);
            // The permission string, such as "-rw-r--r--", serves as the attributes text.
            r.attributes = std::move(e.permissions);
            r.owner = std::move(e.owner);
            r.group = std::move(e.group);
            out.push_back(std::move(r));
        }
        return out;
    }
    bool get(const std::string& remote, const std::string& local, Progress progress) override
    {
        return mClient.get(remote, local, std::move(progress));
    }
    bool put(const std::string& local, const std::string& remote, Progress progress) override
    {
        return mClient.put(local, remote, std::move(progress));
    }
    std::optional<std::uint64_t> size(const std::string& path) override { return mClient.size(path); }
    bool makeDir(const std::string& path) override { return mClient.makeDir(path); }
    bool removeFile(const std::string& path) override { return mClient.removeFile(path); }
    bool removeDir(const std::string& path) override { return mClient.removeDir(path); }
    bool rename(const std::string& from, const std::string& to) override { return mClient.rename(from, to); }
    void close() override { mClient.close(); }
    std::string lastError() const override { return mClient.lastError(); }
    bool limitReached() const override { return mClient.limitReached(); }

private:
    // Not owned: the client must outlive this adapter.
    FtpClient& mClient;
};

class SftpFiles final : public RemoteFiles {
public:
    explicit SftpFiles(SftpSession& session) : mSession(session) {}
    bool network() const override { return true; }
    std::optional<std::vector<RemoteEntry>> list(const std::string& dir) override
    {
        auto l = mSession.list(dir);
        if (!l) return std::nullopt;
        std::vector<RemoteEntry> out;
        out.reserve(l->size());
        for (SftpEntry& e : *l) {
            RemoteEntry r;
            r.name = std::move(e.name);
            // A folder is recognised by either the entry's flag or its type text.
            r.directory = e.directory || e.type == "directory";
            r.link = e.type == "symlink";
            r.size = e.size;
            r.modifiedText = std::move(e.modifiedText);
            r.modifiedSeconds = e.modified;
            // One letter per set flag, in the order R, H, S, D, A; for example a read-only
            // directory gives "RD".
            for (auto [flag, letter] : {std::pair{e.readOnly, 'R'}, {e.hidden, 'H'}, {e.system, 'S'},
                                        {e.directory, 'D'}, {e.archive, 'A'}})
                if (flag) r.attributes += letter;
            out.push_back(std::move(r));
        }
        return out;
    }
    // The session reports no progress: a copy is one step.
    bool get(const std::string& remote, const std::string& local, Progress) override
    {
        return mSession.download(remote, local);
    }
    bool put(const std::string& local, const std::string& remote, Progress) override
    {
        return mSession.upload(local, remote);
    }
    // Always answers nullopt, as for a size that is not known.
    std::optional<std::uint64_t> size(const std::string&) override { return std::nullopt; }
    bool makeDir(const std::string& path) override { return mSession.makeDir(path); }
    bool removeFile(const std::string& path) override { return mSession.removeFile(path); }
    bool removeDir(const std::string& path) override { return mSession.removeDir(path); }
    bool rename(const std::string& from, const std::string& to) override { return mSession.rename(from, to); }
    void close() override { mSession.close(); }
    std::string lastError() const override { return mSession.lastError(); }
    bool limitReached() const override { return mSession.limitReached(); }

private:
    // Not owned: the session must outlive this adapter.
    SftpSession& mSession;
};

class LocalDriveFiles final : public RemoteFiles {
public:
    bool network() const override { return false; }
    std::optional<std::vector<RemoteEntry>> list(const std::string& dir) override
    {
        std::vector<RemoteEntry> out;
        std::error_code ec;
        // An error from opening the folder, advancing, is_directory or file_size sets ec and ends
        // the loop, so one unreadable entry makes the whole listing nullopt.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            RemoteEntry e;
            e.name = it->path().filename().string();
            e.directory = it->is_directory(ec);
            // Folders keep the size a default RemoteEntry has.
            if (!e.directory) e.size = it->file_size(ec);
            out.push_back(std::move(e));
        }
        if (ec) return std::nullopt;
        return out;
    }
    // In local-drive mode nothing is copied or changed through this interface: each of these calls
    // returns false, and lastError stays empty.
    bool get(const std::string&, const std::string&, Progress) override { return false; }
    bool put(const std::string&, const std::string&, Progress) override { return false; }
    std::optional<std::uint64_t> size(const std::string&) override { return std::nullopt; }
    bool makeDir(const std::string&) override { return false; }
    bool removeFile(const std::string&) override { return false; }
    bool removeDir(const std::string&) override { return false; }
    bool rename(const std::string&, const std::string&) override { return false; }
    void close() override {}
    std::string lastError() const override { return {}; }
};

}  // namespace

std::unique_ptr<RemoteFiles> MakeFtpFiles(FtpClient& client) { return std::make_unique<FtpFiles>(client); }
std::unique_ptr<RemoteFiles> MakeSftpFiles(SftpSession& session) { return std::make_unique<SftpFiles>(session); }
std::unique_ptr<RemoteFiles> MakeLocalDriveFiles() { return std::make_unique<LocalDriveFiles>(); }

// Picks the adapter for the current TransferMode; the result may be null, as sessionCopiesFiles
// checks.
RemoteFiles* Controller::sessionFiles() { return files(state().TransferMode.load()); }

bool Controller::sessionCopiesFiles()
{
    const RemoteFiles* f = sessionFiles();
    // True only for an FTP or SFTP adapter; LocalDriveFiles answers false to network().
    return f && f->network();
}

}  // namespace mvx::link
