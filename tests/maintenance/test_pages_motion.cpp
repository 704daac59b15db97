// The Single, Multiples, XY and XYZ pages against the simulator: the group-status rule, the
// group handlers, moves, held jog and joysticks, and a PVT run.
#include "link/controller.h"
#include "pages_fixture.h"

#include "maintenance/joystickbox.h"
#include "maintenance/page_multiple.h"
#include "maintenance/page_single.h"
#include "link/transfer.h"

#include <QLabel>

#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>

#include <cmath>
#include <filesystem>

namespace mvx::test {
namespace {

// Builds the motion page directly from its type, forwarding any extra constructor arguments (the
// axis count for the plane page), and offers lookup, click and readiness helpers.
template <class Page>
class MotionPageTest : public PagesTest {
protected:
    template <class... A>
    void open(A... args)
    {
        host = std::make_unique<QWidget>();
        // No delete follows; the page is given the host as parent and the host's reset in TearDown
        // ends it.
        page = new Page(ctx, host.get(), args...);
        ctx.pages = {page};
        host->resize(800, 900);
        host->show();
        ctx.show(page);
    }
    void TearDown() override
    {
        host.reset();
        PagesTest::TearDown();
    }
    template <class T = QWidget>
    T* w(const char* name)
    {
        // The template keyword is needed because page has a type that depends on Page.
        T* x = page->template findChild<T*>(name);
        EXPECT_NE(x, nullptr) << name;
        return x;
    }
    void click(const char* name)
    {
        QTest::mouseClick(w<QPushButton>(name), Qt::LeftButton);
        settle();
    }
    bool settle() { return Settle(ctx); }
    // The group made ready for moves (initialised and homed).
    void ready(const char* init, const char* home)
    {
        // Homing is only offered after initialisation, hence the check on the home button between
        // the two clicks.
        click(init);
        ASSERT_TRUE(w<QPushButton>(home)->isEnabled());
        click(home);
        // Homing ends asynchronously, so the test waits on the simulator's status before
        // refreshing the page's controls from it.
        ASSERT_TRUE(waitFor([&] { return sim().groupStatus(page->group()) == 11; }));
        page->refresh();
        settle();
    }

    PagesContext ctx;  // outlives the page
    std::unique_ptr<QWidget> host;
    Page* page = nullptr;
};

using SinglePageTest = MotionPageTest<maint::SinglePage>;

// The expected enabled state of each motion control for one group status.
struct RuleRow {
    int status;
    bool init, home, motorBox, motorOn, motorOff, moves, jogBox, jogEnable, jogDisable;
};

TEST_F(SinglePageTest, ControlsFollowTheGroupStatus)
{
    open();
    // The arrows are not a column of their own: the loop checks them against jogDisable, so they
    // are enabled exactly when the disable button is.
    const RuleRow rows[] = {
        {7, true, false, false, false, false, false, false, false, false},
        {42, false, true, true, false, false, false, false, false, false},
        {12, false, false, true, false, true, true, true, true, false},
        {47, false, false, true, false, false, false, true, false, true},
        {20, false, false, true, true, false, false, false, false, false},
    };
    for (const RuleRow& r : rows) {
        // GROUP3 is the group the Single page selects first.
        sim().setGroupStatus("GROUP3", r.status);
        page->refresh();
        settle();
        SCOPED_TRACE(r.status);
        EXPECT_EQ(w("ButtonInitSingle")->isEnabled(), r.init);
        EXPECT_EQ(w("ButtonOrigineSingle")->isEnabled(), r.home);
        EXPECT_EQ(w("GroupBoxOnoffSingle")->isEnabled(), r.motorBox);
        EXPECT_EQ(w("ButtonMoteuronSingle")->isEnabled(), r.motorOn);
        EXPECT_EQ(w("ButtonMoteurOffsingle")->isEnabled(), r.motorOff);
        EXPECT_EQ(w("GroupBoxRelatifSingle")->isEnabled(), r.moves);
        EXPECT_EQ(w("ButtonAbsoluSingle")->isEnabled(), r.moves);
        EXPECT_EQ(w("GroupBoxJogSingle")->isEnabled(), r.jogBox);
        EXPECT_EQ(w("ButtonActivateCMSingle")->isEnabled(), r.jogEnable);
        EXPECT_EQ(w("ButtonDesactiveCMSingle")->isEnabled(), r.jogDisable);
        EXPECT_EQ(w("ButtonCMPlusSingle")->isEnabled(), r.jogDisable);
        EXPECT_EQ(w("ButtonCMmoinsSingle")->isEnabled(), r.jogDisable);
    }
    // A status that cannot be read leaves no motion control enabled.
    KvxFault f;
    f.function = "GroupStatusGet";
    f.kind = "error";
    f.code = -19;
    // GroupStatusGet now fails with code −19, so the page has no status to apply.
    sim().setFault(f);
    page->refresh();
    settle();
    EXPECT_FALSE(w("ButtonInitSingle")->isEnabled());
    EXPECT_FALSE(w("GroupBoxRelatifSingle")->isEnabled());
    EXPECT_FALSE(w("GroupBoxJogSingle")->isEnabled());
    // The failed read is logged.
    EXPECT_FALSE(ctx.lines.empty());
}

TEST_F(SinglePageTest, InitHomeMotorMovesStatusAndKill)
{
    open();
    // The Single page opens on GROUP3.
    EXPECT_EQ(w<QComboBox>("CBsingle")->currentText(), "GROUP3");
    ready("ButtonInitSingle", "ButtonOrigineSingle");
    click("ButtonMoteurOffsingle");
    EXPECT_EQ(sim().groupStatus("GROUP3"), 20);
    EXPECT_TRUE(w("ButtonMoteuronSingle")->isEnabled());
    click("ButtonMoteuronSingle");
    // Switching the motor off gives status 20 and switching it back on gives 13.
    EXPECT_EQ(sim().groupStatus("GROUP3"), 13);

    w<QLineEdit>("Edit6")->setText("2.5");
    click("ButtonAbsoluSingle");
    EXPECT_TRUE(waitFor([&] {
        const auto p = sim().positions("GROUP3");
        // The absolute move is waited on both for its end position and for the status it leaves.
        return !p.empty() && std::fabs(p[0] - 2.5) < 1e-9 && sim().groupStatus("GROUP3") == 12;
    }));
    w<QLineEdit>("Edit5")->setText("1.00");
    click("ButtonRelatifMoinsSingle");
    // The minus button sends the step negated: from 2.5, a step of 1.00 ends at 1.5.
    EXPECT_TRUE(waitFor([&] { return std::fabs(sim().positions("GROUP3")[0] - 1.5) < 1e-9; }));
    const auto rel = callsOf("GroupMoveRelative");
    ASSERT_EQ(rel.size(), 1u);
    EXPECT_EQ(rel[0][0], "GROUP3");
    // number parses an argument's text as a double.
    EXPECT_DOUBLE_EQ(number(rel[0][1]), -1.0);
    // The position display shows the reading.
    EXPECT_TRUE(waitFor([&] { return w<QLineEdit>("Edit4")->text() == "1.500000"; }));

    // Waits for status 12 before asking for it; the result of the wait is not checked.
    waitFor([&] { return sim().groupStatus("GROUP3") == 12; });
    click("Buttonstatus");
    ASSERT_FALSE(ctx.lines.empty());
    const std::string& line = ctx.lines.back();
    EXPECT_EQ(line.front(), '"');
    // The status line begins with a quote and holds the status code in brackets after two spaces.
    EXPECT_NE(line.find("\"  [12]"), std::string::npos) << line;

    // The reading switch.
    // The switch waits 200 ms for the reader's end by a timer.
    click("Button32");
    // The first click turns position reading off and the button offers to start it again; waitFor
    // covers the 200 ms timer.
    EXPECT_TRUE(waitFor([&] { return w<QPushButton>("Button32")->text() == "Lire positions"; }));
    EXPECT_FALSE(ctx.positionReadingOn());
    click("Button32");
    EXPECT_TRUE(waitFor([&] { return w<QPushButton>("Button32")->text() == "Arrêt lectures"; }));
    EXPECT_TRUE(ctx.positionReadingOn());

    click("ButtonKillSingle");
    // Kill leaves status 7, from which only init is offered.
    EXPECT_EQ(sim().groupStatus("GROUP3"), 7);
    EXPECT_TRUE(w("ButtonInitSingle")->isEnabled());
}

TEST_F(SinglePageTest, FieldsThatAreNotNumbersSendNothingAndRefusedMovesAreLogged)
{
    open();
    ready("ButtonInitSingle", "ButtonOrigineSingle");
    sim().clearRequestLog();
    w<QLineEdit>("Edit6")->setText("2,5");
    // "2,5" is not read as a number, so nothing is sent; the empty relative field below sends
    // nothing either.
    click("ButtonAbsoluSingle");
    w<QLineEdit>("Edit5")->setText("");
    click("ButtonRelatifPlusSingle");
    EXPECT_TRUE(callsOf("GroupMoveAbsolute").empty());
    EXPECT_TRUE(callsOf("GroupMoveRelative").empty());
    EXPECT_TRUE(ctx.logged("Valeur incorrecte : 2,5"));

    // Beyond the travel limits: the controller refuses, and the log says so.
    w<QLineEdit>("Edit6")->setText("5000");
    click("ButtonAbsoluSingle");
    // The refusal arrives with the controller's reply, hence the wait for the log line.
    EXPECT_TRUE(waitFor([&] { return ctx.logged("Déplacement absolu : "); }));
}

TEST_F(SinglePageTest, JogArrowSendsSpeedThenStopAndLeavingThePageEndsJogMode)
{
    open();
    ready("ButtonInitSingle", "ButtonOrigineSingle");
    click("ButtonActivateCMSingle");
    // Activating jog gives status 47, where the arrows are enabled and the activate button is not.
    EXPECT_EQ(sim().groupStatus("GROUP3"), 47);
    ASSERT_TRUE(w("ButtonCMPlusSingle")->isEnabled());
    EXPECT_FALSE(w("ButtonActivateCMSingle")->isEnabled());
    w<QLineEdit>("Edit3")->setText("2.5");
    sim().clearRequestLog();
    // Each press's call ends before its release, as when the user holds the arrow.
    QTest::mousePress(w<QPushButton>("ButtonCMPlusSingle"), Qt::LeftButton);
    settle();
    QTest::mouseRelease(w<QPushButton>("ButtonCMPlusSingle"), Qt::LeftButton);
    settle();
    QTest::mousePress(w<QPushButton>("ButtonCMmoinsSingle"), Qt::LeftButton);
    settle();
    QTest::mouseRelease(w<QPushButton>("ButtonCMmoinsSingle"), Qt::LeftButton);
    settle();
    const auto jog = callsOf("GroupJogParametersSet");
    // Each press sends the speed with its arrow's sign and each release sends a zero: +2.5, 0,
    // −2.5, 0.
    ASSERT_EQ(jog.size(), 4u);
    const double expected[4] = {2.5, 0.0, -2.5, 0.0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(jog[i][0], "GROUP3");
        // The velocity is the second argument from the end; the last argument is 5.0 in all four
        // calls.
        EXPECT_DOUBLE_EQ(number(jog[i][jog[i].size() - 2]), expected[i]);
        EXPECT_DOUBLE_EQ(number(jog[i].back()), 5.0);
    }

    page->pageHidden();
    settle();
    // Hiding the page sends one GroupJogModeDisable and leaves status 14.
    EXPECT_EQ(callsOf("GroupJogModeDisable").size(), 1u);
    EXPECT_EQ(sim().groupStatus("GROUP3"), 14);
}

TEST_F(SinglePageTest, StopIsTheLastWordWhenTheReleaseComesWhileThePressWaits)
{
    open();
    ready("ButtonInitSingle", "ButtonOrigineSingle");
    click("ButtonActivateCMSingle");
    KvxFault f;
    f.function = "GroupJogParametersSet";
    f.kind = "late";
    // Only the first GroupJogParametersSet is answered late, 0.4 after it is sent, so the press's
    // call is still pending when the release comes.
    f.delay = 0.4;
    f.count = 1;
    sim().setFault(f);
    sim().clearRequestLog();
    auto* plus = w<QPushButton>("ButtonCMPlusSingle");
    // The release is scheduled before the press, so it fires 100 ms later while the press's call
    // waits.
    QTimer::singleShot(100, plus, [plus] { QTest::mouseRelease(plus, Qt::LeftButton); });
    QTest::mousePress(plus, Qt::LeftButton);
    // The press returns at once now; the release and its stops follow it on the worker.
    ASSERT_TRUE(waitFor([&] { return callsOf("GroupJogParametersSet").size() >= 3u; }));
    settle();
    const auto jog = callsOf("GroupJogParametersSet");
    ASSERT_GE(jog.size(), 3u);
    // Edit3 was not set in this test, so the press sends 1.0; whatever the order of arrival, the
    // last call sent is a zero.
    EXPECT_DOUBLE_EQ(number(jog.front()[1]), 1.0);
    EXPECT_DOUBLE_EQ(number(jog.back()[1]), 0.0);
}

using MultiplePageTest = MotionPageTest<maint::MultiplePage>;

TEST_F(MultiplePageTest, GridDrivesMovesAndJog)
{
    open();
    auto* grid = w<QTableWidget>("StringGrid1");
    // One row per positioner of GROUP1, named in column 0.
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(0, 0)->text(), "X");
    EXPECT_EQ(grid->item(2, 0)->text(), "Z");
    // Column 1 holds the relative step of each row: 1, 2 and 3.
    for (int r = 0; r < 3; ++r) grid->item(r, 1)->setText(QString::number(r + 1));
    ready("ButtonInitMultiples", "ButtonOrigineMultiples");
    sim().clearRequestLog();
    click("ButtonRelatifMoinsMultiples");
    ASSERT_TRUE(waitFor([&] { return !callsOf("GroupMoveRelative").empty(); }));
    const auto rel = callsOf("GroupMoveRelative").front();
    ASSERT_EQ(rel.size(), 4u);
    EXPECT_EQ(rel[0], "GROUP1");
    // The call carries the group then one value per row in row order, each negated by the minus
    // button: −1, −2, −3.
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(number(rel[1 + i]), -(i + 1.0));
    // The position column follows the reading.
    EXPECT_TRUE(waitFor([&] { return grid->item(2, 4)->text() == "-3.000000"; }));

    // The rows are kept per positioner.
    page->saveSettings(ctx.settings());
    // Rows are saved under one section per positioner, "<group>.<positioner>", e.g. Y's step 2
    // under "GROUP1.Y".
    EXPECT_EQ(ctx.settings().readString("GROUP1.Y", "DEPL CM RELATIVE", ""), "2");

    click("ButtonEtatMultiples");
    EXPECT_NE(ctx.lines.back().find("0 "), std::string::npos);
    // The status line holds a "0 " and the status code in brackets.
    EXPECT_NE(ctx.lines.back().find("[12]"), std::string::npos) << ctx.lines.back();
}

TEST_F(MultiplePageTest, AGroupOfMoreThanEightPositionersFillsEightRowsAndSaysSo)
{
    std::string ini = kSystemIni;
    // 26 is the length of "MultipleAxesInUse = GROUP1", so exactly that text is replaced, adding
    // GROUP9 to the list.
    ini.replace(ini.find("MultipleAxesInUse = GROUP1"), 26, "MultipleAxesInUse = GROUP1, GROUP9");
    ini += "[GROUP9]\nPositionerNumber = 9\nPositionerInUse = A, B, C, D, E, F, G, H, I\n";
    // The changed system ini is written before the page opens, so the page reads GROUP9 with its
    // nine positioners.
    std::ofstream(link::LocalSystemIniPath()) << ini;
    open();
    w<QComboBox>("CBmultiple")->setCurrentText("GROUP9");
    settle();
    auto* grid = w<QTableWidget>("StringGrid1");
    EXPECT_EQ(grid->rowCount(), 8);
    EXPECT_EQ(grid->item(7, 0)->text(), "H");
    // Nine positioners fill only eight rows, ending at H, and the page logs that the group has
    // more than eight.
    EXPECT_TRUE(ctx.logged("plus de 8 positionneurs"));
    // GROUP1's edits were kept when the grid changed group.
    w<QComboBox>("CBmultiple")->setCurrentText("GROUP1");
    settle();
    grid->item(0, 3)->setText("7.5");
    w<QComboBox>("CBmultiple")->setCurrentText("GROUP9");
    settle();
    // Changing group saves the rows being left, so the 7.5 typed in GROUP1's first row is in the
    // settings at once.
    EXPECT_EQ(ctx.settings().readString("GROUP1.X", "SPEED CM JOG", ""), "7.5");
    // The original ini is written back for the tests that follow.
    std::ofstream(link::LocalSystemIniPath()) << kSystemIni;
}

TEST_F(MultiplePageTest, PvtFileIsUploadedAndRunAndItsResultReported)
{
    // The file transfer link must be up for the page to upload the trajectory.
    ASSERT_TRUE(link::CurrentController().connectTransfer(false));
    open();
    ready("ButtonInitMultiples", "ButtonOrigineMultiples");
    const std::string local = mvx::link::CurrentController().state().ProgramDir + "run.pvt";
    // Two lines of seven numbers; the expected 2.0 below equals the second field summed over both
    // lines.
    std::ofstream(local) << "0.5 1.0 0.0 0.5 0.0 0.2 0.0\n0.5 1.0 0.0 0.5 0.0 0.2 0.0\n";
    // The chooser stands in for the file dialog and returns the path to use.
    page->setFileChooser([&] { return QString::fromStdString(local); });
    sim().clearRequestLog();
    click("ButtonExecutePVTmultiples");
    // The file is uploaded under Public/Trajectories and run by its bare name on GROUP1.
    EXPECT_TRUE(sim().fileExists("Public/Trajectories/run.pvt"));
    const auto run = callsOf("MultipleAxesPVTExecution");
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0][0], "GROUP1");
    EXPECT_EQ(run[0][1], "run.pvt");
    EXPECT_TRUE(ctx.logged("Trajectoire PVT exécutée : run.pvt"));
    const auto p = sim().positions("GROUP1");
    ASSERT_EQ(p.size(), 3u);
    EXPECT_NEAR(p[0], 2.0, 1e-6);

    // A file that cannot be uploaded is not run (an older one of that name would be).
    page->setFileChooser([&] { return QString::fromStdString(mvx::link::CurrentController().state().ProgramDir + "missing.pvt"); });
    sim().clearRequestLog();
    click("ButtonExecutePVTmultiples");
    EXPECT_TRUE(callsOf("MultipleAxesPVTExecution").empty());
    EXPECT_TRUE(ctx.logged("missing.pvt"));
    // Cancelling the file dialog does nothing.
    page->setFileChooser([] { return QString(); });
    click("ButtonChargePVTmultiples");
    EXPECT_TRUE(callsOf("MultipleAxesPVTExecution").empty());
    link::CurrentController().disconnectTransfer();
}

// "Tuer" le groupe goes out while the page's PVT run still runs: the run's call ends only when
// the trajectory does, so a kill queued behind it would stop nothing.
TEST_F(MultiplePageTest, KillReachesTheControllerWhileAPvtRunRuns)
{
    ASSERT_TRUE(link::CurrentController().connectTransfer(false));
    open();
    ready("ButtonInitMultiples", "ButtonOrigineMultiples");
    const std::string local = mvx::link::CurrentController().state().ProgramDir + "long.pvt";
    {
        std::ofstream out(local);
        // Forty lines whose second field is 0.5 add up to the 20 that the run would reach if not
        // stopped.
        for (int i = 0; i < 40; ++i) out << "0.5 0.5 0.0 0.5 0.0 0.0 0.0\n";
    }
    page->setFileChooser([&] { return QString::fromStdString(local); });
    // Real time makes the run last long enough to be killed mid-way; the scale is set back to 0.01
    // at the end.
    sim().setTimeScale(1.0);
    sim().clearRequestLog();
    // A plain click with no settle, since settling would wait on the running trajectory.
    QTest::mouseClick(w<QPushButton>("ButtonExecutePVTmultiples"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !callsOf("MultipleAxesPVTExecution").empty(); }, 5000));
    QTest::mouseClick(w<QPushButton>("ButtonKillMultiples"), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return !callsOf("GroupKill").empty(); }, 3000));
    // Kill brings the group to status 7 while the run is still going.
    EXPECT_TRUE(waitFor([&] { return sim().groupStatus("GROUP1") == 7; }, 3000));
    const auto p = sim().positions("GROUP1");
    ASSERT_EQ(p.size(), 3u);
    EXPECT_LT(p[0], 19.0);  // stopped on its way to 20
    sim().setTimeScale(0.01);
    settle();
    link::CurrentController().disconnectTransfer();
}

// One joystick case: the box size, the point under the mouse, whether only the vertical axis is
// used, the full-scale speed and the expected X, Y, Z velocities.
struct StickRow {
    int w, h, x, y;
    bool zOnly;
    double vmax;
    std::array<double, 3> expected;
};

TEST(JoystickVelocities, CentreOffsetScaledAndClampedToFullScale)
{
    // The offset from the centre is scaled by half the box: in 200×100, (150, 25) is 50 of 100
    // right and 25 of 50 up, giving half of 10 on X and Y, with up positive; on the 30×100 Z stick
    // only y counts, so (3, 75) is 25 of 50 down, giving −2 of 4.
    const StickRow rows[] = {
        {200, 100, 150, 25, false, 10, {5, 5, 0}},
        {200, 100, 100, 50, false, 10, {0, 0, 0}},
        {200, 100, 0, 100, false, 10, {-10, -10, 0}},
        {200, 100, 900, -400, false, 10, {10, 10, 0}},  // beyond the box: full scale, no more
        {30, 100, 15, 0, true, 4, {0, 0, 4}},
        {30, 100, 3, 75, true, 4, {0, 0, -2}},
    };
    for (const StickRow& r : rows) {
        const auto v = maint::JoystickBox::Velocities(r.w, r.h, r.x, r.y, r.zOnly, r.vmax);
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(v[i], r.expected[i]) << r.x << "," << r.y << " axis " << i;
    }
}

class PlanePageTest : public MotionPageTest<maint::PlanePage> {
protected:
    // Each helper settles after its event so the jog calls it causes are logged before the next
    // step.
    void press(QWidget* box, QPoint p)
    {
        QTest::mousePress(box, Qt::LeftButton, {}, p);
        settle();
    }
    void drag(QWidget* box, QPoint p)
    {
        // The move event carries the left button as held, as during a drag, and is delivered
        // straight to the box.
        QMouseEvent e(QEvent::MouseMove, QPointF(p), box->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(box, &e);
        settle();
    }
    void release(QWidget* box, QPoint p)
    {
        QTest::mouseRelease(box, Qt::LeftButton, {}, p);
        settle();
    }
    static std::vector<double> velocities(const std::vector<std::string>& call, int n)
    {
        std::vector<double> v;
        // Plane jog calls carry the group then one velocity and acceleration pair per axis, so
        // velocities are every other argument from index 1.
        for (int i = 0; i < n; ++i) v.push_back(number(call[1 + 2 * i]));  // velocity, acceleration pairs
        return v;
    }
    static std::vector<double> values(const std::vector<std::string>& call, int n)
    {
        std::vector<double> v;
        // Move calls carry the group then one value per axis.
        for (int i = 0; i < n; ++i) v.push_back(number(call[1 + i]));
        return v;
    }
};

TEST_F(PlanePageTest, XYJoystickJogsWhileHeldAndStopsOnRelease)
{
    // Two axes: the XY page, on GROUP2.
    open(2);
    auto* box = w<maint::JoystickBox>("PaintBox1");
    box->setFixedSize(200, 100);
    // The jog panel stays disabled until jog mode is on.
    EXPECT_FALSE(w("PanelJogXY")->isEnabled());
    ready("ButtonInitXY", "ButtonOrigineXY");
    click("ButtonActivateJOGXY");
    EXPECT_EQ(sim().groupStatus("GROUP2"), 47);
    ASSERT_TRUE(w("PanelJogXY")->isEnabled());
    // Edit10 is the full-scale speed and Edit11 the acceleration sent with each velocity.
    w<QLineEdit>("Edit10")->setText("10");
    w<QLineEdit>("Edit11")->setText("2");
    sim().clearRequestLog();
    box->update();
    QApplication::processEvents();  // painting sends nothing
    EXPECT_TRUE(callsOf("GroupJogParametersSet").empty());

    press(box, {150, 25});
    EXPECT_TRUE(maint::JoystickBox::JoystickActive());
    drag(box, {900, -300});
    release(box, {900, -300});
    EXPECT_FALSE(maint::JoystickBox::JoystickActive());
    const auto jog = callsOf("GroupJogParametersSet");
    ASSERT_EQ(jog.size(), 3u);
    EXPECT_EQ(jog[0][0], "GROUP2");
    // (150, 25) in the 200×100 box gives 5 on both axes, and the acceleration 2 follows the first
    // velocity.
    EXPECT_EQ(velocities(jog[0], 2), (std::vector<double>{5, 5}));
    EXPECT_DOUBLE_EQ(number(jog[0][2]), 2.0);
    // Dragging far outside the box clamps both axes at the full 10.
    EXPECT_EQ(velocities(jog[1], 2), (std::vector<double>{10, 10}));
    EXPECT_EQ(velocities(jog[2], 2), (std::vector<double>{0, 0}));
    // The stop carries the acceleration too, here that of the second axis.
    EXPECT_DOUBLE_EQ(number(jog[2][4]), 2.0);

    // A hold that the page loses (hidden) still ends with a stop.
    press(box, {150, 25});
    host->hide();
    settle();
    const auto after = callsOf("GroupJogParametersSet");
    auto listed = [&] {
        std::string t;
        for (const KvxRequest& r : sim().requestLog()) t += r.text + "\n";
        return t;
    };
    // Three calls from before plus the press and the stop that the hide produced make five.
    ASSERT_EQ(after.size(), 5u) << listed();
    EXPECT_EQ(velocities(after.back(), 2), (std::vector<double>{0, 0}));
    // The focus left the jog controls too: jog mode may go off, but only after the stop.
    QApplication::processEvents();
    // Positions count from 1, so a 0 means that call never appeared in the log.
    std::size_t lastJog = 0, disable = 0, i = 0;
    for (const KvxRequest& r : sim().requestLog()) {
        ++i;
        if (r.text.rfind("GroupJogParametersSet(", 0) == 0) lastJog = i;
        if (r.text.rfind("GroupJogModeDisable(", 0) == 0) disable = i;
    }
    if (disable) {
        EXPECT_GT(disable, lastJog) << listed();
    }
    // No error string was asked for, so no call failed along the way.
    EXPECT_TRUE(callsOf("ErrorStringGet").empty()) << listed();
    host->show();

    sim().setGroupStatus("GROUP2", 12);
    page->refresh();
    settle();
    // Outside jog mode the panel is disabled and jog can be activated again.
    EXPECT_FALSE(w("PanelJogXY")->isEnabled());
    EXPECT_TRUE(w("ButtonActivateJOGXY")->isEnabled());
}

// Jog mode goes off when the focus leaves the XY disable button for another control of the
// window (on XYZ the control is the "Moteur on/off" box, whose buttons are off in jog mode); the
// joystick takes the focus without ending it, and a change of window is no exit.
struct JogExitRow {
    int axes;
    const char* group;
    const char* init;
    const char* home;
    const char* activate;
    const char* deactivate;
    const char* stick;
    const char* elsewhere;
    bool deactivateExits;  // leaving the disable button ends jog mode
};

// Names each case in gtest's output by its page.
void PrintTo(const JogExitRow& r, std::ostream* os) { *os << (r.axes == 2 ? "XY" : "XYZ"); }

class PlanePageJogExit : public PlanePageTest, public ::testing::WithParamInterface<JogExitRow> {};

TEST_P(PlanePageJogExit, FocusLeavingTheNamedControlEndsJogMode)
{
    const JogExitRow r = GetParam();
    open(r.axes);
    // Focus only moves between the page's controls while the host window is active.
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    ready(r.init, r.home);
    auto jogOn = [&] {
        click(r.activate);
        ASSERT_EQ(sim().groupStatus(r.group), 47);
        ASSERT_TRUE(w(r.deactivate)->isEnabled());
    };
    // Shadows the fixture's settle: it only runs the event loop five times and does not wait for
    // the context's work.
    auto settle = [] {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    };

    // The focus goes from the disable button to the joystick and back: jog stays on.
    jogOn();
    w(r.deactivate)->setFocus(Qt::TabFocusReason);
    settle();
    w(r.stick)->setFocus(Qt::MouseFocusReason);
    settle();
    w(r.deactivate)->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_EQ(sim().groupStatus(r.group), 47);
    EXPECT_TRUE(callsOf("GroupJogModeDisable").empty());

    // From the joystick to another window: no move between the page's controls.
    QWidget other;
    // Activating another window takes the focus off the page without moving it to another of the
    // page's controls.
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    settle();
    EXPECT_EQ(sim().groupStatus(r.group), 47);
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    w(r.deactivate)->setFocus(Qt::TabFocusReason);
    settle();

    // To another field of the page.
    sim().clearRequestLog();
    w(r.elsewhere)->setFocus(Qt::TabFocusReason);
    settle();
    // On XYZ leaving the disable button for this field is no exit, so the test ends here for that
    // case.
    if (!r.deactivateExits) {
        EXPECT_EQ(sim().groupStatus(r.group), 47);
        EXPECT_TRUE(callsOf("GroupJogModeDisable").empty());
        return;
    }
    ASSERT_TRUE(waitFor([&] { return sim().groupStatus(r.group) != 47; }));
    EXPECT_EQ(callsOf("GroupJogModeDisable").size(), 1u);
    // Once jog mode is off the disable button turns off and the activate button comes back.
    ASSERT_TRUE(waitFor([&] { return !w(r.deactivate)->isEnabled(); }));
    EXPECT_TRUE(w(r.activate)->isEnabled());

    // Jog mode already off: leaving sends nothing.
    sim().clearRequestLog();
    w(r.stick)->setFocus(Qt::MouseFocusReason);
    settle();
    // With jog mode already off, the same focus change sends no disable.
    w(r.elsewhere)->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_TRUE(callsOf("GroupJogModeDisable").empty());
}

INSTANTIATE_TEST_SUITE_P(Pages, PlanePageJogExit,
                         ::testing::Values(JogExitRow{2, "GROUP2", "ButtonInitXY", "ButtonOrigineXY", "ButtonActivateJOGXY",
                                                      "ButtonDesactiveJogXY", "PaintBox1", "Edit10", true},
                                           JogExitRow{3, "GROUP4", "ButtonInitXYZ", "ButtonOrigineXYZ",
                                                      "ButtonActivateJogXYZ", "ButtonDesactiveJogXYZ", "PaintBox2",
                                                      "Edit21", false}),
                         [](const auto& info) { return std::string(info.param.axes == 2 ? "XY" : "XYZ"); });

TEST_F(PlanePageTest, XYZVerticalJoystickUsesItsOwnSpeed)
{
    // Three axes: the XYZ page, on GROUP4, whose vertical axis is labelled Z.
    open(3);
    EXPECT_EQ(w<QComboBox>("CBXYZ")->currentText(), "GROUP4");
    EXPECT_EQ(w<QLabel>("Label5")->text(), "Z");
    auto* box = w<maint::JoystickBox>("PaintBox3");
    box->setFixedSize(30, 100);
    ready("ButtonInitXYZ", "ButtonOrigineXYZ");
    click("ButtonActivateJogXYZ");
    ASSERT_TRUE(w("PanelJogZ")->isEnabled());
    // Edit21 is the Z stick's full-scale speed and Edit22 its acceleration.
    w<QLineEdit>("Edit21")->setText("4");
    w<QLineEdit>("Edit22")->setText("3");
    sim().clearRequestLog();
    // The top centre of the 30×100 box gives full scale up on Z and nothing on X and Y.
    press(box, {15, 0});
    release(box, {15, 0});
    const auto jog = callsOf("GroupJogParametersSet");
    ASSERT_EQ(jog.size(), 2u);
    EXPECT_EQ(velocities(jog[0], 3), (std::vector<double>{0, 0, 4}));
    EXPECT_EQ(velocities(jog[1], 3), (std::vector<double>{0, 0, 0}));
    // Index 6 is the acceleration of the third axis.
    EXPECT_DOUBLE_EQ(number(jog[0][6]), 3.0);

    w<QLineEdit>("Edit15")->setText("1");
    w<QLineEdit>("Edit16")->setText("2");
    w<QLineEdit>("Edit24")->setText("3");
    click("ButtonDesactiveJogXYZ");
    // Deactivating jog leaves status 14, from which the relative move below is sent.
    EXPECT_EQ(sim().groupStatus("GROUP4"), 14);
    sim().clearRequestLog();
    click("ButtonRelatifPlusXYZ");
    ASSERT_TRUE(waitFor([&] { return !callsOf("GroupMoveRelative").empty(); }));
    // Edit15, Edit16 and Edit24 hold the X, Y and Z steps, sent in axis order.
    EXPECT_EQ(values(callsOf("GroupMoveRelative").front(), 3), (std::vector<double>{1, 2, 3}));
}

}  // namespace
}  // namespace mvx::test

#include "maintenance/maintenancewindow.h"
#include "maintenance/motioniopages.h"
#include "maintenance/page_io.h"
#include "maintenance/page_sgammapid.h"

namespace mvx::test {
namespace {

TEST(MaintenanceWindowPages, EveryRegisteredPageTakesItsTab)
{
    // Registers every motion, tuning and I/O page, so the window builds one tab per registered
    // page.
    maint::registerMotionTuningIoPages();
    maint::TFmain_KVX window(nullptr, mvx::link::CurrentController());
    // Each tab name must map to a page of the expected class; dynamic_cast yields null for a wrong
    // class or a missing page.
    EXPECT_NE(dynamic_cast<maint::SinglePage*>(window.page("TSSingle")), nullptr);
    EXPECT_NE(dynamic_cast<maint::MultiplePage*>(window.page("TSmultiple")), nullptr);
    EXPECT_NE(dynamic_cast<maint::PlanePage*>(window.page("TSXY")), nullptr);
    EXPECT_NE(dynamic_cast<maint::PlanePage*>(window.page("TSXYZ")), nullptr);
    EXPECT_NE(dynamic_cast<maint::SGammaPage*>(window.page("TSVAJ")), nullptr);
    EXPECT_NE(dynamic_cast<maint::PidPage*>(window.page("TSPID")), nullptr);
    EXPECT_NE(dynamic_cast<maint::DigitalIoPage*>(window.page("TSIO")), nullptr);
    EXPECT_NE(dynamic_cast<maint::DigitalIoPage*>(window.page("TSIOD")), nullptr);
    EXPECT_NE(dynamic_cast<maint::AnalogIoPage*>(window.page("TabSheet1")), nullptr);
    // The Single page's group box is reachable from the window itself.
    EXPECT_NE(window.findChild<QComboBox*>("CBsingle"), nullptr);
}

}  // namespace
}  // namespace mvx::test
