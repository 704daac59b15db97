/*
 * Finds or makes the G-code program the benchmarks read, loads it line by line, and reports
 * process figures. LoadBenchInput takes an explicit path first, then a non-empty MVX_BENCH_GCODE,
 * and otherwise calls GeneratedProgram. GeneratedProgram writes the generator's text to a ".part"
 * file and renames it, so the file at the final path is always complete. TimeRs274 runs the
 * external interpreter as a child process with its standard streams on /dev/null. The memory and
 * CPU readers query getrusage or /proc/self/status. Any input problem goes through fail, which
 * ends the process with status 1.
 */
#include "benchinput.h"

#include "gcodegen.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace mvx::bench {

namespace {

// Prints the message to stderr and ends the whole process with status 1. Callers rely on it never
// returning, so they need no error path after it.
[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(1);
}

// Returns the number after the first line of /proc/self/status that starts with key, divided by
// 1024 so a kB field becomes MiB. For example, "VmRSS:   20480 kB" gives 20.0, because atof skips
// the blanks and stops at " kB". It returns 0 when the file or the key is absent.
double statusField(const char* key)
{
    std::ifstream f("/proc/self/status");
    const std::string k(key);
    for (std::string line; std::getline(f, line);)
        if (line.rfind(k, 0) == 0) return std::atof(line.c_str() + k.size()) / 1024.0;
    return 0.0;
}

}  // namespace

std::string GeneratedProgram(long long lines, std::uint64_t seed)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir = fs::temp_directory_path(ec);
    if (ec) fail("no temporary folder for the generated program: " + ec.message());
    // Lines and seed are both in the name, so each pair gets its own cached file and later runs
    // reuse it.
    const fs::path path = dir / ("movantrix_bench_" + std::to_string(lines) + "_" + std::to_string(seed) + ".gcode");
    // A non-empty regular file at that path counts as already generated. An empty or absent one is
    // generated again.
    if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0) return path.string();
    GeneratorOptions options;
    options.Lines = lines;
    options.Seed = seed;
    const std::string text = GenerateGCodeText(options);
    // The text goes under a ".part" name first. The inner scope closes the stream before the
    // rename, so the final path never holds a partial program.
    const fs::path part = path.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out.flush()) fail("cannot write the generated program " + part.string());
    }
    fs::rename(part, path, ec);
    if (ec) fail("cannot write the generated program " + path.string() + ": " + ec.message());
    return path.string();
}

BenchInput LoadBenchInput(long long lines, const std::string& explicitPath)
{
    BenchInput in;
    in.Path = explicitPath;
    if (in.Path.empty()) {
        if (const char* env = std::getenv("MVX_BENCH_GCODE"); env && *env) in.Path = env;
    }
    // With neither an explicit path nor a non-empty environment variable, this falls back to the
    // generated program with the default seed 1.
    if (in.Path.empty()) in.Path = GeneratedProgram(lines);

    struct stat st {};
    if (::stat(in.Path.c_str(), &st) != 0) fail("input " + in.Path + " is missing");
    if (!S_ISREG(st.st_mode)) fail("input " + in.Path + " is not a regular file");
    std::ifstream f(in.Path, std::ios::binary);
    if (!f) fail("input " + in.Path + " cannot be read");
    for (std::string line; std::getline(f, line);) {
        // Drops a trailing CR, so files with CRLF ends give the same lines as LF files.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        in.Lines.push_back(std::move(line));
    }
    // The byte count comes from the earlier stat, not from the text that was read.
    in.Bytes = static_cast<std::uintmax_t>(st.st_size);
    if (in.Lines.empty() || in.Bytes == 0) fail("input " + in.Path + " is empty");
    return in;
}

std::string Rs274Path()
{
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const std::string p = std::string(dir) + "/rs274";
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

double TimeRs274(const std::string& rs274, const std::string& file)
{
    using Clock = std::chrono::steady_clock;
    // Flushes every stdio buffer before fork, so text buffered in the parent is not written a
    // second time by the child.
    std::fflush(nullptr);
    // The clock starts before fork, so the figure includes process creation and exec as well as
    // the interpretation.
    const auto t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "r", stdin);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execl(rs274.c_str(), "rs274", "-g", file.c_str(), "/dev/null", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    // A failed fork, a failed wait, an abnormal end or a non-zero exit status all give -1. That
    // includes 127, which the child returns when exec fails.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double PeakRssMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

double CurrentRssMiB() { return statusField("VmRSS:"); }

double SystemSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Kernel time is the whole seconds plus the microseconds divided by one million.
    return static_cast<double>(u.ru_stime.tv_sec) + static_cast<double>(u.ru_stime.tv_usec) / 1e6;
}

}  // namespace mvx::bench
