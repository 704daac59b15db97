// Settings of the main window: the mode menu, the Setup menu's numeric items, layouts, and the
// round trip through the settings file (written at closing, read at creation).
#include "mainwindow_fixture.h"

#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "link/controller.h"
#include "core/inifile.h"
#include "job/mainsettings.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <Qsci/qsciscintilla.h>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unistd.h>
#include "tests/support/stepwait.h"

namespace mvx::test {
namespace {

using SettingsTest = MainWindowTest;

bool TabVisible(TFmain& w, const char* page)
{
    QTabWidget* pages = w.pages();
    return pages->isTabVisible(pages->indexOf(w.findChild<QWidget*>(page)));
}

TEST_F(SettingsTest, ModeMenuItemsStoreTheModeAndShowItsPages)
{
    // Each row names a Mode menu item, the text MAIN/MODE must hold afterwards, the mode label's
    // text, and whether the SCT tab, the TCL tab and the create button are shown.
    struct Row {
        const char* item;
        const char* stored;
        const char* label;
        bool sct, tcl, create;
    };
    // In simulation the direct mode falls back to SCT.
    const Row rows[] = {
        {"TCL1", "TCL", "TCL/PVT", false, true, true},
        {"SCT1", "SCT", "SCT", true, true, true},
        {"KVXdirect1", "SCT", "SCT", true, true, true},
    };
    // The rows run in order on one window, so each trigger starts from the mode the row before
    // left behind.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.item);
        mWin->action(r.item)->trigger();
        EXPECT_EQ(SettingsIni()->readString("MAIN", "MODE", ""), r.stored);
        EXPECT_EQ(mWin->findChild<QLabel*>("LabelMode")->text().toStdString(), r.label);
        EXPECT_EQ(TabVisible(*mWin, "TabSheetSCT"), r.sct);
        EXPECT_EQ(TabVisible(*mWin, "TabSheetTCL"), r.tcl);
        EXPECT_EQ(!mWin->findChild<QPushButton*>("BitBtnCreateKVXFile")->isHidden(), r.create);
        // The abort button stays hidden in every simulated mode, including the direct item that
        // fell back to SCT.
        EXPECT_TRUE(mWin->findChild<QPushButton*>("BitBtnAbort")->isHidden());
    }
    // The last item triggered was KVXdirect1, yet SCT1 is the one checked: the fallback moves the
    // tick as well as the stored mode.
    EXPECT_TRUE(mWin->action("SCT1")->isChecked());
    // Outside simulation the direct mode holds and hides create and verify.
    mWin->setSimulation(false);
    mWin->action("KVXdirect1")->trigger();
    EXPECT_EQ(SettingsIni()->readString("MAIN", "MODE", ""), "KVX DIRECT");
    EXPECT_FALSE(TabVisible(*mWin, "TabSheetTCL"));
    EXPECT_TRUE(mWin->findChild<QPushButton*>("BitBtnCreateKVXFile")->isHidden());
    EXPECT_FALSE(mWin->findChild<QPushButton*>("BitBtnAbort")->isHidden());
    // Chosen, the direct mode reads "KVX Direct"; the window shown, "Direct".
    auto* label = mWin->findChild<QLabel*>("LabelMode");
    EXPECT_EQ(label->text().toStdString(), "KVX Direct");
    mWin->show();
    EXPECT_EQ(label->text().toStdString(), "Direct");
    QTest::qWait(300);  // the activation that follows the showing
    EXPECT_EQ(label->text().toStdString(), "Direct");
    mWin->action("KVXdirect1")->trigger();
    EXPECT_EQ(label->text().toStdString(), "KVX Direct");
    // The remote MODE command: 3 refused in simulation, SCT selected.
    mWin->setSimulation(true);
    // Mode numbers as these tests use them: 1 is SCT, 2 is TCL, 3 is direct; the refused 3 leaves
    // the mode at 1 from the fallback.
    EXPECT_FALSE(mWin->job().remote().JobMode(3));
    EXPECT_EQ(mWin->mode(), 1);
    EXPECT_TRUE(mWin->job().remote().JobMode(2));
    // A number outside the known modes is refused too, and the 2 set just before stays.
    EXPECT_FALSE(mWin->job().remote().JobMode(7));
    EXPECT_EQ(mWin->mode(), 2);
}

TEST_F(SettingsTest, NumericSetupItemsAreRangeChecked)
{
    // Each row is one answer to one Setup item's prompt and the key where the item stores its
    // value.
    struct Row {
        const char* item;
        const char* answer;
        const char* section;
        const char* key;
        const char* stored;  // nullptr: refused, nothing stored
    };
    // The rows trace the limits, for example: digits accept 0 but refuse 16, -1 and 2.5; PVT
    // digits accept 3 to 15 and refuse 2; the sample period accepts 20 and refuses 19.
    const Row rows[] = {
        {"Positionningspeed1", "abc", "SPEED", "POSITIONNING", nullptr},
        {"Positionningspeed1", "0", "SPEED", "POSITIONNING", nullptr},
        {"Positionningspeed1", "-3", "SPEED", "POSITIONNING", nullptr},
        {"Positionningspeed1", "12.5", "SPEED", "POSITIONNING", "12.5"},
        {"Workingspeed1", "1e400", "SPEED", "WORKING", nullptr},
        {"Workingspeed1", "2", "SPEED", "WORKING", "2"},
        {"Trajectoryacceleration1", "250", "TRAJECTORY", "ACCELERATION", "250"},
        {"Maxangulardiscontuinity1", "0", "TRAJECTORY", "DISCONTINUITY ANGLE MAX", nullptr},
        {"Nbdigits1", "16", "PRECISION", "NB DIGIT", nullptr},
        {"Nbdigits1", "-1", "PRECISION", "NB DIGIT", nullptr},
        {"Nbdigits1", "2.5", "PRECISION", "NB DIGIT", nullptr},
        {"Nbdigits1", "0", "PRECISION", "NB DIGIT", "0"},
        {"NbdigitsforPVT1", "2", "PRECISION", "NB DIGIT PVT", nullptr},
        {"NbdigitsforPVT1", "3", "PRECISION", "NB DIGIT PVT", "3"},
        {"NbdigitsforPVT1", "15", "PRECISION", "NB DIGIT PVT", "15"},
        {"Sampleperiod1", "0", "ENCODER", "PERIOD", nullptr},
        {"Sampleperiod1", "1", "ENCODER", "PERIOD", nullptr},  // a poll flooding the controller
        {"Sampleperiod1", "19", "ENCODER", "PERIOD", nullptr},
        {"Sampleperiod1", "20", "ENCODER", "PERIOD", "20"},
        {"Sampleperiod1", "250", "ENCODER", "PERIOD", "250"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.item) + " " + r.answer);
        // Deleting the key first means a refused answer shows as an absent key, not as a value an
        // earlier row stored.
        SettingsIni()->deleteKey(r.section, r.key);
        // Taken before the trigger, so a refusal can also be checked as leaving the setting in
        // memory unchanged.
        const MainSettings before = mWin->settings();
        // Queued as the text the next prompt is answered with.
        mAnswers.push_back(r.answer);
        mWin->action(r.item)->trigger();
        const std::optional<std::string> v = SettingsIni()->read(r.section, r.key);
        if (r.stored) {
            ASSERT_TRUE(v.has_value());
            EXPECT_EQ(*v, r.stored);
        } else {
            EXPECT_FALSE(v.has_value());
            // The item's descriptor reads the same setting out of both snapshots.
            const NumericSetting* s = FindNumericSetting(r.item);
            EXPECT_EQ(NumericSettingValue(mWin->settings(), *s), NumericSettingValue(before, *s));
        }
    }
    // Only the row answering 12.5 was accepted for the positioning speed; shown with 0 digits,
    // 12.5 rounds to the "13" checked below.
    EXPECT_EQ(mWin->settings().PositioningSpeed, 12.5);
    EXPECT_EQ(mWin->findChild<QLineEdit*>("EditPositionSpeed")->text().toStdString(), "13");  // NB DIGIT is 0 now
}

// "ZOOM"/"MAIN" = 1e999 was read as an infinity and written back at closing as "INF"; a poll
// period of 1 ms made some 1,600 controller requests a second. Each is refused and named, the
// value in use kept, and the file never gets an INF or a NAN.
TEST_F(SettingsTest, InsaneViewAndPollSettingsAreRefusedAndNamed)
{
    // The window is closed so that each written value is read by a fresh window at its creation.
    CloseWindow();
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } rows[] = {
        {"ZOOM", "MAIN", "1e999"},          {"TARGET CAMERA", "X", "-1e999"}, {"POSITION CAMERA", "Z", "nan"},
        {"ZOOM", "MAIN", "0"},              {"ENCODER", "PERIOD", "1"},       {"ENCODER", "PERIOD", "0"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.section) + "/" + r.key + "=" + r.value);
        // One insane value per round; it is deleted again at the end of the round so the rounds do
        // not add up.
        SettingsIni()->writeString(r.section, r.key, r.value);
        MakeWindow();
        const std::vector<std::string>& refused = mWin->refusedSettings();
        // A refusal is recognised by the text "SECTION/KEY :" somewhere in one of the window's
        // notes.
        EXPECT_TRUE(std::any_of(refused.begin(), refused.end(), [&](const std::string& t) {
            return t.find(std::string(r.section) + "/" + r.key + " :") != std::string::npos;
        }));
        // The encoder period is the default in every round: refused in the two ENCODER rounds,
        // never touched in the others.
        EXPECT_EQ(mWin->settings().EncoderPeriod, MainSettings{}.EncoderPeriod);
        CloseWindow();
        // Closing wrote the settings file, so its text shows what the window would save after a
        // refusal.
        const std::string file = ReadFile(SettingsIni()->path());
        EXPECT_EQ(file.find("INF"), std::string::npos) << file;
        EXPECT_EQ(file.find("NAN"), std::string::npos) << file;
        SettingsIni()->deleteKey(r.section, r.key);
    }
    // The test began with a window open, and it ends with one too.
    MakeWindow();
}

TEST_F(SettingsTest, AngularStepIsAskedInDegreesAndStoredInRadians)
{
    // 10 degrees is stored as 10 × π / 180, about 0.174533 radians.
    mAnswers.push_back("10");
    mWin->action("Angularystep1")->trigger();
    ASSERT_EQ(mPrompts.size(), 1u);
    EXPECT_EQ(mPrompts[0], "Trajectory|Angulary step : ");
    EXPECT_NEAR(SettingsIni()->readFloat("TRAJECTORY", "ANGULARY STEP", 0), 10 * std::numbers::pi / 180, 1e-12);
    // Cancelling changes nothing.
    mWin->action("Angularystep1")->trigger();
    EXPECT_NEAR(mWin->settings().AngularStep, 10 * std::numbers::pi / 180, 1e-12);
}

TEST_F(SettingsTest, AddressIsStoredWithoutLeadingBlanks)
{
    mAnswers.push_back("   127.0.0.7");
    mWin->action("KVXAddress1")->trigger();
    EXPECT_EQ(SettingsIni()->readString("TCP-IP", "ADR IP", ""), "127.0.0.7");
    // The controller link takes the stripped address at once, not only at the next start.
    EXPECT_EQ(mvx::link::CurrentController().state().ControllerIp, "127.0.0.7");
}

TEST_F(SettingsTest, SettingsRoundTripThroughTheFile)
{
    // Consumed in order: 7.25 by the positioning speed prompt, 0.5 by the working speed prompt.
    mAnswers = {"7.25", "0.5"};
    mWin->action("Positionningspeed1")->trigger();
    mWin->action("Workingspeed1")->trigger();
    mWin->action("useFCodes1")->trigger();
    mWin->action("TCL1")->trigger();
    // The extended layout is what closing must record as SIZE/EXTENDED.
    mWin->ExtendClick();
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    // A file in the output folder, to see that closing in simulation removes it.
    WriteFile(Tmp("TRJ1.PVT"), "rows");
    CloseWindow();
    // Closing in simulation empties the output folder without moving the current folder.
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);
    EXPECT_FALSE(FileExists(Tmp("TRJ1.PVT")));
    EXPECT_TRUE(SettingsIni()->readBool("SIZE", "EXTENDED", false));

    MakeWindow();
    EXPECT_EQ(mWin->settings().PositioningSpeed, 7.25);
    EXPECT_EQ(mWin->settings().WorkingSpeed, 0.5);
    EXPECT_TRUE(mWin->settings().UseFCodes);
    // With F codes on, the position speed edit is hidden and the F codes label is shown instead.
    EXPECT_TRUE(mWin->findChild<QLineEdit*>("EditPositionSpeed")->isHidden());
    EXPECT_FALSE(mWin->findChild<QLabel*>("LabelFCodes2")->isHidden());
    EXPECT_EQ(mWin->mode(), 2);
    EXPECT_TRUE(mWin->action("TCL1")->isChecked());
    EXPECT_TRUE(mWin->extendedLayout());
    // The machine configuration is built from the same settings that were read back.
    EXPECT_EQ(mWin->machineConfig().PositioningSpeed, 7.25);

    // Closing in the reduced layout makes the next start reduced.
    mWin->ReduceClick();
    CloseWindow();
    EXPECT_FALSE(SettingsIni()->readBool("SIZE", "EXTENDED", true));
    MakeWindow();
    EXPECT_FALSE(mWin->extendedLayout());
    // The reduced layout's width limit of 188 matches the minimum width the reduce command sets.
    EXPECT_EQ(mWin->maximumWidth(), 188);
}

// A hand-edited settings file: values that are not usable numbers keep the defaults, each is
// named, and no INF or NAN ever reaches a script or a PVT file.
TEST_F(SettingsTest, UnusableNumbersInTheSettingsFileAreRefused)
{
    CloseWindow();
    // A million nines: far too long to be a usable number. The node size gets a 1,000,001-digit
    // value.
    const std::string million(1000000, '9');
    SettingsIni()->writeString("SPEED", "WORKING", million);
    SettingsIni()->writeString("SPEED", "POSITIONNING", "0");
    SettingsIni()->writeString("TRAJECTORY", "ACCELERATION", "1e999");
    SettingsIni()->writeString("TRAJECTORY", "ANGULARY STEP", "-0.1");
    SettingsIni()->writeString("TRAJECTORY", "DISCONTINUITY ANGLE MAX", "abc");
    SettingsIni()->writeString("PRECISION", "NB DIGIT", "99");
    SettingsIni()->writeString("NODE", "SIZE", "1" + million);
    // Far beyond any TCP port number.
    SettingsIni()->writeString("TCP-IP server", "PORT", "99999999999");
    MakeWindow();
    const MainSettings defaults;
    EXPECT_EQ(mWin->settings().WorkingSpeed, defaults.WorkingSpeed);
    EXPECT_EQ(mWin->settings().PositioningSpeed, defaults.PositioningSpeed);
    EXPECT_EQ(mWin->settings().PvtAcceleration, defaults.PvtAcceleration);
    EXPECT_EQ(mWin->settings().AngularStep, defaults.AngularStep);
    EXPECT_EQ(mWin->settings().DiscontinuityAngleMax, defaults.DiscontinuityAngleMax);
    EXPECT_EQ(mWin->settings().NbDigit, defaults.NbDigit);
    EXPECT_EQ(mWin->settings().NodeSize, defaults.NodeSize);
    EXPECT_EQ(mWin->settings().ServerPort, defaults.ServerPort);
    const std::vector<std::string>& refused = mWin->refusedSettings();
    // Exactly eight notes, one for each key written above, as the loop below checks name by name.
    ASSERT_EQ(refused.size(), 8u);
    for (const char* key : {"SPEED/WORKING", "SPEED/POSITIONNING", "TRAJECTORY/ACCELERATION", "TRAJECTORY/ANGULARY STEP",
                            "TRAJECTORY/DISCONTINUITY ANGLE MAX", "PRECISION/NB DIGIT", "NODE/SIZE", "TCP-IP server/PORT"}) {
        EXPECT_TRUE(std::any_of(refused.begin(), refused.end(),
                                [&](const std::string& t) { return t.find(std::string(key) + " :") != std::string::npos; }))
            << key;
    }
    // Each note stays short, so the million-digit values are named but not copied into it.
    for (const std::string& t : refused) EXPECT_LT(t.size(), 200u) << "the value is not quoted";

    // A line, a cut, an arc and a return, converted in both script modes with the default
    // settings.
    WriteFile(Gcode("part.nc"), "G0 X1\nG1 X5 Y1\nG1 X10 Y2\nG2 X20 Y2 I5 J0\nG0 X0 Y0\n");
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        mWin->job().selectMode(mode);
        ASSERT_TRUE(ReadThroughDialog(Gcode("part.nc")));
        ASSERT_TRUE(test::Convert(mWin->job(), JobOrigin::User));
        // Both the TCL view's text and the first PVT file are checked for INF and NAN.
        for (const std::string& text : {mWin->tclText(), ReadFile(Tmp("TRJ1.PVT"))}) {
            EXPECT_EQ(text.find("INF"), std::string::npos);
            EXPECT_EQ(text.find("NAN"), std::string::npos);
        }
        // The script's speed command carries a plain number in both modes.
        EXPECT_NE(mWin->tclText().find("change_speed 1.0000 X"), std::string::npos);
    }
}

TEST_F(SettingsTest, LayoutsShowAndHideMenusAndPanels)
{
    mWin->ExtendClick();
    // Extended, the window is at least 800 wide, and only the Reduce item is offered.
    EXPECT_EQ(mWin->minimumWidth(), 800);
    EXPECT_TRUE(mWin->action("Reduce1")->isVisible());
    EXPECT_FALSE(mWin->action("Extend1")->isVisible());
    EXPECT_FALSE(mWin->pages()->isHidden());
    // The remote extend is refused while the window is already extended; reduce is accepted.
    EXPECT_FALSE(mWin->job().remote().JobExtend());
    EXPECT_TRUE(mWin->job().remote().JobReduce());
    EXPECT_EQ(mWin->minimumWidth(), 188);
    EXPECT_EQ(mWin->maximumHeight(), 638);
    EXPECT_TRUE(mWin->pages()->isHidden());
    EXPECT_TRUE(mWin->findChild<QWidget*>("RightPanel")->isHidden());
    // In the reduced layout these three menus are both hidden and disabled.
    for (const char* m : {"Fichiers1", "Maintenance1", "Setup1"}) {
        QAction* a = mWin->findChild<QAction*>(m);
        ASSERT_NE(a, nullptr) << m;
        EXPECT_FALSE(a->isVisible());
        EXPECT_FALSE(a->isEnabled());
    }
    // Once reduced, the remote extend is accepted again.
    EXPECT_TRUE(mWin->job().remote().JobExtend());
}

TEST_F(SettingsTest, DirectModeStoredStartsDirectAndActivationFallsBackInSimulation)
{
    // A stored mode that is not one of the others starts the window in the direct mode, 3.
    SettingsIni()->writeString("MAIN", "MODE", "whatever");
    MakeWindow();
    EXPECT_EQ(mWin->mode(), 3);
    EXPECT_TRUE(mWin->action("KVXdirect1")->isChecked());
    // Showing the window leads to its activation, which in simulation falls back to SCT and stores
    // "SCT".
    mWin->show();
    QTest::qWait(300);
    EXPECT_EQ(mWin->mode(), 1);
    EXPECT_EQ(SettingsIni()->readString("MAIN", "MODE", ""), "SCT");
}

}  // namespace
}  // namespace mvx::test

namespace mvx::test {
namespace {

TEST_F(SettingsTest, LanguageItemsStoreTheNumberAndTickTheirItem)
{
    mWin->action("English1")->trigger();
    // The language number is stored: 2 for English here, 1 for French below.
    EXPECT_EQ(SettingsIni()->readInteger("MAIN", "LANGUE", 0), 2);
    EXPECT_TRUE(mWin->action("English1")->isChecked());
    // The window's texts were written back into the translator's file of language 2.
    IniFile lang(mRoot + "movantrix_LANGUAGE_2.INI");
    EXPECT_EQ(lang.readString("Caption", "Fmain-BitBtnReadGcode", ""), "&Read Gcode File");
    EXPECT_EQ(lang.readString("Menu", "Fmain-SCT1", ""), "SCT/ TCL");
    EXPECT_EQ(lang.readString("Strings", "stringcreatingTCL", ""), "Creating TCL file, please wait");
    // A translated caption is applied; the mode label keeps showing the mode.
    lang.writeString("Caption", "Fmain-BitBtnReadGcode", "&Lire");
    // Switching to another language and back makes the window read language 2's file again,
    // picking up the edited caption.
    mWin->action("Other1")->trigger();
    mWin->action("English1")->trigger();
    EXPECT_EQ(mWin->findChild<QPushButton*>("BitBtnReadGcode")->text().toStdString(), "&Lire");
    EXPECT_EQ(mWin->findChild<QLabel*>("LabelMode")->text().toStdString(), "SCT");
    mWin->action("French1")->trigger();
    EXPECT_EQ(SettingsIni()->readInteger("MAIN", "LANGUE", 0), 1);
}

}  // namespace
}  // namespace mvx::test
