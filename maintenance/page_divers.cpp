/*
 * Miscellaneous controller page: library and firmware versions, the controller's hardware and
 * object lists, a positioner's hardware status and its five motion-done parameters (read and
 * write), starting and killing TCL scripts, and a reboot. Every controller call runs in a
 * RunAction task on a pooled socket taken with a 1.0 timeout, and a missing socket only logs a
 * message. Results reach the widgets either through out.onGuiThread or through the RunAction
 * completion callback, so widgets are only touched on the GUI thread. kDoneFields, mDone and the
 * five-value array the API fills are matched by index, so all three must keep the same order.
 */
#include "page_divers.h"

#include "pagecalls.h"

#include "maintenancecontext.h"

#include "app/appearance.h"
#include "link/linkstate.h"
#include "link/controller.h"
#include "app/dialogs.h"
#include "link/api.h"
#include "link/socketpool.h"
#include "link/transfer.h"
#include "base/numtext.h"
#include "base/texts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace mvx::maint {
namespace {

// Cap on each firmware, hardware-list and object-list reply before it is shown; a longer reply is
// cut to its first 1001 chars.
constexpr std::size_t kListLimit = 1001;
// Cap on status strings and on the script, task and argument fields sent to the controller.
constexpr std::size_t kTextLimit = 255;

// Counts std::string bytes; a string of n bytes or fewer is returned unchanged.
std::string limited(std::string s, std::size_t n)
{
    if (s.size() > n) s.resize(n);
    return s;
}

// Removes every space and tab, not only those at the ends: "my task" becomes "mytask".
std::string withoutBlanks(std::string s)
{
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; }), s.end());
    return s;
}

// Auto-default is turned off so that focusing the button never makes it the one a dialog's Enter
// key presses.
QPushButton* button(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// Runs one API call; a conversion failure of the reply counts as an empty reply.
template <class F>
int guarded(F&& call)
{
    // Whatever the call throws, -2 is returned in its place, so callers only ever handle an int
    // code.
    try {
        return call();
    } catch (...) {
        return -2;
    }
}

// One motion-done parameter: its edit box name, its label, the title of its result line and the
// text key of its parse-error message.
struct DoneField {
    const char* name;
    const char* caption;
    const char* line;        // result line title
    const char* invalidKey;  // message after the bad text
};
constexpr DoneField kDoneFields[5] = {
    {"Edit67", "Position Window", "Position Window: ", "stringpositionwindowerror"},
    {"Edit68", "Position Velocity", "Velocity Window: ", "stringvelocitywindowerror"},
    {"Edit69", "Checking Time", "Checking Time: ", "stringcheckingtimeerror"},
    {"Edit70", "Mean Period", "Mean Period: ", "stringmeabperioderror"},
    {"Edit87", "Time Out", "Time Out: ", "stringtimeouterror"},
};

}  // namespace

// Builds the page top to bottom; mRunning and mProgress start hidden, and the buttons only start
// tasks through the handlers below.
PageDivers::PageDivers(MaintenanceContext& context, QWidget* parent) : MaintenancePage(context, parent)
{
    auto* layout = new QVBoxLayout(this);

    auto* versions = new QVBoxLayout;
    mLibraryVersion = new QLabel("Version DLL:", this);
    mLibraryVersion->setObjectName("Label104");
    mFirmware = new QLabel("Firmware:", this);
    mFirmware->setObjectName("Label107");
    versions->addWidget(mLibraryVersion);
    versions->addWidget(mFirmware);
    layout->addLayout(versions);

    layout->addWidget(new QLabel("Hardware list:", this));
    mLists = new QPlainTextEdit(this);
    mLists->setObjectName("RichEdit3");
    mLists->setFont(CodeFont());
    mLists->setReadOnly(true);
    mLists->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(mLists, 1);

    auto* posRow = new QHBoxLayout;
    mPositioner = new QComboBox(this);
    mPositioner->setObjectName("ComboBox8");
    auto* hwStatus = button(this, "Button9", "HardwareStatusGet");
    auto* doneGet = button(this, "PositionerMotionDoneGetButton", "PositionerMotionDoneGet");
    posRow->addWidget(mPositioner, 1);
    posRow->addWidget(hwStatus);
    posRow->addWidget(doneGet);
    layout->addLayout(posRow);
    mResults = new QPlainTextEdit(this);
    mResults->setObjectName("RichEdit2");
    mResults->setFont(CodeFont());
    mResults->setReadOnly(true);
    mResults->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(mResults, 1);

    auto* done = new QGroupBox("PositionerMotionDoneSet", this);
    auto* doneLayout = new QGridLayout(done);
    // Parameter rows 0 to 4 of the grid; the Change and Read buttons go on row 5 under them.
    for (int i = 0; i < 5; ++i) {
        mDone[i] = new QLineEdit(done);
        mDone[i]->setObjectName(kDoneFields[i].name);
        doneLayout->addWidget(new QLabel(kDoneFields[i].caption, done), i, 0);
        doneLayout->addWidget(mDone[i], i, 1);
    }
    auto* change = button(done, "Button29", "Change");
    auto* read = button(done, "Button58", "Read");
    doneLayout->addWidget(change, 5, 0);
    doneLayout->addWidget(read, 5, 1);
    layout->addWidget(done);

    auto* scripts = new QGroupBox("Scripts TCL", this);
    auto* scLayout = new QGridLayout(scripts);
    mScript = new QComboBox(scripts);
    mScript->setObjectName("ComboBox9");
    mScript->setEditable(true);
    mTask = new QLineEdit(scripts);
    mTask->setObjectName("Edit88");
    mArgs = new QLineEdit(scripts);
    mArgs->setObjectName("Edit89");
    auto* run = button(scripts, "Button59", "Run");
    auto* kill = button(scripts, "Button60", "Kill");
    // Shown only after a successful Run and hidden again after a successful Kill.
    mRunning = new QLabel(scripts);
    mRunning->setObjectName("LabelRunning");
    mRunning->hide();
    scLayout->addWidget(new QLabel("File name:", scripts), 0, 0);
    scLayout->addWidget(mScript, 0, 1);
    scLayout->addWidget(new QLabel("Task name:", scripts), 1, 0);
    scLayout->addWidget(mTask, 1, 1);
    scLayout->addWidget(new QLabel("Arguments:", scripts), 2, 0);
    scLayout->addWidget(mArgs, 2, 1);
    scLayout->addWidget(run, 3, 0);
    scLayout->addWidget(kill, 3, 1);
    scLayout->addWidget(mRunning, 4, 0, 1, 2);
    layout->addWidget(scripts);

    mReboot = button(this, "Button61", "REBOOT KVX");
    layout->addWidget(mReboot);
    mProgress = new QProgressBar(this);
    mProgress->setObjectName("ProgressBar1");
    mProgress->setRange(0, 100);
    mProgress->hide();
    layout->addWidget(mProgress);

    connect(hwStatus, &QPushButton::clicked, this, [this] { Button9Click(); });
    connect(doneGet, &QPushButton::clicked, this, [this] { PositionerMotionDoneGetButtonClick(); });
    // The "Read" button in the group box and the PositionerMotionDoneGet button share one handler,
    // so both print the values and refill the edit boxes.
    connect(read, &QPushButton::clicked, this, [this] { PositionerMotionDoneGetButtonClick(); });
    connect(change, &QPushButton::clicked, this, [this] { Button29Click(); });
    connect(run, &QPushButton::clicked, this, [this] { Button59Click(); });
    connect(kill, &QPushButton::clicked, this, [this] { Button60Click(); });
    connect(mReboot, &QPushButton::clicked, this, [this] { Button61Click(); });
    // Sets the starting state from rebootAvailable(); later changes take effect only when
    // updateRebootButton is called again.
    updateRebootButton();
}

void PageDivers::updateRebootButton()
{
    mReboot->setEnabled(context().rebootAvailable());
}

// The groups themselves are not used: a change just refills the positioner combo through the
// context.
void PageDivers::groupsChanged(const link::ControllerGroups&) { context().FillPositionerList(mPositioner); }

std::string PageDivers::positioner() const { return mPositioner->currentText().toStdString(); }

// For each listing line: trailing CR/LF are stripped, the first ".tcl" is found, and the name is
// everything from just after the last blank before it to the line's end. Example: "-rw 812
// run.tcl" gives "run.tcl"; "run.tcl" with no blank gives the whole line; a line without ".tcl" is
// skipped.
QStringList PageDivers::ScriptNamesOf(const std::vector<std::string>& listing)
{
    QStringList names;
    for (std::string line : listing) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        const std::size_t ext = line.find(".tcl");
        if (ext == std::string::npos) continue;
        const std::size_t blank = line.rfind(' ', ext);
        const std::string name = blank == std::string::npos ? line : line.substr(blank + 1);
        if (!name.empty()) names << QString::fromStdString(name);
    }
    return names;
}

// The reads of the page go in one task; what they bring reaches the widgets through the GUI
// thread, after the log lines written before it.
void PageDivers::TabSheet2Show()
{
    // Position reading is stopped first so that its traffic and log lines do not interleave with
    // the reads below.
    MaintenanceContext& ctx = context();
    ctx.stopPositionReading();
    // Emptied first, so the errors of the reads below stay readable.
    ctx.clearLog();
    // These steps run at once on the GUI thread, before the task starts; the script combo is
    // emptied here and refilled from the task only if the listing succeeds.
    ctx.FillPositionerList(mPositioner);
    mLibraryVersion->setText(QString::fromStdString(api::LibraryVersionGet()));
    mScript->clear();
    // The controller state is read here on the GUI thread, and the task works only with the copies
    // captured below.
    const bool usable = context().controller().state().ControllerUsable.load() != 0;
    const std::string scripts = context().controller().state().RemoteScriptsDir;
    const std::string folder = context().controller().state().ProgramDir;
    RunAction(
        ctx, this,
        [this, usable, scripts, folder](const TaskLog& out) {
            {
                // The inner braces end conn's lifetime before the script listing, which goes
                // through the transfer connection and not the socket.
                const link::PooledSocket conn(out.controller(), 1.0);
                if (!conn.ok()) {
                    out.log(QString::fromStdString(texts::get("stringnosocketmaintenance")));
                } else {
                    std::string firmware, hardware, objects;
                    // The three reads are independent: a failed one is logged and the next is
                    // still tried. The firmware text replaces the label; the hardware and object
                    // lists are appended to mLists.
                    if (out.logError(guarded([&] { return api::FirmwareVersionGet(conn.index(), firmware); }))) {
                        const QString text = QString::fromStdString(limited(firmware, kListLimit));
                        out.onGuiThread([this, text] { mFirmware->setText(text); });
                    }
                    if (out.logError(guarded([&] { return api::HardwareInternalListGet(conn.index(), hardware); }))) {
                        const QString text = QString::fromStdString(limited(hardware, kListLimit));
                        out.onGuiThread([this, text] { mLists->appendPlainText(text); });
                    }
                    if (out.logError(guarded([&] { return api::ObjectsListGet(conn.index(), objects); }))) {
                        const QString text = QString::fromStdString(limited(objects, kListLimit));
                        out.onGuiThread([this, text] { mLists->appendPlainText(text); });
                    }
                }
            }
            // Script names are listed only when the controller is marked usable and changing to
            // the scripts folder succeeds; otherwise the combo stays empty.
            if (usable && out.controller().changeDir(scripts, folder)) {
                const QStringList names = ScriptNamesOf(out.controller().transfer().RemoteListing);
                out.onGuiThread([this, names] { mScript->addItems(names); });
            }
        },
        [] {});
}

// Reads the positioner's status code, then the text for that code. If the code read fails, the
// text is looked up for the code of the last successful read (mHardwareStatus, copied here on the
// GUI thread).
void PageDivers::Button9Click()
{
    const std::string pos = positioner();
    const int lastStatus = mHardwareStatus;
    RunAction(
        context(), this,
        [this, pos, lastStatus](const TaskLog& out) {
            const link::PooledSocket conn(out.controller(), 1.0);
            if (!conn.ok()) {
                out.log(QString::fromStdString(texts::get("stringnosocketmaintenance")));
                return;
            }
            int status = 0;
            int shown = lastStatus;
            if (out.logError(guarded([&] { return api::PositionerHardwareStatusGet(conn.index(), pos, status); }))) {
                // From here the text lookup uses the code just read, even before mHardwareStatus
                // is updated on the GUI thread.
                shown = status;
                const QString line = QString::fromStdString(pos + " status: " + num::integer(status));
                out.onGuiThread([this, status, line] {
                    mHardwareStatus = status;
                    mResults->appendPlainText(line);
                });
            }
            std::string text;
            if (out.logError(guarded([&] { return api::PositionerHardwareStatusStringGet(conn.index(), shown, text); }))) {
                const QString line = QString::fromStdString("---->" + limited(text, kTextLimit));
                out.onGuiThread([this, line] { mResults->appendPlainText(line); });
            }
        },
        [] {});
}

// The task returns the five values, or nullopt when there is no socket or the call fails; the
// completion then does nothing, and the edit boxes keep their text.
void PageDivers::PositionerMotionDoneGetButtonClick()
{
    const std::string pos = positioner();
    RunAction(
        context(), this,
        [pos](const TaskLog& out) -> std::optional<std::array<double, 5>> {
            const link::PooledSocket conn(out.controller(), 1.0);
            if (!conn.ok()) {
                out.log(QString::fromStdString(texts::get("stringnosocketmaintenance")));
                return std::nullopt;
            }
            std::array<double, 5> p{};
            if (!out.logError(guarded([&] { return api::PositionerMotionDoneGet(conn.index(), pos, p); })))
                return std::nullopt;
            return p;
        },
        [this, pos](const std::optional<std::array<double, 5>>& p) {
            if (!p) return;
            // A blank line and a "positioner:" header separate this block from earlier results;
            // each value is printed with its title and written to its edit box in the same
            // num::general text.
            mResults->appendPlainText(" ");
            mResults->appendPlainText(QString::fromStdString(pos + ":"));
            for (std::size_t i = 0; i < p->size(); ++i) {
                const std::string v = num::general((*p)[i]);
                mResults->appendPlainText(QString::fromStdString(kDoneFields[i].line + v));
                mDone[i]->setText(QString::fromStdString(v));
            }
        });
}

// All five boxes are checked before anything is sent: the first text that parseStrict rejects
// shows that text followed by its field's message, and nothing is sent. Example: "abc" in Checking
// Time shows "abc" plus the checking-time message.
void PageDivers::Button29Click()
{
    std::array<double, 5> p{};
    for (std::size_t i = 0; i < p.size(); ++i) {
        const std::string text = mDone[i]->text().toStdString();
        const std::optional<double> v = num::parseStrict(text);
        if (!v) {
            ShowMsg(text + texts::get(kDoneFields[i].invalidKey));
            return;
        }
        p[i] = *v;
    }
    // The positioner is read only after every value has parsed.
    const std::string pos = positioner();
    RunAction(
        context(), this,
        [pos, p](const TaskLog& out) {
            const link::PooledSocket conn(out.controller(), 1.0);
            if (!conn.ok()) {
                out.log(QString::fromStdString(texts::get("stringnosocketmaintenance")));
                return;
            }
            out.logError(guarded([&] { return api::PositionerMotionDoneSet(conn.index(), pos, p); }));
        },
        [] {});
}

void PageDivers::Button59Click()
{
    // Script and task are cut to 255 chars and then have all blanks removed; the arguments keep
    // their blanks. A name left empty after this shows its message and starts no task.
    const std::string script = withoutBlanks(limited(mScript->currentText().toStdString(), kTextLimit));
    const std::string task = withoutBlanks(limited(mTask->text().toStdString(), kTextLimit));
    const std::string args = limited(mArgs->text().toStdString(), kTextLimit);
    if (script.empty()) {
        ShowMsg(texts::get("stringnameTCLfail"));
        return;
    }
    if (task.empty()) {
        ShowMsg(texts::get("stringnametaskTCLfail"));
        return;
    }
    RunAction(
        context(), this,
        [script, task, args](const TaskLog& out) {
            const link::PooledSocket conn(out.controller(), 1.0);
            if (!conn.ok()) {
                out.log(QString::fromStdString(texts::get("stringnosocketmaintenance")));
                return false;
            }
            return out.logError(guarded([&] { return api::TCLScriptExecute(conn.index(), script, task, args); }));
        },
        [this, task](bool started) {
            if (!started) return;
            mRunning->setText(QString::fromStdString(task + texts::get("stringrunning")));
            mRunning->show();
        });
}

void PageDivers::Button60Click()
{
    // The same name as "Run" started: a kill under another name would leave the task running.
    const std::string task = withoutBlanks(limited(mTask->text().toStdString(), kTextLimit));
    RunAction(
        context(), this,
        [task](const TaskLog& out) {
            const link::PooledSocket conn(out.controller(), 1.0);
            if (!conn.ok()) {
                out.log(QString::fromStdString(texts::get("stringnosocketmaintenance")));
                return false;
            }
            return out.logError(guarded([&] { return api::TCLScriptKill(conn.index(), task); }));
        },
        [this](bool killed) {
            // On failure the running label stays as it was.
            if (killed) mRunning->hide();
        });
}

void PageDivers::Button61Click()
{
    // The reboot and its progress display are handled by the context, with this page's progress
    // bar.
    context().reboot(mProgress);
}

}  // namespace mvx::maint
