#include "batchrun.h"

#include "base/texts.h"

#include <memory>
#include <utility>

namespace mvx {
namespace {

// Starts one step; a step that throws before it started has failed. `next` runs once.
template <typename Start, typename Next>
void runGuarded(BatchJob&, Start&& start, Next next)
{
    auto once = std::make_shared<bool>(false);
    BatchStepDone done = [once, next](bool ok) mutable {
        if (std::exchange(*once, true)) return;
        next(ok);
    };
    try {
        start(done);
    } catch (...) {
        done(false);
    }
}

}  // namespace

void BatchRunner::show(const std::string& text) const
{
    if (mShow) mShow(text);
}

void BatchRunner::fail(BatchExit code)
{
    if (mExit == BatchExit::Success) mExit = code;
}

void BatchRunner::onActivated(BatchJob& job)
{
    if (!mCl.HasArguments || mRan || mRunning) return;
    mRunning = true;
    mRan = true;
    std::string file = mCl.CommandFile;
    if (file.find('/') == std::string::npos) file = job.gcodeFolder() + file;

    if (mCl.CommandMode == 0 && !mCl.CommandFile.empty() && file != job.lastConvertedFile()) {
        // A mode word with a file that is not there ends here too: say that the file is missing,
        // not only that it is not the last one converted.
        show("Le dernier GCode converti n'était pas " + file +
                (mCl.ModeDropped ? " (fichier introuvable : le mode demandé est ignoré)" : ""));
        mExit = BatchExit::NotLastFile;
        job.setExitStatus(static_cast<int>(mExit));
        mRunning = false;
        job.closeProgram();
        return;
    }
    if (mCl.QuietMode) job.reduceLayout();
    if (mCl.CommandMode == 0) {
        // The last file converted is already on the controller: only the initialisation acts,
        // since no file is read on this road, and nothing is shown when it succeeds.
        runGuarded(job, [&job](BatchStepDone d) { job.initialise(std::move(d)); },
                   [this, &job, file](bool ok) { initialised(job, file, ok); });
        return;
    }
    job.selectMode(mCl.CommandMode);
    runGuarded(job, [&job, file](BatchStepDone d) { job.readFile(file, std::move(d)); }, [this, &job, file](bool ok) {
        if (!ok) {
            show(texts::get("StringImpossibledecharger") + " " + file);
            fail(BatchExit::ReadFailed);
        }
        // Without a file read, converting and executing have nothing to do.
        if (!job.gcodeLoaded()) {
            converted(job, file);
            return;
        }
        runGuarded(job, [&job](BatchStepDone d) { job.convert(std::move(d)); }, [this, &job, file](bool ok) {
            if (!ok) {
                show(texts::get("StringImpossibledecomvertir") + " " + file);
                fail(job.uploadFailed() ? BatchExit::UploadFailed : BatchExit::ConvertFailed);
            }
            converted(job, file);
        });
    });
}

void BatchRunner::converted(BatchJob& job, const std::string& file)
{
    runGuarded(job, [&job](BatchStepDone d) { job.initialise(std::move(d)); },
               [this, &job, file](bool ok) { initialised(job, file, ok); });
}

void BatchRunner::initialised(BatchJob& job, const std::string& file, bool ok)
{
    const std::string notExecuted = texts::get("StringImpossibledexecuter") + " " + file;
    if (!ok) {
        show(notExecuted);
        fail(BatchExit::InitFailed);
        end(job, mCl.CloseAfterBatch);
        return;
    }
    const bool withFile = mCl.CommandMode != 0;
    // The direct mode executed as it converted.
    if ((withFile && mCl.CommandMode == 3) || !job.gcodeLoaded()) {
        if (withFile && mExit == BatchExit::Success && !mCl.QuietMode && !job.simulation() && job.batchMode())
            show(texts::get("Stringgraved") + " " + file);
        end(job, mCl.CloseAfterBatch);
        return;
    }
    runGuarded(job, [&job](BatchStepDone d) { job.execute(std::move(d)); }, [this, &job, file, notExecuted, withFile](bool ok) {
        if (!ok) {
            show(notExecuted);
            fail(BatchExit::ExecuteFailed);
        } else if (withFile && mExit == BatchExit::Success && !mCl.QuietMode && !job.simulation() && job.batchMode()) {
            show(texts::get("Stringgraved") + " " + file);
        }
        end(job, mCl.CloseAfterBatch);
    });
}

void BatchRunner::end(BatchJob& job, bool close)
{
    if (job.simulation()) fail(BatchExit::NoController);
    job.setExitStatus(static_cast<int>(mExit));
    mRunning = false;
    if (close) job.closeProgram();
}

}  // namespace mvx
