/*
 * Picks a name that does not exist yet for keeping a copy of a gathering file next to a model
 * path, and copies the file there.
 */
#include "tclgathering.h"

#include "base/numtext.h"

#include <filesystem>
#include <system_error>

namespace mvx::tclbench {

namespace fs = std::filesystem;

// Numbering starts at the count of regular files in the folder, then goes up until the name is
// free. With model "/d/run.csv" and three files in /d, "/d/run3.csv" is tried first, then
// "/d/run4.csv". A count of 0 gives the model name itself. The folder is the model path without
// its extension when that is a directory, otherwise the model's parent.
std::string KeptGatheringTarget(const std::string& model)
{
    const fs::path path(model);
    const std::string ext = path.extension().string();
    const std::string base = model.substr(0, model.size() - ext.size());
    std::error_code ec;
    fs::path folder = fs::is_directory(base, ec) ? fs::path(base) : path.parent_path();
    if (folder.empty()) folder = ".";
    long long n = 0;
    // The count stops at the first directory error, so a folder that cannot be read starts the
    // numbering at the files counted so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) ++n;
    auto name = [&](long long k) { return base + (k > 0 ? num::integer(k) : std::string()) + ext; };
    while (fs::exists(name(n), ec)) ++n;
    return name(n);
}

// An empty result has two meanings: with `error` empty, the target was the source itself and
// nothing was copied; with `error` set, the copy failed. copy_options::none makes the copy fail
// rather than overwrite an existing target.
std::string KeepGatheringFile(const std::string& source, const std::string& model, std::string& error)
{
    error.clear();
    const std::string target = KeptGatheringTarget(model);
    if (target == source) return {};
    std::error_code ec;
    if (!fs::copy_file(source, target, fs::copy_options::none, ec)) {
        error = ec ? ec.message() : "not copied";
        return {};
    }
    return target;
}

}  // namespace mvx::tclbench
