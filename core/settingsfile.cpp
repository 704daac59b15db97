/*
 * Holds the single settings IniFile together with the folder and executable name it was opened
 * from. OpenSettingsFile sets all three, and SettingsFilePath rebuilds the path from folder and
 * name on each call.
 */
#include "settingsfile.h"

#include "inifile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace mvx {
namespace {
// The GUI thread's: opened at start, read and written there.
std::unique_ptr<IniFile> gSettings;
std::string gFolder;
std::string gExeName = "movantrix";

std::string runningExecutable()
{
    char buf[4096];
    // readlink writes no terminating zero, so the string is built from the returned length; a
    // failed read falls back to a relative path.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("./movantrix");
}

}  // namespace

IniFile* SettingsIni() { return gSettings.get(); }

std::string SettingsFilePath() { return gFolder + gExeName + ".INI"; }

std::string SettingsFolder() { return gFolder; }

std::string ExecutableName() { return gExeName; }

std::string ExecutableFolder()
{
    const std::string exe = runningExecutable();
    const std::size_t slash = exe.rfind('/');
    // For "/opt/app/movantrix" this gives "/opt/app/"; a path without a slash gives "." and then
    // "./".
    std::string dir = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

void OpenSettingsFile(const std::string& programDir, const std::string& exeName)
{
    std::string dir = programDir.empty() ? ExecutableFolder() : programDir;
    std::string name = exeName;
    if (name.empty()) {
        const std::string exe = runningExecutable();
        const std::size_t slash = exe.rfind('/');
        name = slash == std::string::npos ? exe : exe.substr(slash + 1);
    }
    if (dir.empty() || dir.back() != '/') dir += '/';
    gFolder = dir;
    gExeName = name;
    // It holds the controller's login: an older file readable by others is closed to them now.
    const std::string settings = SettingsFilePath();
    struct stat st {};
    // Only the group and other bits are cleared: a 0644 file becomes 0600, while a file that is
    // already owner-only is left untouched.
    if (::stat(settings.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        ::chmod(settings.c_str(), st.st_mode & 0700);
    gSettings = std::make_unique<IniFile>(settings, IniFile::Access::OwnerOnly);
}

}  // namespace mvx
