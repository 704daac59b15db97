// The stage editor page against the simulator: fetch, grid, edit, add a stage, upload.
#include "link/controller.h"
#include "datacontext.h"
#include "maintenance/page_stages.h"

#include "app/dialogs.h"
#include "link/transfer.h"
#include "tests/support/simlink.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace mvx;
using namespace mvx::maint;

namespace {

// Two stages in CRLF text. STAGE_B has no MaximumAcceleration, so its cell shows "***". Each value
// keeps its "; unit" comment.
const char* const kStages =
    "[STAGE_A]\r\n"
    ";----- Motor -----\r\n"
    "MaximumVelocity = 20 ; mm/s\r\n"
    "MaximumAcceleration = 80 ; mm/s2\r\n"
    "\r\n"
    "[STAGE_B]\r\n"
    ";----- Motor -----\r\n"
    "MaximumVelocity = 30 ; mm/s\r\n";

// Every question is recorded in asked and answered with answer, which is MrYes unless a test
// changes it.
class StagesPageSim : public test::SimLinkTest {
protected:
    void SetUp() override
    {
        SimLinkTest::SetUp();
        SetMessageBoxHandler([this](const std::string& text, std::uint16_t) {
            asked.push_back(text);
            return answer;
        });
    }
    void TearDown() override
    {
        SetMessageBoxHandler({});
        SimLinkTest::TearDown();
    }
    QTemporaryDir dir;
    test::DataContext ctx{dir.filePath("s.ini").toStdString()};
    std::vector<std::string> asked;
    std::uint16_t answer = MrYes;
};

TEST_F(StagesPageSim, EditAddAndUploadKeepOtherBytes)
{
    // The simulator's stages.ini is restored at the end, so later tests find it as it was.
    const std::string original = sim().readFile("Config/stages.ini");
    sim().writeFile("Config/stages.ini", kStages);
    // The stage database offers two sections, LS10 and RV80, which are the two choices checked
    // below.
    sim().writeFile("Config/StageDataBase.txt", "[LS10]\r\nMaximumVelocity = 5 ; mm/s\r\n[RV80]\r\nX = 1\r\n");
    ASSERT_TRUE(link::CurrentController().connectTransfer(true));

    StagesPage page(ctx, nullptr);
    page.TabSheet3Show();
    ASSERT_TRUE(test::Settle(ctx));
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_EQ(page.tree()->topLevelItemCount(), 1);
    page.tree()->topLevelItem(0)->setExpanded(true);
    QTableWidget* grid = page.grid();
    // Row 0 holds the stage names and column 0 the parameter names. A cell shows the text before
    // ";", so "20 " keeps its trailing space.
    ASSERT_EQ(grid->rowCount(), 3);
    ASSERT_EQ(grid->columnCount(), 3);
    EXPECT_EQ(grid->item(0, 2)->text(), "STAGE_B");
    EXPECT_EQ(grid->item(1, 1)->text(), "20 ");
    EXPECT_EQ(grid->item(2, 2)->text(), "***");

    // Selecting the edited cell joins the new value back to its unit comment in the raw field.
    grid->item(1, 1)->setText("25");
    page.StringGrid4SelectCell(1, 1);
    EXPECT_EQ(page.rawField()->text(), "25 ; mm/s");

    page.Button11Click();

    ASSERT_TRUE(test::Settle(ctx));
    ASSERT_EQ(page.stageChoice()->count(), 2);
    page.stageChoice()->setCurrentIndex(0);
    // Choosing LS10 adds it as a fourth column. No new question is asked.
    page.ComboBox14Change();
    ASSERT_TRUE(test::Settle(ctx));
    EXPECT_EQ(asked.size(), 1u);  // the local file with the new stage is shown without asking
    EXPECT_EQ(page.grid()->columnCount(), 4);

    ASSERT_TRUE(page.Button12Click());
    ASSERT_TRUE(test::Settle(ctx));
    // The upload must match the fetched text byte for byte, except two things. The 27 characters
    // "MaximumVelocity = 20 ; mm/s" become "MaximumVelocity =25 ; mm/s", and the LS10 section is
    // appended at the end.
    const std::string expected = std::string(kStages).replace(std::string(kStages).find("MaximumVelocity = 20"), 27,
                                                              "MaximumVelocity =25 ; mm/s") +
                                 "[LS10]\r\nMaximumVelocity = 5 ; mm/s\r\n";
    EXPECT_EQ(sim().readFile("Config/stages.ini"), expected);
    sim().writeFile("Config/stages.ini", original);
}

// The widths the user gave the columns are kept when the page is left and when the window
// closes on it; a page never shown writes none.
TEST_F(StagesPageSim, ColumnWidthsAreKeptWhenLeftOrClosed)
{
    const std::string original = sim().readFile("Config/stages.ini");
    sim().writeFile("Config/stages.ini", kStages);
    ASSERT_TRUE(link::CurrentController().connectTransfer(true));
    {
        // A page that was never shown writes no column widths when it is saved.
        StagesPage unseen(ctx, nullptr);
        unseen.saveSettings(ctx.settings());
        EXPECT_FALSE(ctx.settings().sectionExists("GRID PARAM COL WIDTH"));
    }
    StagesPage page(ctx, nullptr);
    page.TabSheet3Show();
    ASSERT_TRUE(test::Settle(ctx));
    page.grid()->setColumnWidth(1, 140);
    page.saveSettings(ctx.settings());  // what the window does as it closes
    // Saving writes every column, so column 0, which was not touched, is written with 150.
    EXPECT_EQ(ctx.settings().readInteger("GRID PARAM COL WIDTH", "0", 0), 150);
    EXPECT_EQ(ctx.settings().readInteger("GRID PARAM COL WIDTH", "1", 0), 140);
    page.grid()->setColumnWidth(2, 90);
    // Hiding the page writes the widths too, and showing it again applies them back to the grid.
    page.TabSheet3Hide();
    EXPECT_EQ(ctx.settings().readInteger("GRID PARAM COL WIDTH", "2", 0), 90);
    page.TabSheet3Show();
    ASSERT_TRUE(test::Settle(ctx));
    EXPECT_EQ(page.grid()->columnWidth(1), 140);
    sim().writeFile("Config/stages.ini", original);
}

TEST_F(StagesPageSim, RefusedUploadIsReported)
{
    // Answering no makes the upload return false without starting it.
    answer = MrNo;
    std::ofstream(mvx::link::CurrentController().state().ProgramDir + "stages.ini", std::ios::binary) << kStages;
    StagesPage page(ctx, nullptr);
    page.TabSheet3Show();
    ASSERT_TRUE(test::Settle(ctx));
    EXPECT_FALSE(page.Button12Click());
    const int saved = mvx::link::CurrentController().state().TransferMode.load();
    answer = MrYes;
    // In local transfer mode the confirmed upload is started by a task. The call returns true, and
    // the failure is logged only once the task has settled.
    mvx::link::CurrentController().state().TransferMode.store(TransferLocal);
    // Confirmed: the upload is tried by a task, and its failure said when it has ended.
    EXPECT_TRUE(page.Button12Click());
    ASSERT_TRUE(test::Settle(ctx));
    mvx::link::CurrentController().state().TransferMode.store(saved);
    ASSERT_FALSE(ctx.lines.isEmpty());
    EXPECT_TRUE(ctx.lines.last().contains("n'a pas pu"));
}

}  // namespace

#include "maintenance/datapages.h"
#include "maintenance/maintenanceregistry.h"

namespace {

TEST(DataPages, RegisteredUnderTheirPageNames)
{
    // Each of the four page names must resolve once the data pages are registered.
    registerDataPages();
    for (const char* name : {"TSAdjPID", "TabSheet3", "TSGA", "TabSheet4"})
        EXPECT_TRUE(static_cast<bool>(findMaintenancePage(name))) << name;
}

}  // namespace
