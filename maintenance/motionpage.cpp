/*
 * Drives one motion group of the controller from a maintenance page. The group combo is filled
 * from the context's group lists according to the page's kind; the chosen group becomes the
 * context's thread group, its positions are read, and its status enables the page's controls
 * through GroupControlsFor. Short calls go through RunAction and CallOnConnection, with the reply
 * handled back on the page. Homing and moves are handed to the controller's workers through shared
 * records (a mutex plus atomic flags) that 100 ms timers poll. Jogging keeps hold, in-flight and
 * stop flags so that a zero-velocity stop follows every jog call and jog mode goes off only after
 * the last reply.
 */
#include "motionpage.h"

#include <QPushButton>

#include "pagecalls.h"
#include "link/api.h"
#include "link/workers.h"

#include <QComboBox>
#include <QHideEvent>
#include <QTimer>

#include <algorithm>

namespace mvx::maint {

namespace {
// Timeout in seconds given to CallOnConnection for every jog parameter call, stops included.
constexpr double kJogTimeout = 3.0;
}

GroupMotionPage::GroupMotionPage(MaintenanceContext& context, QWidget* parent, Kind kind)
    : MaintenancePage(context, parent), mKind(kind)
{
    registerPageTexts();
}

// Plain functions with the signature groupCall takes, so each API call can be passed as its fn.
int GroupMotionPage::InitializeCall(int s, const std::string& g) { return api::GroupInitialize(s, g); }
int GroupMotionPage::KillCall(int s, const std::string& g) { return api::GroupKill(s, g); }
int GroupMotionPage::MotionEnableCall(int s, const std::string& g) { return api::GroupMotionEnable(s, g); }
int GroupMotionPage::MotionDisableCall(int s, const std::string& g) { return api::GroupMotionDisable(s, g); }
int GroupMotionPage::JogEnableCall(int s, const std::string& g) { return api::GroupJogModeEnable(s, g); }
int GroupMotionPage::JogDisableCall(int s, const std::string& g) { return api::GroupJogModeDisable(s, g); }

std::string GroupMotionPage::group() const
{
    // Empty when the page has no combo; callers take empty as "no group": refresh then disables
    // the controls and followPositions stops the reading.
    return mGroupCombo ? mGroupCombo->currentText().toStdString() : std::string();
}

void GroupMotionPage::groupsChanged(const link::ControllerGroups& groups) { fillGroupCombo(groups); }

// The list follows the kind, with Single as the default. An identical or empty list leaves the
// combo as it is. Otherwise the current text is kept if it is still listed, else the kind's
// default text is selected, else the first item (indexOf gives -1, and max(0, -1) is 0). Example:
// "G1" selected, new list {"G2","G3"}, default "G3" gives index 1.
void GroupMotionPage::fillGroupCombo(const link::ControllerGroups& g)
{
    if (!mGroupCombo) return;
    const std::vector<std::string>* list = &g.single;
    std::string text = g.singleText;
    switch (mKind) {
    case Kind::Single: break;
    case Kind::Multiple: list = &g.multiple; text = g.multipleText; break;
    case Kind::XY: list = &g.xy; text = g.xyText; break;
    case Kind::XYZ: list = &g.xyz; text = g.xyzText; break;
    }
    QStringList items;
    for (const std::string& s : *list) items << QString::fromStdString(s);
    QStringList current;
    for (int i = 0; i < mGroupCombo->count(); ++i) current << mGroupCombo->itemText(i);
    if (items == current || items.isEmpty()) return;
    const QString keep = mGroupCombo->currentText();
    // Without the blocker, refilling would fire currentTextChanged and run the reselect, jog-end
    // and refresh steps for a transient text.
    const QSignalBlocker block(mGroupCombo);
    mGroupCombo->clear();
    mGroupCombo->addItems(items);
    const int at = mGroupCombo->findText(keep);
    mGroupCombo->setCurrentIndex(at >= 0 ? at : std::max(0, int(items.indexOf(QString::fromStdString(text)))));
}

bool GroupMotionPage::selectGroup()
{
    // Callers abort their action when this is false.
    if (context().setThreadGroupName(group())) return true;
    return false;  // the context logged the refusal
}

void GroupMotionPage::connectGroupCombo()
{
    connect(mGroupCombo, &QComboBox::currentTextChanged, this, [this] {
        // A running hold belongs to the old group, so its stop is sent before anything else, even
        // while hidden.
        endJogHold();
        if (!isVisible()) return;
        selectGroup();
        groupChanged();
        followPositions();
        refresh();
    });
}

void GroupMotionPage::windowShown(int model)
{
    (void)model;
    // The model is not used; only the combo is refilled.
    fillGroupCombo(context().groups());
}

void GroupMotionPage::pageShown()
{
    fillGroupCombo(context().groups());
    // Order matters: the thread group is set before groupChanged, the position reading and the
    // status read use it.
    selectGroup();
    groupChanged();
    followPositions();
    refresh();
}

void GroupMotionPage::followPositions()
{
    // Each group change restarts the context's reading with this page's positionCount.
    if (group().empty())
        context().stopPositionReading();
    else
        context().startPositionReading(group(), positionCount());
}

void GroupMotionPage::pageHidden()
{
    // Same steps as windowClosing: stop any hold, then turn jog mode off if the controls show it
    // on.
    endJogHold();
    disableJogIfOn();
}

void GroupMotionPage::windowClosing()
{
    endJogHold();
    disableJogIfOn();
}

void GroupMotionPage::hideEvent(QHideEvent* event)
{
    // A hold must not outlive the page: the release would never arrive.
    endJogHold();
    MaintenancePage::hideEvent(event);
}

void GroupMotionPage::jogDisable()
{
    // mJogDisabling is cleared by groupCall's then, which also runs when selectGroup fails, so the
    // flag cannot stay set.
    endJogHold();
    // Once: a second request while the first waits (the page hidden while the focus leaves
    // the jog controls) would find jog mode already off and be refused.
    if (mJogDisabling) return;
    mJogDisabling = true;
    groupCall(1, &JogDisableCall, true, [this] { mJogDisabling = false; });
}

void GroupMotionPage::disableJogIfOn()
{
    if (mJogDisabling) return;
    // Not between a jog call and its reply: the mode would go off before the stop arrives, and
    // the controller refuse the stop.
    if (mJogCallsWaiting > 0 || mStopSending) {
        mDisableAfterJog = true;
        return;
    }
    // applyRule enables the jog controls only when the status allows disabling jog, so an enabled
    // control means jog mode is on.
    for (QWidget* w : mRule.jogControls)
        if (w && w->isEnabled()) {
            jogDisable();
            return;
        }
}

void GroupMotionPage::refresh()
{
    // No group: every control is set from GroupControlsFor(nullopt) and nothing is asked of the
    // controller.
    if (group().empty()) {
        applyRule(std::nullopt);
        return;
    }
    // The context calls groupStatusChanged of every page with the result.
    context().readGroupStatus(group());
}

void GroupMotionPage::groupStatusChanged(const std::string& g, std::optional<int> status)
{
    // Statuses of other groups, read for other pages, are ignored.
    if (g == group()) applyRule(status);
}

void GroupMotionPage::applyRule(std::optional<int> status)
{
    const GroupControlStates c = GroupControlsFor(status);
    // A disabled arrow or joystick never reports its release.
    if (!c.jogDisable) endJogHold();
    auto set = [](QWidget* w, bool on) {
        if (w) w->setEnabled(on);
    };
    set(mRule.initialize, c.initialize);
    set(mRule.home, c.home);
    set(mRule.motorBox, c.motorBox);
    set(mRule.motorOn, c.motorOn);
    set(mRule.motorOff, c.motorOff);
    for (QWidget* w : mRule.moves) set(w, c.moves);
    set(mRule.jogBox, c.jogBox);
    set(mRule.jogEnable, c.jogEnable);
    // The arrows and joystick share the rule of the jog-disable button.
    for (QWidget* w : mRule.jogControls) set(w, c.jogDisable);
    // These widgets depend only on a group being chosen, not on its status.
    for (QWidget* w : mRule.groupOnly) set(w, !group().empty());
}

void GroupMotionPage::groupCall(double timeoutSeconds, int (*fn)(int, const std::string&), bool thenRefresh,
                                std::function<void()> then, ActionLane lane)
{
    // then still runs on a refused group so the caller's flags are reset.
    if (!selectGroup()) {
        if (then) then();
        return;
    }
    // The group is captured by value, so a later combo change does not redirect the queued call.
    const std::string g = group();
    RunAction(
        context(), this,
        [timeoutSeconds, fn, g](const TaskLog& out) {
            return CallOnConnection(out, timeoutSeconds, [&](int s) { return fn(s, g); });
        },
        [this, thenRefresh, then = std::move(then)](int) {
            // then runs before refresh, so flags it clears are already clear when the status comes
            // back.
            if (then) then();
            if (thenRefresh) refresh();
        },
        lane);
}

void GroupMotionPage::statusLine(double timeoutSeconds, bool withCode)
{
    if (!selectGroup()) return;
    const std::string g = group();
    RunAction(
        context(), this,
        [timeoutSeconds, withCode, g](const TaskLog& out) {
            int status = 0;
            int code = 0;
            const int rc = CallOnConnection(out, timeoutSeconds, [&](int s) {
                code = api::GroupStatusGet(s, g, status);
                return code;
            });
            // Without withCode, only a successful read is logged; with it, failures are logged too
            // (status stays 0) unless there was no socket, as "code text [status]".
            if (rc == 0 || (withCode && rc != api::kErrorNoSocket)) {
                const QString text = out.statusText(status);
                const QString number = QString::number(status);
                if (withCode)
                    out.log(QString::number(code) + " " + text + " [" + number + "]");
                else
                    out.log("\"" + text + "\"  [" + number + "]");
            }
        },
        [this] { refresh(); });
}

// The page follows the search's end by itself: the buttons come back when it has ended,
// whatever else stops waits meanwhile.
void GroupMotionPage::home()
{
    // mHoming stays true until the worker's flag drops, which blocks repeated searches.
    if (mHoming) return;  // a second press while the first search runs
    link::HomingShared& rec = context().controller().homing();
    {
        std::lock_guard lock(rec.mutex);
        rec.HomingGroupName = group();
    }
    // Set before the worker starts, so the first timer tick cannot read a stale 0 and end the
    // watch at once.
    rec.HomingRunning.store(1);
    mHoming = true;
    context().controller().startHoming();
    auto* timer = new QTimer(this);
    timer->setInterval(100);
    // Polled every 100 ms; the timer deletes itself when the worker has reset the flag, then the
    // status is read again.
    connect(timer, &QTimer::timeout, this, [this, timer] {
        if (context().controller().homing().HomingRunning.load() != 0) return;
        timer->stop();
        timer->deleteLater();
        mHoming = false;
        refresh();
    });
    timer->start();
}

void GroupMotionPage::moveAbsolute(const std::vector<double>& targets)
{
    // Empty or more than eight targets, or a refused group, start nothing.
    if (targets.empty() || targets.size() > 8 || !selectGroup()) return;
    link::MoveAbsShared& rec = context().controller().moveAbs();
    {
        std::lock_guard lock(rec.mutex);
        std::copy(targets.begin(), targets.end(), rec.Targets.begin());
        rec.TargetCount = int(targets.size());
    }
    // Both flags are reset before the start, so the watcher reads this move's result and not a
    // previous one.
    rec.MoveAbsError.store(0);
    rec.MoveAbsRunning.store(1);
    context().controller().startMoveAbsolute();
    watchAbsoluteMove();
}

// The worker keeps the move's result; it goes to the log pane once the move has ended, so a
// refused move does not pass for a started one.
void GroupMotionPage::watchAbsoluteMove()
{
    auto* timer = new QTimer(this);
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        link::MoveAbsShared& rec = context().controller().moveAbs();
        if (rec.MoveAbsRunning.load() != 0) return;
        timer->stop();
        timer->deleteLater();
        const int code = rec.MoveAbsError.load();
        // Zero means the move succeeded; only failures reach the log.
        if (code == 0) return;
        // The controller's text of the failure is asked for off the GUI thread.
        RunAction(
            context(), this, [code](const TaskLog& out) { out.log(Text("stringmovefailed", out.errorText(code))); },
            [] {});
    });
    timer->start();
}

void GroupMotionPage::moveRelative(const std::vector<double>& deltas)
{
    // Same limits as moveAbsolute; no watcher follows this move.
    if (deltas.empty() || deltas.size() > 8 || !selectGroup()) return;
    link::MoveRelShared& rec = context().controller().moveRel();
    {
        std::lock_guard lock(rec.mutex);
        std::copy(deltas.begin(), deltas.end(), rec.Deltas.begin());
        rec.DeltaCount = int(deltas.size());
    }
    context().controller().startMoveRelative();
}

void GroupMotionPage::sendJog(const std::vector<double>& velocities, const std::vector<double>& accelerations,
                              bool retry, std::function<void(int)> done)
{
    const std::string g = group();
    RunAction(
        context(), this,
        [g, velocities, accelerations, retry](const TaskLog& out) {
            auto call = [&] {
                return CallOnConnection(out, kJogTimeout,
                                        [&](int s) { return api::GroupJogParametersSet(s, g, velocities, accelerations); });
            };
            int rc = call();
            // One more try on another connection before the user is told.
            if (rc != 0 && retry) rc = call();
            return rc;
        },
        std::move(done));
}

void GroupMotionPage::jogPress(const std::vector<double>& velocities, const std::vector<double>& accelerations)
{
    if (!selectGroup()) return;
    // mStopNeeded is cleared so a flag left from an earlier hold does not fire an extra stop.
    mJogHeld = true;
    mStopNeeded = false;
    jogMove(velocities, accelerations);
}

// The calls go one after the other on the window's worker, so a stop sent at the end of a hold
// always follows the velocities sent before it.
void GroupMotionPage::jogMove(const std::vector<double>& velocities, const std::vector<double>& accelerations)
{
    // Calls after the release are dropped; mStopAccelerations keeps the last accelerations for the
    // stop.
    if (!mJogHeld) return;
    mStopAccelerations = accelerations;
    ++mJogCallsWaiting;
    // The axis count sizes the zero-velocity vector of an extra stop.
    const std::size_t count = velocities.size();
    sendJog(velocities, accelerations, false, [this, count](int) {
        --mJogCallsWaiting;
        // The hold ended while this call waited: its velocities may have reached the controller
        // after the stop, so stop once more.
        if (mStopNeeded && mJogCallsWaiting == 0) {
            mStopNeeded = false;
            mStopSending = true;
            sendJog(std::vector<double>(count, 0.0), mStopAccelerations, false, [this](int) {
                mStopSending = false;
                disableJogIfDeferred();
            });
            return;
        }
        disableJogIfDeferred();
    });
}

void GroupMotionPage::disableJogIfDeferred()
{
    // Runs a deferred disable only once no jog call and no stop is in flight.
    if (!mDisableAfterJog || mJogCallsWaiting > 0 || mStopSending) return;
    mDisableAfterJog = false;
    disableJogIfOn();
}

void GroupMotionPage::endJogHold()
{
    if (!mJogHeld) return;
    mJogHeld = false;
    const std::vector<double> acc = mStopAccelerations;
    // Example: last accelerations {a, b} give stop velocities {0, 0}; if no jog was ever sent the
    // vector is empty and nothing is sent.
    const std::vector<double> zero(acc.size(), 0.0);
    if (zero.empty()) return;
    // A jog reply still pending could land after this stop, so the last reply sends another one.
    if (mJogCallsWaiting > 0) mStopNeeded = true;
    mStopSending = true;
    const std::string g = group();
    // Stops retry once on another connection; a failure is logged with the group name.
    sendJog(zero, acc, true, [this, g](int rc) {
        mStopSending = false;
        if (rc != 0) context().log(Text("stringjogstopfailed", QString::fromStdString(g)));
        disableJogIfDeferred();
    });
}

void GroupMotionPage::connectGroupButtons(const GroupButtons& b, double jogEnableTimeout)
{
    connect(b.initialize, &QPushButton::clicked, this, [this] { initializeGroup(); });
    connect(b.kill, &QPushButton::clicked, this, [this] { killGroup(); });
    connect(b.home, &QPushButton::clicked, this, [this] { home(); });
    connect(b.motorOn, &QPushButton::clicked, this, [this] { motorOn(); });
    connect(b.motorOff, &QPushButton::clicked, this, [this] { motorOff(); });
    if (b.jogEnable)
        connect(b.jogEnable, &QPushButton::clicked, this, [this, jogEnableTimeout] { jogEnable(jogEnableTimeout); });
    connect(b.jogDisable, &QPushButton::clicked, this, [this] { jogDisable(); });
}

}  // namespace mvx::maint
