// The motion and I/O pages inside the maintenance window, against the simulator with an XYZ
// group (GROUP4), driven through the window's tabs, fields and buttons.
#include "console_window_fixture.h"

#include "link/transfer.h"

#include <QLineEdit>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>

namespace mvx::test {
namespace {

class ConsolePagesTest : public ConsoleWindowTest {
protected:
    // The events of the test's input, then the controller work they started.
    void settle()
    {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        if (console) console->settle();
    }
    bool errorLogged() { return !callsOf("ErrorStringGet").empty(); }
};

// Jog on the XYZ page gives its V and A to the XY page, which keeps them at close.
TEST_F(ConsolePagesTest, XyzJogActivationCopiesSpeedAndAccelerationToTheXyPage)
{
    sim().setGroupStatus("GROUP4", 12);
    open();
    console->openPage("TSXYZ");
    console->type("Edit21", "3");
    console->type("Edit22", "4");
    console->click("ButtonActivateJogXYZ");
    EXPECT_EQ(sim().groupStatus("GROUP4"), 47);
    EXPECT_EQ(console->child<QLineEdit>("Edit10")->text().toStdString(), "3");
    EXPECT_EQ(console->child<QLineEdit>("Edit11")->text().toStdString(), "4");
    console->click("Button3");
    EXPECT_EQ(SettingsIni()->readString("CM", "JOG V XY", ""), "3");
    EXPECT_EQ(SettingsIni()->readString("CM", "JOG A XY", ""), "4");
    EXPECT_EQ(sim().groupStatus("GROUP4"), 14);  // jog mode off at close
}

struct JogPageRow {
    const char* page;
    const char* group;
    const char* activate;
    const char* stick;
    const char* speed;
};

void PrintTo(const JogPageRow& r, std::ostream* os) { *os << r.page; }

class ConsoleJogTest : public ConsolePagesTest, public ::testing::WithParamInterface<JogPageRow> {};

// Using the joystick and then clicking the page's V field keeps jog mode on; leaving the page
// turns it off once, without a refused call.
TEST_P(ConsoleJogTest, JogModeEndsOnlyWhereThePageSaysAndOnce)
{
    const JogPageRow r = GetParam();
    sim().setGroupStatus(r.group, 12);
    open();
    console->openPage(r.page);
    console->click(r.activate);
    ASSERT_EQ(sim().groupStatus(r.group), 47);
    auto* stick = console->child<QWidget>(r.stick);
    Console::pressRelease(stick, stick->rect().center());
    settle();
    QTest::mouseClick(console->child<QLineEdit>(r.speed), Qt::LeftButton);
    settle();
    EXPECT_EQ(sim().groupStatus(r.group), 47);
    EXPECT_TRUE(callsOf("GroupJogModeDisable").empty());

    Console::pressRelease(stick, stick->rect().center());
    settle();
    sim().clearRequestLog();
    console->openPage("TSgeneral");
    settle();
    EXPECT_EQ(sim().groupStatus(r.group), 14);
    EXPECT_EQ(callsOf("GroupJogModeDisable").size(), 1u);
    EXPECT_FALSE(errorLogged()) << console->logText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pages, ConsoleJogTest,
                         ::testing::Values(JogPageRow{"TSXY", "GROUP2", "ButtonActivateJOGXY", "PaintBox1", "Edit10"},
                                           JogPageRow{"TSXYZ", "GROUP4", "ButtonActivateJogXYZ", "PaintBox2", "Edit21"}),
                         [](const auto& info) { return std::string(info.param.page); });

// The XY disable button is the control whose exit ends jog mode, also when the joystick was
// used in between.
TEST_F(ConsolePagesTest, LeavingTheXyDisableButtonEndsJogMode)
{
    sim().setGroupStatus("GROUP2", 12);
    open();
    console->openPage("TSXY");
    console->click("ButtonActivateJOGXY");
    ASSERT_EQ(sim().groupStatus("GROUP2"), 47);
    auto* off = console->child<QPushButton>("ButtonDesactiveJogXY");
    off->setFocus(Qt::TabFocusReason);
    settle();
    auto* stick = console->child<QWidget>("PaintBox1");
    Console::pressRelease(stick, stick->rect().center());
    settle();
    off->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_EQ(sim().groupStatus("GROUP2"), 47);
    Console::pressRelease(stick, stick->rect().center());
    settle();
    QTest::mouseClick(console->child<QLineEdit>("Edit10"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(waitFor([&] { return sim().groupStatus("GROUP2") == 14; }));
    EXPECT_EQ(callsOf("GroupJogModeDisable").size(), 1u);
    EXPECT_FALSE(errorLogged()) << console->logText().toStdString();

    // Leaving the page from that button: the page's own disable and the button's exit make one
    // call between them.
    console->click("ButtonActivateJOGXY");
    ASSERT_EQ(sim().groupStatus("GROUP2"), 47);
    off->setFocus(Qt::TabFocusReason);
    settle();
    sim().clearRequestLog();
    console->openPage("TSgeneral");
    settle();
    EXPECT_EQ(sim().groupStatus("GROUP2"), 14);
    EXPECT_EQ(callsOf("GroupJogModeDisable").size(), 1u);
    EXPECT_FALSE(errorLogged()) << console->logText().toStdString();
}

// "Changer" of the second output port writes it with the port's whole mask; a gain typed and
// confirmed with Enter, or chosen with the arrow key, is sent once.
TEST_F(ConsolePagesTest, OutputPortMaskAndGainsSentOnce)
{
    open();
    console->openPage("TSIO");
    for (int bit : {1, 6}) {
        auto* box = console->childOf<QSpinBox>("TSIO", QString("GPIO3.DO.%1").arg(bit));
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Up);
        settle();
    }
    QTest::mouseClick(console->childOf<QPushButton>("TSIO", "SpeedButton11"), Qt::LeftButton);
    settle();
    const auto set = callsOf("GPIODigitalSet");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0], (std::vector<std::string>{"GPIO3.DO", "255", "33"}));
    EXPECT_EQ(sim().digital("GPIO3.DO"), 33u);

    console->openPage("TabSheet1");
    auto* gain = console->child<QComboBox>("ComboBox2");
    QTest::mouseClick(gain->lineEdit(), Qt::LeftButton);
    gain->lineEdit()->selectAll();
    QTest::keyClicks(gain->lineEdit(), "3");
    sim().clearRequestLog();
    QTest::keyClick(gain->lineEdit(), Qt::Key_Return);
    settle();
    QTest::keyClick(gain, Qt::Key_Tab);
    settle();
    ASSERT_EQ(callsOf("GPIOAnalogGainSet").size(), 1u);
    EXPECT_EQ(callsOf("GPIOAnalogGainSet")[0], (std::vector<std::string>{"GPIO2.ADC2", "3"}));

    gain->setFocus();
    sim().clearRequestLog();
    QTest::keyClick(gain, Qt::Key_Down);
    settle();
    QTest::keyClick(gain, Qt::Key_Tab);
    settle();
    ASSERT_EQ(callsOf("GPIOAnalogGainSet").size(), 1u) << gain->currentText().toStdString();
    EXPECT_EQ(callsOf("GPIOAnalogGainSet")[0][1], gain->currentText().toStdString());

    // A text that is no gain: said once, nothing sent.
    gain->lineEdit()->selectAll();
    QTest::keyClicks(gain->lineEdit(), "x");
    sim().clearRequestLog();
    QTest::keyClick(gain->lineEdit(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(callsOf("GPIOAnalogGainSet").empty());
    EXPECT_EQ(console->logText().count("Gain incorrect"), 1) << console->logText().toStdString();
}

// After "Origine" the page's buttons follow the homed group by themselves, also when a stopped
// job or a failed script left the program's stop request set.
struct HomeRow {
    const char* page;
    const char* group;
    const char* init;
    const char* home;
    const char* moves;
};

TEST_F(ConsolePagesTest, AfterOrigineTheMoveButtonsComeBack)
{
    const HomeRow rows[] = {
        {"TSSingle", "GROUP3", "ButtonInitSingle", "ButtonOrigineSingle", "GroupBoxRelatifSingle"},
        {"TSmultiple", "GROUP1", "ButtonInitMultiples", "ButtonOrigineMultiples", "GroupBoxRelatifMultiples"},
        {"TSXY", "GROUP2", "ButtonInitXY", "ButtonOrigineXY", "GroupBoxRelatifXY"},
        {"TSXYZ", "GROUP4", "ButtonInitXYZ", "ButtonOrigineXYZ", "GroupBoxRelatifXYZ"},
    };
    open();
    sim().setTimeScale(0.3);
    for (const HomeRow& r : rows) {
        SCOPED_TRACE(r.page);
        sim().reloadConfiguration();
        sim().setPositions(r.group, std::vector<double>(r.page == std::string("TSSingle") ? 1 : r.page == std::string("TSXY") ? 2 : 3, 30.0));
        console->openPage(r.page);
        console->click(r.init);
        ASSERT_TRUE(waitFor([&] { return console->child<QPushButton>(r.home)->isEnabled(); }));
        console->click(r.home);
        EXPECT_TRUE(waitFor([&] { return console->child<QWidget>(r.moves)->isEnabled(); }, 8000));
        EXPECT_EQ(sim().groupStatus(r.group), 11);
        console->openPage("TSgeneral");
    }
    sim().setTimeScale(0.01);
}

}  // namespace
}  // namespace mvx::test
