#pragma once
// The batch run of the command line, carried out by the job road at the main window's first activation.

#include "core/cmdline.h"

#include <functional>
#include <string>

namespace mvx {

// The program's exit status after a batch run: 0 when every step did its work, else the code
// of the first step that failed; NoController when no step failed but the run had no usable
// controller (it ran in simulation, so nothing was uploaded or executed).
enum class BatchExit : int {
    Success = 0,
    AlreadyRunning = 1,  // another instance of the program runs (no batch at all)
    NoController = 2,
    ReadFailed = 3,
    ConvertFailed = 4,
    UploadFailed = 5,
    InitFailed = 6,
    ExecuteFailed = 7,
    NotLastFile = 8,  // no usable mode word (none, or its file is missing), and the file is not the last one converted
};

// How a step of the batch ended (true: it did its work). Called once, on the GUI thread.
using BatchStepDone = std::function<void(bool)>;

// What the batch needs of the main window. Each job step says its end through `done` (false on
// a failure); the runner reports it and goes on with the next step from there.
class BatchJob {
public:
    virtual ~BatchJob() = default;
    virtual std::string gcodeFolder() const = 0;      // with a trailing "/"
    virtual std::string lastConvertedFile() const = 0;  // "TRAJECTORY"/"LAST" read at creation
    virtual bool simulation() const = 0;
    virtual void reduceLayout() = 0;
    virtual void selectMode(int mode) = 0;  // 1 SCT, 2 TCL, 3 direct
    virtual void readFile(const std::string& path, BatchStepDone done) = 0;
    // Conversion and upload; after a failure, uploadFailed() tells whether the upload failed.
    virtual void convert(BatchStepDone done) = 0;
    virtual bool uploadFailed() const = 0;
    virtual void initialise(BatchStepDone done) = 0;
    virtual void execute(BatchStepDone done) = 0;
    // Converting and executing do nothing without a G-code file read.
    virtual bool gcodeLoaded() const = 0;
    virtual bool batchMode() const = 0;
    // The status the program ends with, whenever it ends.
    virtual void setExitStatus(int status) = 0;
    virtual void closeProgram() = 0;
};

// Runs the batch steps once; a second call (a later activation) does nothing, because each run
// kills, homes and moves the machine. The steps follow one another from their ends (read, mode,
// convert and upload, init, execute, exit status): the runner never waits for one.
class BatchRunner {
public:
    // `show` is the run's message box (a failed step, the end of an engraving): the window layer's.
    BatchRunner(CommandLine cl, std::function<void(const std::string&)> show)
        : mCl(std::move(cl)), mShow(std::move(show))
    {
    }
    void onActivated(BatchJob& job);
    bool hasRun() const noexcept { return mRan; }
    // The sequence is under way (started, its exit status not set yet).
    bool running() const noexcept { return mRunning; }
    BatchExit exitStatus() const noexcept { return mExit; }
    const CommandLine& commandLine() const noexcept { return mCl; }

private:
    void fail(BatchExit code);
    void show(const std::string& text) const;
    // The sequence, one stage after the other.
    void converted(BatchJob& job, const std::string& file);
    void initialised(BatchJob& job, const std::string& file, bool ok);
    void end(BatchJob& job, bool close);

    CommandLine mCl;
    std::function<void(const std::string&)> mShow;
    bool mRan = false;
    bool mRunning = false;
    BatchExit mExit = BatchExit::Success;
};

}  // namespace mvx
