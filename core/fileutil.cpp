/*
 * File helpers. FindFileNoCase looks up a name in a folder without regard to case, preferring an
 * exact match. WriteFileAtomic hands an all-or-nothing write to WriteWholeFile.
 * RemoveLeftoverTemporaries sweeps ".part~" and ".tmp~" temporaries from the program folder and
 * four named subfolders and counts them.
 */
#include "fileutil.h"

#include "base/filewrite.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace mvx {

std::string FindFileNoCase(const std::string& folderIn, const std::string& name)
{
    struct stat st {};
    if (name.empty()) return {};
    // A name with a folder part only has to exist; its type is not checked.
    if (name.find('/') != std::string::npos) return ::stat(name.c_str(), &st) == 0 ? name : std::string();
    std::string folder = folderIn;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string exact = folder + name;
    // An exact match must be a regular file. If it is not, the folder is scanned.
    if (::stat(exact.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return exact;
    // An empty folder means the current directory, and the result is then the bare entry name.
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return {};
    std::string found;
    // The first entry in directory order whose name matches without regard to case is returned,
    // whatever its type.
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = folder + e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

bool WriteFileAtomic(const std::string& path, const std::string& data, std::string* error)
{
    return WriteWholeFile(path, data, error);
}

namespace {

bool isLeftoverTemporary(const std::filesystem::directory_entry& e)
{
    std::error_code ec;
    // Only regular files that are not symbolic links qualify, so a linked file is never deleted.
    if (!e.is_regular_file(ec) || e.is_symlink(ec)) return false;
    const std::string name = e.path().filename().string();
    auto endsWith = [&name](const char* tail) {
        const std::size_t n = std::strlen(tail);
        // The name must be longer than the suffix, so a file named just ".part~" is left alone.
        return name.size() > n && name.compare(name.size() - n, n, tail) == 0;
    };
    return endsWith(".part~") || endsWith(".tmp~");
}

}  // namespace

int RemoveLeftoverTemporaries(const std::string& programDir)
{
    namespace fs = std::filesystem;
    int removed = 0;
    std::error_code ec;
    auto removeIf = [&removed](const fs::directory_entry& e) {
        std::error_code rc;
        if (isLeftoverTemporary(e) && fs::remove(e.path(), rc)) ++removed;
    };
    const fs::path base = programDir.empty() ? fs::path(".") : fs::path(programDir);
    // The program folder itself is scanned without descending. An error ends the scan quietly.
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) removeIf(*it);
    for (const char* sub : {"GCODE", "TMP", "TCLPC", "ADMIN"}) {
        const fs::path dir = base / sub;
        std::error_code sc;
        // symlink_status makes a symbolic link to a folder fail this test, so linked folders are
        // not swept.
        if (!fs::is_directory(fs::symlink_status(dir, sc))) continue;
        // Folders without permission are skipped. Any other error ends the sweep of this subfolder
        // only.
        for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, sc), end;
             !sc && it != end; it.increment(sc))
            removeIf(*it);
    }
    return removed;
}

}  // namespace mvx
