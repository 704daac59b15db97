// The main window's job road on a million-line program: read and normalise, convert, and fill
// the views, in both conversion modes (offscreen, simulation). Peak memory is reported as the
// process's high-water mark after the run. The program folder is a temporary folder (TMPDIR):
// a run writes one file per PVT run, so on a slow disk the file system dominates.
#include "core/settingsfile.h"
#include "link/controller.h"
#include "tests/support/programdir.h"
#include "app/dialogs.h"
#include "core/inifile.h"
#include "mainwindow/tfmain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "benchinput.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include "tests/support/stepwait.h"

namespace {

const std::string& BigProgramFile()
{
    // The million-line input is loaded once, on the first call, and then shared by both
    // benchmarks, so its cost stays outside the timed loop.
    static const std::string path = mvx::bench::LoadBenchInput(1000000).Path;
    return path;
}

// VmHWM is given in kB, so "VmHWM:  512000 kB" gives 500 MB; atof skips the spaces and stops at "
// kB". Without that field the result is 0.
double PeakMemoryMb()
{
    std::ifstream f("/proc/self/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0.0;
}

void RunJob(benchmark::State& state, int mode)
{
    // The folder and everything in it are removed when RunJob returns, on the error returns as
    // well.
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString() + "/";
    QDir().mkpath(QString::fromStdString(root + "GCODE"));
    // A symbolic link instead of a copy, so the folder never holds a second copy of the large
    // file.
    QFile::link(QString::fromStdString(BigProgramFile()), QString::fromStdString(root + "GCODE/big.nc"));
    mvx::test::UseProgramFolder(root, "movantrix");
    mvx::SettingsIni()->writeString("TCP-IP", "ADR IP", "127.0.0.1");
    // Every message box answers OK at once, so no dialog can block the batch.
    mvx::SetMessageBoxHandler([](const std::string&, std::uint16_t) -> std::uint16_t { return mvx::MrOk; });
    std::size_t lines = 0;
    double readSeconds = 0.0, convertSeconds = 0.0;
    for (auto _ : state) {
        // A new window for each iteration starts from an empty job. Its teardown comes after t2,
        // so it counts in neither read_s nor convert_fill_s.
        mvx::TFmain win;
        win.job().setController(&mvx::link::CurrentController());
        win.setSimulation(true);
        win.job().selectMode(mode);
        const auto t0 = std::chrono::steady_clock::now();
        if (!mvx::test::BatchRead(win.job(), root + "GCODE/big.nc")) {
            state.SkipWithError("read failed");
            return;
        }
        const auto t1 = std::chrono::steady_clock::now();
        if (!mvx::test::BatchConvert(win.job())) {
            state.SkipWithError("conversion failed");
            return;
        }
        const auto t2 = std::chrono::steady_clock::now();
        readSeconds += std::chrono::duration<double>(t1 - t0).count();
        convertSeconds += std::chrono::duration<double>(t2 - t1).count();
        // This is the last iteration's count; with Iterations(1) there is only one.
        lines = win.lines().size();
        benchmark::DoNotOptimize(win.lines().textBytes());
    }
    // Items are iterations times lines, e.g. 1 × 1,000,000.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines));
    state.counters["read_s"] = readSeconds / static_cast<double>(state.iterations());
    state.counters["convert_fill_s"] = convertSeconds / static_cast<double>(state.iterations());
    // The high-water mark covers the whole process, so the second benchmark's figure includes the
    // first one's peak.
    state.counters["peak_MB"] = PeakMemoryMb();
    mvx::SetMessageBoxHandler({});
}

void BM_MainWindowJobTcl(benchmark::State& state) { RunJob(state, 2); }
void BM_MainWindowJobSct(benchmark::State& state) { RunJob(state, 1); }
BENCHMARK(BM_MainWindowJobTcl)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_MainWindowJobSct)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    // A platform that is already set is kept. This must happen before QApplication is constructed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
