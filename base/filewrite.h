#pragma once
// Whole-file writes of the conversion's outputs (and of every other file the program writes):
// into a file of the same folder that gets the real name only once complete (a nameless one
// where the file system allows it, else a named temporary renamed over the old file), so a
// failed or interrupted write never leaves a truncated file under the real name.
// Thread-safe: the PVT workers write several files at once.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace mvx {

// False with `error` ("<path>: <reason>") when the file could not be written.
bool WriteWholeFile(const std::string& path, std::string_view data, std::string* error = nullptr);

// The same for a text made in pieces (a file as large as the whole program need not be held
// whole): `produce` hands each piece in order to the function it is given, which returns false
// once a write failed (produce should then stop).
using PieceWriter = std::function<bool(std::string_view)>;
bool WriteWholeFile(const std::string& path, const std::function<void(const PieceWriter&)>& produce,
                    std::string* error = nullptr);

// The failure of the lowest-numbered PVT file ("TRJ" + n + ".PVT") among several reported at
// once by the workers, so the message names the same file whatever the timing.
class FirstFileFailure {
public:
    void Report(const std::string& fileName, std::string error);
    bool Any() const;
    std::string Error() const;

private:
    mutable std::mutex mMutex;
    long long mNumber = -1;
    std::string mError;
};

}  // namespace mvx
