#pragma once
// What every page of the maintenance window ("KVX Control") gets from the window: the log pane,
// error texts, group and positioner lists, the group-status rule, the position display and the
// controller model. Pages are MaintenancePage widgets; the window calls their hooks.

#include <QString>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tasks/task.h"
#include "link/controllerconfig.h"
#include "link/controller.h"

#include <chrono>
#include <memory>
#include <thread>

class QComboBox;
class QProgressBar;

namespace mvx {
class IniFile;
}

namespace mvx::maint {

// Which controls of a motion page are enabled for a group status. `status` empty: the status
// could not be read; every motion control is then disabled, the user can re-read by re-entering.
struct GroupControlStates {
    bool initialize = false;  // "Initialise le groupe"
    bool home = false;        // "Origine"
    bool motorBox = false;    // "Moteur on/off" box
    bool motorOn = false;     // "moteur on"
    bool motorOff = false;    // "Moteur off"
    bool moves = false;       // "Relatif" and "Absolu" boxes and their buttons
    bool jogBox = false;      // "Jog" box
    bool jogEnable = false;   // "Activer déplacement manuel"
    bool jogDisable = false;  // "Desactiver déplacement manuel", jog arrows, joystick panels
};
GroupControlStates GroupControlsFor(std::optional<int> status);

// Fixed notation with 6 decimals, as the position fields show a position.
QString PositionText(double value);

// The pages' controller work runs as tasks on the context's task queue, never on the GUI
// thread: a handler takes what it needs from its widgets, posts one task, and shows the result
// when the task has ended. Of the context, a task's work may use controller(), decripte_erreur()
// and GroupStatusText() (they take their own pooled connection); everything else is the GUI
// thread's.
class MaintenanceContext {
public:
    virtual ~MaintenanceContext() = default;

    // The controller the console works on. Any thread.
    virtual link::Controller& controller() = 0;
    // One line appended to the log pane (RichEdit1).
    virtual void log(const QString& text) = 0;
    virtual void clearLog() = 0;

    // The controller's text for an error code (ErrorStringGet on a pooled connection, 1 s).
    // When no connection or no text can be had, a line naming the code. A task's thread only.
    virtual QString decripte_erreur(int code) = 0;
    // GroupStatusStringGet text, or "Probleme de connection". A task's thread only.
    virtual QString GroupStatusText(int status) = 0;
    // Logs decripte_erreur(code) when code != 0; returns code == 0. A task's thread only: the
    // line reaches the log pane through the GUI thread.
    virtual bool logError(int code) = 0;

    // The worker of the pages' controller work: one thread, tasks one after the other in the
    // order posted, so the actions of the window never overlap. Made at first use; an
    // implementation ends it (endTasks) before the members its tasks use go.
    TaskQueue& tasks()
    {
        if (!mTasks) mTasks = std::make_unique<TaskQueue>();
        return *mTasks;
    }
    // Tasks posted and not ended yet, those run at once beside the queue included.
    int tasksPending() const { return (mTasks ? mTasks->pending() : 0) + mAtOnce.load(); }
    // An action run at once beside the queue (a kill) starts and ends; its work touches the
    // context last when it ends.
    void atOnceStarted() { mAtOnce.fetch_add(1); }
    void atOnceEnded() { mAtOnce.fetch_sub(1); }

    // The group lists of the controller's configuration (combo boxes CBsingle, CBXY...).
    virtual link::ControllerGroups groups() const = 0;
    // Every positioner of the configuration, "GROUP.POS", into the box; text = first item.
    virtual void FillPositionerList(QComboBox* box) = 0;
    // Local "system.ini" of the program folder.
    virtual std::string systemIniPath() const = 0;

    // The group (or "GROUP.POS") that the next call acts on; false and logged when too long.
    virtual bool setThreadGroupName(const std::string& name) = 0;
    virtual std::string threadGroupName() const = 0;

    // Reads GroupStatusGet for a group on a pooled connection (1 s) in a task; logs its error.
    // Every page's groupStatusChanged() is then called with the result (empty when it could not
    // be read) on the GUI thread.
    virtual void readGroupStatus(const std::string& group) = 0;

    // Position display. start: positions of `group` read by the Positions worker, `count` of
    // them (1..8), and the 200 ms display timer on; the shown page's positionsChanged() is called
    // at each tick. A worker reading another group is stopped first. stop: reading and timer off.
    // restart: stop, then start once the old reader has had 200 ms to end (a timer: nothing
    // waits), the step test's way.
    virtual void startPositionReading(const std::string& group, int count) = 0;
    virtual void stopPositionReading() = 0;
    virtual void restartPositionReading(const std::string& group, int count) = 0;
    virtual bool positionReadingOn() const = 0;

    // Controller model code (mvx::ControllerModelCode).
    virtual int controllerModel() const = 0;

    // The settings file (never null while the window lives).
    virtual IniFile& settings() = 0;

    // The controller's reboot, its progress on `bar` (may be null); rebootAvailable() is false
    // when the window has no reboot (the reboot buttons are then disabled).
    virtual bool rebootAvailable() const = 0;
    virtual void reboot(QProgressBar* bar) = 0;
    // Shows another window of the program modally, by objectName ("Ftcl"); false when none.
    virtual bool showProgramWindow(const QString& objectName) = 0;

protected:
    // Lets the tasks posted so far run out (a jog's stop among them must reach the controller;
    // each call is bounded by its own time-out), then ends the worker.
    void endTasks()
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (tasksPending() > 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        mTasks.reset();
    }

private:
    std::unique_ptr<TaskQueue> mTasks;
    std::atomic<int> mAtOnce{0};
};

// A page of the window. The window calls the hooks on the GUI thread; none may throw.
class MaintenancePage : public QWidget {
    Q_OBJECT
public:
    MaintenancePage(MaintenanceContext& context, QWidget* parent) : QWidget(parent), mContext(context) {}

    // Its tab became current / stopped being current.
    virtual void pageShown() {}
    virtual void pageHidden() {}
    // A status of `group` was read by some page (empty: unreadable).
    virtual void groupStatusChanged(const std::string& group, std::optional<int> status)
    {
        (void)group;
        (void)status;
    }
    // The group lists were (re)read from the controller's configuration: refill the group boxes.
    virtual void groupsChanged(const link::ControllerGroups& groups) { (void)groups; }
    // Display timer tick while this page is shown and reading is on (positions 1..count).
    virtual void positionsChanged(std::span<const double> positions) { (void)positions; }
    // The window is shown (after the connection steps); the controller model is known.
    virtual void windowShown(int model) { (void)model; }
    // Settings: read once after construction; written at close. First every page writes the
    // settings it checks (saveCheckedSettings): at a field that is not a number it reports it
    // (message box) and returns false, and then the window writes no other setting of any page
    // (saveSettings) nor its geometry.
    virtual void loadSettings(IniFile& ini) { (void)ini; }
    virtual bool saveCheckedSettings(IniFile& ini)
    {
        (void)ini;
        return true;
    }
    virtual void saveSettings(IniFile& ini) { (void)ini; }
    // The window closes: end what must not outlive it (jog mode, running tests).
    virtual void windowClosing() {}

protected:
    MaintenanceContext& context() { return mContext; }

private:
    MaintenanceContext& mContext;
};

using PageFactory = std::function<MaintenancePage*(MaintenanceContext&, QWidget*)>;

// Plugs a page class into the window's page of that objectName ("TSSingle", "TSIO"...).
// Call before the window is created; a later registration of the same name replaces it.
void registerMaintenancePage(const char* objectName, PageFactory factory);

}  // namespace mvx::maint
