#pragma once
// The road of one job: read, line edits, convert and upload, init, execute, stop, verify, with
// the state they share. The main window's buttons, the command-line batch and the remote-control
// server all drive this one object; it shows what it does through JobView and touches no widget.
//
// Each step is one entry that takes its origin (the user, the batch, remote control) as a value.
// With a user a step may open dialogs; otherwise failures go to the status bar, the log and
// standard error, never to a box.
//
// The road is a small state machine (JobState). A step starts only from Idle; a step asked for
// while another runs is refused there, in begin(), and nowhere else. A step takes a snapshot of
// its inputs and does its work on the road's one worker (which owns the road's controller
// connection and transfer session); its phases come back to the GUI thread by queued calls, and
// its end is said once, by its `done` call and the stepEnded signal. The GUI thread never waits:
// STOP and remote commands arrive through the main loop while a step runs, and the machine
// handles them at once (STOP kills on a connection of its own; the running step then ends
// stopped).
//
// Thread: GUI thread only, except reportFromWorker and the flags the direct execution reads.

#include "batchrun.h"
#include "jobcontrol.h"
#include "jobentries.h"
#include "pvtpage.h"
#include "link/directexec.h"
#include "link/linkstate.h"
#include "mainsettings.h"
#include "translator/gcodelines.h"
#include "translator/machineconfig.h"
#include "translator/pvtrun.h"
#include "translator/startpoint.h"
#include "translator/tclelements.h"

#include "tasks/task.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mvx {

class FileText;
class GCodeListModel;
class JobLink;
namespace link {
class Controller;
}
struct JobConversionInput;
struct JobConversionOutput;
struct PvtViewSource;
class PositionPoll;
namespace sct {
class Ttraject;
}

// The buttons and menu items whose enabled state is the road's (object names in comments).
enum class JobItem {
    Read,         // BitBtnReadGcode
    Save,         // BitBtn1
    Create,       // BitBtnCreateKVXFile
    Execute,      // BitBtnExecuteKVX
    Verify,       // BitBtnVerifyPVT
    Stop,         // BitBtn7
    ExecuteLine,  // BitBtnExecuteline
    LineEdit,     // BitBtn8 .. BitBtn11
    Next,         // BitBtnNext
    Abort,        // BitBtnAbort
    PrintGcode,   // printGcode1
    PrintTcl,     // printTCL1
    SaveAll,      // Enregistertout1
    Init,         // Init1
    Mode,         // SCT1, TCL1, KVXdirect1: the mode never changes under a running step
};
inline constexpr int kJobItemCount = 15;

// What the road is doing. Idle is the only state a step starts from.
enum class JobState { Idle, Reading, Converting, Uploading, Initialising, Executing, Verifying };
// Who asked for a step: the user says "boxes", the others "status bar, log and stderr".
enum class JobOrigin { User, Batch, Remote };
// The steps, each with one entry.
enum class JobStep { Read, Convert, SaveAll, DrawSct, Init, Execute, ExecuteLine, Verify };

// How a step ended. `Started`: the step reached the controller (a script or a direct run went
// out, the check got its connection): a client must not run it again.
struct JobStepEnd {
    JobStep Step = JobStep::Read;
    JobOrigin Origin = JobOrigin::User;
    bool Ok = false;
    bool Started = false;
    bool Refused = false;  // it never began (another step ran, or it had nothing to work on)
};
// Called once per step asked for: at once when refused, else at the step's end.
using JobStepDone = std::function<void(const JobStepEnd&)>;

// The pages of the window the road shows or asks about.
enum class JobPage { Gcode, Tcl, Pvt, Sct, View3D, Other };
// The text views the road fills.
enum class JobTextView { Tcl, Pvt, Sct };
// Window commands of remote control: they change the window only.
enum class JobWindowCommand { Extend, Reduce, Show, Hide, Show3D };

// A text for one view, made on the GUI thread (JobView::JobPrepareText), filled by one worker
// (Append, from the first byte to the last), then shown on the GUI thread
// (JobView::JobShowPrepared): a large script never passes through the GUI thread.
class PreparedText {
public:
    virtual ~PreparedText() = default;
    virtual void Append(std::string_view text) = 0;
};

// What the road asks of its window. GUI thread only.
class JobView {
public:
    virtual ~JobView() = default;

    virtual void JobItemEnabled(JobItem item, bool on) = 0;
    // Status panel 0..4.
    virtual void JobStatusText(int panel, const std::string& text) = 0;
    // A modal box ("§" a line break); a Yes/No question, true for Yes.
    virtual void JobMessage(const std::string& text) = 0;
    virtual bool JobConfirm(const std::string& text) = 0;
    // The open or save dialog from `dir` with `proposed`; the chosen path, empty when cancelled.
    virtual std::string JobChooseFile(bool save, const std::string& dir, const std::string& proposed) = 0;

    virtual JobPage JobCurrentPage() const = 0;
    // Makes the page current when its tab is shown; the 3D page also while its tab is hidden.
    virtual void JobShowPage(JobPage page) = 0;

    // A whole text into a view in one go; the view emptied; the view's text.
    virtual void JobSetText(JobTextView view, const std::string& text) = 0;
    virtual void JobClearText(JobTextView view) = 0;
    virtual std::string JobViewText(JobTextView view) const = 0;
    // A text of about `bytes` bytes for `view`, and its showing (the view's text replaced). By
    // default the text is gathered and given to JobSetText.
    virtual std::unique_ptr<PreparedText> JobPrepareText(JobTextView view, std::size_t bytes);
    virtual void JobShowPrepared(JobTextView view, std::unique_ptr<PreparedText> text);
    // Texts of this many bytes or more (TEST.SCT, the script) are shown from their file rather
    // than loaded into the view (by default none), with JobShowFileText, whose default gives the
    // whole text to JobSetText.
    virtual std::uint64_t JobFileTextBytes() const { return static_cast<std::uint64_t>(-1); }
    virtual void JobShowFileText(JobTextView view, std::shared_ptr<const FileText> text);
    // The PVT page's file choice; the first name is chosen.
    virtual void JobPvtFiles(gcode::LineList names) = 0;
    // The file in use (Edit3).
    virtual void JobFileName(const std::string& name) = 0;

    // The line list: the current line (-1: none); the conversion's line; one line chosen alone
    // with its text in the edit box (an incoherent line); runs of a group selectable together.
    virtual int JobCurrentLine() const = 0;
    virtual void JobFollowLine(int first, int last) = 0;
    virtual void JobShowLine(int row, const std::string& text) = 0;
    virtual void JobGroupSelection(bool groups) = 0;

    // The pages, buttons and labels of a mode (1 SCT, 2 TCL, 3 direct), with simulation known.
    virtual void JobModeShown(int mode) = 0;
    // "Dessiner  SCT": offered again (as the mode and the service views say), or withdrawn.
    virtual void JobSctCommandOffered(bool offered) = 0;
    // The parts of a conversion's configuration that the setup windows hold: group, axes, outputs.
    virtual void JobMachineSetup(MachineConfig& config) const = 0;
    // The PVT parameters window for a file the check refused: false when its user cancelled the
    // rest of the check; nothing when there is no such window.
    virtual std::optional<bool> JobPvtParameters(const std::string& file) = 0;

    // A window command of remote control; false when its item is disabled or hidden.
    virtual bool JobWindow(JobWindowCommand command) = 0;
    // The batch's reduced layout, and the program's end once the batch is done.
    virtual void JobReduceLayout() = 0;
    virtual void JobCloseProgram() = 0;
};

class JobRoad : public QObject {
    Q_OBJECT
public:
    explicit JobRoad(JobView& view, QObject* parent = nullptr);
    ~JobRoad() override;

    // ---- wiring ----
    void setBatchRunner(std::unique_ptr<BatchRunner> runner);
    BatchRunner* batchRunner() const noexcept { return mBatch.get(); }
    void setLink(JobLink* link) { mLink = link; }
    // The controller side of the direct mode (executes while converting); none: the direct
    // mode converts without executing.
    void setDirectExecutor(DirectExecutor* executor) { mDirectExecutor = executor; }
    // Called on the GUI thread with the configuration of each conversion, before it starts.
    void setBeforeConversionHook(std::function<void(const MachineConfig&)> hook) { mBeforeConversion = std::move(hook); }
    void setView3D(JobView3D* view) { mView3D = view; }
    void setPoll(PositionPoll* poll) { mPoll = poll; }
    PositionPoll* poll() const noexcept { return mPoll; }
    void setQuietMode(bool quiet) { mQuiet = quiet; }
    bool quietMode() const noexcept { return mQuiet; }
    // Who drives the window before any step ran (the batch of the command line, or the user).
    void setOrigin(JobOrigin origin) { mOrigin = origin; }
    // The group's shape from the controller's configuration.
    void setGroupShape(bool xyOnly, int axisCount);
    bool groupKnown() const noexcept { return mGroupKnown; }
    bool xyGroupOnly() const noexcept { return mXYGroupOnly; }
    int groupAxisCount() const noexcept { return mGroupAxisCount; }

    // The settings read at creation (the window's menus change them).
    void readSettings();
    MainSettings& settings() noexcept { return mSet; }
    // Settings refused when they were read (out of range, not a number).
    const std::vector<std::string>& refusedSettings() const noexcept { return mRefusedSettings; }
    const MainSettings& settings() const noexcept { return mSet; }
    // Numeric command-line options, already checked.
    void applyNumericOption(const std::string& section, const std::string& key, double value);

    void setSimulation(bool simulation);
    bool simulation() const { return mSimulation; }
    // The mode as the menu chooses it; `store` writes it to the settings file; the direct mode
    // in simulation falls back to SCT unless `fallback` is false. Refused while a step runs.
    void applyMode(int mode, bool store, bool fallback = true);
    int mode() const noexcept { return mMode; }

    // ---- items whose enabled state is the road's ----
    void enable(JobItem item, bool on);
    bool enabled(JobItem item) const noexcept { return mEnabled[static_cast<std::size_t>(item)]; }

    // ---- the steps: one entry each; false (and `done` called at once) when refused ----
    // Reads a G-code file: the user chooses it (`path` empty), the batch gives the command
    // line's (or `path`), remote control a bare name from the G-code folder, lines as they stand.
    bool read(JobOrigin origin, const std::string& path = {}, JobStepDone done = {});
    // Converts the lines and uploads the files (the direct mode executes as it converts).
    bool convert(JobOrigin origin, JobStepDone done = {});
    // "Enregister tout": the TCL view written and the job uploaded again (the user's).
    bool saveAll(JobStepDone done = {});
    // The SCT list built from the lines alone, then drawn.
    bool drawSct(JobOrigin origin, JobStepDone done = {});
    bool init(JobOrigin origin, JobStepDone done = {});
    bool execute(JobOrigin origin, JobStepDone done = {});
    // The selected line, on the controller at once (the user's).
    bool executeLine(JobStepDone done = {});
    bool verify(JobOrigin origin, JobStepDone done = {});
    // STOP: a message to the machine, handled at once whatever runs; `stopped` once its kill
    // has gone (at once when none goes).
    void stop(std::function<void()> stopped = {});
    JobState state() const noexcept { return mState; }

    // ---- what the batch and remote control see ----
    BatchJob& batchSteps() noexcept { return mBatchSteps; }
    JobControl& remote() noexcept { return mRemote; }
    std::string gcodeFolder() const;
    std::string lastConvertedFile() const { return mLastFile; }
    void reduceLayout();
    void selectMode(int mode) { applyMode(mode, true); }
    bool uploadFailed() const { return mUploadFailed; }
    bool gcodeLoaded() const { return mGCodeLoaded; }
    bool batchMode() const { return mOrigin != JobOrigin::User; }
    void setExitStatus(int status) { mExitStatus = status; }
    void closeProgram();
    int exitStatus() const noexcept { return mExitStatus; }
    // The window was activated: the batch of the command line runs (once).
    void activated();
    // A window command; false when its item is disabled or hidden.
    bool window(JobWindowCommand command);
    // The mode remote control asks for: refused while a step runs; the direct mode in
    // simulation selects SCT and returns false.
    bool switchMode(int mode);
    // A server notice: in status panel 4 unless a job step's progress is there.
    void serverNotice(const std::string& text);

    // ---- handlers of the window ----
    // The line list saved as `path` (chosen by the save dialog).
    void SaveLines(const std::string& path);
    // Line edits (BitBtn8..BitBtn11): refused while a job step runs on the lines.
    void AddLine(const std::string& text);
    void InsertLine(int row, const std::string& text);
    void ModifyLine(int row, const std::string& text);
    void DeleteLine(int row);
    void ComboBox1Change(const std::string& chosen);
    void EffacertrajectoireSCT1Click();
    // After "Node size": every SCT element drawn again.
    void RedrawSct() { drawSctList(); }
    // The direct mode after a move (keep the last two points) or a PVT run (`clear`).
    void TrimExecutedPath(bool clear);
    void NextClick();
    void AbortClick();
    void PageChange();
    void ResetJobButtons();
    // The PVT view's text was changed by its user.
    void PvtTextEdited();
    // The positions could not be read; true when the axes setup may be shown (not in batch
    // fashion, not in the hidden server mode).
    bool PositionFault(int code);
    // Nobody is there to answer a box: a step a program asked for (batch run, remote command),
    // or the hidden server mode of the command line.
    bool unattended() const noexcept;
    // A failure with nobody to answer: the status bar, the log and stderr, no box.
    void reportUnattended(const std::string& text);

    // A line of the direct execution (any thread): `failure` as a failed step is reported (a
    // box with a user, the status bar and the log otherwise), else a note for the status bar and
    // the log only.
    void reportFromWorker(const std::string& text, bool failure);
    // The flags the direct execution waits on ("Next", "Abort"), set by their buttons.
    std::atomic<int>& nextBlockFlag() noexcept { return mNextBlock; }
    std::atomic<int>& abortFlag() noexcept { return mAbortRequested; }
    // The stop of this road's runs (conversion, upload, script): the STOP of another window
    // never reaches it, nor does this one reach theirs.
    std::atomic<int>& stopFlag() noexcept { return *mStopRequested; }
    // The controller whose link the road works on; without one the road keeps a state of its own.
    void setController(link::Controller* controller);
    link::LinkState& linkState() const;
    // "Block/block" is down; thread-safe (the direct execution reads it from its worker).
    void setBlockByBlock(bool down) noexcept { mBlockByBlock = down ? 1 : 0; }
    bool blockByBlock() const noexcept { return mBlockByBlock.load() != 0; }
    // What the road lends the direct mode: "Block/block", "Next", "Abort", the executed path of
    // its 3D view and its reports (handed to the GUI thread).
    link::DirectControls directControls();

    // ---- state ----
    GCodeListModel* model() const noexcept { return mModel; }
    const gcode::LineList& lines() const;
    const std::vector<tclpath::LineRecord>& lineTable() const noexcept { return mLineTable; }
    const std::string& fileName() const noexcept { return mFileName; }
    // A job runs on the machine (a script, a direct run, a line).
    bool jobRunning() const noexcept { return mState == JobState::Executing; }
    bool sctBuilt() const noexcept { return mSctBuilt; }
    int pvtFileCount() const noexcept { return mPvtFileCount; }
    bool busy() const noexcept { return mState != JobState::Idle; }
    std::string outputFolder() const;
    std::array<double, 3>& currentPosition() noexcept { return mCurrentPosition; }
    // The configuration a conversion gets, from the settings and the setup windows.
    MachineConfig machineConfig() const;
    std::string tclText() const;

signals:
    // Every step's end (not a refusal), after `done`.
    void stepEnded(const mvx::JobStepEnd& end);

private:
    // ---- the machine ----
    // The one place a step is refused: it begins only from Idle (and, for the steps on the
    // lines, with a file read). Refused: `done` is called at once and false returned.
    bool begin(JobStep step, JobOrigin origin, JobState state, JobStepDone done, bool restoreOrigin = false);
    // A step that has nothing to work on: `done` at once, false.
    bool refuse(JobStep step, JobOrigin origin, const JobStepDone& done);
    // While a page change's SCT list is built, `start` (the step asked for) waits for its end:
    // true when it was kept for then.
    bool afterPageBuild(std::function<void()> start);
    void enter(JobState state);
    // The running step ends: Idle, `done`, stepEnded. While STOP's kill is on its way the end
    // waits for it, so a stopped run says what the kill switched off.
    void finish(bool ok);
    // `work` on the road's worker; `then(crash)` on the GUI thread afterwards (`crash`: the text
    // of an exception that left `work`). `tick` shows progress every `tickMs` meanwhile and once
    // at the end.
    void onWorker(std::function<void()> work, std::function<void(const std::string&)> then,
                  std::function<void()> tick = {}, int tickMs = 100);

    void setStatus(int panel, const std::string& text);
    // A failure: a dialog, or in batch fashion the status bar, the log and stderr.
    void report(const std::string& text);
    // A note of a job step: the status bar and the log (stderr too in batch fashion).
    void note(const std::string& text);
    void refreshLineButtons();
    // What the execute button would run is there: a loaded file in the direct mode, else the
    // uploaded script of its conversion; outside simulation.
    bool executeReady() const;
    // Where the SCT drawing begins: where the list needs the group, else where it stands.
    std::array<double, 3> sctDrawingStart() const;
    // A run ended by STOP: said (a box with a user, else the status bar, the log and stderr).
    void reportStopped();
    // The command line's G-code file with its folder (the G-code folder when it names none);
    // empty without arguments.
    std::string commandFilePath() const;
    void clearViewsForRead();
    void lineListEdited();

    // ---- the phases the steps are made of ----
    struct ConversionRun;
    struct ExecuteRun;
    // Reads `found` into the line list; `lastName` goes to "TRAJECTORY"/"LAST" once it is read.
    void readPhase(const std::string& found, bool normalise, const std::optional<std::string>& lastName);
    void finishRead(const std::string& displayName, std::size_t count);
    // The conversion, its views and (on the script road) its upload; then `then(ok)`.
    void conversionPhase(std::function<void(bool)> then);
    void showConversion(std::shared_ptr<ConversionRun> run, std::function<void(bool)> then);
    void conversionShown(std::shared_ptr<ConversionRun> run, bool ok, std::function<void(bool)> then);
    // The conversion's texts into the SCT and TCL views, filled by the worker; the texts are
    // dropped from `out` on the way.
    void fillViews(std::shared_ptr<JobConversionOutput> out, bool withSct, bool withTcl, std::function<void()> then);
    void uploadPhase(bool withScript, std::function<void(bool)> then);
    // The script road's run: the group's position, the outputs, the script, on the worker.
    void scriptRunPhase();
    void scriptRunEnded(const std::shared_ptr<ExecuteRun>& run);
    void verifyFile(int index, int failed, bool polling);
    // The page as it is now: its line buttons, its drawing, the SCT list drawn (never built).
    void showPage();

    void showIncoherentLine(int row);
    void drawSctList();
    void lineCountStatus();
    // Before a run on the controller: the outputs the run may turn on, read by the worker (the
    // rows of its M codes that are inactive now; all of them when they cannot be read).
    struct RunOutputs {
        OutputRow Tool;
        std::vector<OutputRow> MayTurnOn;
    };
    RunOutputs toolOutputs() const;
    void noteOutputsBeforeRun(std::function<void()> then);

    JobView& mView;
    GCodeListModel* mModel = nullptr;
    std::unique_ptr<BatchRunner> mBatch;
    MainSettings mSet;
    std::vector<std::string> mRefusedSettings;
    std::array<bool, kJobItemCount> mEnabled{};
    std::string mLastFile;
    bool mSimulation = false;
    bool mQuiet = false;
    int mMode = 1;

    // The machine: its state, the step running (with who asked and whom to tell), who asked
    // last (the window's fashion between steps), and the progress shown meanwhile.
    struct Running {
        JobStep Step = JobStep::Read;
        JobStepDone Done;
        bool Started = false;
        std::optional<JobOrigin> RestoreOrigin;  // a step that gives the earlier fashion back
        bool PageBuild = false;  // the SCT list a page change asked for, no step of anyone's
    };
    // The steps asked for while a page change's SCT list is built: they start after it.
    std::vector<std::function<void()>> mAfterPageBuild;
    JobState mState = JobState::Idle;
    std::optional<Running> mRun;
    JobOrigin mOrigin = JobOrigin::User;
    QTimer mTicker;
    std::function<void()> mTick;
    // STOP's kill on its way; the end of the step it stopped, waiting for it.
    std::optional<std::function<void()>> mEndAfterKill;
    int mKillsInFlight = 0;
    std::shared_ptr<std::atomic<bool>> mVerifyCancel;

    bool mGCodeLoaded = false;
    bool mSctBuilt = false;
    bool mSctBuildFailed = false;  // these lines gave no SCT list: the page change does not retry
    bool mRelativeLeft = false;
    bool mConverted = false;
    bool mUploadFailed = false;  // the last conversion's upload did not complete
    int mExitStatus = 0;
    bool mStopPressed = false;  // STOP (button, remote) since the run's start: it ended the run
    std::string mStopOutputsError;  // what STOP could not switch off ("" when all went off)
    // The outputs a STOP switches off (shared with STOP's own task).
    std::shared_ptr<const RunOutputs> mRunOutputs;
    bool mLastLineMoveWorking = false;  // the last line executed alone was a cut
    int mPvtFileCount = 0;
    int mConversionLine = -1;  // the last line the last conversion showed (0-based)
    std::string mFileName;  // the file in use, as read
    std::vector<tclpath::LineRecord> mLineTable;
    StartRequirement mJobStart;  // of the last conversion's script
    std::shared_ptr<sct::Ttraject> mSctList;
    std::array<double, 3> mCurrentPosition{-8000.0, -8000.0, -8000.0};
    // Background work hands its result to the road only while the road lives.
    struct Alive {
        std::mutex Mutex;
        JobRoad* Road = nullptr;
    };
    std::shared_ptr<Alive> mAlive;
    bool mXYGroupOnly = false;
    int mGroupAxisCount = 3;
    bool mGroupKnown = false;
    std::atomic<int> mAbortRequested{0};
    // The STOP of the road's runs; the workers of a run hold it too, whatever they outlive.
    std::shared_ptr<std::atomic<int>> mStopRequested = std::make_shared<std::atomic<int>>(0);
    link::Controller* mController = nullptr;
    mutable std::unique_ptr<link::LinkState> mOwnLinkState;
    bool mAbortPressed = false;  // "Abort" ended the direct run (not STOP, not a failed step)
    std::atomic<int> mNextBlock{0};
    std::atomic<int> mBlockByBlock{0};
    std::function<void(const MachineConfig&)> mBeforeConversion;
    std::vector<PathSegment> mLastDrawing;  // a conversion's path while no 3D view holds it
    bool mDrawingShown = false;             // the path is in the 3D view

    JobLink* mLink = nullptr;
    PositionPoll* mPoll = nullptr;
    DirectExecutor* mDirectExecutor = nullptr;
    JobView3D* mView3D = nullptr;
    PvtPage mPvtPage{mView, [this] { return outputFolder(); }, [this] { return mMode; }};
    RoadBatch mBatchSteps{*this};
    RoadRemote mRemote{*this};
    // The road's one worker: every step's controller and file work, one after the other. Last:
    // it ends (waiting for its running task) before the rest of the road goes.
    TaskQueue mWorker;
};

}  // namespace mvx

Q_DECLARE_METATYPE(mvx::JobStepEnd)
