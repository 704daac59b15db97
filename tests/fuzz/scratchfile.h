#pragma once
// The scratch file of a reader fuzzer: one per process, on a file system in memory when there is
// one (every input writes it several times), removed with the process (libFuzzer ends its runs
// through exit()).

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace mvx::fuzz {

namespace detail {
inline std::string& scratchPath()
{
    static std::string path;
    return path;
}
inline void removeScratch()
{
    std::remove(scratchPath().c_str());
    std::remove((scratchPath() + ".tmp~").c_str());
}
}  // namespace detail

// The file's path, made from `stem` at the first call.
inline const std::string& ScratchFile(const char* stem)
{
    static const bool made = [stem] {
        const char* tmp = std::getenv("TMPDIR");
        struct stat st {};
        const bool shm = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0;
        detail::scratchPath() =
            std::string(shm ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp") + "/" + stem + std::to_string(::getpid()) + ".INI";
        return std::atexit(detail::removeScratch) == 0;
    }();
    (void)made;
    return detail::scratchPath();
}

inline std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A broken promise of the reader under test: said, then the run ends as a crash would.
[[noreturn]] inline void Finding(const char* reader, const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "%s finding: %s %s\n", reader, what, detail.substr(0, 200).c_str());
    std::abort();
}

}  // namespace mvx::fuzz
