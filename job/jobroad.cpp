// The job road: read, line edits, convert and upload, init, execute, stop, verify, and the
// remote-control and batch operations on them.
#include "jobroad.h"

#include "gcodelistmodel.h"
#include "jobconversion.h"
#include "joblink.h"
#include "mainwindowtexts.h"
#include "poll.h"
#include "scene3d/scene3d.h"
#include "tfmain_util.h"

#include "tasks/livewait.h"
#include "core/common.h"
#include "core/fileutil.h"
#include "core/inifile.h"
#include "link/apitable.h"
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
    explicit WorkerObserver(const std::atomic<int>* abort) : mAbort(abort) {}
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
        return common().StopRequested.load() != 0 || (mAbort && mAbort->load() != 0);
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
    view3d::SkeletonBuilder* mSkeleton = nullptr;  // only the converting thread feeds it
    std::mutex mMutex;
    std::string mStatus;
    std::vector<std::string> mMessages;
    std::atomic<std::uint64_t> mLines{~std::uint64_t{0}};  // first and last line, -1 each: none
};

constexpr const char* kNoLink = "KVX : no controller link";

// Marks a job step as running; a second step started while it waits (a click or a remote
// command dispatched by the wait) is refused instead of running inside it.
class BusyScope {
public:
    explicit BusyScope(std::function<void(bool)> set) : mSet(std::move(set)) { mSet(true); }
    ~BusyScope() { mSet(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::function<void(bool)> mSet;
};

// A handler's own batch fashion, given back when it ends: a click handled while a remote job
// waits must not turn that job's later messages into boxes.
class BatchScope {
public:
    BatchScope(bool& flag, bool on) : mFlag(flag), mWas(flag) { mFlag = on; }
    ~BatchScope() { mFlag = mWas; }
    BatchScope(const BatchScope&) = delete;
    BatchScope& operator=(const BatchScope&) = delete;

private:
    bool& mFlag;
    bool mWas;
};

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

JobRoad::JobRoad(JobView& view, QObject* parent)
    : QObject(parent), mView(view), mModel(new GCodeListModel(this)), mAlive(std::make_shared<Alive>())
{
    mAlive->Road = this;
    // Buttons and items are enabled until the creation says otherwise.
    mEnabled.fill(true);
}

JobRoad::~JobRoad()
{
    // A PVT view text on its way is dropped, and its search ends.
    if (mPvtAnnotationCancel) mPvtAnnotationCancel->store(true);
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
    common().ControllerIp = mSet.ControllerIp;
    for (const char* d : {"GCODE", "TMP"}) QDir().mkpath(QString::fromStdString(common().ProgramDir + d));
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
    common().ControllerUsable = simulation ? 0 : 1;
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

std::string JobRoad::gcodeFolder() const { return common().ProgramDir + "GCODE/"; }
std::string JobRoad::outputFolder() const { return common().ProgramDir + "TMP/"; }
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
// Messages

void JobRoad::setStatus(int panel, const std::string& text)
{
    if (panel == 4 && mQuiet) return;
    mView.JobStatusText(panel, text);
}

void JobRoad::JobStatusText(const std::string& text)
{
    // A client that connects or leaves while a job step runs does not hide the step's progress:
    // the notice goes to the log only.
    if (jobBusy() || mJobRunning) {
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
    return mBatchMode || (mBatch && mBatch->commandLine().HiddenServer);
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
    if (mBatchMode) std::fprintf(stderr, "%s\n", t.c_str());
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
// Busy state and the line buttons

void JobRoad::setBusy(bool on)
{
    mBusy = on;
    // The running step goes on in the mode it began in.
    enable(JobItem::Mode, !on);
    refreshLineButtons();
}

void JobRoad::refreshLineButtons()
{
    const JobPage page = mView.JobCurrentPage();
    const bool edit = page == JobPage::Gcode;
    // The lines stay as they are while a job step (read, conversion, upload, execution) runs.
    enable(JobItem::LineEdit, edit && !mBusy);
    // A line is executed on the controller at once: nothing to do in simulation.
    enable(JobItem::ExecuteLine, mGCodeLoaded && !simulation() && (edit || page == JobPage::View3D) && !mBusy);
}

void JobRoad::PageChange()
{
    refreshLineButtons();
    // The drawing of a loaded file, once: a million pieces are not rebuilt at every visit.
    if (mView.JobCurrentPage() == JobPage::View3D && mView3D && !mDrawingShown && !mLastDrawing.empty()) {
        mView3D->SetJobPath(mLastDrawing, {0.0, 0.0, 0.0});
        mDrawingShown = true;
    }
    // The SCT drawing command; lines that gave no SCT list are not built again at every page.
    if (mGCodeLoaded && (mSctBuilt || !mSctBuildFailed)) DessinerSCT1Click();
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

void JobRoad::clearPvtView()
{
    mLoadingPvt = true;
    mView.JobClearText(JobTextView::Pvt);
    mLoadingPvt = false;
    mPvtEdited = false;
}

void JobRoad::clearViewsForRead()
{
    if (mView3D) mView3D->ClearJobDrawings();
    forgetPvtRuns();
    // The previous file's SCT list goes now, not at the next build; it may hold millions of
    // elements, so a worker frees it.
    if (mSctList) ReleaseInBackground([list = std::exchange(mSctList, nullptr)]() mutable { list.reset(); });
    if (!mLastDrawing.empty())
        ReleaseInBackground([drawing = std::exchange(mLastDrawing, {})]() mutable { std::vector<PathSegment>().swap(drawing); });
    mDrawingShown = false;
    clearPvtView();
    mView.JobClearText(JobTextView::Tcl);
    mView.JobClearText(JobTextView::Sct);
}

std::string JobRoad::commandFilePath() const
{
    std::string file = mBatch ? mBatch->commandLine().CommandFile : std::string();
    if (!file.empty() && file.find('/') == std::string::npos) file = gcodeFolder() + file;
    return file;
}

bool JobRoad::BitBtnReadGcodeClick(bool withSender)
{
    if (jobBusy()) return false;
    std::string path;
    if (withSender) {
        mBatchMode = false;
        const std::string proposed = mBatch ? mBatch->commandLine().CommandFile : std::string();
        // The file the user chose is the one read, wherever its folder.
        path = mView.JobChooseFile(false, gcodeFolder(), proposed);
        if (path.empty()) return false;
    } else {
        if (!mBatch || mBatch->commandLine().CommandMode == 0) return false;
        mBatchMode = true;
        path = commandFilePath();
    }
    // "LAST" names the command line's file, whatever file is read: a later run of the command
    // line without a mode word only goes on when it names that same file.
    return loadFile(path, true, commandFilePath());
}

bool JobRoad::readFile(const std::string& path)
{
    mBatchMode = true;
    return loadFile(path, true, commandFilePath());
}

bool JobRoad::loadFile(const std::string& path, bool normalise, const std::optional<std::string>& lastName)
{
    if (jobBusy()) return false;
    BusyScope busy([this](bool on) { setBusy(on); });
    // Found before anything is cleared: a missing file leaves the window as it was.
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? gcodeFolder() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string found = FindFileNoCase(dir, name);
    if (found.empty()) return false;

    // A file that is no G-code text is refused before anything changes, and is not remembered
    // as the last one converted.
    enable(JobItem::Read, false);
    std::string data;
    std::string refusal;
    std::string error = mView.JobRunLive([&] { readGCodeFile(found, data, refusal); }, {}, 100);
    if (error.empty()) error = refusal;
    if (!error.empty()) {
        enable(JobItem::Read, true);
        report(error);
        return false;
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

    gcode::LineList lines;
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> total{0};
    error = mView.JobRunLive(
        [&] {
            if (!emptied.empty()) EmptyFolder(emptied);
            gcode::LineList raw = gcode::LineList::FromText(std::move(data));
            total = raw.size();
            if (!normalise) {
                lines = std::move(raw);
            } else {
                // Room for the blanks the reading inserts; what is not used costs address space only.
                lines.reserve(raw.size() + raw.size() / 16, raw.textBytes() + raw.textBytes() / 4);
                std::string scratch;
                for (std::size_t i = 0; i < raw.size(); ++i) {
                    gtext::NormalizeLoadedLine(raw[i], lines, scratch);
                    if ((i & 1023) == 0) done = i + 1;
                }
            }
            done = total.load();
        },
        [&] {
            if (total > 0)
                setStatus(0, T("Stringline") + " : " + num::integer(static_cast<long long>(done.load())) + "/" +
                                 num::integer(static_cast<long long>(total.load())));
        },
        100);
    enable(JobItem::Read, true);
    if (!error.empty()) {
        setStatus(4, "");
        setStatus(0, "");
        report(error);
        return false;
    }
    const std::size_t count = lines.size();
    // The previous file's lines go with the last of their readers, not on this thread.
    std::shared_ptr<const gcode::LineList> previous = mModel->shared();
    mModel->setLines(std::move(lines));
    ReleaseInBackground([previous = std::move(previous)]() mutable { previous.reset(); });
    finishRead(baseName(found), count);
    return true;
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
    PageChange();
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

void JobRoad::AddLine(const std::string& text)
{
    // Not while a job step runs on these lines (its wait dispatches clicks).
    if (mBusy) return;
    mModel->insertLine(static_cast<int>(mModel->lines().size()), text);
    lineListEdited();
}

void JobRoad::InsertLine(int row, const std::string& text)
{
    if (mBusy) return;
    mModel->insertLine(row < 0 ? 0 : row, text);
    lineListEdited();
}

void JobRoad::ModifyLine(int row, const std::string& text)
{
    if (mBusy || row < 0) return;
    mModel->setLine(row, text);
    lineListEdited();
}

void JobRoad::DeleteLine(int row)
{
    if (mBusy || row < 0) return;
    mModel->removeLine(row);
    lineListEdited();
}

// ---------------------------------------------------------------------------------------------
// Convert and upload

bool JobRoad::BitBtnCreateKVXFileClick(bool withSender)
{
    if (jobBusy()) return false;
    BusyScope busy([this](bool on) { setBusy(on); });
    if (!mGCodeLoaded) return false;
    mBatchMode = !withSender;
    common().StopRequested = 0;
    mAbortRequested = 0;
    if (mMode != 3) mView.JobShowPage(JobPage::Tcl);
    for (JobItem item : {JobItem::Create, JobItem::Execute, JobItem::Verify, JobItem::Read, JobItem::Save})
        enable(item, false);
    enable(JobItem::SaveAll, false);
    mConverted = false;
    mUploadFailed = false;
    // The files are made again: the comment rows of the old ones are not looked for any more.
    forgetPvtRuns();
    clearPvtView();

    JobConversionInput in;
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
    if (mMode == 3) {
        mJobRunning = true;
        // The direct mode runs on the machine as it converts.
        if (mDirectExecutor) noteOutputsBeforeRun();
    }
    if (mMode != 1) {
        // "Erase step by step": the executed path is cleared as each PVT run closes.
        auto queued = std::make_shared<std::atomic<bool>>(false);
        in.PvtRunClosed = [this, queued] {
            if (queued->exchange(true)) return;
            QMetaObject::invokeMethod(this, [this, queued] {
                queued->store(false);
                if (mSet.EraseStepByStep && mView3D) mView3D->TrimExecutedPath(true);
            });
        };
    }
    // The direct mode runs the job while it converts: no script file is being made.
    setStatus(4, mMode == 3 ? T("stringrun") + " " + mFileName : T("stringcreatingTCL"));

    WorkerObserver observer(&mAbortRequested);
    // The script path's pieces go straight into the 3D view's skeleton: they are never kept.
    std::shared_ptr<view3d::SkeletonBuilder> skeleton;
    if (mMode != 1 && mView3D) skeleton = mView3D->MakeJobSkeletonBuilder(in.Config.CurrentPosition, in.Lines->size() * 4 + 16);
    if (skeleton) {
        in.KeepDrawing = false;
        observer.drawInto(skeleton.get());
    }
    JobConversionOutput out;
    const std::string crash = mView.JobRunLive([&] {
                                                   out = ConvertJob(in, observer);
                                                   ReturnFreedMemory();
                                               },
                                               [&] {
                                                   // After Abort panel 0 keeps the line count it
                                                   // shows as the acknowledgement.
                                                   const std::string s = observer.status();
                                                   if (!s.empty() && mAbortRequested.load() == 0) setStatus(0, s);
                                                   // The list follows the conversion (in the
                                                   // direct mode: the block being executed).
                                                   const auto [first, last] = observer.lines();
                                                   if (first >= 0 && last >= first && last < mModel->rowCount())
                                                       mView.JobFollowLine(first, last);
                                               },
                                               100);
    mConversionLine = observer.lines().second;
    if (!crash.empty()) {
        out.Ok = false;
        out.Error = crash;
        out.ErrorCause.clear();
    }
    // The translator may already have shown its error as a message: it is shown once, with its
    // line when it has one.
    const std::vector<std::string> messages = observer.messages();
    for (const std::string& m : messages)
        if (m == out.Error || out.ErrorCause.empty() || m != out.ErrorCause) report(m);
    for (const std::string& m : messages)
        if (m == out.Error) out.Error.clear();
    if (mMode == 3 && mDirectExecutor && mStopPressed && !simulation()) {
        // An element that was under way when STOP came may have switched an output since.
        if (const std::string e = switchRunOutputsOff(); !e.empty()) mStopOutputsError = e;
        reportStopped();
    }
    std::shared_ptr<view3d::SkeletonNodes> nodes;
    if (skeleton) nodes = std::make_shared<view3d::SkeletonNodes>(skeleton->Take());
    skeleton.reset();
    return showConversion(out, in, std::move(nodes));
}

bool JobRoad::showConversion(JobConversionOutput& out, const JobConversionInput& in,
                             std::shared_ptr<view3d::SkeletonNodes> skeleton)
{
    mRelativeLeft = out.RelativeAtEnd;
    mJobStart = out.Ok ? out.Start : StartRequirement{};
    auto reenable = [this] {
        for (JobItem item : {JobItem::Create, JobItem::Read, JobItem::Save}) enable(item, true);
        mJobRunning = false;
        setStatus(4, "");
    };
    if (mMode == 1 && out.SctFailed) {
        common().StopRequested = 1;
        mView.JobSctCommandOffered(false);
        reenable();
        if (!out.Stopped) report(out.Error);
        showIncoherentLine(out.IncoherentLine);
        return false;
    }
    const bool newSct = mMode == 1 && (in.RebuildSct || out.SctList);
    if (newSct) {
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
    const bool scriptEmpty = out.ScriptBytes() == 0;
    // The PVT page's names are taken from the conversion's files by a worker, and the files'
    // records go there too.
    gcode::LineList names;
    const std::string crash = mView.JobRunLive(
        [&] {
            std::size_t bytes = 0;
            for (const tclpath::PvtFile& f : out.PvtFiles) bytes += f.Name.size();
            names.reserve(out.PvtFiles.size(), bytes);
            for (const tclpath::PvtFile& f : out.PvtFiles) names.push_back(f.Name);
            std::vector<tclpath::PvtFile>().swap(out.PvtFiles);
        },
        {}, 100);
    if (!crash.empty()) report(crash);
    fillViews(out, newSct, true);

    bool ok = out.Ok;
    if (!ok) {
        common().StopRequested = 1;
        if (!out.Stopped) report(out.Error);
    }
    // The worker wrote the PVT files to the output folder: the PVT page shows them from there.
    if (!out.WriteError.empty()) {
        report(out.WriteError);
        ok = false;
    }
    if (names.empty()) names.push_back("TRJ1.PVT");
    const std::string firstName(names.front());
    // What the PVT page needs to show a file's comment rows: the first file's pieces, and what
    // made the files, to find the others' again.
    forgetPvtRuns();
    if (out.FirstPvtPlan) {
        mPvtPlanName = "TRJ1.PVT";
        mPvtPlan = std::make_shared<const PvtRunPlan>(std::move(*out.FirstPvtPlan));
    }
    mPvtPlanConfig = in.Config;
    if (mMode != 3 && !names.empty()) {
        auto source = std::make_shared<PvtViewSource>();
        source->Lines = in.Lines;
        source->SctList = mSctList;
        source->Config = in.Config;
        source->Mode = mMode;
        source->RelativeAtEnd = out.RelativeAtEnd;
        mPvtSource = std::move(source);
    }
    mLoadingPvt = true;
    mView.JobPvtFiles(std::move(names));
    mLoadingPvt = false;

    if (ok && mMode != 3 && !simulation()) {
        // The worker wrote the script.
        setStatus(4, T("stringloadingTCL"));
        if (!out.ScriptWritten) {
            report(out.ScriptWriteError);
            ok = false;
        } else if (!mBatchMode) {
            mView.JobMessage(T("Stringonetcland") + " " + num::integer(mPvtFileCount) + " " + T("stringPVTcreated"));
        }
    }
    loadPvtChoice(firstName);
    if (ok && mMode != 3 && !simulation()) {
        ok = uploadAll(true);
        mUploadFailed = !ok;
    }

    mLastDrawing = std::move(out.Drawing);
    mDrawingShown = mView3D != nullptr;
    if (mView3D && skeleton) {
        mView3D->ShowJobSkeleton(std::move(skeleton));
    } else if (mView3D) {
        mView3D->SetJobPath(mLastDrawing, in.Config.CurrentPosition);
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
    enable(JobItem::PrintTcl, ok && !scriptEmpty);
    reenable();
    mView.JobSctCommandOffered(true);
    showIncoherentLine(out.IncoherentLine);
    return ok;
}

void JobRoad::fillViews(JobConversionOutput& out, bool withSct, bool withTcl)
{
    std::unique_ptr<PreparedText> sct = withSct ? mView.JobPrepareText(JobTextView::Sct, out.SctText.size()) : nullptr;
    // A little room beyond the text: a view's buffer that grows at its last byte is copied whole.
    const std::size_t scriptRoom = out.ScriptBytes() + out.ScriptBytes() / 256 + 65536;
    std::unique_ptr<PreparedText> tcl = withTcl ? mView.JobPrepareText(JobTextView::Tcl, scriptRoom) : nullptr;
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    const std::string crash = mView.JobRunLive(
        [&] {
            // What the conversion's workers freed goes back to the system before the views grow.
            ReturnFreedMemory();
            if (sct) {
                for (std::size_t at = 0; at < out.SctText.size(); at += kChunk)
                    sct->Append(std::string_view(out.SctText).substr(at, kChunk));
            }
            std::string().swap(out.SctText);
            // The script on disk is read back from there: the view's copy is the only one.
            if (tcl && out.ScriptFileBytes > 0) {
                std::ifstream file(out.ScriptFile, std::ios::binary);
                std::string chunk(kChunk, '\0');
                std::size_t left = out.ScriptFileBytes;
                for (int n = 1; file && left > 0; ++n) {
                    file.read(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), left)));
                    const std::streamsize got = file.gcount();
                    if (got <= 0) break;
                    tcl->Append(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
                    left -= static_cast<std::size_t>(got);
                    // The document's line index grows by copies: the old ones go back as it grows.
                    if (n % 32 == 0) ReturnFreedMemory();
                }
            }
            if (out.ScriptFileTemporary) std::remove(out.ScriptFile.c_str());
            if (tcl) {
                for (std::size_t at = 0; at < out.ScriptText.size(); at += kChunk)
                    tcl->Append(std::string_view(out.ScriptText).substr(at, kChunk));
            }
            std::string().swap(out.ScriptText);
            // And what the documents' growth left behind.
            ReturnFreedMemory();
        },
        {}, 100);
    if (!crash.empty()) report(crash);
    // Showing a document costs the window's thread time in its line count (about 25 ms for the
    // 4 million lines of a million-line program's script): the window's events run after each.
    if (sct) {
        mView.JobShowPrepared(JobTextView::Sct, std::move(sct));
        mView.JobLetEventsRun();
    }
    if (tcl) {
        mView.JobShowPrepared(JobTextView::Tcl, std::move(tcl));
        mView.JobLetEventsRun();
    }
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

bool JobRoad::uploadAll(bool withScript)
{
    if (!mLink) {
        report(kNoLink);
        return false;
    }
    const int total = mPvtFileCount + (withScript ? 1 : 0);
    int index = 0;
    auto fileOf = [&] { return " (file " + num::integer(index) + " of " + num::integer(total) + ")"; };
    // STOP ends the upload at the next file; what is on the controller then is no whole job.
    auto stopped = [&] {
        if (common().StopRequested.load() == 0) return false;
        setStatus(4, "");
        report("STOP: upload ended after " + num::integer(index) + " of " + num::integer(total) + " files");
        return true;
    };
    std::string err;
    // The earlier job's script goes out of the way first and the new one comes last: the
    // controller never holds a runnable script beside trajectories of another job.
    if (withScript) {
        if (stopped()) return false;
        if (!mLink->SetScriptAside(outputFolder(), kScriptName, err)) {
            report(err);
            return false;
        }
    }
    if (mPvtFileCount > 0) {
        // The files go as one series from the link's thread; the status follows the file on its
        // way (one update waiting at a time, so the series never waits for the window).
        struct Shown {
            std::atomic<int> file{0};
            std::atomic<bool> queued{false};
            std::atomic<bool> over{false};  // an update that comes after the series says nothing
        };
        const auto shown = std::make_shared<Shown>();
        const int first = index;
        QPointer<JobRoad> self(this);
        auto showFile = [this, shown, first, total] {
            shown->queued.store(false);
            if (shown->over.load()) return;
            const int i = shown->file.load();
            setStatus(4, T("stringloadingfile") + " \"" + pvtName(i) + "\" " + T("stringinKVX") + " (file " +
                             num::integer(first + i) + " of " + num::integer(total) + ")");
        };
        const auto count = static_cast<std::size_t>(mPvtFileCount);
        const auto name = [](std::size_t i) { return pvtName(static_cast<int>(i) + 1); };
        const std::size_t sent = mLink->PutTrajectories(outputFolder(), count, name, [&](std::size_t i) {
            if (common().StopRequested.load() != 0) return false;
            shown->file.store(static_cast<int>(i) + 1);
            if (!shown->queued.exchange(true))
                QMetaObject::invokeMethod(this, [self, showFile] {
                    if (self) showFile();
                }, Qt::QueuedConnection);
            return true;
        }, err);
        shown->over.store(true);
        index += static_cast<int>(sent);
        if (sent < count && !err.empty()) {
            report(err);
            return false;
        }
    }
    if (stopped()) return false;
    if (withScript) {
        ++index;
        setStatus(4, T("stringloadingTCL") + fileOf());
        if (!mLink->PutScript(outputFolder(), kScriptName, err)) {
            report(err.empty() ? std::string(kScriptName) : err);
            return false;
        }
        mLink->DropScriptAside(kScriptName);
    }
    setStatus(4, "");
    return true;
}

void JobRoad::EnregistertoutClick()
{
    if (!mConverted || jobBusy()) return;
    BusyScope busy([this](bool on) { setBusy(on); });
    mBatchMode = false;  // a menu command
    common().StopRequested = 0;
    askSavePvtEdit();
    bool ok = true;
    if (mMode != 3 && !simulation()) {
        // The view's text (its user may have edited it), written by a worker.
        std::string err;
        const std::string text = tclText();
        bool written = false;
        const std::string crash =
            mView.JobRunLive([&] { written = WriteFileAtomic(outputFolder() + kScriptName, text, &err); }, {}, 100);
        if (!written) {
            report(crash.empty() ? err : crash);
            ok = false;
        }
    }
    if (ok && !simulation()) {
        enable(JobItem::PrintTcl, true);
        ok = uploadAll(mMode != 3);
    }
    enable(JobItem::Execute, ok && executeReady());
    enable(JobItem::Verify, ok && !simulation());
    enable(JobItem::Create, true);
}

bool JobRoad::askSavePvtEdit()
{
    if (!mPvtEdited || mPvtEditedName.empty()) return false;
    mPvtEdited = false;
    if (mBatchMode) return false;
    if (!mView.JobConfirm(mPvtEditedName + " modified. Save-it ?")) return false;
    std::string err;
    // The view's comment rows are not the file's: only its rows are written.
    if (!WriteFileAtomic(outputFolder() + mPvtEditedName, PvtFileRows(mView.JobViewText(JobTextView::Pvt)), &err)) {
        report(err);
        return false;
    }
    return true;
}

void JobRoad::loadPvtChoice(const std::string& name)
{
    auto data = std::make_shared<std::string>();
    mLoadingPvt = true;
    const bool read = !name.empty() && readWholeFile(outputFolder() + name, *data);
    if (read) mView.JobSetText(JobTextView::Pvt, *data);
    else mView.JobClearText(JobTextView::Pvt);
    mLoadingPvt = false;
    mPvtEdited = false;
    mPvtEditedName = name;
    if (read) showPvtComments(name, std::move(data));
}

void JobRoad::forgetPvtRuns()
{
    if (mPvtAnnotationCancel) mPvtAnnotationCancel->store(true);
    mPvtAnnotationCancel.reset();
    // The source may be the last to hold a list of millions of elements, and a run's pieces
    // may be millions too: a worker frees them.
    mPvtPlanName.clear();
    if (mPvtSource || mPvtPlan)
        ReleaseInBackground([source = std::exchange(mPvtSource, nullptr), plan = std::exchange(mPvtPlan, nullptr)]() mutable {
            source.reset();
            plan.reset();
        });
}

void JobRoad::showPvtComments(const std::string& name, std::shared_ptr<const std::string> fileText)
{
    if (mPvtAnnotationCancel) mPvtAnnotationCancel->store(true);
    mPvtAnnotationCancel.reset();
    std::shared_ptr<const PvtRunPlan> plan;
    if (mPvtPlan && mPvtPlanName == name) plan = mPvtPlan;
    if (!plan && !mPvtSource) return;
    const auto cancel = std::make_shared<std::atomic<bool>>(false);
    mPvtAnnotationCancel = cancel;
    const int ticket = ++mPvtAnnotationTicket;
    std::shared_ptr<const PvtViewSource> source = mPvtSource;
    const MachineConfig config = source ? source->Config : mPvtPlanConfig;
    const int mode = source ? source->Mode : mMode;
    // A run may be a file of many megabytes, and finding it means converting up to it: the
    // text is made off the window's thread and shown when it comes, if the view still shows
    // the file unchanged.
    RunInBackground([alive = mAlive, cancel, ticket, name, fileText = std::move(fileText), source, config, mode,
                     plan = std::move(plan)]() mutable {
        if (!plan && source)
            if (std::optional<PvtRunPlan> found = FindPvtRunPlan(*source, name, *cancel))
                plan = std::make_shared<const PvtRunPlan>(std::move(*found));
        if (!plan || cancel->load()) return;
        auto text = std::make_shared<std::string>(PvtViewText(*plan, config, mode));
        // Shown only when its rows are the file's (a file saved from an edited view is not).
        if (cancel->load() || PvtFileRows(*text) != *fileText) return;
        std::lock_guard lock(alive->Mutex);
        if (!alive->Road) return;
        JobRoad* road = alive->Road;
        QMetaObject::invokeMethod(
            road,
            [road, ticket, name, text, plan]() mutable {
                guarded([&] { road->showPvtViewText(ticket, name, *text, std::move(plan)); });
            },
            Qt::QueuedConnection);
    });
}

void JobRoad::showPvtViewText(int ticket, const std::string& name, const std::string& text,
                              std::shared_ptr<const PvtRunPlan> plan)
{
    if (ticket != mPvtAnnotationTicket || name != mPvtEditedName || mPvtEdited) return;
    // Kept for the next time this file is chosen; the pieces it replaces go on a worker.
    if (mPvtPlan != plan) ReleaseInBackground([old = std::exchange(mPvtPlan, std::move(plan))]() mutable { old.reset(); });
    mPvtPlanName = name;
    mLoadingPvt = true;
    mView.JobSetText(JobTextView::Pvt, text);
    mLoadingPvt = false;
}

void JobRoad::ComboBox1Change(const std::string& chosen)
{
    mBatchMode = false;  // only the user changes the choice
    askSavePvtEdit();
    loadPvtChoice(chosen);
}

void JobRoad::PvtTextEdited()
{
    if (!mLoadingPvt) mPvtEdited = true;
}

// ---------------------------------------------------------------------------------------------
// SCT drawing

void JobRoad::EffacertrajectoireSCT1Click()
{
    setStatus(4, T("Stringeffacementinuse"));
    if (mView3D) mView3D->EraseSct();
    mSctBuilt = false;
    setStatus(4, "");
}

void JobRoad::DessinerSCT1Click()
{
    setStatus(4, T("Stringdrawinginuse"));
    // The list is built from the line list only; nothing is converted or uploaded. A job step
    // that is running builds its own.
    if (!mSctBuilt && !mBusy) {
        BusyScope busy([this](bool on) { setBusy(on); });
        JobConversionInput in;
        in.Lines = mModel->shared();
        in.Config = machineConfig();
        in.GCodeDir = gcodeFolder();
        WorkerObserver observer(nullptr);
        JobConversionOutput out;
        setStatus(4, T("stringcreatingTCL"));
        const std::string crash = mView.JobRunLive([&] { out = BuildSctJob(in, observer); },
                                                   [&] {
                                                       const std::string st = observer.status();
                                                       if (!st.empty()) setStatus(0, st);
                                                   },
                                                   100);
        lineCountStatus();
        for (const std::string& m : observer.messages())
            if (m != out.Error) report(m);
        if (!crash.empty() || out.SctFailed) {
            mSctBuildFailed = true;
            if (!out.Stopped) report(crash.empty() ? out.Error : crash);
            setStatus(4, "");
            return;
        }
        setStatus(4, T("Stringdrawinginuse"));
        mRelativeLeft = out.RelativeAtEnd;
        if (mView3D) mView3D->ClearSct();
        mSctList = out.SctList;
        // The SCT list alone: the TCL view stays as it is.
        fillViews(out, true, false);
        mSctBuilt = true;
    }
    drawSctList();
    setStatus(4, "");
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

bool JobRoad::Init1Click(bool withSender)
{
    if (simulation()) return false;
    // Killing and homing under a running job step would move the machine under it.
    if (jobBusy()) return false;
    BusyScope busy([this](bool on) { setBusy(on); });
    BatchScope batch(mBatchMode, !withSender);
    if (!mLink) {
        report(kNoLink);
        return false;
    }
    setStatus(4, T("Stringinitinuse"));
    const std::string group = machineConfig().GroupName;
    std::string step;
    const int code = mLink->InitialiseGroup(group, step);
    setStatus(4, "");
    if (code != 0) {
        // Never go on to execute after a failed initialisation.
        report("Init " + group + " : " + step + " " + num::integer(code) + " " + mLink->ErrorString(code));
        // The group is in no known state: the script waits for a successful Init.
        if (mMode != 3) enable(JobItem::Execute, false);
        return false;
    }
    if (mMode != 3) enable(JobItem::Execute, mConverted);
    return true;
}

bool JobRoad::initialise()
{
    mBatchMode = true;
    if (simulation()) return true;
    return Init1Click(false);
}

bool JobRoad::executeReady() const
{
    if (simulation() || !mGCodeLoaded) return false;
    return mMode == 3 || (mConverted && mLink);
}

bool JobRoad::canExecute() const { return !jobBusy() && executeReady(); }

bool JobRoad::BitBtnExecuteKVXClick(bool withSender)
{
    bool started = false;
    return runExecute(withSender, started);
}

bool JobRoad::runExecute(bool withSender, bool& started)
{
    started = false;
    if (!canExecute()) return false;
    BusyScope busy([this](bool on) { setBusy(on); });
    BatchScope batch(mBatchMode, !withSender);
    // A job that a program started is followed on the 3D page.
    if (!withSender) mView.JobShowPage(JobPage::View3D);
    enable(JobItem::Execute, false);
    enable(JobItem::LineEdit, false);
    bool ok = false;
    std::string aborted;  // the acknowledgement of an Abort, once the run has ended
    if (mMode == 3) {
        enable(JobItem::Abort, true);
        mAbortRequested = 0;
        mAbortPressed = false;
        started = true;
        // The direct mode executes while converting: the conversion is this step's own.
        setBusy(false);
        ok = BitBtnCreateKVXFileClick(withSender);
        setBusy(true);
        enable(JobItem::Abort, false);
        // No block waits for "Next" any more.
        enable(JobItem::Next, false);
        if (mAbortPressed)
            aborted = "Abort: the job ended after line " + num::integer(mConversionLine + 1) + " of " +
                      num::integer(static_cast<long long>(mModel->lines().size()));
    } else if (!groupAtJobStart()) {
        // Nothing was sent: the group stays where it is.
        ok = false;
    } else {
        noteOutputsBeforeRun();
        setStatus(4, T("stringrun") + " " + kScriptName);
        enable(JobItem::Create, false);
        enable(JobItem::Verify, false);
        common().StopRequested = 0;
        mJobRunning = true;
        ScriptOutcome outcome;
        mView.JobRunLive([&] { outcome = mLink->ExecuteScript(kScriptName, "GCODE", " ", common().StopRequested); },
                         {}, 200);
        started = outcome.Sent;
        const std::string& answer = outcome.Answer;
        std::string a = answer;
        gtext::RemoveSpaces(a);
        // The explanation says what ended the run: a STOP only when one was given, the call's own
        // code when the call failed (the answer of a failed call is no script result: "0" there
        // is no "O.K."), else the script's answer as the controller explains it.
        std::string explanation;
        const std::optional<long long> code = num::parseIntStrict(a);
        if (!outcome.Finished) explanation = "STOP";
        // Code 1: the script stopped on an error of its own, whose text is the answer.
        else if (outcome.Code == 1) explanation = "script error (1)";
        else if (outcome.Code != 0) explanation = mLink->ErrorString(outcome.Code) + " (" + num::integer(outcome.Code) + ")";
        else if (code && *code != 0) explanation = mLink->ErrorString(static_cast<int>(*code));
        else if (code) explanation = "O.K.";
        ok = outcome.Finished && outcome.Code == 0 && code && *code == 0 && !mStopPressed;
        if (explanation == "O.K." && mStopPressed) explanation += ", STOP";  // pressed as the script ended
        mJobRunning = false;
        setStatus(4, "");
        const std::string result =
            T("stringscriptexecuted") + "§" + T("stringresult") + " : " + answer + "§ -> " + explanation;
        if (mStopPressed) reportStopped();
        else if (!mBatchMode) mView.JobMessage(result);
        // Without a user the run's end is said only when it failed, in the status bar and the log.
        else if (!ok) report(result);
        enable(JobItem::Verify, !simulation());
        enable(JobItem::Create, true);
    }
    enable(JobItem::Execute, executeReady());
    PageChange();
    if (!aborted.empty()) {
        lineCountStatus();
        note(aborted);
    }
    return ok;
}

bool JobRoad::groupAtJobStart()
{
    if (!mJobStart.Any()) return true;
    const MachineConfig c = machineConfig();
    static const char* const kAxes[3] = {"X", "Y", "Z"};
    const std::size_t axes = c.XYGroupOnly ? 2 : 3;
    auto point = [&](const std::array<double, 3>& p, bool requiredOnly) {
        std::string text;
        for (std::size_t a = 0; a < axes; ++a) {
            if (requiredOnly && !mJobStart.Axis[a]) continue;
            text += std::string(text.empty() ? "" : " ") + kAxes[a] + num::fixed(p[a], 4);
        }
        return text;
    };
    std::array<double, 3> at{};
    const int code = mLink ? mLink->ReadGroupPosition(c.GroupName, c.GroupAxisCount, at) : -1;
    if (code != 0) {
        report("Job not started: where " + c.GroupName + " stands could not be read (code " + num::integer(code) +
               "), and this job must start at " + point(mJobStart.At, true) + ". Nothing was moved.");
        return false;
    }
    if (mJobStart.MetBy(at)) return true;
    const std::string why = mMode == 1 ? "its SCT script moves by relative steps from there"
                                       : "its first move takes the axes the G-code has not given yet from there";
    report("Job not started: " + c.GroupName + " stands at " + point(at, false) + ".§This job starts at " +
           point(mJobStart.At, true) + ": " + why + ".§Bring the group there first (Init, when its home is there, "
           "or a move from the maintenance console), then execute again. Nothing was moved.");
    return false;
}

bool JobRoad::execute()
{
    mBatchMode = true;
    // Nothing runs in simulation; that is not a failure of the batch.
    if (simulation()) return true;
    return BitBtnExecuteKVXClick(false);
}

bool JobRoad::BitBtnExecutelineClick()
{
    if (jobBusy() || !mGCodeLoaded || simulation() || !mDirectExecutor) return false;
    const int row = mView.JobCurrentLine();
    const gcode::LineList& all = mModel->lines();
    if (row < 0 || row >= static_cast<int>(all.size())) return false;
    BusyScope busy([this](bool on) { setBusy(on); });
    const std::string line(all[static_cast<std::size_t>(row)]);
    enable(JobItem::ExecuteLine, false);
    mJobRunning = true;
    common().StopRequested = 0;
    mAbortRequested = 0;
    noteOutputsBeforeRun();

    MachineConfig config = machineConfig();
    config.DirectMode = true;
    if (mBeforeConversion) mBeforeConversion(config);
    WorkerObserver observer(&mAbortRequested);
    gcode::Status status;
    bool lastWorking = mLastLineMoveWorking;
    // Off the GUI thread: the move waits for the controller while STOP, Next and Abort work.
    const std::string crash = mView.JobRunLive(
        [&] { status = tclpath::ExecuteGCodeLine(line, config, *mDirectExecutor, lastWorking, &observer); }, {}, 100);
    for (const std::string& m : observer.messages()) report(m);
    if (!crash.empty()) report(crash);
    if (mStopPressed) {
        if (const std::string e = switchRunOutputsOff(); !e.empty()) mStopOutputsError = e;
        reportStopped();
    }
    mLastLineMoveWorking = lastWorking;
    mJobRunning = false;
    PageChange();
    return crash.empty() && !status;
}

void JobRoad::BitBtn7Click()
{
    if (mVerifyRunning) {
        mVerifyRunning = false;
        return;
    }
    common().StopRequested = 1;
    mStopPressed = true;
    // One kill at a time: the kill's wait dispatches events, so a STOP that arrives meanwhile
    // is the same stop (else a burst of them nests wait in wait until the stack ends).
    if (mStopInFlight || simulation() || !mLink) return;
    BusyScope stopping([this](bool on) { mStopInFlight = on; });
    // Motion and the script first: nothing may switch an output on again after this.
    mLink->KillAll();
    mStopOutputsError = switchRunOutputsOff();
    // Without a run to say it at its end, a failure is said now.
    if (!mJobRunning && !mStopOutputsError.empty()) report(mStopOutputsError);
}

void JobRoad::noteOutputsBeforeRun()
{
    mStopPressed = false;
    mStopOutputsError.clear();
    const MachineConfig c = machineConfig();
    RunOutputs outputs;
    outputs.Tool = c.ActivateTool;
    if (mLink && !simulation()) {
        // The spindle and coolant rows: those inactive now are the ones this run may turn on.
        std::vector<std::pair<int, std::optional<unsigned>>> words;
        for (const OutputRow& row : {c.M03M05, c.M04M05, c.M07M09, c.M08M09}) {
            auto known = std::find_if(words.begin(), words.end(), [&](const auto& w) { return w.first == row.Gpio; });
            if (known == words.end()) {
                unsigned word = 0;
                std::optional<unsigned> read;
                if (mLink->DigitalOutputGet(row.Gpio, word) == 0) read = word;
                known = words.insert(words.end(), {row.Gpio, read});
            }
            if (!known->second || (*known->second & row.Mask()) == row.InactiveValue()) outputs.MayTurnOn.push_back(row);
        }
    }
    mRunOutputs = outputs;
}

std::string JobRoad::switchRunOutputsOff()
{
    if (!mLink || simulation()) return {};
    RunOutputs outputs;
    // Without a run since the start, the tool alone.
    outputs.Tool = machineConfig().ActivateTool;
    if (mRunOutputs) outputs = *mRunOutputs;
    std::vector<OutputRow> rows{outputs.Tool};
    rows.insert(rows.end(), outputs.MayTurnOn.begin(), outputs.MayTurnOn.end());
    std::string failed;
    for (const OutputRow& row : rows) {
        const int code = mLink->DigitalOutputSet(row.Gpio, row.Mask(), row.InactiveValue());
        if (code != 0)
            failed += "§GPIO" + num::integer(row.Gpio) + ".DO " + num::integer(row.Output) + " : " +
                      num::integer(code) + " " + mLink->ErrorString(code);
    }
    return failed.empty() ? std::string() : T("stringoutputsnotoff") + failed;
}

void JobRoad::reportStopped()
{
    const std::string text = T("stringjobstopped") + "§" +
                             (mStopOutputsError.empty() ? T("stringoutputsoff") : mStopOutputsError);
    // A stopped run is a failed step: said in batch fashion too.
    report(text);
}

bool JobRoad::canVerify() const { return !jobBusy() && !simulation() && mLink && mConverted; }

bool JobRoad::BitBtnVerifyPVTClick(bool withSender)
{
    if (!canVerify()) return false;
    BusyScope busy([this](bool on) { setBusy(on); });
    BatchScope batch(mBatchMode, !withSender);
    enable(JobItem::Verify, false);
    common().StopRequested = 0;
    mVerifyStarted = false;
    // One connection for the whole check, and no position reading between the files.
    if (!mLink->HoldConnection(10.0)) {
        report("PVT check: no free connection to the controller");
        enable(JobItem::Verify, true);
        return false;
    }
    mVerifyStarted = true;
    const bool polling = mPoll && mPoll->active();
    if (mPoll) mPoll->stop();
    // Given back however the check ends.
    const std::unique_ptr<void, std::function<void(void*)>> restore(this, [this, polling](void*) {
        mVerifyRunning = false;
        mLink->ReleaseHeldConnection();
        if (polling && mPoll) mPoll->start(mSet.EncoderPeriod);
    });
    mVerifyRunning = true;
    const std::string group = machineConfig().GroupName;
    int failed = 0;
    for (int i = 1; i <= mPvtFileCount && mVerifyRunning; ++i) {
        const int code = mLink->MultipleAxesPVTVerification(group, pvtName(i));
        mView.JobLetEventsRun();
        if (code != 0) {
            ++failed;
            // The parameters window is a dialog: never in batch fashion.
            std::optional<bool> goOn;
            if (!mBatchMode) goOn = mView.JobPvtParameters(pvtName(i));
            if (!goOn) report(pvtName(i) + " : " + num::integer(code) + " " + mLink->ErrorString(code));
            else if (!*goOn) mVerifyRunning = false;
        }
    }
    const bool completed = mVerifyRunning;
    mVerifyRunning = false;
    if (failed == 0 && completed && !mBatchMode) mView.JobMessage(T("StringPVTsucces") + " " + num::integer(mPvtFileCount));
    enable(JobItem::Verify, true);
    return failed == 0 && completed;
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
    if (mBatch) mBatch->onActivated(*this);
}

void JobRoad::reduceLayout() { mView.JobReduceLayout(); }
void JobRoad::closeProgram() { mView.JobCloseProgram(); }

bool JobRoad::JobInit() { return enabled(JobItem::Init) && !simulation() && Init1Click(false); }
bool JobRoad::JobExtend() { return mView.JobWindow(JobWindowCommand::Extend); }
bool JobRoad::JobReduce() { return mView.JobWindow(JobWindowCommand::Reduce); }
bool JobRoad::JobShow() { return mView.JobWindow(JobWindowCommand::Show); }
bool JobRoad::JobHide() { return mView.JobWindow(JobWindowCommand::Hide); }
bool JobRoad::JobShow3D() { return mView.JobWindow(JobWindowCommand::Show3D); }

bool JobRoad::JobRead(const std::string& fileName)
{
    if (!enabled(JobItem::Read)) return false;
    mBatchMode = true;
    std::string name = fileName;
    gtext::RemoveSpaces(name);
    gtext::RemoveLineBreaks(name);
    if (name.empty() || name.find('/') != std::string::npos) return false;
    // "LAST" is the command line's: a remote read leaves it as it is.
    return loadFile(gcodeFolder() + name, false, std::nullopt);
}

bool JobRoad::JobDraw(const std::string& fileName)
{
    if (!JobRead(fileName)) return false;
    if (!enabled(JobItem::Create)) return false;
    // In the direct mode the execution is the conversion: converting first would run the job
    // twice.
    if (mMode != 3) BitBtnCreateKVXFileClick(false);
    return JobExecute();
}

bool JobRoad::JobCreate() { return enabled(JobItem::Create) && BitBtnCreateKVXFileClick(false); }

// "FAILED" only when nothing happened: a client that runs again on FAILED must never run a job
// twice. A run that failed is said in the status bar and the log.
bool JobRoad::JobExecute()
{
    if (!enabled(JobItem::Execute)) return false;
    bool started = false;
    runExecute(false, started);
    return started;
}

bool JobRoad::JobVerify()
{
    if (!enabled(JobItem::Verify) || !canVerify()) return false;
    BitBtnVerifyPVTClick(false);
    return mVerifyStarted;
}

bool JobRoad::JobMode(int mode)
{
    // The running step goes on in the mode it began in.
    if (jobBusy()) return false;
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

bool JobRoad::JobStop()
{
    if (!enabled(JobItem::Stop)) return false;
    BitBtn7Click();
    return true;
}

}  // namespace mvx
