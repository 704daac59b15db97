#include "filewrite.h"

#include "numtext.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace mvx {

namespace {
std::atomic<unsigned> gTempCounter{0};

bool fail(const std::string& path, std::string* error)
{
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
}

// A name beside `path` that no other writer uses; its ending is one that a later start
// recognises as a killed run's leftover.
std::string temporaryName(const std::string& path)
{
    return path + "." + num::integer(::getpid()) + "_" +
           num::integer(gTempCounter.fetch_add(1, std::memory_order_relaxed)) + ".tmp~";
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Removes `temp` and fails with the error that made it useless.
bool discard(const std::string& temp, const std::string& path, std::string* error)
{
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return fail(path, error);
}

enum class Outcome { Written, Failed, Unavailable };

// A Fill writes the whole text into `fd`: false with errno set when a write failed.
auto fillFrom(std::string_view data)
{
    return [data](int fd) { return writeAll(fd, data); };
}

auto fillFrom(const std::function<void(const PieceWriter&)>& produce)
{
    return [&produce](int fd) {
        bool ok = true;
        int saved = 0;
        produce([&](std::string_view piece) {
            if (ok && !writeAll(fd, piece)) {
                ok = false;
                saved = errno;
            }
            return ok;
        });
        if (!ok) errno = saved;
        return ok;
    };
}

// The text goes into a file without a name, which is given its name once complete. Many PVT
// workers write into one folder at once and queue on each change of it: this is one change per
// new file instead of two, and a killed run leaves nothing behind. Unavailable where the file
// system or /proc does not allow it.
template <class Fill>
Outcome writeNameless(const std::string& path, const Fill& fill, std::string* error)
{
#ifdef O_TMPFILE
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return Outcome::Unavailable;
    if (!fill(fd)) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        fail(path, error);
        return Outcome::Failed;
    }
    const std::string self = "/proc/self/fd/" + num::integer(fd);
    Outcome done = Outcome::Unavailable;
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        done = Outcome::Written;
    } else if (errno == EEXIST) {
        // An older file of that name is replaced whole, as by the named temporary.
        const std::string temp = temporaryName(path);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            if (std::rename(temp.c_str(), path.c_str()) == 0) {
                done = Outcome::Written;
            } else {
                discard(temp, path, error);
                done = Outcome::Failed;
            }
        }
    }
    ::close(fd);
    return done;
#else
    (void)path;
    (void)fill;
    (void)error;
    return Outcome::Unavailable;
#endif
}

}  // namespace

namespace {

template <class Fill>
bool writeWholeFile(const std::string& path, const Fill& fill, std::string* error)
{
    switch (writeNameless(path, fill, error)) {
    case Outcome::Written:
        return true;
    case Outcome::Failed:
        return false;
    case Outcome::Unavailable:
        break;
    }
    const std::string temp = temporaryName(path);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(path, error);
    if (!fill(fd)) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return discard(temp, path, error);
    }
    if (::close(fd) != 0) return discard(temp, path, error);
    if (std::rename(temp.c_str(), path.c_str()) != 0) return discard(temp, path, error);
    return true;
}

}  // namespace

bool WriteWholeFile(const std::string& path, std::string_view data, std::string* error)
{
    return writeWholeFile(path, fillFrom(data), error);
}

bool WriteWholeFile(const std::string& path, const std::function<void(const PieceWriter&)>& produce,
                    std::string* error)
{
    return writeWholeFile(path, fillFrom(produce), error);
}

void FirstFileFailure::Report(const std::string& fileName, std::string error)
{
    const std::size_t digits = fileName.find_first_of("0123456789");
    const long long number = digits == std::string::npos ? 0 : std::atoll(fileName.c_str() + digits);
    std::lock_guard lock(mMutex);
    if (mNumber < 0 || number < mNumber) {
        mNumber = number;
        mError = std::move(error);
    }
}

bool FirstFileFailure::Any() const
{
    std::lock_guard lock(mMutex);
    return mNumber >= 0;
}

std::string FirstFileFailure::Error() const
{
    std::lock_guard lock(mMutex);
    return mError;
}

}  // namespace mvx
