// The output selection, the axes setup and the about window's hidden switch.
#include "mainwindow_fixture.h"
#include "link/controller.h"

#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "core/inifile.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTest>

namespace mvx::test {
namespace {

using SetupTest = MainWindowTest;

TEST_F(SetupTest, OutputsOnFirstRunAreGpio1Outputs1To5Level0)
{
    const auto rows = mIo->rows();
    // Row r holds output r + 1 on GPIO 1, so the outputs run 1, 2, 3… down the rows, all with
    // active level 0.
    for (int r = 0; r < TFIO::kRows; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(rows[static_cast<std::size_t>(r)].Gpio, 1);
        EXPECT_EQ(rows[static_cast<std::size_t>(r)].Output, r + 1);
        EXPECT_EQ(rows[static_cast<std::size_t>(r)].ActiveLevel, 0);
    }
    EXPECT_FALSE(mIo->extendedIo());
    // The conversion gets the same rows.
    EXPECT_EQ(mWin->machineConfig().M08M09.Output, 5);
}

TEST_F(SetupTest, ExtendedIoOnRlMovesEveryGpioToItsRangeMinimum)
{
    // The model goes into the shared controller state before FormActivate; the RL range (GPIO
    // maximum 2) checked next follows from the model set here.
    mvx::link::CurrentController().state().ControllerModel.store(ModelRL);
    mIo->FormActivate();
    EXPECT_EQ(mIo->gpioEdit(0)->maximum(), 2);
    mIo->extendedBox()->setChecked(true);
    // The handler is called directly after setChecked, so the GPIO moves do not depend on the
    // box's signal reaching it.
    mIo->CheckBox1Click();
    for (int r = 0; r < TFIO::kRows; ++r) EXPECT_EQ(mIo->gpioEdit(r)->value(), 3) << r;
    // GPIO 4 has no outputs on an RL controller.
    mIo->gpioEdit(1)->setValue(4);
    EXPECT_TRUE(mIo->outputEdit(1)->isHidden());
    // Unticking brings every GPIO back to 1, the low end of the plain RL range, and the output
    // spin box then reaches 8.
    mIo->extendedBox()->setChecked(false);
    mIo->CheckBox1Click();
    for (int r = 0; r < TFIO::kRows; ++r) EXPECT_EQ(mIo->gpioEdit(r)->value(), 1) << r;
    EXPECT_EQ(mIo->outputEdit(0)->maximum(), 8);
}

TEST_F(SetupTest, ActivationFitsTheGpioRangesToTheModel)
{
    struct Row {
        int model;
        bool extended;  // "Extended I/O" ticked before the activation
        int lo, hi;
        bool boxShown, boxEnabled, boxTicked;
        const char* type;
    };
    // For ModelD the box ends shown, disabled and ticked although it was unticked before
    // activation, with GPIO 3..6; ModelRLD ticked beforehand gets the same range but stays
    // enabled.
    const Row rows[] = {
        {ModelC, false, 1, 4, false, true, false, "KVX Type: C or Q"},
        {ModelQ, false, 1, 4, false, true, false, "KVX Type: C or Q"},
        {ModelD, false, 3, 6, true, false, true, "KVX Type: D"},
        {ModelRL, false, 1, 2, true, true, false, "KVX Type: RL"},
        {ModelRLD, true, 3, 6, true, true, true, "KVX Type: RL-D"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        mvx::link::CurrentController().state().ControllerModel.store(r.model);
        // A fresh window per row, built after the model is stored, so no range or tick is left
        // over from the previous model.
        TFIO io(nullptr, mvx::link::CurrentController());
        io.extendedBox()->setChecked(r.extended);
        io.FormActivate();
        for (int g = 0; g < TFIO::kRows; ++g) {
            EXPECT_EQ(io.gpioEdit(g)->minimum(), r.lo);
            EXPECT_EQ(io.gpioEdit(g)->maximum(), r.hi);
            EXPECT_EQ(io.gpioEdit(g)->value(), r.lo);  // stored GPIO 1, brought into the range
        }
        EXPECT_EQ(!io.extendedBox()->isHidden(), r.boxShown);
        EXPECT_EQ(io.extendedBox()->isEnabled(), r.boxEnabled);
        EXPECT_EQ(io.extendedBox()->isChecked(), r.boxTicked);
        EXPECT_EQ(io.findChild<QLabel*>("Panel1")->text().toStdString(), r.type);
    }
}

TEST_F(SetupTest, OutputsOkWritesTheRowsAndANewWindowReadsThem)
{
    mIo->gpioEdit(2)->setValue(2);
    mIo->outputEdit(2)->setValue(6);
    mIo->extendedBox()->setChecked(true);
    mIo->BitBtn1Click();
    // Row 2 is written under "M04M05" with GROUP 1 for GPIO 2: the stored group is the GPIO minus
    // one.
    EXPECT_EQ(SettingsIni()->readInteger("M04M05", "GROUP", -1), 1);
    EXPECT_EQ(SettingsIni()->readInteger("M04M05", "OUTPUT", -1), 6);
    // The active level was not touched, so SENSE keeps 0.
    EXPECT_EQ(SettingsIni()->readInteger("M04M05", "SENSE", -1), 0);
    EXPECT_TRUE(SettingsIni()->readBool("MAIN", "EXTENDED_IO", false));
    // A new window reads the settings back, turning GROUP 1 into GPIO 2 again and restoring the
    // extended tick.
    TFIO again(nullptr, mvx::link::CurrentController());
    EXPECT_EQ(again.rows()[2].Gpio, 2);
    EXPECT_EQ(again.rows()[2].Output, 6);
    EXPECT_TRUE(again.extendedIo());
}

TEST(PositionerNames, GroupAndAxisParts)
{
    struct Row {
        const char* full;
        const char* group;
        const char* axis;
    };
    // The name splits at its first dot and the axis part loses its blanks. Without a dot the group
    // is empty and the whole name is the axis. The 30-character group is cut to its first 25
    // characters.
    const Row rows[] = {
        {"MULTI.Pos X", "MULTI", "PosX"},
        {"G.A.B", "G", "A.B"},
        {"NoDot Name", "", "NoDotName"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123.Y", "ABCDEFGHIJKLMNOPQRSTUVWXY", "Y"},
    };
    for (const Row& r : rows) {
        const PositionerName n = SplitPositionerName(r.full);
        EXPECT_EQ(n.Group, r.group) << r.full;
        EXPECT_EQ(n.Axis, r.axis) << r.full;
    }
}

TEST_F(SetupTest, AxesSetupTakesGroupAndAxisNamesFromTheLists)
{
    // The source is set before FormCreate, which fills the three axis lists from it; index i picks
    // the i-th name.
    mAxes->setPositionerSource([] { return std::vector<std::string>{"XYZ.Pos X", "XYZ.Pos Y", "XYZ.Z"}; });
    mAxes->FormCreate();
    mAxes->axisList(0)->setCurrentIndex(0);
    mAxes->axisList(1)->setCurrentIndex(1);
    mAxes->axisList(2)->setCurrentIndex(2);
    mAxes->BitBtn1Click();
    EXPECT_EQ(mAxes->groupName(), "XYZ");
    EXPECT_EQ(mAxes->axisNames(), (std::array<std::string, 3>{"PosX", "PosY", "Z"}));
    // The settings keep the full positioner name, while groupName and axisNames hold the split
    // parts.
    EXPECT_EQ(SettingsIni()->readString("POSITIONER NAME", "AXIS X", ""), "XYZ.Pos X");
    const MachineConfig c = mWin->machineConfig();
    EXPECT_EQ(c.GroupName, "XYZ");
    EXPECT_EQ(c.AxisNames[0], "PosX");
    // A new window selects the stored names even before a configuration lists them.
    TFaxes again;
    EXPECT_EQ(again.groupName(), "XYZ");
    EXPECT_EQ(again.axisNames()[1], "PosY");
}

TEST_F(SetupTest, AboutPictureRevealsDiagnosticViewsByMode)
{
    // In mode 2 the double click on image 2 shows the 3D tab and the PVT action but not the SCT
    // drawing action. That action appears only after a double click on image 4 in mode 1.
    mWin->job().selectMode(2);
    mWin->ExtendClick();
    mAbout->show();
    QTest::mouseDClick(mAbout->image(2), Qt::LeftButton);
    const int tab = mWin->pages()->indexOf(mWin->tab3D());
    EXPECT_TRUE(mWin->pages()->isTabVisible(tab));
    EXPECT_TRUE(mWin->action("PVT1")->isVisible());
    EXPECT_FALSE(mWin->action("DessinerSCT1")->isVisible());
    EXPECT_TRUE(mWin->serviceMenusVisible());
    EXPECT_TRUE(mWin->action("KVX1")->isVisible());
    EXPECT_TRUE(mWin->job().remote().JobShow3D());

    mWin->job().selectMode(1);
    QTest::mouseDClick(mAbout->image(4), Qt::LeftButton);
    EXPECT_TRUE(mWin->action("DessinerSCT1")->isVisible());

    // A single click on the notice hides every view the pictures revealed. JobShow3D still answers
    // true.
    QTest::mouseClick(mAbout->notice(), Qt::LeftButton);
    EXPECT_FALSE(mWin->pages()->isTabVisible(tab));
    EXPECT_FALSE(mWin->action("PVT1")->isVisible());
    EXPECT_FALSE(mWin->action("DessinerSCT1")->isVisible());
    EXPECT_FALSE(mWin->serviceMenusVisible());
    // The page itself is still there for a job (or remote "3D"), without its tab.
    EXPECT_TRUE(mWin->job().remote().JobShow3D());
    EXPECT_FALSE(mWin->pages()->isTabVisible(tab));
    mAbout->hide();
    // The about window shows the longer model list only.
    EXPECT_TRUE(mAbout->findChild<QLabel*>("Image1")->isHidden());
}

}  // namespace
}  // namespace mvx::test
