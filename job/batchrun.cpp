#include "batchrun.h"

#include "base/texts.h"

namespace mvx {
namespace {

template <typename F>
bool runGuarded(F&& step)
{
    try {
        return step();
    } catch (...) {
        return false;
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
    const std::string notExecuted = texts::get("StringImpossibledexecuter") + " " + file;
    if (mCl.CommandMode != 0) {
        job.selectMode(mCl.CommandMode);
        if (!runGuarded([&] { return job.readFile(file); })) {
            show(texts::get("StringImpossibledecharger") + " " + file);
            fail(BatchExit::ReadFailed);
        }
        // Without a file read, converting and executing have nothing to do.
        if (job.gcodeLoaded() && !runGuarded([&] { return job.convert(); })) {
            show(texts::get("StringImpossibledecomvertir") + " " + file);
            fail(job.uploadFailed() ? BatchExit::UploadFailed : BatchExit::ConvertFailed);
        }
        if (!runGuarded([&] { return job.initialise(); })) {
            show(notExecuted);
            fail(BatchExit::InitFailed);
        } else if (mCl.CommandMode != 3 && job.gcodeLoaded() && !runGuarded([&] { return job.execute(); })) {
            show(notExecuted);
            fail(BatchExit::ExecuteFailed);
        } else if (mExit == BatchExit::Success && !mCl.QuietMode && !job.simulation() && job.batchMode()) {
            show(texts::get("Stringgraved") + " " + file);
        }
    } else {
        // The last file converted is already on the controller: only the initialisation acts,
        // since no file is read on this road, and nothing is shown when it succeeds.
        if (!runGuarded([&] { return job.initialise(); })) {
            show(notExecuted);
            fail(BatchExit::InitFailed);
        } else if (job.gcodeLoaded() && !runGuarded([&] { return job.execute(); })) {
            show(notExecuted);
            fail(BatchExit::ExecuteFailed);
        }
    }
    if (job.simulation()) fail(BatchExit::NoController);
    job.setExitStatus(static_cast<int>(mExit));
    mRunning = false;
    if (mCl.CloseAfterBatch) job.closeProgram();
}

}  // namespace mvx
