// The maintenance window against the simulator as it stands (its own configuration: GROUP1 of
// three positioners X, Y, Z, GROUP2 of two, GROUP3 of one, T, and no XYZ group), driven through
// the window's tabs, fields and buttons: the PID and "Test PID" pages, the close, the pages of a
// group that is not configured.
#include "console_fixture.h"
#include "loopprobe.h"

#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "link/controller.h"
#include "core/inifile.h"
#include "app/dialogs.h"
#include "link/transfer.h"
#include "link/workers.h"
#include "tests/support/simlink.h"
#include "base/numtext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>

#include "maintenance/page_pidtest.h"

namespace mvx::test {
namespace {

class ConsoleSimTest : public SimLinkTest {
protected:
    void SetUp() override
    {
        SimLinkTest::SetUp();
        mvx::link::CurrentController().state().ControllerModel.store(ModelQ);
        SetMessageBoxHandler([this](const std::string& text, std::uint16_t) {
            boxes.push_back(text);
            return std::uint16_t(MrOk);
        });
        // The simulated Q firmware keeps its gathering files in Public/Gathering.
        link::CurrentController().transfer().GatheringFolderFlag = true;
        sim().reloadConfiguration();
        sim().clearRequestLog();
    }
    void TearDown() override
    {
        console.reset();
        mvx::link::CurrentController().state().PositionReadingOn.store(0);
        link::CurrentController().joinWorkers(true);
        link::CurrentController().disconnectTransfer();
        SetMessageBoxHandler({});
        SimLinkTest::TearDown();
    }
    void open()
    {
        console = std::make_unique<Console>();
        console->show();
    }
    std::vector<std::string> calls(const std::string& name)
    {
        std::vector<std::string> out;
        for (const KvxRequest& r : sim().requestLog())
            if (r.text.rfind(name + "(", 0) == 0) out.push_back(r.text.substr(0, r.text.find_last_of(')') + 1));
        return out;
    }
    std::string sgamma(const std::string& positioner)
    {
        return sim().apiCall("PositionerSGammaParametersGet(" + positioner +
                             ",double *,double *,double *,double *)\n\r");
    }
    // The step test's page with its fields filled for `positioner`.
    void fill(const char* positioner, const char* start, bool complex = false, const char* pvt = "")
    {
        console->openPage("TSAdjPID");
        auto* axis = console->child<QComboBox>("ComboBox5");
        axis->setCurrentIndex(axis->findText(positioner));
        ASSERT_EQ(axis->currentText().toStdString(), positioner);
        console->tick(complex ? "RadioComplexe" : "RadioSimple");
        if (complex) {
            ASSERT_TRUE(console->child<QRadioButton>("RadioComplexe")->isChecked());
            console->type("Edit164", pvt);
        }
        console->type("Edit_startposition", start);
        console->type("Edit_period", "0.05");
        console->type("Edit_lenght", "1");
        console->type("Edit_speed", "2");
        console->type("Edit_duration", "0.6");
    }
    // "Test", and everything the test does before the click returns.
    void test() { console->click("BitBtn2"); }

    std::unique_ptr<Console> console;
    std::vector<std::string> boxes;
};

// The PID page shows the corrector the simulator reports for the first positioner.
TEST_F(ConsoleSimTest, PidPageShowsTheCorrectorOfTheSimulator)
{
    open();
    console->openPage("TSPID");
    EXPECT_EQ(console->child<QComboBox>("ComboBox6")->currentText().toStdString(), "GROUP3.T");
    EXPECT_EQ(console->child<QLabel>("Label89")->text(), "Type de correction : PositionerCorrectorPIDFFVelocity");
    auto* big = console->child<QGroupBox>("GroupBox19");
    EXPECT_TRUE(big->isVisible());
    EXPECT_EQ(big->title(), "PID: FFVelocity");
    EXPECT_EQ(console->child<QLineEdit>("Edit77")->text(), "100.000000");
    EXPECT_TRUE(console->child<QCheckBox>("CheckBox2")->isVisible());
    EXPECT_FALSE(console->logged("inconnu")) << console->logText().toStdString();

    // Written back and read again.
    console->type("Edit78", "12.5");
    console->click("Button53");
    ASSERT_EQ(calls("PositionerCorrectorPIDFFVelocitySet").size(), 1u);
    console->type("Edit78", "0");
    console->click("Button52");
    EXPECT_EQ(console->child<QLineEdit>("Edit78")->text(), "12.500000");
}

// The step on one positioner of a group of three: only it moves, back to the start and by the
// step, and it gets its own velocity back afterwards.
TEST_F(ConsoleSimTest, StepTestMovesThePositionerOfAMultipleAxesGroup)
{
    sim().setGroupStatus("GROUP1", 12);
    open();
    fill("GROUP1.Y", "7.5");
    ProbedApplication::resetNested();
    test();
    // The whole test ran on the window's worker: no handler ran the event loop again.
    EXPECT_EQ(ProbedApplication::nestedDeliveries(), 0);
    const QString log = console->logText();
    EXPECT_EQ(calls("GroupMoveAbsolute"), (std::vector<std::string>{"GroupMoveAbsolute(GROUP1.Y,7.5000000000000)"}))
        << log.toStdString();
    EXPECT_EQ(calls("GroupMoveRelative"), (std::vector<std::string>{"GroupMoveRelative(GROUP1.Y,1.0000000000000)"}));
    EXPECT_EQ(sim().positions("GROUP1"), (std::vector<double>{0.0, 8.5, 0.0}));
    EXPECT_EQ(calls("PositionerSGammaParametersSet"),
              (std::vector<std::string>{"PositionerSGammaParametersSet(GROUP1.Y,2.000000,400.000000,0.005000,0.050000)",
                                        "PositionerSGammaParametersSet(GROUP1.Y,50.000000,400.000000,0.005000,0.050000)"}));
    EXPECT_EQ(sgamma("GROUP1.Y"), "0,50,400,0.005,0.05,EndOfAPI");
    auto* page = dynamic_cast<maint::PidTestPage*>(console->window->page("TSAdjPID"));
    ASSERT_NE(page, nullptr);
    EXPECT_GT(page->series(2)->count(), 5) << log.toStdString();
    EXPECT_EQ(console->child<QPushButton>("BitBtn2")->text().toStdString(), "Test");
}

// A failing call ends the test at once, with the controller's text in the pane, and whatever
// the test changed is put back.
struct FailRow {
    const char* name;
    const char* positioner;
    const char* start;
    bool complex;
    const char* pvt;
    const char* faultFunction;  // empty: the controller refuses by itself
    int faultCode;
    const char* logged;         // part of the pane's text
    bool velocityWasChanged;
    const char* notSent;        // a request that must not follow the failure
};

TEST_F(ConsoleSimTest, AFailingCallEndsTheTestAndPutsTheVelocityBack)
{
    const FailRow rows[] = {
        {"return outside the travel", "GROUP1.Y", "5000", false, "", "", 0, "outside", false, "EventAdd"},
        {"return refused", "GROUP3.T", "7.5", false, "", "GroupMoveAbsolute", -18, "Positioner name", false,
         "EventAdd"},
        {"gathering refused", "GROUP3.T", "0", false, "", "GatheringConfigurationSet", -71, "Gathering data", false,
         "PositionerSGammaParametersSet"},
        {"event refused", "GROUP3.T", "0", false, "", "EventAdd", -70, "Event or action", true, "GroupMoveRelative"},
        {"trajectory of a single axis", "GROUP3.T", "0", true, "T.PVT", "", 0, "object type", true,
         "GatheringStopAndSave"},
        {"trajectory missing", "GROUP1.Y", "0", true, "MISSING.PVT", "", 0, "rajectory", true, "GatheringStopAndSave"},
        {"save refused", "GROUP3.T", "0", false, "", "GatheringStopAndSave", -31, "athering", true, "none"},
    };
    open();
    for (const FailRow& r : rows) {
        SCOPED_TRACE(r.name);
        sim().reloadConfiguration();
        sim().setGroupStatus("GROUP1", 12);
        sim().setGroupStatus("GROUP3", 12);
        sim().clearFaults();
        if (*r.faultFunction) {
            KvxFault f;
            f.function = r.faultFunction;
            f.kind = "error";
            f.code = r.faultCode;
            sim().setFault(f);
        }
        const std::string before = sgamma(r.positioner);
        fill(r.positioner, r.start, r.complex, r.pvt);
        console->window->clearLog();
        sim().clearRequestLog();
        QElapsedTimer took;
        took.start();
        test();
        const std::string log = console->logText().toStdString();
        EXPECT_NE(log.find(r.logged), std::string::npos) << log;
        EXPECT_TRUE(calls(r.notSent).empty()) << log;
        EXPECT_EQ(sgamma(r.positioner), before);
        EXPECT_EQ(calls("PositionerSGammaParametersSet").size(), r.velocityWasChanged ? 2u : 0u) << log;
        EXPECT_LT(took.elapsed(), 5000);
        EXPECT_EQ(console->child<QPushButton>("BitBtn2")->text().toStdString(), "Test");
    }
}

// A long return to the start can be stopped with the test's button: the motion is aborted and
// nothing after it is sent.
TEST_F(ConsoleSimTest, TheReturnToTheStartCanBeStopped)
{
    sim().setTimeScale(1.0);
    sim().setGroupStatus("GROUP1", 12);
    open();
    fill("GROUP1.Y", "900");  // 18 s at the positioner's 50 units/s
    // "Arrêter" once the positioner is on its way back.
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, [&] {
        if (sim().positions("GROUP1")[1] < 5.0) return;
        stop.stop();
        EXPECT_EQ(console->child<QPushButton>("BitBtn2")->text().toStdString(), "Arrêter");
        console->click("BitBtn2");
    });
    stop.start(50);
    // An old build that cannot stop the test ends it by closing the window.
    QTimer::singleShot(8000, console->window.get(), [&] { console->window->close(); });
    test();
    sim().setTimeScale(0.01);
    const std::string log = console->logText().toStdString();
    EXPECT_NE(log.find("Test arrêté"), std::string::npos) << log;
    EXPECT_EQ(calls("GroupMoveAbort"), (std::vector<std::string>{"GroupMoveAbort(GROUP1)"}));
    const double y = sim().positions("GROUP1")[1];
    EXPECT_GE(y, 5.0);
    EXPECT_LT(y, 800.0);
    EXPECT_EQ(sim().groupStatus("GROUP1"), 10);
    EXPECT_TRUE(calls("EventAdd").empty());
    EXPECT_TRUE(calls("PositionerSGammaParametersSet").empty());
}

// A return that takes far longer than the positioner's profile allows is aborted and ends the
// test by itself.
TEST_F(ConsoleSimTest, AReturnThatDoesNotEndIsAbortedByItself)
{
    sim().setGroupStatus("GROUP3", 12);
    open();
    fill("GROUP3.T", "50");  // about 0.7 s of the rotary axis' profile
    sim().setTimeScale(20.0);   // the controller moves 20 times slower than it says
    QTimer::singleShot(30000, console->window.get(), [&] { console->window->close(); });
    test();
    sim().setTimeScale(0.01);
    const std::string log = console->logText().toStdString();
    EXPECT_NE(log.find("dure trop"), std::string::npos) << log;
    EXPECT_EQ(calls("GroupMoveAbort"), (std::vector<std::string>{"GroupMoveAbort(GROUP3)"}));
    EXPECT_LT(sim().positions("GROUP3")[0], 50.0);
    EXPECT_TRUE(calls("EventAdd").empty());
}

// The position field follows the positioner chosen on the page.
TEST_F(ConsoleSimTest, PositionShownIsTheChosenPositioners)
{
    sim().setPositions("GROUP1", {1.0, 4.25, -2.0});
    sim().setPositions("GROUP3", {30.5});
    open();
    console->openPage("TSAdjPID");
    auto* position = console->child<QLineEdit>("Edit66");
    EXPECT_TRUE(QTest::qWaitFor([&] { return position->text() == "30.500000"; }, 3000)) << position->text().toStdString();
    auto* axis = console->child<QComboBox>("ComboBox5");
    axis->setCurrentIndex(axis->findText("GROUP1.Y"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return position->text() == "4.250000"; }, 3000)) << position->text().toStdString();
}

// A test field that is not a number, at close: it is reported, the fields before it are saved,
// and no other setting of the window is written. Leaving the page stops at it too.
TEST_F(ConsoleSimTest, ABadTestFieldAtCloseKeepsEveryLaterSettingUnwritten)
{
    IniFile& ini = *SettingsIni();
    for (const char* section : {"TESTPID", "CM", "FMain_KVX", "FTP LOGIN", "ADC", "GROUP1.X"}) ini.eraseSection(section);
    sim().setGroupStatus("GROUP3", 12);  // the single page's move fields can be typed in
    open();
    console->openPage("TSSingle");
    console->type("Edit5", "3.25");
    console->openPage("TSmultiple");  // its grid rows are kept at close
    console->openPage("TSAdjPID");
    console->type("Edit_startposition", "1.5");
    console->type("Edit_period", "bad");
    console->type("Edit_speed", "3");
    console->openPage("TSgeneral");  // leaving the test page
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("bad est incorrect pour la période"), std::string::npos) << boxes[0];
    EXPECT_DOUBLE_EQ(ini.readFloat("TESTPID", "START_POSITION", 0), 1.5);
    EXPECT_FALSE(ini.valueExists("TESTPID", "SPEED"));
    EXPECT_FALSE(ini.valueExists("TESTPID", "COMPLEX"));

    console->openPage("TSAdjPID");
    console->type("Edit_startposition", "2.5");
    console->click("Button3");  // "Fermer"
    EXPECT_FALSE(console->window->isVisible());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].find("bad est incorrect pour la période"), std::string::npos) << boxes[1];
    EXPECT_DOUBLE_EQ(ini.readFloat("TESTPID", "START_POSITION", 0), 2.5);
    for (const auto& [section, key] : std::vector<std::pair<const char*, const char*>>{
             {"TESTPID", "SPEED"}, {"TESTPID", "DURATION"}, {"TESTPID", "LENGHT"}, {"TESTPID", "COMPLEX"},
             {"CM", "RELATIF SINGLE"}, {"FMain_KVX", "top"}, {"FTP LOGIN", "USER"}, {"ADC", "EXTENSIONS"},
             {"GROUP1.X", "DEPL CM RELATIVE"}})
        EXPECT_FALSE(ini.valueExists(section, key)) << section << " " << key;
    // The reading and the file transfer end all the same.
    EXPECT_FALSE(console->window->positionReadingOn());
    EXPECT_FALSE(link::CurrentController().transferConnected());

    // With every field a number, everything is written.
    console->show();
    console->openPage("TSAdjPID");
    console->type("Edit_period", "0.05");
    console->click("Button3");
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_DOUBLE_EQ(ini.readFloat("TESTPID", "SPEED", 0), 3.0);
    EXPECT_EQ(ini.readString("CM", "RELATIF SINGLE", ""), "3.25");
    EXPECT_TRUE(ini.valueExists("FMain_KVX", "top"));
    EXPECT_TRUE(ini.valueExists("FTP LOGIN", "USER"));
    EXPECT_TRUE(ini.valueExists("ADC", "EXTENSIONS"));
    EXPECT_TRUE(ini.valueExists("GROUP1.X", "DEPL CM RELATIVE"));
}

// Without an XYZ group the XYZ page reads nothing and offers nothing to do.
TEST_F(ConsoleSimTest, AnXyzPageWithoutGroupAsksNothing)
{
    open();
    console->openPage("TSXYZ");
    EXPECT_TRUE(console->child<QComboBox>("CBXYZ")->currentText().isEmpty());
    sim().clearRequestLog();
    QTest::qWait(1000);
    EXPECT_TRUE(sim().requestLog().empty()) << sim().requestLog().front().text;
    EXPECT_FALSE(console->window->positionReadingOn());
    for (const char* b : {"ButtonKillXYZ", "ButtonEtatXYZ", "ButtonInitXYZ", "ButtonOrigineXYZ", "ButtonActivateJogXYZ"})
        EXPECT_FALSE(console->child<QWidget>(b)->isEnabled()) << b;
    // The XY page of the same window has its group.
    console->openPage("TSXY");
    EXPECT_TRUE(console->child<QWidget>("ButtonKillGroupeXY")->isEnabled());
    EXPECT_TRUE(console->window->positionReadingOn());
}

// Global arrays: a number row that is not a number is written as 0 and named; a text the
// request cannot carry is named with the reason, and nothing is sent.
TEST_F(ConsoleSimTest, GlobalArraysSayWhatTheyDoWithRowsTheyCannotSend)
{
    open();
    console->openPage("TSGA");
    auto* numbers = console->child<QTableWidget>("StringGrid3");
    Console::editCell(numbers, 3, 1, "2.5");
    Console::editCell(numbers, 4, 1, "1,5");
    sim().apiCall("DoubleGlobalArraySet(4, 9)\n\r");
    sim().clearRequestLog();
    console->click("Button10");
    EXPECT_EQ(calls("DoubleGlobalArraySet").size(), 1000u);
    EXPECT_EQ(sim().apiCall("DoubleGlobalArrayGet(3, double *)\n\r"), "0,2.5,EndOfAPI");
    EXPECT_EQ(sim().apiCall("DoubleGlobalArrayGet(4, double *)\n\r"), "0,0,EndOfAPI");
    EXPECT_TRUE(console->logged("Entrée 4 : ce n'est pas un nombre, 0 est écrit : 1,5")) << console->logText().toStdString();

    auto* texts = console->child<QTableWidget>("StringGrid2");
    Console::editCell(texts, 7, 1, "a, b");
    sim().clearRequestLog();
    console->window->clearLog();
    console->click("Button5");
    EXPECT_TRUE(calls("GlobalArraySet").empty());
    const std::string log = console->logText().toStdString();
    EXPECT_NE(log.find("entrée 7 ne peut contenir ni virgule"), std::string::npos) << log;
    EXPECT_NE(log.find("a, b"), std::string::npos) << log;
    EXPECT_EQ(log.find("-1000"), std::string::npos) << log;
}

TEST(PidReturnLimit, TwiceTheProfileAndThreeSeconds)
{
    EXPECT_DOUBLE_EQ(maint::PidReturnLimitSeconds(100, 50, 400, 0.05), 2 * (2.0 + 0.125 + 0.1) + 3.0);
    EXPECT_DOUBLE_EQ(maint::PidReturnLimitSeconds(-100, 50, 400, 0.05), 2 * (2.0 + 0.125 + 0.1) + 3.0);
    EXPECT_DOUBLE_EQ(maint::PidReturnLimitSeconds(10, 0, 0, 0), 3.0);
}

}  // namespace
}  // namespace mvx::test
