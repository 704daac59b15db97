/*
 * Adapts the command-line batch and the remote-control server onto the job road: each operation
 * forwards to a road step tagged Batch or Remote and turns the step's end into the caller's
 * single-bool callback. The batch accessors pass straight through to the road. Each remote step
 * that takes an answer first asks the road whether its item is enabled and answers false at once
 * when not, starting nothing. JobDraw chains read, conversion and execution through callbacks, so
 * each step begins only after the one before it has ended.
 */
#include "jobentries.h"

#include "jobroad.h"

#include "translator/gcodetext.h"

namespace mvx {

// ---- the command-line batch ----

std::string RoadBatch::gcodeFolder() const { return mRoad.gcodeFolder(); }
std::string RoadBatch::lastConvertedFile() const { return mRoad.lastConvertedFile(); }
bool RoadBatch::simulation() const { return mRoad.simulation(); }
void RoadBatch::reduceLayout() { mRoad.reduceLayout(); }
void RoadBatch::selectMode(int mode) { mRoad.applyMode(mode, true); }
bool RoadBatch::uploadFailed() const { return mRoad.uploadFailed(); }
bool RoadBatch::gcodeLoaded() const { return mRoad.gcodeLoaded(); }
bool RoadBatch::batchMode() const { return mRoad.batchMode(); }
void RoadBatch::setExitStatus(int status) { mRoad.setExitStatus(status); }
void RoadBatch::closeProgram() { mRoad.closeProgram(); }

void RoadBatch::readFile(const std::string& path, BatchStepDone done)
{
    // Only the step's Ok reaches the batch; the rest of JobStepEnd is dropped.
    mRoad.read(JobOrigin::Batch, path, [done](const JobStepEnd& e) { done(e.Ok); });
}

void RoadBatch::convert(BatchStepDone done)
{
    mRoad.convert(JobOrigin::Batch, [done](const JobStepEnd& e) { done(e.Ok); });
}

void RoadBatch::initialise(BatchStepDone done)
{
    // The origin is set before the simulation check, so it is Batch even when nothing runs.
    mRoad.setOrigin(JobOrigin::Batch);
    // In simulation no initialisation is made and the batch goes on as if it had succeeded.
    if (mRoad.simulation()) {
        done(true);
        return;
    }
    mRoad.init(JobOrigin::Batch, [done](const JobStepEnd& e) { done(e.Ok); });
}

void RoadBatch::execute(BatchStepDone done)
{
    mRoad.setOrigin(JobOrigin::Batch);
    // Nothing runs in simulation; that is not a failure of the batch.
    if (mRoad.simulation()) {
        done(true);
        return;
    }
    mRoad.execute(JobOrigin::Batch, [done](const JobStepEnd& e) { done(e.Ok); });
}

// ---- remote control ----

void RoadRemote::JobInit(JobAnswer answer)
{
    // Unlike the batch, the remote side gets false in simulation.
    if (!mRoad.enabled(JobItem::Init) || mRoad.simulation()) {
        answer(false);
        return;
    }
    mRoad.init(JobOrigin::Remote, [answer](const JobStepEnd& e) { answer(e.Ok); });
}

bool RoadRemote::JobExtend() { return mRoad.window(JobWindowCommand::Extend); }
bool RoadRemote::JobReduce() { return mRoad.window(JobWindowCommand::Reduce); }
bool RoadRemote::JobShow() { return mRoad.window(JobWindowCommand::Show); }
bool RoadRemote::JobHide() { return mRoad.window(JobWindowCommand::Hide); }
bool RoadRemote::JobShow3D() { return mRoad.window(JobWindowCommand::Show3D); }

void RoadRemote::JobRead(const std::string& fileName, JobAnswer answer)
{
    // Spaces and line breaks are stripped first, so "a.nc \n" reads "a.nc"; a name with '/' (such
    // as "sub/a.nc") is refused, so only files directly in the G-code folder are read.
    std::string name = fileName;
    gtext::RemoveSpaces(name);
    gtext::RemoveLineBreaks(name);
    if (!mRoad.enabled(JobItem::Read) || name.empty() || name.find('/') != std::string::npos) {
        answer(false);
        return;
    }
    mRoad.read(JobOrigin::Remote, mRoad.gcodeFolder() + name, [answer](const JobStepEnd& e) { answer(e.Ok); });
}

void RoadRemote::JobDraw(const std::string& fileName, JobAnswer answer)
{
    // `this` is captured: the adapter must outlive the read, the conversion and the execution.
    JobRead(fileName, [this, answer](bool read) {
        if (!read || !mRoad.enabled(JobItem::Create)) {
            answer(false);
            return;
        }
        // In the direct mode the execution is the conversion: converting first would run the
        // job twice.
        if (mRoad.mode() == 3) JobExecute(answer);
        else mRoad.convert(JobOrigin::Remote, [this, answer](const JobStepEnd&) { JobExecute(answer); });
    });
}

void RoadRemote::JobCreate(JobAnswer answer)
{
    if (!mRoad.enabled(JobItem::Create)) {
        answer(false);
        return;
    }
    mRoad.convert(JobOrigin::Remote, [answer](const JobStepEnd& e) { answer(e.Ok); });
}

// "FAILED" only when nothing happened: a client that runs again on FAILED must never run a job
// twice. A run that failed is said in the status bar and the log.
void RoadRemote::JobExecute(JobAnswer answer)
{
    if (!mRoad.enabled(JobItem::Execute)) {
        answer(false);
        return;
    }
    mRoad.execute(JobOrigin::Remote, [answer](const JobStepEnd& e) { answer(e.Started); });
}

void RoadRemote::JobVerify(JobAnswer answer)
{
    if (!mRoad.enabled(JobItem::Verify)) {
        answer(false);
        return;
    }
    // Like JobExecute, the answer is whether the check started, not whether it passed.
    mRoad.verify(JobOrigin::Remote, [answer](const JobStepEnd& e) { answer(e.Started); });
}

bool RoadRemote::JobMode(int mode) { return mRoad.switchMode(mode); }

void RoadRemote::JobStop(JobAnswer answer)
{
    if (!mRoad.enabled(JobItem::Stop)) {
        answer(false);
        return;
    }
    // Answered once the kill has gone.
    mRoad.stop([answer] { answer(true); });
}

// The server's text goes to the road as a notice; nothing is checked or answered.
void RoadRemote::JobStatusText(const std::string& text) { mRoad.serverNotice(text); }

}  // namespace mvx
