// The job road without a window: a plain core application (no widget can exist there) and a
// view that records what the road shows. The buttons' handlers, the remote-control server and
// the command-line batch drive the same road.
#include "job/filetext.h"
#include "job/gcodelistmodel.h"
#include "tests/support/programdir.h"
#include "job/jobroad.h"
#include "job/remoteserver.h"

#include "job/batchrun.h"
#include "core/cmdline.h"
#include "link/linkstate.h"
#include "link/controller.h"
#include "app/dialogs.h"
#include "core/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include "tests/support/stepwait.h"

namespace mvx {
namespace {

const char* const kPart =
    "G90\n"
    "G0 X5 Y5 Z0\n"
    "G1 X15 Y5 F300\n"
    "G1 X15 Y15\n"
    "G0 X2 Y3 Z0\n";

class RecordingView : public JobView {
public:
    std::map<JobItem, bool> items;
    std::map<int, std::string> panels;
    std::vector<std::string> statusLog;
    std::vector<std::string> messages;
    std::map<JobTextView, std::string> texts;
    std::vector<std::string> pvtFiles;
    std::string fileName;
    std::string chosenFile;
    JobPage page = JobPage::Gcode;
    int modeShown = 0;
    bool closed = false;
    bool reduced = false;

    void JobItemEnabled(JobItem item, bool on) override { items[item] = on; }
    void JobStatusText(int panel, const std::string& text) override
    {
        panels[panel] = text;
        if (panel == 4 && !text.empty()) statusLog.push_back(text);
    }
    void JobMessage(const std::string& text) override { messages.push_back(text); }
    bool JobConfirm(const std::string& text) override
    {
        messages.push_back(text);
        return false;
    }
    std::string JobChooseFile(bool, const std::string&, const std::string&) override { return chosenFile; }
    JobPage JobCurrentPage() const override { return page; }
    void JobShowPage(JobPage p) override { page = p; }
    void JobSetText(JobTextView view, const std::string& text) override { texts[view] = text; }
    void JobClearText(JobTextView view) override { texts[view].clear(); }
    std::string JobViewText(JobTextView view) const override
    {
        const auto it = texts.find(view);
        return it == texts.end() ? std::string() : it->second;
    }
    void JobPvtFiles(gcode::LineList names) override { pvtFiles.assign(names.begin(), names.end()); }
    void JobFileName(const std::string& name) override { fileName = name; }
    int JobCurrentLine() const override { return -1; }
    void JobFollowLine(int, int) override {}
    void JobShowLine(int, const std::string&) override {}
    void JobGroupSelection(bool) override {}
    void JobModeShown(int mode) override { modeShown = mode; }
    void JobSctCommandOffered(bool) override {}
    void JobMachineSetup(MachineConfig& config) const override { config.GroupName = "GROUP1"; }
    std::optional<bool> JobPvtParameters(const std::string&) override { return std::nullopt; }
    bool JobWindow(JobWindowCommand) override { return false; }
    void JobReduceLayout() override { reduced = true; }
    void JobCloseProgram() override { closed = true; }
};

class JobRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        mRoot = mDir.path().toStdString() + "/";
        mvx::test::UseProgramFolder(mRoot, "movantrix");
        QDir().mkpath(QString::fromStdString(mRoot + "GCODE"));
        std::ofstream(mRoot + "GCODE/part.nc", std::ios::binary) << kPart;
        SetMessageBoxHandler([this](const std::string& text, std::uint16_t) -> std::uint16_t {
            mBoxes.push_back(text);
            return MrOk;
        });
        mRoad = std::make_unique<JobRoad>(mView);
        mRoad->setController(&mvx::link::CurrentController());
        mRoad->readSettings();
        mRoad->setSimulation(true);
    }
    void TearDown() override
    {
        mRoad.reset();
        SetMessageBoxHandler({});
    }

    QTemporaryDir mDir;
    std::string mRoot;
    RecordingView mView;
    std::unique_ptr<JobRoad> mRoad;
    std::vector<std::string> mBoxes;
};

TEST_F(JobRoadTest, TheButtonsHandlersReadAndConvertThroughTheView)
{
    mView.chosenFile = mRoot + "GCODE/part.nc";
    mRoad->applyMode(2, false);
    EXPECT_EQ(mView.modeShown, 2);
    ASSERT_TRUE(test::Read(*mRoad, JobOrigin::User));
    EXPECT_EQ(mView.fileName, "part.nc");
    EXPECT_EQ(mRoad->lines().size(), 5u);
    EXPECT_EQ(mRoad->model()->rowCount(), 5);
    EXPECT_TRUE(mView.items[JobItem::Create]);
    EXPECT_FALSE(mView.items[JobItem::Execute]);  // simulation

    ASSERT_TRUE(test::Convert(*mRoad, JobOrigin::User));
    EXPECT_NE(mView.texts[JobTextView::Tcl].find("# Gcode : part.nc"), std::string::npos);
    EXPECT_EQ(mView.pvtFiles, std::vector<std::string>{"TRJ1.PVT"});
    EXPECT_EQ(mView.page, JobPage::Tcl);
    EXPECT_EQ(mView.panels[0], "5 lines");
    // In simulation nothing executes and nothing is checked.
    EXPECT_FALSE(mView.items[JobItem::Execute]);
    EXPECT_FALSE(mView.items[JobItem::Verify]);
    EXPECT_TRUE(mView.items[JobItem::SaveAll]);
    EXPECT_TRUE(mView.messages.empty());
}

// A conversion reads the line list itself; an edit made afterwards changes the list but not the
// lines a conversion was given.
TEST_F(JobRoadTest, TheLinesAConversionReadsStayAsTheyWereWhenTheListIsEdited)
{
    mView.chosenFile = mRoot + "GCODE/part.nc";
    ASSERT_TRUE(test::Read(*mRoad, JobOrigin::User));
    GCodeListModel& model = *mRoad->model();
    const std::shared_ptr<const gcode::LineList> given = model.shared();
    EXPECT_EQ(given.get(), &model.lines());
    const gcode::LineList before = *given;
    mRoad->ModifyLine(1, "G0 X1 Y1 Z0");
    mRoad->InsertLine(0, "G91");
    mRoad->DeleteLine(3);
    mRoad->AddLine("M30");
    EXPECT_EQ(*given, before);
    EXPECT_EQ(model.lines(), (std::vector<std::string>{"G91", "G90", "G0 X1 Y1 Z0", "G1 X15 Y15", "G0 X2 Y3 Z0", "M30"}));
    EXPECT_EQ(model.rowCount(), 6);
    // With nobody else holding them the list is changed in place.
    const gcode::LineList* own = &model.lines();
    mRoad->ModifyLine(0, "G90");
    EXPECT_EQ(&model.lines(), own);
}

TEST_F(JobRoadTest, RemoteControlDrivesTheSameRoad)
{
    RemoteServer server(mRoad->remote());
    EXPECT_EQ(test::Ask(server, "CREATE"), "CREATE FAILED");  // nothing read yet
    EXPECT_EQ(test::Ask(server, "READ part.nc"), "READ DONE");
    EXPECT_EQ(test::Ask(server, "MODE 2"), "MODE DONE");
    EXPECT_EQ(test::Ask(server, "CREATE"), "CREATE DONE");
    EXPECT_EQ(test::Ask(server, "EXECUTE"), "EXECUTE FAILED");  // simulation
    EXPECT_EQ(test::Ask(server, "EXTEND"), "EXTEND FAILED");    // the view refused it
    EXPECT_EQ(mRoad->mode(), 2);
    EXPECT_FALSE(mView.texts[JobTextView::Tcl].empty());
    EXPECT_TRUE(mView.messages.empty());
    EXPECT_TRUE(mBoxes.empty());
}

// The SCT list a page change builds is no step of anyone's: a step asked for meanwhile (here a
// remote READ) starts when the list is done instead of being refused.
TEST_F(JobRoadTest, AStepAskedForWhileAPageBuildsItsSctListStartsAfterIt)
{
    mView.chosenFile = mRoot + "GCODE/part.nc";
    ASSERT_TRUE(test::Read(*mRoad, JobOrigin::User));
    ASSERT_FALSE(mRoad->sctBuilt());
    std::vector<JobStep> ended;
    QObject::connect(mRoad.get(), &JobRoad::stepEnded, [&](const JobStepEnd& e) { ended.push_back(e.Step); });
    mRoad->PageChange();
    ASSERT_EQ(mRoad->state(), JobState::Converting);
    RemoteServer server(mRoad->remote());
    EXPECT_EQ(test::Ask(server, "READ part.nc"), "READ DONE");
    EXPECT_EQ(ended, (std::vector<JobStep>{JobStep::DrawSct, JobStep::Read}));
    EXPECT_EQ(mRoad->state(), JobState::Idle);
    EXPECT_TRUE(mBoxes.empty());
}

TEST_F(JobRoadTest, TheBatchRunsTheRoadAndFailuresStayOutOfBoxes)
{
    mRoad->setBatchRunner(std::make_unique<BatchRunner>(ParseCommandLine({"part.nc", "/T", "/V"}), ShowMsg));
    mRoad->activated();
    // The batch is a sequence the steps' ends drive: it has ended when its exit status is set.
    ASSERT_TRUE(test::WaitFor([&] { return !mRoad->batchRunner()->running(); }, test::kStepTimeoutMs));
    EXPECT_TRUE(mRoad->gcodeLoaded());
    EXPECT_FALSE(mView.texts[JobTextView::Tcl].empty());
    EXPECT_EQ(mRoad->exitStatus(), static_cast<int>(BatchExit::NoController));
    EXPECT_FALSE(mView.closed);  // "/V" keeps the program open

    // A file the road refuses: said on the status panel, never in a box of the road.
    std::ofstream(mRoot + "GCODE/empty.nc", std::ios::binary) << "";
    JobRoad other(mView);
    other.setController(&mvx::link::CurrentController());
    other.readSettings();
    other.setSimulation(true);
    other.setBatchRunner(std::make_unique<BatchRunner>(ParseCommandLine({"empty.nc", "/T"}), ShowMsg));
    mView.messages.clear();
    other.activated();
    ASSERT_TRUE(test::WaitFor([&] { return !other.batchRunner()->running(); }, test::kStepTimeoutMs));
    EXPECT_EQ(other.exitStatus(), static_cast<int>(BatchExit::ReadFailed));
    EXPECT_TRUE(mView.messages.empty());
    ASSERT_FALSE(mView.statusLog.empty());
    EXPECT_NE(mView.statusLog.back().find("empty.nc"), std::string::npos) << mView.statusLog.back();
    EXPECT_TRUE(mView.closed);
}

// A text shown from its file: its lines at LF, CR LF and CR, a last line without its end, more
// lines than an index block holds, the same whether read from memory or from the file.
struct FileTextCase {
    const char* Name;
    std::string Text;
    std::vector<std::string> Lines;
    std::size_t Ends;
};

std::vector<FileTextCase> FileTextCases()
{
    std::vector<FileTextCase> cases = {
        {"Empty", "", {}, 0},
        {"OneLineNoEnd", "abc", {"abc"}, 0},
        {"OneLineLf", "abc\n", {"abc"}, 1},
        {"CrLf", "a\r\nb\r\n", {"a", "b"}, 2},
        {"CrAlone", "a\rb\rc", {"a", "b", "c"}, 2},
        {"Mixed", "a\n\r\nb\r\r\n", {"a", "", "b", ""}, 4},
        {"EmptyLines", "\n\n", {"", ""}, 2},
    };
    FileTextCase many{"ManyBlocks", "", {}, 0};
    for (int i = 0; i < 1000; ++i) {
        many.Lines.push_back("line " + std::to_string(i));
        many.Text += many.Lines.back() + (i % 3 == 0 ? "\r\n" : "\n");
    }
    many.Ends = 1000;
    cases.push_back(many);
    // A CR LF cut by the end of the first megabyte read.
    FileTextCase cut{"CrLfAcrossChunks", std::string((std::size_t{1} << 20) - 1, 'a') + "\r\nb", {}, 1};
    cut.Lines = {std::string((std::size_t{1} << 20) - 1, 'a'), "b"};
    cases.push_back(cut);
    return cases;
}

void PrintTo(const FileTextCase& c, std::ostream* os) { *os << c.Name; }

class FileTextTest : public ::testing::TestWithParam<FileTextCase> {};

TEST_P(FileTextTest, ShowsEveryLineAndTheWholeText)
{
    const FileTextCase& c = GetParam();
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/text";
    std::ofstream(path, std::ios::binary) << c.Text;
    const std::shared_ptr<FileText> fromFile = FileText::Open(path);
    ASSERT_NE(fromFile, nullptr);
    // The file renamed over keeps the text that was opened.
    std::ofstream(path + ".new", std::ios::binary) << "other";
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    for (const std::shared_ptr<FileText>& t : {fromFile, FileText::FromText(c.Text)}) {
        ASSERT_EQ(t->lineCount(), c.Lines.size());
        EXPECT_EQ(t->lineEnds(), c.Ends);
        EXPECT_EQ(t->bytes(), c.Text.size());
        for (std::size_t i = 0; i < c.Lines.size(); ++i) EXPECT_EQ(t->line(i), c.Lines[i]) << "line " << i;
        // Backwards too: a block read later than the next one.
        for (std::size_t i = c.Lines.size(); i-- > 0;) EXPECT_EQ(t->line(i), c.Lines[i]) << "line " << i;
        EXPECT_EQ(t->line(c.Lines.size()), "");
    }
    EXPECT_EQ(fromFile->text(), c.Text);
    EXPECT_EQ(FileText::FromText(c.Text)->text(), c.Text);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileTextTest, ::testing::ValuesIn(FileTextCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(FileTextOpen, AMissingFileIsNamed)
{
    std::string error;
    EXPECT_EQ(FileText::Open("/nonexistent/TEST.SCT", &error), nullptr);
    EXPECT_EQ(error.rfind("/nonexistent/TEST.SCT: ", 0), 0u) << error;
}

}  // namespace
}  // namespace mvx

int main(int argc, char** argv)
{
    // No GUI application: a widget made by the road would end the test at once.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
