// The maintenance window against the controller simulator: general page connections, divers page
// reads and writes, the position display.
#include "link/controller.h"
#include "maintenance/maintenancewindow.h"
#include "maintenance/page_divers.h"
#include "maintenance/page_general.h"

#include "link/linkstate.h"
#include "app/dialogs.h"
#include "link/apitable.h"
#include "link/detect.h"
#include "link/linktexts.h"
#include "link/socketpool.h"
#include "link/transfer.h"
#include "link/workers.h"
#include "tests/support/kvxsim_fixture.h"
#include "tests/support/loopbackpeer.h"
#include "tests/support/loopprobe.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "settle.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace mvx;
using namespace mvx::maint;
using mvx::test::KvxSim;

namespace {

// Records the positions shown while it is the current page.
struct PositionProbe : MaintenancePage {
    PositionProbe(MaintenanceContext& c, QWidget* p) : MaintenancePage(c, p) {}
    // When this page becomes current it asks the context to read positions for "GROUP2"; the
    // position tests give that group two simulated values so that the whole reported set can be
    // compared.
    void pageShown() override { context().startPositionReading("GROUP2", 2); }
    // Each report replaces the earlier contents, so `shown` holds only the latest set of positions
    // and tests can compare it whole.
    void positionsChanged(std::span<const double> p) override { shown.assign(p.begin(), p.end()); }
    // Reads the status again from its notification, as a page refreshing itself may.
    void groupStatusChanged(const std::string& group, std::optional<int> status) override
    {
        // Every notification is kept, including an empty optional when the read failed, so tests
        // can count notifications and inspect each outcome.
        statuses.push_back(status);
        // The cap of 10 bounds the re-reads if each one produced another notification;
        // GroupStatusReachesEveryPage expects exactly one notification per outside read despite
        // this re-read.
        if (statuses.size() < 10) context().readGroupStatus(group);
    }
    std::vector<double> shown;
    std::vector<std::optional<int>> statuses;
};

// Polls `done` every 20 ms through QTest::qWait, which keeps the event loop running so queued
// results can arrive. It returns true as soon as `done` holds (immediately if it already holds)
// and false once more than `ms` milliseconds (default 5000) have passed.
bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

// One simulator serves the whole suite, while each test gets a fresh pool, a fresh window and an
// empty message record.
class FrameSimTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Texts and the socket API are installed once, before any window or pool is built.
        link::registerTexts();
        link::registerTransferTexts();
        api::InstallSocketApi();
        // The factory is registered before any window is created, so every window built in SetUp
        // contains a PositionProbe page under the name "TSXY".
        registerMaintenancePage("TSXY", [](MaintenanceContext& c, QWidget* p) { return new PositionProbe(c, p); });
        mvx::test::KvxSimOptions o;
        // The two start scripts differ only in case; the divers tests expect only the lower-case
        // "start.tcl" to be listed. "wait.tcl" is the script the run-and-kill test starts.
        o.files["Public/Scripts/start.tcl"] = "set a 1\n";
        o.files["Public/Scripts/START.TCL"] = "set a 2\n";
        o.files["Public/Scripts/wait.tcl"] = "after 3000\n";
        sSim = new KvxSim(o);
    }
    static void TearDownTestSuite()
    {
        // Position reading is switched off before the workers are joined. After that the transfer
        // is disconnected, the pool closed and the controller marked unusable, and the simulator
        // is deleted last, once nothing can still talk to it.
        mvx::link::CurrentController().state().PositionReadingOn.store(0);
        link::CurrentController().joinWorkers(true);
        link::CurrentController().disconnectTransfer();
        link::CurrentController().closePool();
        mvx::link::CurrentController().state().ControllerUsable.store(0);
        delete sSim;
        sSim = nullptr;
    }
    void SetUp() override
    {
        messages.clear();
        // Every message box is answered MrOk without showing anything, and its text is recorded so
        // tests can check which messages appeared.
        SetMessageBoxHandler([this](const std::string& text, std::uint16_t) -> std::uint16_t {
            messages.push_back(text);
            return MrOk;
        });
        auto& c = mvx::link::CurrentController().state();
        c.ControllerIp = sSim->address();
        // Tests that must skip the presence check set DetectionMode to 0 and then put back this
        // value of 5 straight after their click.
        c.DetectionMode.store(5);
        c.MinSocketTimeout.store(1.0);
        c.ExtraTimeoutMs.store(0);
        c.ControllerUsable.store(1);
        mvx::link::CurrentController().state().ControllerModel.store(ModelQ);
        // The pool is open before the window is built, so a new window starts in the connected
        // state ("open at creation" in GeneralPageButtonsFollowThePoolState).
        ASSERT_TRUE(link::CurrentController().openPool());
        // The log is cleared after the pool opens, so `requests` sees only what the test itself
        // causes.
        sSim->clearRequestLog();
        window = std::make_unique<TFmain_KVX>(nullptr, mvx::link::CurrentController());
    }
    void TearDown() override
    {
        // The window is closed first, if shown, so its close handling runs before destruction. The
        // handler is removed last so later code never calls into a fixture that is gone.
        if (window->isVisible()) window->close();
        window.reset();
        SetMessageBoxHandler(nullptr);
    }
    // Keeps log entries that start with `name` followed by "(" (rfind at position 0 is a prefix
    // test), and cuts each one after its last ')'. For example, "TCLScriptKill(mytask)" plus any
    // trailing text becomes "TCLScriptKill(mytask)". An entry with no ')' gives npos+1 = 0 and so
    // becomes an empty string.
    std::vector<std::string> requests(const std::string& name)
    {
        std::vector<std::string> out;
        for (const auto& r : sSim->requestLog())
            if (r.text.rfind(name + "(", 0) == 0) out.push_back(r.text.substr(0, r.text.find_last_of(')') + 1));
        return out;
    }
    // The controller work of the actions so far has ended and shown its results.
    bool settle() const { return mvx::test::Settle(*window); }
    // Empty lines are dropped, so the last elements are the last lines actually written.
    QStringList logLines() const { return window->logPane()->toPlainText().split('\n', Qt::SkipEmptyParts); }
    template <class T>
    T* child(const char* name) const
    {
        // findChild searches all descendants by object name, so widgets on any page are reachable.
        T* w = window->findChild<T*>(name);
        // A missing widget records a non-fatal failure naming it, and the null pointer is still
        // returned.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // The static is shared by all tests of the suite; SetUpTestSuite creates it and
    // TearDownTestSuite deletes it.
    static inline KvxSim* sSim = nullptr;
    std::unique_ptr<TFmain_KVX> window;
    std::vector<std::string> messages;
};

}  // namespace

TEST_F(FrameSimTest, GeneralPageConnectsThePoolAndReadsTheFirmware)
{
    // The pool is closed so that Button1 itself must open it.
    link::CurrentController().closePool();
    PageGeneral* g = window->generalPage();
    auto* edit1 = child<QLineEdit>("Edit1");
    g->setApiOpen(false);
    // A blank typed after the second point is not part of the address.
    std::string typed = sSim->address();
    typed.insert(typed.find('.', typed.find('.') + 1) + 1, " ");
    edit1->setText(QString::fromStdString(typed));
    // As after a start-up that left the controller functions off.
    mvx::link::CurrentController().state().ControllerUsable.store(0);
    mvx::link::CurrentController().state().NoControllerApi.store(1);
    // The connect click must open the pool and also turn the controller functions back on, as
    // checked below.
    child<QPushButton>("Button1")->click();
    settle();
    ASSERT_TRUE(link::CurrentController().poolOpen());
    // Connected by hand, the controller functions of every window are on again.
    EXPECT_EQ(mvx::link::CurrentController().state().ControllerUsable.load(), 1);
    EXPECT_EQ(mvx::link::CurrentController().state().NoControllerApi.load(), 0);
    // While connected, the address field is read-only and no message box has been raised.
    EXPECT_TRUE(edit1->isReadOnly());
    EXPECT_EQ(mvx::link::CurrentController().state().ControllerIp, sSim->address());
    EXPECT_TRUE(messages.empty());

    // The firmware read appends two log lines: the version read from the simulator, then the
    // maintenance program's own version line.
    child<QPushButton>("Button6")->click();
    settle();
    const QStringList lines = logLines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 2].toStdString(), "Version lue:KVX-Q Version #30039");
    EXPECT_EQ(lines.last().toStdString(), "Maintenance KVX Version 1.00");

    // Disconnecting closes the pool and makes the address field editable again.
    g->Button2Click();
    settle();
    EXPECT_FALSE(link::CurrentController().poolOpen());
    EXPECT_FALSE(edit1->isReadOnly());
}

// The API "Connect.", "Deconnect." and "Reset KVX" follow the pool whoever opens or closes it;
// a failed opening leaves only "Deconnect.".
TEST_F(FrameSimTest, GeneralPageButtonsFollowThePoolState)
{
    auto* connect = child<QPushButton>("Button1");
    auto* disconnect = child<QPushButton>("Button2");
    auto* reset = child<QPushButton>("Button18");
    // Checks the enabled state of Connect, Disconnect and Reset together; `when` labels which step
    // failed.
    auto expect = [&](bool c, bool d, bool r, const char* when) {
        EXPECT_EQ(connect->isEnabled(), c) << when;
        EXPECT_EQ(disconnect->isEnabled(), d) << when;
        EXPECT_EQ(reset->isEnabled(), r) << when;
    };
    expect(false, true, true, "open at creation");
    link::CurrentController().closePool();  // as the reboot or another window does
    expect(true, false, false, "closed elsewhere");
    ASSERT_TRUE(link::CurrentController().openPool());
    // The buttons follow openPool and closePool called outside the page, with no click or settle
    // in between.
    expect(false, true, true, "opened elsewhere");
    disconnect->click();
    settle();
    expect(true, false, false, "Deconnect.");
    EXPECT_FALSE(child<QLineEdit>("Edit1")->isReadOnly());

    // Nothing answers on the API port, and no presence check stops the attempt first.
    const mvx::test::LoopbackPeer absent(false);
    child<QLineEdit>("Edit1")->setText(QString::fromStdString(absent.address()));
    // Presence detection is off for this one click, so the connect attempt really runs against the
    // silent peer. DetectionMode is put back to 5 right after settling.
    mvx::link::CurrentController().state().DetectionMode.store(0);
    connect->click();
    settle();
    mvx::link::CurrentController().state().DetectionMode.store(5);
    EXPECT_FALSE(link::CurrentController().poolOpen());
    // A failed opening leaves only Disconnect enabled and raises a message box.
    expect(false, true, false, "failed opening");
    ASSERT_FALSE(messages.empty());
    // Disconnect after the failure returns the page to the plain disconnected state.
    disconnect->click();
    settle();
    expect(true, false, false, "Deconnect. after the failure");

    child<QLineEdit>("Edit1")->setText(QString::fromStdString(sSim->address()));
    connect->click();
    settle();
    ASSERT_TRUE(link::CurrentController().poolOpen());
    expect(false, true, true, "Connect.");
    // Shown again, the window starts from the pool's state.
    window->show();
    settle();
    expect(false, true, true, "shown");
}

// A start-up (or a reboot) whose pool could not open offers "Connect." again; the window shown
// afterwards keeps that offer instead of going back to the failed opening's buttons.
TEST_F(FrameSimTest, AfterAStartUpWhosePoolFailedTheShownWindowOffersConnect)
{
    // Closing the pool and marking the controller unusable reproduces the state after a start-up
    // whose connection failed.
    link::CurrentController().closePool();
    mvx::link::CurrentController().state().ControllerUsable.store(0);
    window->show();
    settle();
    const mvx::test::LoopbackPeer absent(false);
    child<QLineEdit>("Edit1")->setText(QString::fromStdString(absent.address()));
    // As in the previous test, detection is off so the failed attempt reaches the silent peer and
    // the pool state ends as Failed.
    mvx::link::CurrentController().state().DetectionMode.store(0);
    QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);
    settle();
    mvx::link::CurrentController().state().DetectionMode.store(5);
    ASSERT_FALSE(link::CurrentController().poolOpen());
    ASSERT_EQ(link::CurrentController().lastPoolState(), link::PoolState::Failed);
    // The start-up connection's own step after a pool that failed to open, then the window
    // shown again.
    link::CurrentController().linkConsole().apiButtons(false);
    window->hide();
    window->show();
    settle();
    // After the start-up step and a hide/show, the window offers only Connect, not the failed
    // opening's Disconnect.
    EXPECT_TRUE(child<QPushButton>("Button1")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("Button2")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("Button18")->isEnabled());
    // And the retry from the shown window connects.
    child<QLineEdit>("Edit1")->setText(QString::fromStdString(sSim->address()));
    // The retry against the simulator opens the pool, and a later hide/show keeps the connected
    // buttons.
    QTest::mouseClick(child<QPushButton>("Button1"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(link::CurrentController().poolOpen());
    EXPECT_FALSE(child<QPushButton>("Button1")->isEnabled());
    window->hide();
    window->show();
    settle();
    EXPECT_FALSE(child<QPushButton>("Button1")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("Button18")->isEnabled());
}

TEST_F(FrameSimTest, GeneralPageConnectToASilentAddressChangesNothing)
{
    link::CurrentController().closePool();
    PageGeneral* g = window->generalPage();
    g->setApiOpen(false);
    const mvx::test::LoopbackPeer absent(false);
    ASSERT_FALSE(absent.address().empty());
    child<QLineEdit>("Edit1")->setText(QString::fromStdString(absent.address()));
    g->Button1Click();
    settle();
    EXPECT_FALSE(link::CurrentController().poolOpen());
    EXPECT_FALSE(child<QLineEdit>("Edit1")->isReadOnly());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(mvx::link::CurrentController().state().ControllerIp, sSim->address());
}

TEST_F(FrameSimTest, GeneralPageOpensAndClosesTheFileTransfer)
{
    PageGeneral* g = window->generalPage();
    child<QLineEdit>("Edit1")->setText(QString::fromStdString(sSim->address()));
    // Opening the file transfer locks the user and password fields; closing it with Button63
    // unlocks them.
    g->Button62Click();
    settle();
    ASSERT_TRUE(link::CurrentController().transferConnected());
    EXPECT_TRUE(child<QLineEdit>("UserTxt")->isReadOnly());
    EXPECT_TRUE(child<QLineEdit>("PassTxt")->isReadOnly());
    // The configuration just read fills the positioner list of the divers page.
    auto* positioners = child<QComboBox>("ComboBox8");
    // The positioner list on the divers page is filled from the configuration read during the
    // transfer connection, and it must include "GROUP3.T".
    EXPECT_GT(positioners->count(), 0);
    EXPECT_EQ(positioners->findText("GROUP3.T") >= 0, true);

    g->Button63Click();
    settle();
    EXPECT_FALSE(link::CurrentController().transferConnected());
    EXPECT_FALSE(child<QLineEdit>("UserTxt")->isReadOnly());
}

TEST_F(FrameSimTest, DiversPageShowsVersionsListsAndScripts)
{
    ASSERT_TRUE(link::CurrentController().connectTransfer(false));
    // A line logged before the divers page is shown; the check below expects the log pane to have
    // been cleared by the time the page is displayed.
    window->log("old line");
    window->show();
    settle();
    window->pageControl()->setCurrentWidget(window->page("TabSheet2"));
    settle();
    EXPECT_EQ(child<QLabel>("Label107")->text().toStdString(), "KVX-Q Version #30039");
    EXPECT_FALSE(child<QPlainTextEdit>("RichEdit3")->toPlainText().isEmpty());
    EXPECT_FALSE(window->logPane()->toPlainText().contains("old line"));
    auto* scripts = child<QComboBox>("ComboBox9");
    QStringList names;
    for (int i = 0; i < scripts->count(); ++i) names << scripts->itemText(i);
    // Sorting makes the comparison independent of the listing's order. "START.TCL" is absent,
    // which shows that only the lower-case extension counts.
    names.sort();
    EXPECT_EQ(names, (QStringList{"start.tcl", "wait.tcl"}));
    EXPECT_GT(child<QComboBox>("ComboBox8")->count(), 0);
}

TEST(DiversScriptNames, TakeTheNameBeforeLowerCaseTcl)
{
    // Per the expected result, a listing line yields its last word without the trailing '\r', and
    // a bare name is taken as is. Names without the lower-case ".tcl" are dropped, and "my.tclx"
    // is kept whole.
    const std::vector<std::string> listing = {"-rw-r--r-- 1 u g 12 Jan 1 10:00 start.tcl\r", "START.TCL",
                                              "plain.tcl", "notes.txt", "d 0 my.tclx"};
    EXPECT_EQ(PageDivers::ScriptNamesOf(listing), (QStringList{"start.tcl", "plain.tcl", "my.tclx"}));
    EXPECT_TRUE(PageDivers::ScriptNamesOf({"A.TCL", "b.txt"}).isEmpty());
}

TEST_F(FrameSimTest, DiversPagePositionerStatusAndMotionDone)
{
    auto* divers = qobject_cast<PageDivers*>(window->page("TabSheet2"));
    ASSERT_NE(divers, nullptr);
    auto* box = child<QComboBox>("ComboBox8");
    // Leaving only "GROUP3.T" in the list makes it the positioner the buttons act on.
    box->clear();
    box->addItem("GROUP3.T");
    divers->Button9Click();
    settle();
    const QString results = child<QPlainTextEdit>("RichEdit2")->toPlainText();
    EXPECT_TRUE(results.contains("GROUP3.T status: ")) << results.toStdString();
    EXPECT_TRUE(results.contains("---->")) << results.toStdString();

    // The five fields, in order, are the parameters of the motion-done set. The expected request
    // shows each value sent exactly as typed, in field order.
    const char* fields[] = {"Edit67", "Edit68", "Edit69", "Edit70", "Edit87"};
    const char* values[] = {"0.01", "0.5", "0.1", "0.001", "3"};
    for (int i = 0; i < 5; ++i) child<QLineEdit>(fields[i])->setText(values[i]);
    divers->Button29Click();
    settle();
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(requests("PositionerMotionDoneSet").size(), 1u);
    EXPECT_EQ(requests("PositionerMotionDoneSet")[0], "PositionerMotionDoneSet(GROUP3.T,0.01,0.5,0.1,0.001,3)");

    // The fields are cleared before the get, so values found in them afterwards can only come from
    // the simulator and show that the set reached it.
    for (const char* f : fields) child<QLineEdit>(f)->clear();
    divers->PositionerMotionDoneGetButtonClick();
    settle();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(child<QLineEdit>(fields[i])->text().toStdString(), values[i]);
    const QString shown = child<QPlainTextEdit>("RichEdit2")->toPlainText();
    EXPECT_TRUE(shown.contains("GROUP3.T:\nPosition Window: 0.01\nVelocity Window: 0.5\nChecking Time: 0.1\n"
                               "Mean Period: 0.001\nTime Out: 3"))
        << shown.toStdString();

    // A bad checking time: named in the message, nothing sent.
    sSim->clearRequestLog();
    // "abc" in the checking-time field must be rejected before anything is sent, with a message
    // naming both the value and the field.
    child<QLineEdit>("Edit69")->setText("abc");
    divers->Button29Click();
    settle();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "abc is not a valid value for Checking Time");
    EXPECT_TRUE(requests("PositionerMotionDoneSet").empty());

    // An unknown positioner: the controller's text in the log pane.
    box->clear();
    box->addItem("NOGROUP.Q");
    // The log is cleared first, so any text found afterwards comes from the failed get for the
    // unknown positioner.
    window->clearLog();
    divers->PositionerMotionDoneGetButtonClick();
    settle();
    EXPECT_FALSE(window->logPane()->toPlainText().isEmpty());
}

TEST_F(FrameSimTest, DiversPageRunsAndKillsATaskByItsBlankFreeName)
{
    auto* divers = qobject_cast<PageDivers*>(window->page("TabSheet2"));
    ASSERT_NE(divers, nullptr);
    auto* script = child<QComboBox>("ComboBox9");
    auto* task = child<QLineEdit>("Edit88");

    // An empty script name and a blank-only task name are each refused with their own message, and
    // neither sends TCLScriptExecute.
    script->setEditText("");
    task->setText("t");
    divers->Button59Click();
    settle();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Nom de script invalide");
    script->setEditText("wait.tcl");
    task->setText("  ");
    divers->Button59Click();
    settle();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "Nom de tâche invalide");
    EXPECT_TRUE(requests("TCLScriptExecute").empty());

    // The task name "my task" is sent as "mytask", with its blank removed, while the argument text
    // "1 2" keeps its blank.
    task->setText("my task");
    child<QLineEdit>("Edit89")->setText("1 2");
    divers->Button59Click();
    settle();
    ASSERT_EQ(requests("TCLScriptExecute").size(), 1u);
    EXPECT_EQ(requests("TCLScriptExecute")[0], "TCLScriptExecute(wait.tcl,mytask,1 2)");
    // The running label shows the blank-free task name and is hidden again once the task is
    // killed.
    auto* running = child<QLabel>("LabelRunning");
    EXPECT_FALSE(running->isHidden());
    EXPECT_EQ(running->text().toStdString(), "mytask running");

    // The kill uses the same blank-free name that was used to start the task.
    divers->Button60Click();
    settle();
    ASSERT_EQ(requests("TCLScriptKill").size(), 1u);
    EXPECT_EQ(requests("TCLScriptKill")[0], "TCLScriptKill(mytask)");
    EXPECT_TRUE(running->isHidden());
    // Passes once the simulator no longer lists "mytask" among its running tasks, within waitFor's
    // default 5000 ms.
    EXPECT_TRUE(waitFor([] {
        for (const auto& t : sSim->runningTasks())
            if (t == "mytask") return false;
        return true;
    }));
}

TEST_F(FrameSimTest, PositionDisplayRunsWhileAMotionPageIsShown)
{
    // The positions are set before the page is shown; the two values match the probe's request for
    // "GROUP2".
    sSim->setPositions("GROUP2", {1.25, -3.5});
    window->show();
    settle();
    auto* probe = dynamic_cast<PositionProbe*>(window->page("TSXY"));
    ASSERT_NE(probe, nullptr);
    window->pageControl()->setCurrentWidget(probe);
    settle();
    EXPECT_TRUE(window->positionTimer()->isActive());
    EXPECT_EQ(link::CurrentController().threadGroupName(), "GROUP2");
    // The probe receives the simulated values through positionsChanged; waitFor lets the reader's
    // results arrive.
    EXPECT_TRUE(waitFor([&] { return probe->shown == std::vector<double>{1.25, -3.5}; }));

    // The general page stops the display.
    window->pageControl()->setCurrentIndex(0);
    // Switching to the general page stops the reading and its timer synchronously; no settle is
    // needed before these checks.
    EXPECT_FALSE(window->positionReadingOn());
    EXPECT_FALSE(window->positionTimer()->isActive());
    window->close();
    settle();
    // Joining the workers makes sure the reader has ended before the next test reuses the
    // controller.
    link::CurrentController().joinWorkers(true);
}

// Closed on a motion page and opened again: the page reads and shows its positions again.
TEST_F(FrameSimTest, ReopenedOnAMotionPageThePositionDisplayRunsAgain)
{
    auto* probe = dynamic_cast<PositionProbe*>(window->page("TSXY"));
    ASSERT_NE(probe, nullptr);
    window->show();
    settle();
    window->pageControl()->setCurrentWidget(probe);
    settle();
    ASSERT_TRUE(window->positionReadingOn());
    // Button3 closes the window, which stops the position reading while the probe page is still
    // current.
    QTest::mouseClick(child<QWidget>("Button3"), Qt::LeftButton);
    settle();
    ASSERT_FALSE(window->positionReadingOn());
    link::CurrentController().joinWorkers(true);

    // New positions make sure a value seen later comes from a fresh read, not from the first
    // session.
    sSim->setPositions("GROUP2", {2.5, 4.0});
    probe->shown.clear();
    window->show();
    settle();
    // Reopening keeps the probe as the current page and switches the reading on again.
    EXPECT_EQ(window->pageControl()->currentWidget(), probe);
    EXPECT_TRUE(window->positionReadingOn());
    // The reader the closing stopped gets its second to end; the new one starts after it.
    EXPECT_TRUE(waitFor([&] { return window->positionTimer()->isActive(); }));
    EXPECT_TRUE(waitFor([&] { return probe->shown == std::vector<double>{2.5, 4.0}; }));
    window->close();
    settle();
    link::CurrentController().joinWorkers(true);
}

TEST_F(FrameSimTest, GroupStatusReachesEveryPage)
{
    auto* probe = dynamic_cast<PositionProbe*>(window->page("TSXY"));
    ASSERT_NE(probe, nullptr);
    // The simulator gives GROUP3 the status 12, which the probe must receive.
    sSim->setGroupStatus("GROUP3", 12);
    window->readGroupStatus("GROUP3");
    // The read runs in a task; the pages hear of it once, also when one reads again from its
    // notification.
    ASSERT_TRUE(waitFor([&] { return probe->statuses.size() >= 1u; }));
    ASSERT_TRUE(waitFor([&] { return window->tasksPending() == 0; }));
    // The extra 50 ms lets any second notification arrive before the count is checked exactly.
    QTest::qWait(50);
    ASSERT_EQ(probe->statuses.size(), 1u);
    EXPECT_EQ(probe->statuses[0], std::optional<int>(12));
    // A read for an unknown group still notifies the pages, with an empty status, and writes to
    // the log pane.
    window->readGroupStatus("NOGROUP");
    ASSERT_TRUE(waitFor([&] { return probe->statuses.size() >= 2u; }));
    ASSERT_TRUE(waitFor([&] { return window->tasksPending() == 0; }));
    QTest::qWait(50);
    ASSERT_EQ(probe->statuses.size(), 2u);
    EXPECT_FALSE(probe->statuses[1].has_value());
    EXPECT_FALSE(window->logPane()->toPlainText().isEmpty());
    // The text for status 12 is neither empty nor the connection-problem text.
    EXPECT_FALSE(window->GroupStatusText(12).isEmpty());
    EXPECT_NE(window->GroupStatusText(12).toStdString(), "Probleme de connection");
}

TEST_F(FrameSimTest, DiversRebootStopsTheIoPollAndComesBackConnected)
{
    // A zero reboot wait lets the reboot complete within settle.
    link::connectionState().RebootWaitMs = 0;
    ASSERT_TRUE(link::CurrentController().connectTransfer(false));
    // An I/O poll of a page: stopped by the reboot.
    auto* poll = new QTimer(window->page("TSIO"));
    poll->setObjectName("Timer1");
    poll->start(100);
    window->show();
    settle();
    auto* divers = dynamic_cast<PageDivers*>(window->page("TabSheet2"));
    ASSERT_NE(divers, nullptr);
    window->pageControl()->setCurrentWidget(divers);
    auto* reboot = child<QPushButton>("Button61");
    const std::string logBefore = sSim->readFile("Public/Log/Error.log");
    // The nested-delivery count is reset so the check after the reboot covers only this reboot.
    mvx::test::ProbedApplication::resetNested();
    // A task of the window: its buttons greyed (a second press starts nothing) until it ends.
    QTest::mouseClick(reboot, Qt::LeftButton);
    EXPECT_FALSE(reboot->isEnabled());
    EXPECT_FALSE(child<QPushButton>("Button18")->isEnabled());
    // The second click lands on a disabled button, so the error-log check below expects only one
    // reboot.
    QTest::mouseClick(reboot, Qt::LeftButton);
    settle();
    EXPECT_TRUE(reboot->isEnabled());
    // The simulator adds a line to its error log at every reboot: one reboot.
    const std::string logAfter = sSim->readFile("Public/Log/Error.log");
    // The line count of the error log grows by exactly one, which shows the second click started
    // nothing.
    EXPECT_EQ(std::count(logAfter.begin(), logAfter.end(), '\n') - std::count(logBefore.begin(), logBefore.end(), '\n'), 1);
    EXPECT_EQ(mvx::test::ProbedApplication::nestedDeliveries(), 0);
    EXPECT_FALSE(poll->isActive());
    // After the reboot the pool is open again, the log names the reboot, "REBOOT OK" was shown and
    // the progress bar is hidden.
    EXPECT_TRUE(link::CurrentController().poolOpen());
    EXPECT_TRUE(window->logPane()->toPlainText().contains("Reboot KVX")) << window->logPane()->toPlainText().toStdString();
    bool ok = false;
    for (const auto& m : messages) ok = ok || m == "REBOOT OK";
    EXPECT_TRUE(ok);
    EXPECT_TRUE(child<QProgressBar>("ProgressBar1")->isHidden());
}

TEST_F(FrameSimTest, ClosingEndsTheReadingAndTheFileTransfer)
{
    ASSERT_TRUE(link::CurrentController().connectTransfer(false));
    window->show();
    settle();
    window->pageControl()->setCurrentWidget(window->page("TSXY"));
    settle();
    ASSERT_TRUE(window->positionReadingOn());
    // An I/O poll timer set up like the one in the reboot test; closing the window must stop it as
    // well.
    auto* poll = new QTimer(window->page("TSIO"));
    poll->setObjectName("Timer1");
    poll->start(100);
    // Button3 hides the window, ending the reading, its timer, the poll and the file transfer.
    QTest::mouseClick(child<QWidget>("Button3"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->positionReadingOn());
    EXPECT_FALSE(window->positionTimer()->isActive());
    EXPECT_FALSE(poll->isActive());
    EXPECT_FALSE(link::CurrentController().transferConnected());
    link::CurrentController().joinWorkers(true);
    // After the join, no worker is left running.
    EXPECT_EQ(link::CurrentController().workersRunning(), 0);
}
