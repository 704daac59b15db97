// The SGamma and PID pages against the simulator, one positioner per corrector type.
#include "link/controller.h"
#include "pages_fixture.h"

#include "maintenance/page_sgammapid.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mvx::test {
namespace {

// Fixture for one tuning page type. The page is built only when open() is called, so a test can
// set controller state first. For example, the SGamma test sets PositionReadingOn to 1 and then
// checks that opening the page resets it to 0.
template <class Page>
class TuningPageTest : public PagesTest {
protected:
    // The host parents the page and so owns and deletes it. ctx.pages is set to just this page.
    // The host is shown before ctx.show because a Qt widget counts as visible only if every
    // ancestor is shown, and the PID test depends on isVisible.
    void open()
    {
        host = std::make_unique<QWidget>();
        page = new Page(ctx, host.get());
        ctx.pages = {page};
        host->show();
        ctx.show(page);
    }
    // Resetting the host destroys the page, its child, before the base fixture's own teardown
    // runs.
    void TearDown() override
    {
        host.reset();
        PagesTest::TearDown();
    }
    // Finds a child by object name. A missing widget is recorded as a non-fatal failure that
    // carries the name, and nullptr is returned.
    template <class T = QWidget>
    T* w(const char* name)
    {
        T* x = page->template findChild<T*>(name);
        EXPECT_NE(x, nullptr) << name;
        return x;
    }
    // Settles after the click so the work the button started has finished before the test asserts
    // anything.
    void click(const char* name)
    {
        QTest::mouseClick(w<QPushButton>(name), Qt::LeftButton);
        settle();
    }
    bool settle() { return Settle(ctx); }

    PagesContext ctx;
    std::unique_ptr<QWidget> host;
    Page* page = nullptr;
};

using SGammaPageTest = TuningPageTest<maint::SGammaPage>;

// Button54 reads the parameters and Button55 writes them. Opening the page selects GROUP3.T both
// in the combo box and as the controller's thread group.
TEST_F(SGammaPageTest, ReadsWritesAndRefusesFieldsThatAreNotNumbers)
{
    mvx::link::CurrentController().state().PositionReadingOn.store(1);
    open();
    EXPECT_EQ(mvx::link::CurrentController().state().PositionReadingOn.load(), 0);
    EXPECT_EQ(w<QComboBox>("ComboBox7")->currentText(), "GROUP3.T");
    EXPECT_EQ(link::CurrentController().threadGroupName(), "GROUP3.T");
    click("Button54");
    EXPECT_EQ(w<QLineEdit>("Edit_velocity")->text(), "50");
    EXPECT_EQ(w<QLineEdit>("Edit_acceleration")->text(), "400");
    EXPECT_EQ(w<QLineEdit>("Edit_jerk_min")->text(), "0.005");

    struct Row {
        const char* field;
        const char* message;
    };
    const Row bad[] = {{"Edit_velocity", "Vitesse incorrecte"},
                       {"Edit_acceleration", "Acceleration incorrecte"},
                       {"Edit_jerk_min", "Valeur de \"jerk\" incorrecte"},
                       {"Edit_jerk_max", "valeur de \"Jerk max\" incorrecte"}};
    // Each pass makes exactly one field bad. "1,5" uses a comma as the decimal sign, and the check
    // must refuse it with that field's own message.
    for (const Row& r : bad) {
        // Reading again first puts valid values back into the field that was broken on the
        // previous pass.
        click("Button54");
        w<QLineEdit>(r.field)->setText("1,5");
        // Both logs are cleared so that only the requests and lines from this write are counted.
        sim().clearRequestLog();
        ctx.clearLog();
        click("Button55");
        EXPECT_TRUE(callsOf("PositionerSGammaParametersSet").empty()) << r.field;
        ASSERT_EQ(ctx.lines.size(), 1u);
        EXPECT_EQ(ctx.lines[0], r.message);
    }

    // A valid write, then clearing a field and reading again. The field refills with 20 only if
    // the write really reached the simulator.
    w<QLineEdit>("Edit_velocity")->setText("20");
    w<QLineEdit>("Edit_acceleration")->setText("200");
    w<QLineEdit>("Edit_jerk_min")->setText("0.01");
    w<QLineEdit>("Edit_jerk_max")->setText("0.04");
    click("Button55");
    w<QLineEdit>("Edit_velocity")->clear();
    click("Button54");
    EXPECT_EQ(w<QLineEdit>("Edit_velocity")->text(), "20");
    EXPECT_EQ(w<QLineEdit>("Edit_jerk_max")->text(), "0.04");
}

using PidPageTest = TuningPageTest<maint::PidPage>;

// piBox and pidBox say which group box should be visible, and dualFields says whether Edit85 and
// Edit86 are shown. parameters counts the gains sent after the positioner and the enable flag, and
// kpField is the edit that holds the first gain.
struct CorrectorRow {
    const char* positioner;
    const char* caption;
    bool piBox, pidBox, dualFields;
    const char* setCall;
    int parameters;
    const char* kpField;
};

TEST_F(PidPageTest, EachCorrectorTypeShowsItsFieldsAndWritesItsParameters)
{
    open();
    const CorrectorRow rows[] = {
        {"GROUP1.X", "PID: PIDDualFFVoltage", false, true, true, "PositionerCorrectorPIDDualFFVoltageSet", 13, "Edit77"},
        {"GROUP1.Y", "PID: PIPosition", true, false, false, "PositionerCorrectorPIPositionSet", 3, "Edit71"},
        {"GROUP1.Z", "PID: FFVelocity", false, true, false, "PositionerCorrectorPIDFFVelocitySet", 11, "Edit77"},
        {"GROUP3.T", "PID: FFAcceleration", false, true, false, "PositionerCorrectorPIDFFAccelerationSet", 11, "Edit77"},
    };
    for (const CorrectorRow& r : rows) {
        SCOPED_TRACE(r.positioner);
        w<QComboBox>("ComboBox6")->setCurrentText(r.positioner);
        settle();
        EXPECT_EQ(w<QGroupBox>("GroupBox18")->isVisible(), r.piBox);
        EXPECT_EQ(w<QGroupBox>("GroupBox19")->isVisible(), r.pidBox);
        EXPECT_EQ(w("Edit85")->isVisible(), r.dualFields);
        EXPECT_EQ(w("Edit86")->isVisible(), r.dualFields);
        // The caption is checked on whichever of the two boxes is visible for this corrector.
        const char* box = r.piBox ? "GroupBox18" : "GroupBox19";
        EXPECT_EQ(w<QGroupBox>(box)->title(), r.caption);
        EXPECT_TRUE(w<QCheckBox>("CheckBox2")->isVisible());
        EXPECT_TRUE(w<QCheckBox>("CheckBox2")->isChecked());
        EXPECT_TRUE(w<QLabel>("Label89")->text().startsWith("Type de correction : PositionerCorrector"));
        // Values read back are shown with six decimals, so a gain of 100 appears as "100.000000".
        EXPECT_EQ(w<QLineEdit>(r.kpField)->text(), "100.000000");

        w<QLineEdit>(r.kpField)->setText("123.5");
        w<QCheckBox>("CheckBox2")->setChecked(false);
        sim().clearRequestLog();
        click("Button53");
        const auto set = callsOf(r.setCall);
        ASSERT_EQ(set.size(), 1u);
        // The request carries the positioner, then the enable flag, then the gains. For PIPosition
        // that is 2 + 3 = 5 arguments, and for PIDDualFFVoltage 2 + 13 = 15.
        ASSERT_EQ(int(set[0].size()), 2 + r.parameters);
        EXPECT_EQ(set[0][0], r.positioner);
        // "0" because CheckBox2 was unchecked just before the write.
        EXPECT_EQ(set[0][1], "0");
        EXPECT_DOUBLE_EQ(number(set[0][2]), 123.5);
        // Clearing the field and reading again shows that both the gain and the unchecked flag
        // came back from the simulator.
        w<QLineEdit>(r.kpField)->clear();
        click("Button52");
        EXPECT_EQ(w<QLineEdit>(r.kpField)->text(), "123.500000");
        EXPECT_FALSE(w<QCheckBox>("CheckBox2")->isChecked());
    }
}

// Two refusals. The first is a field that is not a number. The second is fields that were never
// read for the positioner now selected.
TEST_F(PidPageTest, NothingIsWrittenFromFieldsThatWereNotReadOrAreNotNumbers)
{
    open();
    w<QComboBox>("ComboBox6")->setCurrentText("GROUP1.Z");
    settle();
    w<QLineEdit>("Edit78")->setText("abc");
    sim().clearRequestLog();
    click("Button53");
    EXPECT_TRUE(callsOf("PositionerCorrectorPIDFFVelocitySet").empty());
    EXPECT_TRUE(ctx.logged("Paramètre de correcteur incorrect : abc"));

    // The read of another positioner fails: its fields still hold GROUP1.Z's values.
    KvxFault f;
    // Only this get call fails. The fault kind is "error" and its code is -18.
    f.function = "PositionerCorrectorPIDFFVelocityGet";
    f.kind = "error";
    f.code = -18;
    sim().setFault(f);
    w<QComboBox>("ComboBox6")->setCurrentText("GROUP2.X");
    settle();
    click("Button52");
    w<QLineEdit>("Edit78")->setText("10");
    // The faults are cleared before the write, so the refusal that follows comes from the page and
    // not from the simulator.
    sim().clearFaults();
    sim().clearRequestLog();
    click("Button53");
    EXPECT_TRUE(callsOf("PositionerCorrectorPIDFFVelocitySet").empty());
    EXPECT_TRUE(ctx.logged("Lire d'abord"));
}

}  // namespace
}  // namespace mvx::test
