// The job road: read, line edits, convert and upload, init, execute, stop, verify, and the
// remote-control and batch operations on them.
#include "jobroad.h"

#include "link/controller.h"

#include "gcodelistmodel.h"
#include "filetext.h"
#include "jobconversion.h"
#include "joblink.h"
#include "mainwindowtexts.h"
#include "poll.h"
#include "scene3d/scene3d.h"
#include "tfmain_util.h"

#include "tasks/background.h"
#include "tasks/task.h"
#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "core/fileutil.h"
#include "core/inifile.h"
#include "link/apitable.h"
#include "link/scriptexec.h"
#include "translator/gcodetext.h"
#include "base/numtext.h"
#include "translator/sctconvert.h"
#include "translator/scttraject.h"
#include "translator/tclconvert.h"
#include "translator/tclscript.h"
#include "base/texts.h"

#include <QDir>
#include <QMetaObject>
#include <QPointer>
#include <QThread>


#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <utility>

namespace mvx {

namespace {

using namespace mainui;

// Reports from the conversion worker; read by the GUI thread's progress tick.
class WorkerObserver : public ConversionObserver {
public:
    WorkerObserver(const std::atomic<int>* abort, const std::atomic<int>* stop) : mAbort(abort), mStop(stop) {}
    void SetStatusText(std::string_view text) override
    {
        std::lock_guard lock(mMutex);
        mStatus.assign(text);
    }
    void SelectLine(int index) override { SelectLines(index, index); }
    void SelectLines(int first, int last) override
    {
        // One store: the tick never sees the first line of one block with the last of another.
        mLines.store((static_cast<std::uint64_t>(static_cast<std::uint32_t>(first)) << 32) |
                     static_cast<std::uint32_t>(last));
    }
    void ShowMsg(std::string_view text) override
    {
        std::lock_guard lock(mMutex);
        mMessages.emplace_back(text);
    }
    bool StopRequested() const override
    {
        return (mStop && mStop->load() != 0) || (mAbort && mAbort->load() != 0);
    }
    // The 3D view's skeleton grows with the pieces as the conversion makes them.
    void DrawSegment(const PathSegment& segment) override
    {
        if (mSkeleton) mSkeleton->Add(segment);
    }
    void drawInto(view3d::SkeletonBuilder* skeleton) { mSkeleton = skeleton; }
    std::string status()
    {
        std::lock_guard lock(mMutex);
        return mStatus;
    }
    std::vector<std::string> messages()
    {
        std::lock_guard lock(mMutex);
        return mMessages;
    }
    std::pair<int, int> lines() const
    {
        const std::uint64_t v = mLines.load();
        return {static_cast<int>(static_cast<std::uint32_t>(v >> 32)), static_cast<int>(static_cast<std::uint32_t>(v))};
    }

private:
    const std::atomic<int>* mAbort;
    const std::atomic<int>* mStop;
    view3d::SkeletonBuilder* mSkeleton = nullptr;  // only the converting thread feeds it
    std::mutex mMutex;
    std::string mStatus;
    std::vector<std::string> mMessages;
    std::atomic<std::uint64_t> mLines{~std::uint64_t{0}};  // first and last line, -1 each: none
};

constexpr const char* kNoLink = "KVX : no controller link";


std::string oneLine(const std::string& text)
{
    std::string t = text;
    for (std::size_t p = t.find("§"); p != std::string::npos; p = t.find("§")) t.replace(p, std::string("§").size(), " ");
    return t;
}

std::string pvtName(int i) { return "TRJ" + num::integer(i) + ".PVT"; }

}  // namespace

namespace {
// The default prepared text: gathered, then set in one go.
class GatheredText : public PreparedText {
public:
    explicit GatheredText(std::size_t bytes) { text.reserve(bytes); }
    void Append(std::string_view t) override { text.append(t); }
    std::string text;
};
}  // namespace

std::unique_ptr<PreparedText> JobView::JobPrepareText(JobTextView, std::size_t bytes)
{
    return std::make_unique<GatheredText>(bytes);
}

void JobView::JobShowPrepared(JobTextView view, std::unique_ptr<PreparedText> text)
{
    if (auto* g = dynamic_cast<GatheredText*>(text.get())) JobSetText(view, g->text);
}

void JobView::JobShowFileText(JobTextView view, std::shared_ptr<const FileText> text)
{
    JobSetText(view, text ? text->text() : std::string());
}

// What a conversion takes and gives, shared by the GUI thread and the road's worker: the worker
// writes `out` and the observer, the GUI thread reads them once the worker's end has come back.
struct JobRoad::ConversionRun {
    ConversionRun(const std::atomic<int>* abort, const std::atomic<int>* stop) : observer(abort, stop) {}
    JobConversionInput in;
    std::shared_ptr<JobConversionOutput> out = std::make_shared<JobConversionOutput>();
    WorkerObserver observer;
    std::shared_ptr<view3d::SkeletonBuilder> skeleton;
    gcode::LineList names;  // the PVT page's choice
    bool newSct = false;
    bool scriptEmpty = false;
};

// A script run on the controller, as the worker does it: the group's position checked, the
// outputs noted, the script run, its answer explained.
struct JobRoad::ExecuteRun {
    MachineConfig config;
    StartRequirement start;
    int mode = 1;
    int maxScriptDelayMs = -1;
    std::string refusal;  // the job was not started: why
    ScriptOutcome outcome;
    std::string explanation;
};

namespace {

// The outputs a run may turn on, read on the worker.
struct OutputsNoted {
    OutputRow Tool;
    std::vector<OutputRow> MayTurnOn;
};

OutputsNoted readRunOutputs(JobLink& link, const MachineConfig& c)
{
    OutputsNoted outputs;
    outputs.Tool = c.ActivateTool;
    // The spindle and coolant rows: those inactive now are the ones this run may turn on.
    std::vector<std::pair<int, std::optional<unsigned>>> words;
    for (const OutputRow& row : {c.M03M05, c.M04M05, c.M07M09, c.M08M09}) {
        auto known = std::find_if(words.begin(), words.end(), [&](const auto& w) { return w.first == row.Gpio; });
        if (known == words.end()) {
            unsigned word = 0;
            std::optional<unsigned> read;
            if (link.DigitalOutputGet(row.Gpio, word) == 0) read = word;
            known = words.insert(words.end(), {row.Gpio, read});
        }
        if (!known->second || (*known->second & row.Mask()) == row.InactiveValue()) outputs.MayTurnOn.push_back(row);
    }
    return outputs;
}

// After STOP: the tool output and the outputs the run may have turned on to their inactive
// level. "" when done, else what failed. On a worker.
std::string switchOutputsOff(JobLink& link, const OutputRow& tool, const std::vector<OutputRow>& mayTurnOn)
{
    std::vector<OutputRow> rows{tool};
    rows.insert(rows.end(), mayTurnOn.begin(), mayTurnOn.end());
    std::string failed;
    for (const OutputRow& row : rows) {
        const int code = link.DigitalOutputSet(row.Gpio, row.Mask(), row.InactiveValue());
        if (code != 0)
            failed += "§GPIO" + num::integer(row.Gpio) + ".DO " + num::integer(row.Output) + " : " + num::integer(code) +
                      " " + link.ErrorString(code);
    }
    return failed.empty() ? std::string() : T("stringoutputsnotoff") + failed;
}


}  // namespace

JobRoad::JobRoad(JobView& view, QObject* parent)
    : QObject(parent), mView(view), mModel(new GCodeListModel(this)), mAlive(std::make_shared<Alive>())
{
    qRegisterMetaType<mvx::JobStepEnd>();
    mAlive->Road = this;
    // Buttons and items are enabled until the creation says otherwise.
    mEnabled.fill(true);
    // A step's progress, read from what its worker shares, on the GUI thread's own loop.
    connect(&mTicker, &QTimer::timeout, this, [this] {
        if (!mTick) return;
        try {
            mTick();
        } catch (...) {
            // A tick only refreshes the display; the next one draws again.
        }
    });
}

JobRoad::~JobRoad()
{
    // A running step ends at its next check (the worker is joined last).
    if (mVerifyCancel) mVerifyCancel->store(true);
    mAbortRequested = 1;
    std::lock_guard lock(mAlive->Mutex);
    mAlive->Road = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Wiring and settings

void JobRoad::setBatchRunner(std::unique_ptr<BatchRunner> runner)
{
    mBatch = std::move(runner);
    if (mBatch) mQuiet = mBatch->commandLine().QuietMode;
}

void JobRoad::setGroupShape(bool xyOnly, int axisCount)
{
    mXYGroupOnly = xyOnly;
    mGroupAxisCount = axisCount;
    mGroupKnown = true;
}

void JobRoad::readSettings()
{
    if (IniFile* ini = SettingsIni()) mRefusedSettings = mSet.Read(*ini);
    mLastFile = mSet.LastFile;
    for (JobItem item : {JobItem::Verify, JobItem::Execute, JobItem::Create, JobItem::Save, JobItem::ExecuteLine,
                         JobItem::PrintGcode, JobItem::PrintTcl, JobItem::SaveAll, JobItem::Next, JobItem::Abort})
        enable(item, false);
    // A stored direct mode holds until the activation knows whether a controller is there.
    applyMode(ModeFromText(mSet.Mode), false, false);
}

void JobRoad::applyNumericOption(const std::string& section, const std::string& key, double value)
{
    ApplyNumericOption(SettingsIni(), mSet, section, key, value);
}

void JobRoad::setSimulation(bool simulation)
{
    mSimulation = simulation;
    linkState().ControllerUsable = simulation ? 0 : 1;
    applyMode(mMode, false, false);
}

void JobRoad::applyMode(int mode, bool store, bool fallback)
{
    if (mode < 1 || mode > 3) return;
    if (mode == 3 && simulation() && fallback) mode = 1;
    const bool wasDirect = mMode == 3;
    mMode = mode;
    mSet.Mode = ModeText(mode);
    if (store)
        if (IniFile* ini = SettingsIni()) mSet.Write(*ini, &MainSettings::Mode);
    mView.JobModeShown(mode);
    if (mode == 3 && !wasDirect) enable(JobItem::Execute, enabled(JobItem::Create));
    // Back on the script road: execute runs the script of the last conversion, if there is one.
    else if (mode != 3 && wasDirect) enable(JobItem::Execute, executeReady());
}

void JobRoad::enable(JobItem item, bool on)
{
    mEnabled[static_cast<std::size_t>(item)] = on;
    mView.JobItemEnabled(item, on);
}

void JobRoad::setController(link::Controller* controller)
{
    mController = controller;
    if (!controller) return;
    for (const char* d : {"GCODE", "TMP"}) QDir().mkpath(QString::fromStdString(linkState().ProgramDir + d));
}

link::LinkState& JobRoad::linkState() const
{
    if (mController) return mController->state();
    if (!mOwnLinkState) mOwnLinkState = std::make_unique<link::LinkState>();
    return *mOwnLinkState;
}

std::string JobRoad::gcodeFolder() const { return linkState().ProgramDir + "GCODE/"; }
std::string JobRoad::outputFolder() const { return linkState().ProgramDir + "TMP/"; }
const gcode::LineList& JobRoad::lines() const { return mModel->lines(); }
std::string JobRoad::tclText() const { return mView.JobViewText(JobTextView::Tcl); }

MachineConfig JobRoad::machineConfig() const
{
    MachineConfig c;
    c.PositioningSpeed = mSet.PositioningSpeed;
    c.WorkingSpeed = mSet.WorkingSpeed;
    c.PvtAcceleration = mSet.PvtAcceleration;
    c.DiscontinuityAngleMax = mSet.DiscontinuityAngleMax;
    c.AngularStep = mSet.AngularStep;
    c.NbDigit = mSet.NbDigit;
    c.NbDigitPvt = mSet.NbDigitPvt;
    mView.JobMachineSetup(c);
    c.XYGroupOnly = mXYGroupOnly;
    c.GroupAxisCount = mGroupAxisCount;
    // A name with a line break would end the header's comment line early.
    c.GCodeFileName = mFileName;
    gtext::RemoveLineBreaks(c.GCodeFileName);
    c.UseFCodes = mSet.UseFCodes;
    c.DirectMode = mMode == 3;
    c.Simulation = simulation();
    // Without a controller there is no position read: the job starts at the origin, never at
    // the "not read yet" value.
    const bool read = mCurrentPosition[0] > -8000.0 || mCurrentPosition[1] > -8000.0 || mCurrentPosition[2] > -8000.0;
    c.CurrentPosition = (simulation() || !read) ? std::array<double, 3>{0.0, 0.0, 0.0} : mCurrentPosition;
    if (c.XYGroupOnly) c.CurrentPosition[2] = 0.0;
    return c;
}

// ---------------------------------------------------------------------------------------------
// The machine

bool JobRoad::begin(JobStep step, JobOrigin origin, JobState state, JobStepDone done, bool restoreOrigin)
{
    // A step runs, or STOP's kill is on its way: nothing else begins before the road is idle.
    if (mState != JobState::Idle || mKillsInFlight > 0) {
        if (done) done(JobStepEnd{step, origin, false, false, true});
        return false;
    }
    Running run;
    run.Step = step;
    run.Done = std::move(done);
    // Init, execute and verify give the earlier fashion back when they end: a click handled
    // between two remote steps must not turn the later messages into boxes.
    if (restoreOrigin) run.RestoreOrigin = mOrigin;
    mRun = std::move(run);
    mOrigin = origin;
    enter(state);
    return true;
}

bool JobRoad::afterPageBuild(std::function<void()> start)
{
    if (!mRun || !mRun->PageBuild) return false;
    mAfterPageBuild.push_back(std::move(start));
    return true;
}

bool JobRoad::refuse(JobStep step, JobOrigin origin, const JobStepDone& done)
{
    if (done) done(JobStepEnd{step, origin, false, false, true});
    return false;
}

void JobRoad::enter(JobState state)
{
    mState = state;
    refreshLineButtons();
    // The mode never changes under a step: it goes on in the mode it began in.
    enable(JobItem::Mode, state == JobState::Idle);
}

void JobRoad::finish(bool ok)
{
    if (!mRun) return;
    Running run = std::move(*mRun);
    mRun.reset();
    const JobStepEnd end{run.Step, mOrigin, ok, run.Started, false};
    if (run.RestoreOrigin) mOrigin = *run.RestoreOrigin;
    enter(JobState::Idle);
    emit stepEnded(end);
    if (run.Done) run.Done(end);
    // What was asked for meanwhile starts now, in its order (a second one meets the first).
    if (run.PageBuild)
        for (const std::function<void()>& start : std::exchange(mAfterPageBuild, {})) start();
}

void JobRoad::onWorker(std::function<void()> work, std::function<void(const std::string&)> then,
                       std::function<void()> tick, int tickMs)
{
    mTick = std::move(tick);
    if (mTick) mTicker.start(tickMs);
    mWorker.post(
        this,
        [work = std::move(work)]() -> std::string {
            try {
                work();
                return {};
            } catch (...) {
                return task_detail::ErrorText(std::current_exception());
            }
        },
        [this, then = std::move(then)](std::string crash) {
            mTicker.stop();
            if (auto last = std::exchange(mTick, {})) {
                try {
                    last();
                } catch (...) {
                    // The last refresh only: the work's own failure is in `crash`.
                }
            }
            auto next = [this, then, crash] {
                try {
                    then(crash);
                } catch (...) {
                    // The step cannot go on: it ends failed, never half way.
                    report(task_detail::ErrorText(std::current_exception()));
                    finish(false);
                }
            };
            // A STOP's kill is on its way: the step goes on when it has ended, so that what it
            // says of the outputs is what the kill did.
            if (mKillsInFlight > 0) mEndAfterKill = std::move(next);
            else next();
        });
}

// ---------------------------------------------------------------------------------------------
// Messages

void JobRoad::setStatus(int panel, const std::string& text)
{
    if (panel == 4 && mQuiet) return;
    mView.JobStatusText(panel, text);
}

void JobRoad::serverNotice(const std::string& text)
{
    // A client that connects or leaves while a job step runs does not hide the step's progress:
    // the notice goes to the log only.
    if (busy()) {
        if (mLink) mLink->LogLine(text);
        return;
    }
    setStatus(4, text);
}

void JobRoad::lineCountStatus()
{
    setStatus(0, num::integer(static_cast<long long>(mModel->lines().size())) + " lines");
}

bool JobRoad::unattended() const noexcept
{
    return mOrigin != JobOrigin::User || (mBatch && mBatch->commandLine().HiddenServer);
}

void JobRoad::reportUnattended(const std::string& text)
{
    if (text.empty()) return;
    const std::string t = oneLine(text);
    setStatus(4, t);
    if (mLink) mLink->LogLine(t);
    std::fprintf(stderr, "%s\n", t.c_str());
}

void JobRoad::report(const std::string& text)
{
    if (text.empty()) return;
    // Nobody is there to press OK: a box would hold the batch or the remote client.
    if (unattended()) reportUnattended(text);
    else mView.JobMessage(text);
}

void JobRoad::note(const std::string& text)
{
    if (text.empty()) return;
    const std::string t = oneLine(text);
    setStatus(4, t);
    if (mLink) mLink->LogLine(t);
    if (mOrigin != JobOrigin::User) std::fprintf(stderr, "%s\n", t.c_str());
}

void JobRoad::reportFromWorker(const std::string& text, bool failure)
{
    QPointer<JobRoad> self(this);
    auto show = [self, text, failure] {
        if (!self) return;
        guarded([&] {
            if (failure) self->report(text);
            else self->note(text);
        });
    };
    if (QThread::currentThread() == thread()) show();
    else QMetaObject::invokeMethod(this, show, Qt::QueuedConnection);
}

link::DirectControls JobRoad::directControls()
{
    link::DirectControls controls;
    controls.BlockByBlock = [this] { return blockByBlock(); };
    controls.EnableNext = [this](bool on) {
        QMetaObject::invokeMethod(this, [this, on] { enable(JobItem::Next, on); });
    };
    controls.TrimExecutedPath = [this](bool clear) {
        QMetaObject::invokeMethod(this, [this, clear] { TrimExecutedPath(clear); });
    };
    controls.NextBlockRequested = &mNextBlock;
    controls.AbortRequested = &mAbortRequested;
    controls.StopRequested = mStopRequested.get();
    controls.Report = [this](const std::string& text, bool failure) { reportFromWorker(text, failure); };
    return controls;
}

bool JobRoad::PositionFault(int code)
{
    // The text alone named the axes for any fault: say which read failed and why. It is the
    // display's fault only: the job's own steps report theirs.
    std::string why = "error " + num::integer(code);
    if (code == api::kErrorNoSocket) why = "no connection to the controller";
    else if (code == api::kErrorEmptyReply) why = "no reply from the controller";
    else if (code == api::kErrorBadInput) why = T("StringLinkBadInput");
    report(T("Stringerreurnomaxe") + " : the position of " + machineConfig().GroupName + " could not be read (" + why +
           "); the display does not follow the group");
    // The axes setup is a dialog: not while a program drives the window.
    return !unattended();
}

// ---------------------------------------------------------------------------------------------
// The line buttons and the page

void JobRoad::refreshLineButtons()
{
    const JobPage page = mView.JobCurrentPage();
    const bool edit = page == JobPage::Gcode;
    // The lines stay as they are while a job step (read, conversion, upload, execution) runs.
    enable(JobItem::LineEdit, edit && !busy());
    // A line is executed on the controller at once: nothing to do in simulation.
    enable(JobItem::ExecuteLine, mGCodeLoaded && !simulation() && (edit || page == JobPage::View3D) && !busy());
}

void JobRoad::showPage()
{
    refreshLineButtons();
    // The drawing of a loaded file, once: a million pieces are not rebuilt at every visit.
    if (mView.JobCurrentPage() == JobPage::View3D && mView3D && !mDrawingShown && !mLastDrawing.empty()) {
        mView3D->SetJobPath(mLastDrawing, {0.0, 0.0, 0.0});
        mDrawingShown = true;
    }
    // The SCT drawing of the list there is; a running step builds its own list.
    if (mGCodeLoaded && (mSctBuilt || !mSctBuildFailed)) {
        setStatus(4, T("Stringdrawinginuse"));
        drawSctList();
        setStatus(4, "");
    }
}

void JobRoad::PageChange()
{
    // Lines that gave no SCT list are not built again at every page.
    if (!busy() && mGCodeLoaded && !mSctBuilt && !mSctBuildFailed) {
        // Not the user's step: a step asked for meanwhile (a click, the batch, a remote
        // command) waits for its end instead of being refused.
        if (drawSct(mOrigin) && mRun) mRun->PageBuild = true;
    } else {
        showPage();
    }
}

void JobRoad::ResetJobButtons()
{
    mConverted = false;
    enable(JobItem::Verify, false);
    enable(JobItem::Execute, executeReady());
    enable(JobItem::PrintTcl, false);
    enable(JobItem::SaveAll, false);
    mSctBuilt = false;
    mSctBuildFailed = false;
}

// ---------------------------------------------------------------------------------------------
// Read

void JobRoad::clearViewsForRead()
{
    if (mView3D) mView3D->ClearJobDrawings();
    mPvtPage.forget();
    // The previous file's SCT list goes now, not at the next build; it may hold millions of
    // elements, so a worker frees it.
    if (mSctList) ReleaseInBackground([list = std::exchange(mSctList, nullptr)]() mutable { list.reset(); });
    if (!mLastDrawing.empty())
        ReleaseInBackground([drawing = std::exchange(mLastDrawing, {})]() mutable { std::vector<PathSegment>().swap(drawing); });
    mDrawingShown = false;
    mPvtPage.clear();
    mView.JobClearText(JobTextView::Tcl);
    mView.JobClearText(JobTextView::Sct);
}

std::string JobRoad::commandFilePath() const
{
    std::string file = mBatch ? mBatch->commandLine().CommandFile : std::string();
    if (!file.empty() && file.find('/') == std::string::npos) file = gcodeFolder() + file;
    return file;
}

bool JobRoad::read(JobOrigin origin, const std::string& path, JobStepDone done)
{
    if (afterPageBuild([this, origin, path, done] { read(origin, path, done); })) return true;
    std::string file = path;
    if (origin == JobOrigin::Batch && file.empty()) {
        if (!mBatch || mBatch->commandLine().CommandMode == 0) return refuse(JobStep::Read, origin, done);
        file = commandFilePath();
    }
    if (!begin(JobStep::Read, origin, JobState::Reading, std::move(done))) return false;
    if (origin == JobOrigin::User && file.empty()) {
        const std::string proposed = mBatch ? mBatch->commandLine().CommandFile : std::string();
        // The file the user chose is the one read, wherever its folder.
        file = mView.JobChooseFile(false, gcodeFolder(), proposed);
        if (file.empty()) {
            finish(false);
            return false;
        }
    }
    // Found before anything is cleared: a missing file leaves the window as it was.
    const std::size_t slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? gcodeFolder() : file.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    const std::string found = FindFileNoCase(dir, name);
    if (found.empty()) {
        finish(false);
        return false;
    }
    // "LAST" names the command line's file, whatever file is read: a later run of the command
    // line without a mode word only goes on when it names that same file. A remote read takes
    // the lines as they stand and leaves "LAST" as it is.
    const bool remote = origin == JobOrigin::Remote;
    readPhase(found, !remote, remote ? std::nullopt : std::optional<std::string>(commandFilePath()));
    return true;
}

void JobRoad::readPhase(const std::string& found, bool normalise, const std::optional<std::string>& lastName)
{
    struct Read {
        std::string data;
        std::string refusal;
        gcode::LineList lines;
        std::atomic<std::size_t> done{0};
        std::atomic<std::size_t> total{0};
    };
    auto r = std::make_shared<Read>();
    // A file that is no G-code text is refused before anything changes, and is not remembered
    // as the last one converted.
    enable(JobItem::Read, false);
    onWorker([r, found] { readGCodeFile(found, r->data, r->refusal); }, [this, r, found, normalise,
                                                                          lastName](const std::string& crash) {
        const std::string error = crash.empty() ? r->refusal : crash;
        if (!error.empty()) {
            enable(JobItem::Read, true);
            report(error);
            finish(false);
            return;
        }
        if (lastName) {
            mSet.LastFile = *lastName;
            if (IniFile* ini = SettingsIni()) mSet.Write(*ini, &MainSettings::LastFile);
        }
        // The folder of a big job holds many thousand files: they go on the worker.
        const std::string emptied = simulation() ? outputFolder() : std::string();
        if (simulation()) {
            enable(JobItem::PrintGcode, false);
            enable(JobItem::PrintTcl, false);
        }
        clearViewsForRead();
        setStatus(4, T("Stringloadinginuse"));
        setStatus(4, T("stringfileloaded") + baseName(found));
        mView.JobShowPage(JobPage::Gcode);
        onWorker(
            [r, emptied, normalise] {
                if (!emptied.empty()) EmptyFolder(emptied);
                gcode::LineList raw = gcode::LineList::FromText(std::move(r->data));
                r->total = raw.size();
                if (!normalise) {
                    r->lines = std::move(raw);
                } else {
                    // Room for the blanks the reading inserts; what is not used costs address space only.
                    r->lines.reserve(raw.size() + raw.size() / 16, raw.textBytes() + raw.textBytes() / 4);
                    std::string scratch;
                    for (std::size_t i = 0; i < raw.size(); ++i) {
                        gtext::NormalizeLoadedLine(raw[i], r->lines, scratch);
                        if ((i & 1023) == 0) r->done = i + 1;
                    }
                }
                r->done = r->total.load();
            },
            [this, r, found](const std::string& crash) {
                enable(JobItem::Read, true);
                if (!crash.empty()) {
                    setStatus(4, "");
                    setStatus(0, "");
                    report(crash);
                    finish(false);
                    return;
                }
                const std::size_t count = r->lines.size();
                // The previous file's lines go with the last of their readers, not on this thread.
                std::shared_ptr<const gcode::LineList> previous = mModel->shared();
                mModel->setLines(std::move(r->lines));
                ReleaseInBackground([previous = std::move(previous)]() mutable { previous.reset(); });
                finishRead(baseName(found), count);
                finish(true);
            },
            [this, r] {
                if (r->total > 0)
                    setStatus(0, T("Stringline") + " : " + num::integer(static_cast<long long>(r->done.load())) + "/" +
                                     num::integer(static_cast<long long>(r->total.load())));
            });
    });
}

void JobRoad::finishRead(const std::string& displayName, std::size_t count)
{
    setStatus(4, "");
    setStatus(0, "");
    // Loaded first: the reset enables what a loaded file allows.
    mGCodeLoaded = true;
    ResetJobButtons();
    mFileName = displayName;
    mView.JobFileName(displayName);
    enable(JobItem::Save, true);
    enable(JobItem::PrintGcode, true);
    enable(JobItem::Create, true);
    enable(JobItem::ExecuteLine, !simulation());
    setStatus(0, num::integer(static_cast<long long>(count)) + " lines");
    mLineTable.clear();
    mView.JobGroupSelection(false);
    showPage();
}

// ---------------------------------------------------------------------------------------------
// Line list editing

void JobRoad::SaveLines(const std::string& path)
{
    if (path.empty()) return;
    std::string err;
    if (!WriteFileAtomic(path, mModel->lines().joined("\r\n"), &err)) {
        report(err);
        return;
    }
    mFileName = baseName(path);
    mView.JobFileName(mFileName);
}

void JobRoad::lineListEdited()
{
    mLineTable.clear();
    ResetJobButtons();
}

// Not while a job step runs on these lines (their buttons are off then).
void JobRoad::AddLine(const std::string& text)
{
    if (busy()) return;
    mModel->insertLine(static_cast<int>(mModel->lines().size()), text);
    lineListEdited();
}

void JobRoad::InsertLine(int row, const std::string& text)
{
    if (busy()) return;
    mModel->insertLine(row < 0 ? 0 : row, text);
    lineListEdited();
}

void JobRoad::ModifyLine(int row, const std::string& text)
{
    if (busy() || row < 0) return;
    mModel->setLine(row, text);
    lineListEdited();
}

void JobRoad::DeleteLine(int row)
{
    if (busy() || row < 0) return;
    mModel->removeLine(row);
    lineListEdited();
}

// ---------------------------------------------------------------------------------------------
// Convert and upload

bool JobRoad::convert(JobOrigin origin, JobStepDone done)
{
    if (afterPageBuild([this, origin, done] { convert(origin, done); })) return true;
    if (!mGCodeLoaded) return refuse(JobStep::Convert, origin, done);
    // The direct mode runs the job on the machine as it converts.
    if (!begin(JobStep::Convert, origin, mMode == 3 ? JobState::Executing : JobState::Converting, std::move(done)))
        return false;
    conversionPhase([this](bool ok) { finish(ok); });
    return true;
}

void JobRoad::conversionPhase(std::function<void(bool)> then)
{
    mStopRequested->store(0);
    mAbortRequested = 0;
    if (mMode != 3) mView.JobShowPage(JobPage::Tcl);
    for (JobItem item : {JobItem::Create, JobItem::Execute, JobItem::Verify, JobItem::Read, JobItem::Save})
        enable(item, false);
    enable(JobItem::SaveAll, false);
    mConverted = false;
    mUploadFailed = false;
    // The files are made again: the comment rows of the old ones are not looked for any more.
    mPvtPage.forget();
    mPvtPage.clear();

    auto run = std::make_shared<ConversionRun>(&mAbortRequested, mStopRequested.get());
    JobConversionInput& in = run->in;
    in.Lines = mModel->shared();
    in.Config = machineConfig();
    if (mBeforeConversion) mBeforeConversion(in.Config);
    in.Mode = mMode;
    in.SctList = mSctList;
    in.RebuildSct = !mSctBuilt || mRelativeLeft || !mSctList;
    in.GCodeDir = gcodeFolder();
    in.OutputDir = outputFolder();
    // In simulation the script is not written to disk.
    if (mMode != 3 && !simulation()) in.ScriptPath = outputFolder() + kScriptName;
    else if (mMode != 3) in.SpillDir = outputFolder();
    in.Executor = mMode == 3 ? mDirectExecutor : nullptr;
    if (mMode != 1) {
        // "Erase step by step": the executed path is cleared as each PVT run closes.
        auto queued = std::make_shared<std::atomic<bool>>(false);
        QPointer<JobRoad> self(this);
        in.PvtRunClosed = [self, queued] {
            if (queued->exchange(true) || !self) return;
            QMetaObject::invokeMethod(self, [self, queued] {
                queued->store(false);
                if (self && self->mSet.EraseStepByStep && self->mView3D) self->mView3D->TrimExecutedPath(true);
            });
        };
    }
    // The script path's pieces go straight into the 3D view's skeleton: they are never kept.
    if (mMode != 1 && mView3D)
        run->skeleton = mView3D->MakeJobSkeletonBuilder(in.Config.CurrentPosition, in.Lines->size() * 4 + 16);
    if (run->skeleton) {
        in.KeepDrawing = false;
        run->observer.drawInto(run->skeleton.get());
    }
    auto convert = [this, run, then] {
        // The direct mode runs the job while it converts: no script file is being made.
        setStatus(4, mMode == 3 ? T("stringrun") + " " + mFileName : T("stringcreatingTCL"));
        onWorker(
            [run] {
                *run->out = ConvertJob(run->in, run->observer);
                ReturnFreedMemory();
            },
            [this, run, then](const std::string& crash) {
                JobConversionOutput& out = *run->out;
                mConversionLine = run->observer.lines().second;
                if (!crash.empty()) {
                    out.Ok = false;
                    out.Error = crash;
                    out.ErrorCause.clear();
                }
                // The translator may already have shown its error as a message: it is shown once,
                // with its line when it has one.
                const std::vector<std::string> messages = run->observer.messages();
                for (const std::string& m : messages)
                    if (m == out.Error || out.ErrorCause.empty() || m != out.ErrorCause) report(m);
                for (const std::string& m : messages)
                    if (m == out.Error) out.Error.clear();
                if (mMode == 3 && mDirectExecutor && mStopPressed && !simulation() && mLink) {
                    // An element that was under way when STOP came may have switched an output since.
                    JobLink* link = mLink;
                    const RunOutputs outputs = mRunOutputs ? *mRunOutputs : toolOutputs();
                    auto error = std::make_shared<std::string>();
                    onWorker([link, outputs, error] { *error = switchOutputsOff(*link, outputs.Tool, outputs.MayTurnOn); },
                             [this, run, then, error](const std::string&) {
                                 if (!error->empty()) mStopOutputsError = *error;
                                 reportStopped();
                                 showConversion(run, then);
                             });
                    return;
                }
                if (mMode == 3 && mDirectExecutor && mStopPressed && !simulation()) reportStopped();
                showConversion(run, then);
            },
            [this, run] {
                // After Abort panel 0 keeps the line count it shows as the acknowledgement.
                const std::string s = run->observer.status();
                if (!s.empty() && mAbortRequested.load() == 0) setStatus(0, s);
                // The list follows the conversion (in the direct mode: the block being executed).
                const auto [first, last] = run->observer.lines();
                if (first >= 0 && last >= first && last < mModel->rowCount()) mView.JobFollowLine(first, last);
            });
    };
    // The direct mode runs on the machine as it converts: its outputs are noted first.
    if (mMode == 3 && mDirectExecutor) noteOutputsBeforeRun(convert);
    else convert();
}

void JobRoad::showConversion(std::shared_ptr<ConversionRun> run, std::function<void(bool)> then)
{
    JobConversionOutput& out = *run->out;
    mRelativeLeft = out.RelativeAtEnd;
    mJobStart = out.Ok ? out.Start : StartRequirement{};
    if (mMode == 1 && out.SctFailed) {
        mStopRequested->store(1);
        mView.JobSctCommandOffered(false);
        for (JobItem item : {JobItem::Create, JobItem::Read, JobItem::Save}) enable(item, true);
        setStatus(4, "");
        if (!out.Stopped) report(out.Error);
        showIncoherentLine(out.IncoherentLine);
        run->skeleton.reset();
        then(false);
        return;
    }
    run->newSct = mMode == 1 && (run->in.RebuildSct || out.SctList);
    if (run->newSct) {
        // A new list: the drawing of the old one goes with it.
        if (mView3D && out.SctList != mSctList) mView3D->ClearSct();
        mSctList = out.SctList;
        mSctBuilt = true;
    }
    if (!mLineTable.empty())
        ReleaseInBackground([table = std::exchange(mLineTable, {})]() mutable { std::vector<tclpath::LineRecord>().swap(table); });
    mLineTable = std::move(out.LineTable);
    if (!mLineTable.empty()) mView.JobGroupSelection(true);
    mPvtFileCount = out.PvtFileCount;
    run->scriptEmpty = out.ScriptBytes() == 0;
    // The PVT page's names are taken from the conversion's files by the worker, and the files'
    // records go there too.
    onWorker(
        [run] {
            JobConversionOutput& o = *run->out;
            std::size_t bytes = 0;
            for (const tclpath::PvtFile& f : o.PvtFiles) bytes += f.Name.size();
            run->names.reserve(o.PvtFiles.size(), bytes);
            for (const tclpath::PvtFile& f : o.PvtFiles) run->names.push_back(f.Name);
            std::vector<tclpath::PvtFile>().swap(o.PvtFiles);
        },
        [this, run, then](const std::string& crash) {
            if (!crash.empty()) report(crash);
            fillViews(run->out, run->newSct, true, [this, run, then] {
                JobConversionOutput& out = *run->out;
                bool ok = out.Ok;
                if (!ok) {
                    mStopRequested->store(1);
                    if (!out.Stopped) report(out.Error);
                }
                // The worker wrote the PVT files to the output folder: the PVT page shows them from there.
                if (!out.WriteError.empty()) {
                    report(out.WriteError);
                    ok = false;
                }
                gcode::LineList& names = run->names;
                if (names.empty()) names.push_back("TRJ1.PVT");
                const std::string firstName(names.front());
                std::shared_ptr<PvtViewSource> source;
                if (mMode != 3 && !names.empty()) {
                    source = std::make_shared<PvtViewSource>();
                    source->Lines = run->in.Lines;
                    source->SctList = mSctList;
                    source->Config = run->in.Config;
                    source->Mode = mMode;
                    source->RelativeAtEnd = out.RelativeAtEnd;
                }
                mPvtPage.converted(std::move(names), std::move(out.FirstPvtPlan), run->in.Config, std::move(source));

                if (ok && mMode != 3 && !simulation()) {
                    // The worker wrote the script.
                    setStatus(4, T("stringloadingTCL"));
                    if (!out.ScriptWritten) {
                        report(out.ScriptWriteError);
                        ok = false;
                    } else if (mOrigin == JobOrigin::User) {
                        mView.JobMessage(T("Stringonetcland") + " " + num::integer(mPvtFileCount) + " " +
                                         T("stringPVTcreated"));
                    }
                }
                mPvtPage.show(firstName);
                if (ok && mMode != 3 && !simulation()) {
                    uploadPhase(true, [this, run, then](bool uploaded) {
                        mUploadFailed = !uploaded;
                        conversionShown(run, uploaded, then);
                    });
                    return;
                }
                conversionShown(run, ok, then);
            });
        });
}

void JobRoad::conversionShown(std::shared_ptr<ConversionRun> run, bool ok, std::function<void(bool)> then)
{
    JobConversionOutput& out = *run->out;
    mLastDrawing = std::move(out.Drawing);
    mDrawingShown = mView3D != nullptr;
    std::shared_ptr<view3d::SkeletonNodes> nodes;
    if (run->skeleton) nodes = std::make_shared<view3d::SkeletonNodes>(run->skeleton->Take());
    run->skeleton.reset();
    if (mView3D && nodes) {
        mView3D->ShowJobSkeleton(std::move(nodes));
    } else if (mView3D) {
        mView3D->SetJobPath(mLastDrawing, run->in.Config.CurrentPosition);
        // The view holds the path now: no second copy of it is kept.
        std::vector<PathSegment>().swap(mLastDrawing);
    }

    setStatus(4, "");
    lineCountStatus();
    // The direct mode leaves no script on the controller, and its PVT runs overwrite the files
    // of an earlier conversion there: the script road then has nothing to execute.
    mConverted = ok && mMode != 3;
    // Execute and verify only follow a conversion (and upload) that succeeded.
    enable(JobItem::Execute, ok && executeReady());
    enable(JobItem::Verify, ok && !simulation());
    enable(JobItem::SaveAll, mConverted);
    enable(JobItem::PrintTcl, ok && !run->scriptEmpty);
    for (JobItem item : {JobItem::Create, JobItem::Read, JobItem::Save}) enable(item, true);
    setStatus(4, "");
    mView.JobSctCommandOffered(true);
    showIncoherentLine(out.IncoherentLine);
    then(ok);
}

void JobRoad::fillViews(std::shared_ptr<JobConversionOutput> out, bool withSct, bool withTcl, std::function<void()> then)
{
    // Made here, filled by the worker, shown here. A long text is shown from its file instead:
    // the view then holds where its lines start, not the text.
    struct Views {
        std::unique_ptr<PreparedText> sct;
        std::unique_ptr<PreparedText> tcl;
        std::shared_ptr<const FileText> sctFile;
        std::shared_ptr<const FileText> tclFile;
    };
    auto views = std::make_shared<Views>();
    const std::uint64_t large = mView.JobFileTextBytes();
    std::uint64_t sctBytes = out->SctText.size();
    if (!out->SctFile.empty()) {
        std::error_code ec;
        sctBytes = std::filesystem::file_size(out->SctFile, ec);
        if (ec) sctBytes = 0;
    }
    const bool sctFromFile = withSct && !out->SctFile.empty() && sctBytes >= large;
    const bool tclFromFile = withTcl && out->ScriptText.empty() && out->ScriptFileBytes >= large;
    if (withSct && !sctFromFile) views->sct = mView.JobPrepareText(JobTextView::Sct, sctBytes);
    // A little room beyond the text: a view's buffer that grows at its last byte is copied whole.
    const std::size_t scriptRoom = out->ScriptBytes() + out->ScriptBytes() / 256 + 65536;
    if (withTcl && !tclFromFile) views->tcl = mView.JobPrepareText(JobTextView::Tcl, scriptRoom);
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    onWorker(
        [out, views, sctFromFile, tclFromFile] {
            PreparedText* sct = views->sct.get();
            PreparedText* tcl = views->tcl.get();
            // What the conversion's workers freed goes back to the system before the views grow.
            ReturnFreedMemory();
            // A file's first `bytes` bytes into a view; false when it cannot be opened.
            auto appendFile = [](PreparedText* into, const std::string& path, std::size_t bytes) {
                std::ifstream file(path, std::ios::binary);
                if (!file) return false;
                std::string chunk(kChunk, '\0');
                std::size_t left = bytes;
                for (int n = 1; file && left > 0; ++n) {
                    file.read(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), left)));
                    const std::streamsize got = file.gcount();
                    if (got <= 0) break;
                    into->Append(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
                    left -= static_cast<std::size_t>(got);
                    // The document's line index grows by copies: the old ones go back as it grows.
                    if (n % 32 == 0) ReturnFreedMemory();
                }
                return true;
            };
            auto appendText = [](PreparedText* into, std::string& text) {
                for (std::size_t at = 0; at < text.size(); at += kChunk) into->Append(std::string_view(text).substr(at, kChunk));
                std::string().swap(text);
            };
            // The SCT text is TEST.SCT; a list reused when that file has gone shows its own text.
            if (sctFromFile) {
                views->sctFile = FileText::Open(out->SctFile);
                if (!views->sctFile && out->SctList) views->sctFile = FileText::FromText(out->SctList->SctText());
            } else if (sct && !out->SctFile.empty()) {
                if (!appendFile(sct, out->SctFile, static_cast<std::size_t>(-1)) && out->SctList) {
                    std::string text = out->SctList->SctText();
                    appendText(sct, text);
                }
            } else if (sct) {
                appendText(sct, out->SctText);
            }
            std::string().swap(out->SctText);
            // The script on disk is read back from there: the view's copy is the only one.
            if (tclFromFile) {
                views->tclFile = FileText::Open(out->ScriptFile);
            } else if (tcl && out->ScriptFileBytes > 0) {
                appendFile(tcl, out->ScriptFile, out->ScriptFileBytes);
            }
            // A temporary script shown from its file stays readable through the file's handle.
            if (out->ScriptFileTemporary) std::remove(out->ScriptFile.c_str());
            if (tcl) appendText(tcl, out->ScriptText);
            std::string().swap(out->ScriptText);
            // And what the documents' growth left behind.
            ReturnFreedMemory();
        },
        [this, views, sctFromFile, tclFromFile, then](const std::string& crash) {
            if (!crash.empty()) report(crash);
            if (sctFromFile) mView.JobShowFileText(JobTextView::Sct, std::move(views->sctFile));
            else if (views->sct) mView.JobShowPrepared(JobTextView::Sct, std::move(views->sct));
            if (tclFromFile) mView.JobShowFileText(JobTextView::Tcl, std::move(views->tclFile));
            else if (views->tcl) mView.JobShowPrepared(JobTextView::Tcl, std::move(views->tcl));
            then();
        });
}

void JobRoad::showIncoherentLine(int row)
{
    if (row < 0 || row >= mModel->rowCount()) return;
    // The line in the list and in the edit box, ready to be corrected.
    mView.JobGroupSelection(false);
    setStatus(0, "");
    mView.JobShowPage(JobPage::Gcode);
    mView.JobShowLine(row, std::string(mModel->lines()[static_cast<std::size_t>(row)]));
}

void JobRoad::uploadPhase(bool withScript, std::function<void(bool)> then)
{
    if (!mLink) {
        report(kNoLink);
        then(false);
        return;
    }
    enter(JobState::Uploading);
    const int total = mPvtFileCount + (withScript ? 1 : 0);
    struct Upload {
        int index = 0;
        bool stopped = false;
        bool failed = false;
        std::string err;
        // The status follows the file on its way (one update waiting at a time, so the series
        // never waits for the window).
        std::atomic<int> file{0};
        std::atomic<bool> queued{false};
        std::atomic<bool> over{false};  // an update that comes after the series says nothing
    };
    auto up = std::make_shared<Upload>();
    JobLink* link = mLink;
    const std::string dir = outputFolder();
    const int count = mPvtFileCount;
    QPointer<JobRoad> self(this);
    // On the road's worker: the earlier job's script goes out of the way first and the new one
    // comes last, so the controller never holds a runnable script beside trajectories of
    // another job. STOP ends the upload at the next file; what is there then is no whole job.
    onWorker(
        [up, link, dir, count, total, withScript, self, stop = mStopRequested] {
            auto stopped = [&] { return up->stopped = stop->load() != 0; };
            auto show = [self](std::string text) {
                QMetaObject::invokeMethod(self, [self, text] {
                    if (self) self->setStatus(4, text);
                }, Qt::QueuedConnection);
            };
            if (withScript) {
                if (stopped()) return;
                if (!link->SetScriptAside(dir, kScriptName, up->err)) {
                    up->failed = true;
                    return;
                }
            }
            if (count > 0) {
                const int first = up->index;
                const auto files = static_cast<std::size_t>(count);
                const auto name = [](std::size_t i) { return pvtName(static_cast<int>(i) + 1); };
                const std::size_t sent = link->PutTrajectories(dir, files, name, [&](std::size_t i) {
                    if (stop->load() != 0) return false;
                    up->file.store(static_cast<int>(i) + 1);
                    if (!up->queued.exchange(true))
                        QMetaObject::invokeMethod(self, [self, up, first, total] {
                            up->queued.store(false);
                            if (!self || up->over.load()) return;
                            const int f = up->file.load();
                            self->setStatus(4, T("stringloadingfile") + " \"" + pvtName(f) + "\" " + T("stringinKVX") +
                                                   " (file " + num::integer(first + f) + " of " + num::integer(total) + ")");
                        }, Qt::QueuedConnection);
                    return true;
                }, up->err);
                up->over.store(true);
                up->index += static_cast<int>(sent);
                if (sent < files && !up->err.empty()) {
                    up->failed = true;
                    return;
                }
            }
            if (stopped()) return;
            if (withScript) {
                ++up->index;
                show(T("stringloadingTCL") + " (file " + num::integer(up->index) + " of " + num::integer(total) + ")");
                if (!link->PutScript(dir, kScriptName, up->err)) {
                    if (up->err.empty()) up->err = kScriptName;
                    up->failed = true;
                    return;
                }
                link->DropScriptAside(kScriptName);
            }
        },
        [this, up, total, then](const std::string& crash) {
            up->over.store(true);
            if (!crash.empty()) {
                report(crash);
                then(false);
            } else if (up->stopped) {
                setStatus(4, "");
                report("STOP: upload ended after " + num::integer(up->index) + " of " + num::integer(total) + " files");
                then(false);
            } else if (up->failed) {
                report(up->err);
                then(false);
            } else {
                setStatus(4, "");
                then(true);
            }
        });
}

bool JobRoad::saveAll(JobStepDone done)
{
    if (afterPageBuild([this, done] { saveAll(done); })) return true;
    if (!mConverted) return refuse(JobStep::SaveAll, JobOrigin::User, done);
    if (!begin(JobStep::SaveAll, JobOrigin::User, JobState::Uploading, std::move(done))) return false;
    mStopRequested->store(0);
    mPvtPage.offerSave([this](const std::string& error) { report(error); });
    auto upload = [this](bool ok) {
        auto end = [this](bool uploaded) {
            enable(JobItem::Execute, uploaded && executeReady());
            enable(JobItem::Verify, uploaded && !simulation());
            enable(JobItem::Create, true);
            finish(uploaded);
        };
        if (ok && !simulation()) {
            enable(JobItem::PrintTcl, true);
            uploadPhase(mMode != 3, end);
        } else {
            end(ok);
        }
    };
    if (mMode == 3 || simulation()) {
        upload(true);
        return true;
    }
    // The view's text (its user may have edited it), written by the worker.
    struct Write {
        bool written = false;
        std::string err;
    };
    auto w = std::make_shared<Write>();
    const std::string path = outputFolder() + kScriptName;
    onWorker([w, path, text = tclText()] { w->written = WriteFileAtomic(path, text, &w->err); },
             [this, w, upload](const std::string& crash) {
                 if (!w->written) report(crash.empty() ? w->err : crash);
                 upload(w->written);
             });
    return true;
}

void JobRoad::ComboBox1Change(const std::string& chosen)
{
    mOrigin = JobOrigin::User;  // only the user changes the choice
    mPvtPage.choose(chosen, [this](const std::string& error) { report(error); });
}

void JobRoad::PvtTextEdited() { mPvtPage.textEdited(); }


// ---------------------------------------------------------------------------------------------
// SCT drawing

void JobRoad::EffacertrajectoireSCT1Click()
{
    setStatus(4, T("Stringeffacementinuse"));
    if (mView3D) mView3D->EraseSct();
    mSctBuilt = false;
    setStatus(4, "");
}

bool JobRoad::drawSct(JobOrigin origin, JobStepDone done)
{
    // The list is built from the line list only; nothing is converted or uploaded.
    if (!begin(JobStep::DrawSct, origin, JobState::Converting, std::move(done))) return false;
    setStatus(4, T("Stringdrawinginuse"));
    if (mSctBuilt) {
        showPage();
        finish(true);
        return true;
    }
    auto run = std::make_shared<ConversionRun>(nullptr, mStopRequested.get());
    run->in.Lines = mModel->shared();
    run->in.Config = machineConfig();
    run->in.GCodeDir = gcodeFolder();
    setStatus(4, T("stringcreatingTCL"));
    onWorker([run] { *run->out = BuildSctJob(run->in, run->observer); },
             [this, run](const std::string& crash) {
                 JobConversionOutput& out = *run->out;
                 lineCountStatus();
                 for (const std::string& m : run->observer.messages())
                     if (m != out.Error) report(m);
                 if (!crash.empty() || out.SctFailed) {
                     mSctBuildFailed = true;
                     if (!out.Stopped) report(crash.empty() ? out.Error : crash);
                     setStatus(4, "");
                     refreshLineButtons();
                     finish(false);
                     return;
                 }
                 setStatus(4, T("Stringdrawinginuse"));
                 mRelativeLeft = out.RelativeAtEnd;
                 if (mView3D) mView3D->ClearSct();
                 mSctList = out.SctList;
                 // The SCT list alone: the TCL view stays as it is.
                 fillViews(run->out, true, false, [this] {
                     mSctBuilt = true;
                     showPage();
                     finish(true);
                 });
             },
             [this, run] {
                 const std::string st = run->observer.status();
                 if (!st.empty()) setStatus(0, st);
             });
    return true;
}

void JobRoad::drawSctList()
{
    // Ttraject.DrawAll: the elements draw nothing while the 3D page is not shown.
    if (!mView3D || !mSctList || mView.JobCurrentPage() != JobPage::View3D) return;
    mView3D->DrawSct(*mSctList, sctDrawingStart());
}

std::array<double, 3> JobRoad::sctDrawingStart() const
{
    const MachineConfig c = machineConfig();
    std::array<double, 3> start = c.CurrentPosition;
    // A list of absolute moves runs from the origin or not at all: drawn from where it goes.
    if (mSctList) {
        const StartRequirement need = sct::StartOf(*mSctList, mRelativeLeft, c);
        for (std::size_t a = 0; a < 3; ++a)
            if (need.Axis[a]) start[a] = need.At[a];
    }
    return start;
}

void JobRoad::TrimExecutedPath(bool clear)
{
    if (mView3D) mView3D->TrimExecutedPath(clear);
}

// ---------------------------------------------------------------------------------------------
// Init, execute, stop, verify

bool JobRoad::init(JobOrigin origin, JobStepDone done)
{
    if (afterPageBuild([this, origin, done] { init(origin, done); })) return true;
    if (simulation()) return refuse(JobStep::Init, origin, done);
    // Killing and homing under a running job step would move the machine under it.
    if (!begin(JobStep::Init, origin, JobState::Initialising, std::move(done), true)) return false;
    if (!mLink) {
        report(kNoLink);
        finish(false);
        return true;
    }
    setStatus(4, T("Stringinitinuse"));
    struct Init {
        std::string group;
        std::string step;
        int code = 0;
        std::string text;
    };
    auto i = std::make_shared<Init>();
    i->group = machineConfig().GroupName;
    JobLink* link = mLink;
    onWorker(
        [i, link] {
            i->code = link->InitialiseGroup(i->group, i->step);
            if (i->code != 0) i->text = link->ErrorString(i->code);
        },
        [this, i](const std::string& crash) {
            setStatus(4, "");
            if (!crash.empty() || i->code != 0) {
                // Never go on to execute after a failed initialisation.
                report(crash.empty() ? "Init " + i->group + " : " + i->step + " " + num::integer(i->code) + " " + i->text
                                     : crash);
                // The group is in no known state: the script waits for a successful Init.
                if (mMode != 3) enable(JobItem::Execute, false);
                finish(false);
                return;
            }
            if (mMode != 3) enable(JobItem::Execute, mConverted);
            finish(true);
        });
    return true;
}

bool JobRoad::executeReady() const
{
    if (simulation() || !mGCodeLoaded) return false;
    return mMode == 3 || (mConverted && mLink);
}

JobRoad::RunOutputs JobRoad::toolOutputs() const
{
    // Without a run since the start, the tool alone.
    RunOutputs outputs;
    outputs.Tool = machineConfig().ActivateTool;
    return outputs;
}

void JobRoad::noteOutputsBeforeRun(std::function<void()> then)
{
    mStopPressed = false;
    mStopOutputsError.clear();
    const MachineConfig c = machineConfig();
    if (!mLink || simulation()) {
        RunOutputs outputs;
        outputs.Tool = c.ActivateTool;
        mRunOutputs = std::make_shared<const RunOutputs>(outputs);
        then();
        return;
    }
    JobLink* link = mLink;
    auto noted = std::make_shared<OutputsNoted>();
    onWorker([link, c, noted] { *noted = readRunOutputs(*link, c); },
             [this, noted, then](const std::string&) {
                 mRunOutputs = std::make_shared<const RunOutputs>(RunOutputs{noted->Tool, noted->MayTurnOn});
                 then();
             });
}

bool JobRoad::execute(JobOrigin origin, JobStepDone done)
{
    if (afterPageBuild([this, origin, done] { execute(origin, done); })) return true;
    if (!executeReady()) return refuse(JobStep::Execute, origin, done);
    if (!begin(JobStep::Execute, origin, JobState::Executing, std::move(done), true)) return false;
    // A job that a program started is followed on the 3D page.
    if (origin != JobOrigin::User) mView.JobShowPage(JobPage::View3D);
    enable(JobItem::Execute, false);
    enable(JobItem::LineEdit, false);
    if (mMode == 3) {
        enable(JobItem::Abort, true);
        mAbortRequested = 0;
        mAbortPressed = false;
        mRun->Started = true;
        // The direct mode executes while converting: the conversion is this step's own.
        conversionPhase([this](bool ok) {
            enable(JobItem::Abort, false);
            // No block waits for "Next" any more.
            enable(JobItem::Next, false);
            std::string aborted;  // the acknowledgement of an Abort, once the run has ended
            if (mAbortPressed)
                aborted = "Abort: the job ended after line " + num::integer(mConversionLine + 1) + " of " +
                          num::integer(static_cast<long long>(mModel->lines().size()));
            enable(JobItem::Execute, executeReady());
            showPage();
            if (!aborted.empty()) {
                lineCountStatus();
                note(aborted);
            }
            finish(ok);
        });
        return true;
    }
    scriptRunPhase();
    return true;
}

void JobRoad::scriptRunPhase()
{
    // A STOP from here on stops this run, also before the script went.
    mStopRequested->store(0);
    mStopPressed = false;
    mStopOutputsError.clear();
    auto run = std::make_shared<ExecuteRun>();
    run->config = machineConfig();
    run->start = mJobStart;
    run->mode = mMode;
    // The settings file is the GUI thread's: the worker gets the value.
    run->maxScriptDelayMs = link::ReadMaxScriptDelay();
    JobLink* link = mLink;
    QPointer<JobRoad> self(this);
    onWorker(
        [run, link, self, stop = mStopRequested] {
            const MachineConfig& c = run->config;
            if (run->start.Any()) {
                // The group stands where the converted script needs it (read whole), or nothing goes.
                static const char* const kAxes[3] = {"X", "Y", "Z"};
                const std::size_t axes = c.XYGroupOnly ? 2 : 3;
                auto point = [&](const std::array<double, 3>& p, bool requiredOnly) {
                    std::string text;
                    for (std::size_t a = 0; a < axes; ++a) {
                        if (requiredOnly && !run->start.Axis[a]) continue;
                        text += std::string(text.empty() ? "" : " ") + kAxes[a] + num::fixed(p[a], 4);
                    }
                    return text;
                };
                std::array<double, 3> at{};
                const int code = link->ReadGroupPosition(c.GroupName, c.GroupAxisCount, at);
                if (code != 0) {
                    run->refusal = "Job not started: where " + c.GroupName + " stands could not be read (code " +
                                   num::integer(code) + "), and this job must start at " + point(run->start.At, true) +
                                   ". Nothing was moved.";
                    return;
                }
                if (!run->start.MetBy(at)) {
                    const std::string why = run->mode == 1
                                                ? "its SCT script moves by relative steps from there"
                                                : "its first move takes the axes the G-code has not given yet from there";
                    run->refusal = "Job not started: " + c.GroupName + " stands at " + point(at, false) +
                                   ".§This job starts at " + point(run->start.At, true) + ": " + why +
                                   ".§Bring the group there first (Init, when its home is there, "
                                   "or a move from the maintenance console), then execute again. Nothing was moved.";
                    return;
                }
            }
            // Before the run: which outputs of the output setup it may turn on, for STOP.
            OutputsNoted noted = readRunOutputs(*link, c);
            QMetaObject::invokeMethod(self, [self, noted] {
                if (!self) return;
                self->mRunOutputs = std::make_shared<const RunOutputs>(RunOutputs{noted.Tool, noted.MayTurnOn});
                self->setStatus(4, T("stringrun") + " " + kScriptName);
                self->enable(JobItem::Create, false);
                self->enable(JobItem::Verify, false);
            }, Qt::QueuedConnection);
            // A STOP that came meanwhile: the script does not go.
            if (stop->load() != 0) return;
            run->outcome = link->ExecuteScript(kScriptName, "GCODE", " ", *stop, run->maxScriptDelayMs);
            const ScriptOutcome& outcome = run->outcome;
            std::string a = outcome.Answer;
            gtext::RemoveSpaces(a);
            // The explanation says what ended the run: a STOP only when one was given, the call's
            // own code when the call failed (the answer of a failed call is no script result: "0"
            // there is no "O.K."), else the script's answer as the controller explains it.
            const std::optional<long long> answerCode = num::parseIntStrict(a);
            if (!outcome.Finished) run->explanation = "STOP";
            // Code 1: the script stopped on an error of its own, whose text is the answer.
            else if (outcome.Code == 1) run->explanation = "script error (1)";
            else if (outcome.Code != 0)
                run->explanation = link->ErrorString(outcome.Code) + " (" + num::integer(outcome.Code) + ")";
            else if (answerCode && *answerCode != 0) run->explanation = link->ErrorString(static_cast<int>(*answerCode));
            else if (answerCode) run->explanation = "O.K.";
        },
        [this, run](const std::string& crash) {
            if (!crash.empty() && run->refusal.empty() && !run->outcome.Sent) run->refusal = crash;
            scriptRunEnded(run);
        });
}

void JobRoad::scriptRunEnded(const std::shared_ptr<ExecuteRun>& run)
{
    auto ended = [this](bool ok) {
        enable(JobItem::Execute, executeReady());
        showPage();
        finish(ok);
    };
    if (!run->refusal.empty()) {
        // Nothing was sent: the group stays where it is.
        report(run->refusal);
        ended(false);
        return;
    }
    const ScriptOutcome& outcome = run->outcome;
    if (mRun) mRun->Started = outcome.Sent;
    const std::string& answer = outcome.Answer;
    std::string a = answer;
    gtext::RemoveSpaces(a);
    const std::optional<long long> code = num::parseIntStrict(a);
    std::string explanation = outcome.Finished ? run->explanation : std::string("STOP");
    const bool ok = outcome.Finished && outcome.Code == 0 && code && *code == 0 && !mStopPressed;
    if (explanation == "O.K." && mStopPressed) explanation += ", STOP";  // pressed as the script ended
    setStatus(4, "");
    const std::string result = T("stringscriptexecuted") + "§" + T("stringresult") + " : " + answer + "§ -> " + explanation;
    if (mStopPressed) reportStopped();
    else if (mOrigin == JobOrigin::User) mView.JobMessage(result);
    // Without a user the run's end is said only when it failed, in the status bar and the log.
    else if (!ok) report(result);
    enable(JobItem::Verify, !simulation());
    enable(JobItem::Create, true);
    ended(ok);
}

bool JobRoad::executeLine(JobStepDone done)
{
    if (afterPageBuild([this, done] { executeLine(done); })) return true;
    if (!mGCodeLoaded || simulation() || !mDirectExecutor) return refuse(JobStep::ExecuteLine, mOrigin, done);
    const int row = mView.JobCurrentLine();
    const gcode::LineList& all = mModel->lines();
    if (row < 0 || row >= static_cast<int>(all.size())) return refuse(JobStep::ExecuteLine, mOrigin, done);
    if (!begin(JobStep::ExecuteLine, mOrigin, JobState::Executing, std::move(done))) return false;
    enable(JobItem::ExecuteLine, false);
    mStopRequested->store(0);
    mAbortRequested = 0;
    struct Line {
        std::string text;
        MachineConfig config;
        bool lastWorking = false;
        gcode::Status status;
        std::unique_ptr<WorkerObserver> observer;
    };
    auto l = std::make_shared<Line>();
    l->text = std::string(all[static_cast<std::size_t>(row)]);
    l->observer = std::make_unique<WorkerObserver>(&mAbortRequested, mStopRequested.get());
    noteOutputsBeforeRun([this, l] {
        l->config = machineConfig();
        l->config.DirectMode = true;
        if (mBeforeConversion) mBeforeConversion(l->config);
        l->lastWorking = mLastLineMoveWorking;
        DirectExecutor* executor = mDirectExecutor;
        // On the worker: the move waits for the controller while STOP, Next and Abort work.
        onWorker([l, executor] { l->status = tclpath::ExecuteGCodeLine(l->text, l->config, *executor, l->lastWorking, l->observer.get()); },
                 [this, l](const std::string& crash) {
                     for (const std::string& m : l->observer->messages()) report(m);
                     if (!crash.empty()) report(crash);
                     auto end = [this, l, ok = crash.empty() && !l->status] {
                         mLastLineMoveWorking = l->lastWorking;
                         showPage();
                         finish(ok);
                     };
                     if (!mStopPressed) {
                         end();
                         return;
                     }
                     if (!mLink) {
                         reportStopped();
                         end();
                         return;
                     }
                     JobLink* link = mLink;
                     const RunOutputs outputs = mRunOutputs ? *mRunOutputs : toolOutputs();
                     auto error = std::make_shared<std::string>();
                     onWorker([link, outputs, error] { *error = switchOutputsOff(*link, outputs.Tool, outputs.MayTurnOn); },
                              [this, error, end](const std::string&) {
                                  if (!error->empty()) mStopOutputsError = *error;
                                  reportStopped();
                                  end();
                              });
                 });
    });
    return true;
}

void JobRoad::stop(std::function<void()> stopped)
{
    // The first STOP during a PVT check ends the check after the file in progress.
    if (mState == JobState::Verifying && mVerifyCancel && !mVerifyCancel->exchange(true)) {
        if (stopped) stopped();
        return;
    }
    mStopRequested->store(1);
    mStopPressed = true;
    // One kill at a time: a STOP that arrives while one is on its way is the same stop.
    if (mKillsInFlight > 0 || simulation() || !mLink) {
        if (stopped) stopped();
        return;
    }
    ++mKillsInFlight;
    JobLink* link = mLink;
    const RunOutputs outputs = mRunOutputs ? *mRunOutputs : toolOutputs();
    // On a connection of its own, beside whatever the road's worker waits for: motion and the
    // script first, so that nothing may switch an output on again after this.
    RunTask(
        this,
        [link, outputs] {
            try {
                link->KillAll();
                return switchOutputsOff(*link, outputs.Tool, outputs.MayTurnOn);
            } catch (...) {
                return task_detail::ErrorText(std::current_exception());
            }
        },
        [this, stopped](std::string error) {
            --mKillsInFlight;
            mStopOutputsError = error;
            // Without a run to say it at its end, a failure is said now.
            if (!jobRunning() && !mStopOutputsError.empty()) report(mStopOutputsError);
            if (stopped) stopped();
            // The step the STOP came into goes on (and ends stopped).
            if (auto next = std::exchange(mEndAfterKill, std::nullopt)) (*next)();
        });
}

void JobRoad::reportStopped()
{
    const std::string text = T("stringjobstopped") + "§" +
                             (mStopOutputsError.empty() ? T("stringoutputsoff") : mStopOutputsError);
    // A stopped run is a failed step: said in batch fashion too.
    report(text);
}

bool JobRoad::verify(JobOrigin origin, JobStepDone done)
{
    if (afterPageBuild([this, origin, done] { verify(origin, done); })) return true;
    if (simulation() || !mLink || !mConverted) return refuse(JobStep::Verify, origin, done);
    if (!begin(JobStep::Verify, origin, JobState::Verifying, std::move(done), true)) return false;
    enable(JobItem::Verify, false);
    mStopRequested->store(0);
    mVerifyCancel = std::make_shared<std::atomic<bool>>(false);
    JobLink* link = mLink;
    auto held = std::make_shared<bool>(false);
    // One connection for the whole check, held by the worker, and no position reading between
    // the files.
    onWorker([link, held] { *held = link->HoldConnection(10.0); }, [this, held](const std::string&) {
        if (!*held) {
            report("PVT check: no free connection to the controller");
            enable(JobItem::Verify, true);
            finish(false);
            return;
        }
        if (mRun) mRun->Started = true;
        const bool polling = mPoll && mPoll->active();
        if (mPoll) mPoll->stop();
        verifyFile(1, 0, polling);
    });
    return true;
}

void JobRoad::verifyFile(int index, int failed, bool polling)
{
    JobLink* link = mLink;
    const bool cancelled = mVerifyCancel->load();
    if (index > mPvtFileCount || cancelled) {
        // Given back however the check ends.
        onWorker([link] { link->ReleaseHeldConnection(); }, [this, failed, polling, cancelled](const std::string&) {
            if (polling && mPoll) mPoll->start(mSet.EncoderPeriod);
            const bool completed = !cancelled;
            if (failed == 0 && completed && mOrigin == JobOrigin::User)
                mView.JobMessage(T("StringPVTsucces") + " " + num::integer(mPvtFileCount));
            enable(JobItem::Verify, true);
            finish(failed == 0 && completed);
        });
        return;
    }
    struct Check {
        std::string group;
        int code = 0;
        std::string text;
    };
    auto check = std::make_shared<Check>();
    check->group = machineConfig().GroupName;
    const std::string file = pvtName(index);
    onWorker(
        [link, check, file] {
            check->code = link->MultipleAxesPVTVerification(check->group, file);
            if (check->code != 0) check->text = link->ErrorString(check->code);
        },
        [this, check, file, index, failed, polling](const std::string& crash) mutable {
            if (!crash.empty() && check->code == 0) {
                check->code = api::kErrorEmptyReply;
                check->text = crash;
            }
            if (check->code != 0) {
                ++failed;
                // The parameters window is a dialog: only with a user.
                std::optional<bool> goOn;
                if (mOrigin == JobOrigin::User) goOn = mView.JobPvtParameters(file);
                if (!goOn) report(file + " : " + num::integer(check->code) + " " + check->text);
                else if (!*goOn) mVerifyCancel->store(true);
            }
            verifyFile(index + 1, failed, polling);
        });
}

void JobRoad::NextClick()
{
    mNextBlock = 1;
    enable(JobItem::Next, false);
}

void JobRoad::AbortClick()
{
    mAbortRequested = 1;
    mAbortPressed = true;
    enable(JobItem::Next, false);
    // Pressed once is enough: the job ends after the block in progress.
    enable(JobItem::Abort, false);
    lineCountStatus();
    setStatus(4, "Abort: the job ends after the block in progress");
}

// ---------------------------------------------------------------------------------------------
// Batch and remote control

void JobRoad::activated()
{
    if (mBatch) mBatch->onActivated(mBatchSteps);
}

void JobRoad::reduceLayout() { mView.JobReduceLayout(); }
void JobRoad::closeProgram() { mView.JobCloseProgram(); }
bool JobRoad::window(JobWindowCommand command) { return mView.JobWindow(command); }

bool JobRoad::switchMode(int mode)
{
    // The running step goes on in the mode it began in (a page's SCT list has no mode).
    if (busy() && !(mRun && mRun->PageBuild)) return false;
    if (mode == 1 || mode == 2) {
        applyMode(mode, true);
        return true;
    }
    if (mode == 3) {
        applyMode(3, true);
        return mMode == 3;
    }
    return false;
}

}  // namespace mvx
