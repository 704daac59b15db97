// The translator's figures, each beside its reference, on generated CAM-like programs:
//
//   conversion in memory (SCT, TCL) and with every file written, against LinuxCNC's
//   "rs274 -g" on the same file in the same run (median of --repeat runs each, every run in a
//   process of its own);
//   the peak memory each conversion adds, against the file's size;
//   with several sizes (--lines=1000000,10000000 or several --input=), each workload's cost
//   per line at every size beside rs274's, in bytes of memory per line too, and the largest
//   size's over the smallest's;
//   the cost per line at 10k, 100k and 1M lines (not with --quick).
//
// Usage: bench_translator [--lines=N[,N...]] [--repeat=R[,R...]] [--input=FILE]... [--quick]
//        bench_translator --write=DIR [--input=FILE]   (every output file, for checksums)
//        bench_translator --only=sct|tcl|sct-files|tcl-files  (one run, for a profiler)
// --repeat takes one count per size (the last one for the sizes after it).
// --dir=FOLDER puts the written files there (default: the temporary folder); on a memory file
// system (/dev/shm) the figure shows the program's own cost without the disk's. --keep leaves
// the written folders (named at the end) for the caller to remove once its timed runs are done.
// The reference needs rs274 (Debian package linuxcnc-uspace); without it the ratios are left
// out and the output says so.
#include "benchinput.h"
#include "gcodegen.h"

#include "translator/gcodetext.h"
#include "base/numtext.h"
#include "translator/sctconvert.h"
#include "translator/tclconvert.h"
#include "job/jobconversion.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using mvx::bench::BenchInput;
using Lines = std::shared_ptr<const mvx::gcode::LineList>;

struct Options {
    std::vector<long long> Sizes;  // lines of each generated program (default: 1M)
    std::vector<long long> Repeats;  // runs of each size (the last one stands for the sizes after it)
    int Repeat = 0;  // 0: 5, or 1 with --quick
    std::string WriteDir;
    std::string Only;    // one workload, once, nothing printed: for a profiler
    bool Quick = false;  // no per-line series, and one run each unless --repeat says otherwise
    bool Keep = false;   // written folders left for the caller to remove
};

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double median(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

mvx::MachineConfig benchConfig()
{
    mvx::MachineConfig c;
    c.GroupName = "MULTI";
    c.GCodeFileName = "bench.nc";
    c.DateText = "01/01/2026";
    c.TimeText = "12:00:00";
    return c;
}

struct ChildFigures {
    double Seconds = -1.0;
    double AddedMiB = 0.0;  // peak resident memory above the resident memory at the start
    double UserSeconds = 0.0, SystemSeconds = 0.0;  // processor time, every thread's
    bool Ok = false;
};

// Runs `work` once in a child process, so each workload has a peak memory of its own.
ChildFigures inChild(const std::function<bool()>& work)
{
    int fd[2];
    if (::pipe(fd) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fd[0]);
        ChildFigures f;
        const double base = mvx::bench::CurrentRssMiB();
        const auto t0 = Clock::now();
        f.Ok = work();
        f.Seconds = seconds(t0);
        f.AddedMiB = mvx::bench::PeakRssMiB() - base;
        rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        f.UserSeconds = static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) / 1e6;
        f.SystemSeconds = static_cast<double>(u.ru_stime.tv_sec) + static_cast<double>(u.ru_stime.tv_usec) / 1e6;
        if (::write(fd[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) ::_exit(2);
        ::_exit(0);
    }
    ::close(fd[1]);
    ChildFigures f;
    if (pid < 0 || ::read(fd[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f = {};
    ::close(fd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return f;
}

// The conversions in memory, as the program makes them: every output is made whole, the
// script and the PVT files are handed over as they are made and then dropped (the program
// writes them to disk, rs274 -g writes to /dev/null), and the job path goes to nobody. The
// SCT list and its text, which the SCT view keeps, are kept until the end.
bool sctInMemory(const mvx::gcode::LineList& lines)
{
    const mvx::MachineConfig config = benchConfig();
    mvx::sct::Ttraject list;
    const mvx::sct::BuildResult built = mvx::sct::GCodeToElements(lines, config, list);
    if (built.Error) return false;
    const std::string sctText = list.SctText();
    mvx::sct::SctConversion gen;
    const auto noFile = [](const mvx::PvtFile&) { return true; };
    const auto noScript = [](std::string_view) {};
    return mvx::sct::GenerateSct(list, config, built.RelativeAtEnd, gen, nullptr, noFile, noScript) && !sctText.empty();
}

bool tclInMemory(const mvx::gcode::LineList& lines)
{
    mvx::tclpath::TclConversionOptions options;
    options.FileSink = [](const mvx::PvtFile&) { return true; };
    options.ScriptSink = [](std::string_view) {};
    options.KeepDrawing = false;
    const mvx::tclpath::TclConversionResult r =
        mvx::tclpath::GCodeToTCL(lines, benchConfig(), nullptr, nullptr, std::move(options));
    return r.Error.Ok() && !r.Stopped;
}

// A fresh, empty folder, the old one removed and that removal flushed to the disk outside any
// timing: deleting 150,000 files leaves the file system busy for seconds afterwards.
void freshFolder(const std::string& dir)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::sync();
}

// A conversion with every file written, as the program's create step makes it with a controller
// (mode 1 SCT, 2 TCL): the PVT files and the script into `dir`, and for SCT "TMP.GCODE" and
// "TEST.SCT" there too; the job path goes to nobody.
bool written(const Lines& lines, const std::string& dir, const mvx::MachineConfig& config, int mode)
{
    mvx::JobConversionInput in;
    in.Lines = lines;
    in.Config = config;
    in.Mode = mode;
    in.GCodeDir = dir + "/";
    in.OutputDir = dir + "/";
    in.ScriptPath = dir + "/GCode_Converted.TCL";
    in.KeepDrawing = false;
    mvx::ConversionObserver quiet;
    const mvx::JobConversionOutput out = mvx::ConvertJob(in, quiet);
    if (!out.Ok || !out.WriteError.empty() || !out.ScriptWritten)
        std::fprintf(stderr, "bench: %s%s%s\n", out.Error.c_str(), out.WriteError.c_str(), out.ScriptWriteError.c_str());
    return out.Ok && out.WriteError.empty() && out.ScriptWritten;
}
bool sctWritten(const Lines& lines, const std::string& dir, const mvx::MachineConfig& config)
{
    return written(lines, dir, config, 1);
}
bool tclWritten(const Lines& lines, const std::string& dir, const mvx::MachineConfig& config)
{
    return written(lines, dir, config, 2);
}

std::string gOutputRoot;  // --dir=, else the temporary folder

std::string workDir(const char* what)
{
    const fs::path root = gOutputRoot.empty() ? fs::temp_directory_path() : fs::path(gOutputRoot);
    return (root / ("movantrix_bench_" + std::string(what) + "_" + std::to_string(::getpid()))).string();
}

// Every output file of both paths under a few configurations, for checksums before and after
// a change of the translator.
int writeAll(const Lines& lines, const std::string& root)
{
    struct Variant {
        const char* Name;
        std::function<void(mvx::MachineConfig&)> Set;
    };
    const Variant variants[] = {
        {"xyz", nullptr},
        {"xy", [](mvx::MachineConfig& c) { c.XYGroupOnly = true; }},
        {"digits", [](mvx::MachineConfig& c) {
             c.NbDigit = 2;
             c.NbDigitPvt = 4;
             c.DiscontinuityAngleMax = 10.0;
         }},
        {"nofeed", [](mvx::MachineConfig& c) {
             c.UseFCodes = false;
             c.AngularStep = 0.01;
         }},
    };
    for (const Variant& v : variants) {
        mvx::MachineConfig config = benchConfig();
        if (v.Set) v.Set(config);
        const std::string base = root + "/" + v.Name;
        freshFolder(base + "/sct");
        freshFolder(base + "/tcl");
        if (!sctWritten(lines, base + "/sct", config) || !tclWritten(lines, base + "/tcl", config)) {
            std::fprintf(stderr, "bench: conversion failed for %s\n", v.Name);
            return 1;
        }
    }
    return 0;
}

std::string mib(double v) { return mvx::num::fixed(v, 0) + " MiB"; }
std::string sec(double v) { return v < 0 ? std::string("-") : mvx::num::fixed(v, 3) + " s"; }
std::string ratio(double v, double ref) { return ref > 0 && v >= 0 ? mvx::num::fixed(v / ref, 2) + "x" : "-"; }

void row(const char* what, double t, double ref, const char* goal, const ChildFigures& mem, double fileMiB,
         const char* memGoal)
{
    std::printf("%-34s %10s %10s %8s %8s %10s %7s %6s\n", what, sec(t).c_str(), sec(ref).c_str(), ratio(t, ref).c_str(),
                goal, mib(mem.AddedMiB).c_str(), (mvx::num::fixed(mem.AddedMiB / fileMiB, 1) + "x").c_str(), memGoal);
}

// The four workloads and the reference at one size of program.
struct SizeFigures {
    std::string Path;
    std::size_t Lines = 0;
    double FileMiB = 0.0;
    double Reference = -1.0;
    double Sct = 0.0, Tcl = 0.0, SctW = 0.0, TclW = 0.0;
    ChildFigures MSct, MTcl, MSctW, MTclW;
};

// Folders of written runs, removed when the bench ends: deleting a large run's files takes
// minutes on some disks, and a file system that has just deleted many files allocates new ones
// slowly for a while, so no timed run follows a removal of the bench's own.
std::vector<std::string> gWrittenDirs;

std::string freshRunDir(const char* what)
{
    const std::string dir = workDir(what) + "_" + std::to_string(gWrittenDirs.size());
    freshFolder(dir);
    gWrittenDirs.push_back(dir);
    return dir;
}

// --keep: the written folders stay (and are named) for the caller to remove after its last
// timed run, such as a run of another build of the bench that follows this one.
bool gKeepWrittenDirs = false;

void removeWrittenDirs()
{
    if (gKeepWrittenDirs) {
        for (const std::string& dir : gWrittenDirs) std::printf("kept: %s\n", dir.c_str());
        gWrittenDirs.clear();
        return;
    }
    for (const std::string& dir : gWrittenDirs) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    gWrittenDirs.clear();
}

bool measure(const BenchInput& input, const Lines& shared, int repeat, const std::string& rs274, SizeFigures& f)
{
    const mvx::gcode::LineList& lines = *shared;
    f.Path = input.Path;
    f.Lines = lines.size();
    f.FileMiB = static_cast<double>(input.Bytes) / (1024.0 * 1024.0);
    const mvx::MachineConfig config = benchConfig();
    std::vector<double> ref, tSct, tTcl, tSctW, tTclW;
    bool ok = true;
    // Each run in a process of its own, forked from this one, which converts nothing: the time
    // and the peak memory of every run are its own, and nothing freed by an earlier run can hide
    // a peak. Interleaved: a load that comes and goes on the machine touches every workload alike.
    auto run = [&](std::vector<double>& into, ChildFigures& mem, const std::function<bool()>& w) {
        const ChildFigures c = inChild(w);
        ok = c.Ok && ok;
        into.push_back(c.Seconds);
        if (c.AddedMiB > mem.AddedMiB) mem = c;
    };
    for (int r = 0; r < repeat; ++r) {
        if (!rs274.empty()) {
            const double t = mvx::bench::TimeRs274(rs274, input.Path);
            if (t < 0) std::fprintf(stderr, "bench: rs274 failed on %s\n", input.Path.c_str());
            else ref.push_back(t);
        }
        run(tSct, f.MSct, [&] { return sctInMemory(lines); });
        run(tTcl, f.MTcl, [&] { return tclInMemory(lines); });
        const std::string sctDir = freshRunDir("sct");
        run(tSctW, f.MSctW, [&] { return sctWritten(shared, sctDir, config); });
        const std::string tclDir = freshRunDir("tcl");
        run(tTclW, f.MTclW, [&] { return tclWritten(shared, tclDir, config); });
    }
    if (!ok) {
        std::fprintf(stderr, "bench: a conversion failed\n");
        return false;
    }
    f.Reference = ref.empty() ? -1.0 : median(ref);
    f.Sct = median(tSct);
    f.Tcl = median(tTcl);
    f.SctW = median(tSctW);
    f.TclW = median(tTclW);
    return true;
}

void printSize(const SizeFigures& f, int repeat)
{
    std::printf("\n%s: %zu lines, %.1f MiB; median of %d run(s); memory: peak added by the conversion, in its own "
                "process\n",
                f.Path.c_str(), f.Lines, f.FileMiB, repeat);
    std::printf("%-34s %10s %10s %8s %8s %10s %7s %6s\n", "workload", "time", "rs274 -g", "ratio", "goal", "memory",
                "x file", "goal");
    row("SCT conversion in memory", f.Sct, f.Reference, "<=0.25x", f.MSct, f.FileMiB, "");
    row("TCL conversion in memory", f.Tcl, f.Reference, "<=0.35x", f.MTcl, f.FileMiB, "");
    row("SCT conversion, files written", f.SctW, f.Reference, "<=0.25x", f.MSctW, f.FileMiB, "<=5x");
    row("TCL conversion, files written", f.TclW, f.Reference, "<=0.40x", f.MTclW, f.FileMiB, "<=5x");
}

// Each workload's cost per line at every size, beside rs274's, and the largest size's cost per
// line over the smallest's (goal: within 20%).
void printSideBySide(const std::vector<SizeFigures>& sizes)
{
    if (sizes.size() < 2) return;
    auto us = [](double t, std::size_t n) { return t / static_cast<double>(n) * 1e6; };
    auto bytes = [](const ChildFigures& m, std::size_t n) {
        return m.AddedMiB * 1024.0 * 1024.0 / static_cast<double>(n);
    };
    std::printf("\ncost per line (us/line, ratio to rs274 -g, memory added in bytes/line) at each size\n%-30s", "workload");
    for (const SizeFigures& f : sizes) std::printf(" %29s", (mvx::num::integer(static_cast<long long>(f.Lines)) + " lines").c_str());
    std::printf(" %9s\n", "last/first");
    struct Pick {
        const char* Name;
        double SizeFigures::*Time;
        ChildFigures SizeFigures::*Mem;
    };
    const Pick picks[] = {{"SCT in memory", &SizeFigures::Sct, &SizeFigures::MSct},
                          {"TCL in memory", &SizeFigures::Tcl, &SizeFigures::MTcl},
                          {"SCT, files written", &SizeFigures::SctW, &SizeFigures::MSctW},
                          {"TCL, files written", &SizeFigures::TclW, &SizeFigures::MTclW}};
    for (const Pick& p : picks) {
        std::printf("%-30s", p.Name);
        for (const SizeFigures& f : sizes)
            std::printf(" %9s %7s %7s B/l", mvx::num::fixed(us(f.*p.Time, f.Lines), 3).c_str(),
                        ratio(f.*p.Time, f.Reference).c_str(),
                        mvx::num::fixed(bytes(f.*p.Mem, f.Lines), 0).c_str());
        const SizeFigures& a = sizes.front();
        const SizeFigures& b = sizes.back();
        std::printf(" %8sx\n", mvx::num::fixed(us(b.*p.Time, b.Lines) / us(a.*p.Time, a.Lines), 2).c_str());
    }
    std::printf("%-30s", "rs274 -g (reference)");
    for (const SizeFigures& f : sizes)
        std::printf(" %9s %7s %11s", f.Reference < 0 ? "-" : mvx::num::fixed(us(f.Reference, f.Lines), 3).c_str(),
                    "1.00x", "");
    const SizeFigures& a = sizes.front();
    const SizeFigures& b = sizes.back();
    if (a.Reference > 0 && b.Reference > 0)
        std::printf(" %8sx", mvx::num::fixed(us(b.Reference, b.Lines) / us(a.Reference, a.Lines), 2).c_str());
    std::printf("\n(goal: last/first <= 1.20x)\n");
}

std::vector<long long> sizeList(const std::string& text)
{
    std::vector<long long> out;
    std::size_t p = 0;
    while (p <= text.size()) {
        const std::size_t comma = std::min(text.find(',', p), text.size());
        if (comma > p) out.push_back(std::atoll(text.substr(p, comma - p).c_str()));
        p = comma + 1;
    }
    return out;
}

// The program as the main window holds it; the file's lines as read are dropped at once, so
// the bench's own memory does not crowd the file system's cache at 10M lines.
Lines normalized(BenchInput& input)
{
    auto shared = std::make_shared<const mvx::gcode::LineList>(mvx::gtext::NormalizeLoadedLines(input.Lines));
    std::vector<std::string>().swap(input.Lines);
    // Their pages go back to the system: a conversion must not find them already resident.
    ::malloc_trim(0);
    return shared;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* key) -> const char* {
            const std::size_t n = std::char_traits<char>::length(key);
            return a.compare(0, n, key) == 0 ? argv[i] + n : nullptr;
        };
        if (const char* v = value("--lines=")) o.Sizes = sizeList(v);
        else if (const char* v = value("--repeat=")) {
            o.Repeats = sizeList(v);
            o.Repeat = o.Repeats.empty() ? 1 : static_cast<int>(std::max(1LL, o.Repeats.front()));
        }
        else if (const char* v = value("--input=")) inputs.emplace_back(v);
        else if (const char* v = value("--write=")) o.WriteDir = v;
        else if (const char* v = value("--only=")) o.Only = v;
        else if (const char* v = value("--dir=")) gOutputRoot = v;
        else if (a == "--quick") o.Quick = true;
        else if (a == "--keep") gKeepWrittenDirs = true;
        else {
            std::fprintf(stderr, "usage: bench_translator [--lines=N[,N...]] [--repeat=R[,R...]] [--input=FILE]... [--quick] "
                                 "[--write=DIR] [--only=WORKLOAD] [--dir=FOLDER] [--keep]\n");
            return 2;
        }
    }
    if (o.Sizes.empty()) o.Sizes = {1000000};
    if (o.Repeat == 0) o.Repeat = o.Quick ? 1 : 5;

    if (!o.WriteDir.empty() || !o.Only.empty()) {
        BenchInput input = mvx::bench::LoadBenchInput(o.Sizes.front(), inputs.empty() ? std::string() : inputs.front());
        const Lines shared = normalized(input);
        const mvx::gcode::LineList& lines = *shared;
        if (!o.WriteDir.empty()) return writeAll(shared, o.WriteDir);
        const std::string dir = workDir("only");
        freshFolder(dir);
        // In a process of its own, as the table's memory figures: the peak is the conversion's.
        const ChildFigures f = inChild([&] {
            if (o.Only == "sct") return sctInMemory(lines);
            if (o.Only == "tcl") return tclInMemory(lines);
            if (o.Only == "sct-files") return sctWritten(shared, dir, benchConfig());
            if (o.Only == "tcl-files") return tclWritten(shared, dir, benchConfig());
            std::fprintf(stderr, "bench: --only=sct|tcl|sct-files|tcl-files\n");
            return false;
        });
        const bool done = f.Ok;
        // The conversion alone, on stderr: the folder's removal below is no part of it.
        std::fprintf(stderr, "%s: %zu lines, %.3f s (processor: %.2f s user, %.2f s system), %.0f MiB added\n",
                     o.Only.c_str(), lines.size(), f.Seconds, f.UserSeconds, f.SystemSeconds, f.AddedMiB);
        fs::remove_all(dir);
        return done ? 0 : 1;
    }

    std::printf("threads: %u hardware; files written in %s\n", std::max(1u, std::thread::hardware_concurrency()),
                workDir("*").c_str());
    const std::string rs274 = mvx::bench::Rs274Path();
    if (rs274.empty())
        std::printf("reference: rs274 not installed (apt-get install linuxcnc-uspace): ratios left out\n");

    // Each size in turn (or each --input file), the smallest first; only one program is held
    // at a time.
    const std::size_t count = inputs.empty() ? o.Sizes.size() : inputs.size();
    std::vector<SizeFigures> sizes;
    for (std::size_t i = 0; i < count; ++i) {
        BenchInput input = mvx::bench::LoadBenchInput(inputs.empty() ? o.Sizes[i] : 0, inputs.empty() ? std::string() : inputs[i]);
        const Lines shared = normalized(input);
        SizeFigures f;
        const int repeat = o.Repeats.empty() ? o.Repeat
                                             : static_cast<int>(std::max(1LL, o.Repeats[std::min(i, o.Repeats.size() - 1)]));
        if (!measure(input, shared, repeat, rs274, f)) {
            removeWrittenDirs();
            return 1;
        }
        printSize(f, repeat);
        std::fflush(stdout);
        sizes.push_back(f);
    }
    printSideBySide(sizes);
    std::fflush(stdout);
    removeWrittenDirs();

    // One line of 100 MiB, as a file of one bad number would give: the read step and both
    // conversions, with the memory they add and the length of the message they give.
    {
        std::size_t message = 0;
        int fd[2];
        if (::pipe(fd) == 0) {
            std::fflush(nullptr);
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(fd[0]);
                std::string text;
                text.reserve(std::size_t{100} << 20);
                text = "G1 X";
                text.append((std::size_t{100} << 20) - 4, '7');
                mvx::gcode::LineList one = mvx::gcode::LineList::FromText(std::move(text));
                double figures[2] = {0.0, 0.0};
                const double base = mvx::bench::CurrentRssMiB();
                const auto normalized = mvx::gtext::NormalizeLoadedLines(one);
                one = mvx::gcode::LineList{};
                const auto sct = mvx::sct::ConvertSct(normalized, benchConfig());
                const auto tcl = mvx::tclpath::GCodeToTCL(normalized, benchConfig());
                figures[0] = mvx::bench::PeakRssMiB() - base;
                figures[1] = static_cast<double>(std::max(sct.Error.Text.size(), tcl.Error.Text.size()));
                if (::write(fd[1], figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) ::_exit(2);
                ::_exit(0);
            }
            ::close(fd[1]);
            double figures[2] = {0.0, 0.0};
            const bool got = pid > 0 && ::read(fd[0], figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
            ::close(fd[0]);
            int status = 0;
            if (pid > 0) ::waitpid(pid, &status, 0);
            message = static_cast<std::size_t>(figures[1]);
            if (got)
                std::printf("\none line of 100 MiB (read step, SCT and TCL): %s added (%sx the line, goal: bounded, "
                            "not 7x); message %zu bytes (goal: a few hundred)\n",
                            mib(figures[0]).c_str(), mvx::num::fixed(figures[0] / 100.0, 1).c_str(), message);
        }
    }

    if (o.Quick) return 0;
    // Cost per line at three sizes of the same kind of program, the best of several runs: the
    // program's own cost, not what other work on the machine adds. The sizes take turns, round
    // after round, so a busy spell of the machine falls on all of them alike. Freed memory is
    // kept for the next run at every size (a small job run again would find its memory already
    // there while a large one would get fresh pages from the system each time), after one run of
    // each size to fill it.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 30);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    std::printf("\ncost per line (generated programs, seed 1, best of several runs)\n%-10s %14s %14s\n", "lines",
                "SCT us/line", "TCL us/line");
    struct Size {
        long long Lines;
        int RunsPerRound;  // small programs take milliseconds: more runs, so one slow run does not make the figure
        mvx::gcode::LineList Program;
        double BestSct = 1e300, BestTcl = 1e300;
    };
    std::vector<Size> series;
    for (const auto& [n, runs] : {std::pair{10000LL, 5}, std::pair{100000LL, 2}, std::pair{1000000LL, 1}}) {
        mvx::bench::GeneratorOptions g;
        g.Lines = n;
        series.push_back({n, runs, mvx::gtext::NormalizeLoadedLines(mvx::bench::GenerateGCode(g))});
        sctInMemory(series.back().Program);
        tclInMemory(series.back().Program);
    }
    const int rounds = std::max(5, o.Repeat);
    for (int round = 0; round < rounds; ++round) {
        for (Size& size : series) {
            for (int r = 0; r < size.RunsPerRound; ++r) {
                auto t0 = Clock::now();
                sctInMemory(size.Program);
                size.BestSct = std::min(size.BestSct, seconds(t0));
                t0 = Clock::now();
                tclInMemory(size.Program);
                size.BestTcl = std::min(size.BestTcl, seconds(t0));
            }
        }
    }
    std::vector<double> perSct, perTcl;
    for (const Size& size : series) {
        perSct.push_back(size.BestSct / static_cast<double>(size.Lines) * 1e6);
        perTcl.push_back(size.BestTcl / static_cast<double>(size.Lines) * 1e6);
        std::printf("%-10lld %14s %14s\n", size.Lines, mvx::num::fixed(perSct.back(), 3).c_str(),
                    mvx::num::fixed(perTcl.back(), 3).c_str());
    }
    auto spread = [](const std::vector<double>& v) {
        return (*std::max_element(v.begin(), v.end()) / *std::min_element(v.begin(), v.end()) - 1.0) * 100.0;
    };
    std::printf("spread    %13s%% %13s%%   goal <= 20%%\n", mvx::num::fixed(spread(perSct), 0).c_str(),
                mvx::num::fixed(spread(perTcl), 0).c_str());
    return 0;
}
