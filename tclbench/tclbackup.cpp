/*
 * Builds the names of numbered backup files in a folder and writes the next file of the cycle. It
 * also checks a backup period typed as text.
 */
#include "tclbackup.h"

#include "core/fileutil.h"
#include "base/numtext.h"

namespace mvx::tclbench {

std::string TclBackupRotation::BackupPath(const std::string& folder, int n)
{
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    return dir + "Backup" + num::integer(n) + ".tcl";
}

// The numbers go 1, 2, … up to kBackupFiles and then start again at 1, because the counter goes
// back to 0 once it reaches kBackupFiles. The counter moves on even when the write fails. The
// result is the number written, or 0 on failure.
int TclBackupRotation::WriteNext(const std::string& folder, const std::string& text, std::string* error)
{
    ++mCounter;
    const int n = mCounter;
    if (mCounter >= kBackupFiles) mCounter = 0;
    return WriteFileAtomic(BackupPath(folder, n), text, error) ? n : 0;
}

bool ParseBackupSeconds(const std::string& text, double& seconds)
{
    const auto value = num::parseStrict(text);
    // The !(v > 0) form also rejects NaN. Accepted values lie in (0, 86400].
    if (!value || !(*value > 0.0) || *value > 86400.0) return false;
    seconds = *value;
    return true;
}

}  // namespace mvx::tclbench
