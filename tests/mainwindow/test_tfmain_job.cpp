// The job road of the main window in simulation: read and normalise, convert in both modes,
// and what the buttons allow afterwards.
#include "mainwindow_fixture.h"

#include "core/settingsfile.h"
#include "core/inifile.h"
#include "job/gcodelistmodel.h"
#include "mainwindow/filetextview.h"
#include "job/filetext.h"
#include "job/jobconversion.h"
#include "job/remoteserver.h"
#include "job/batchrun.h"
#include "core/cmdline.h"
#include "translator/pvtrun.h"
#include "base/texts.h"
#include "view3d/view3d.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QListView>
#include <QItemSelectionModel>
#include "app/dialogs.h"
#include <QLabel>
#include <QLineEdit>
#include <Qsci/qsciscintilla.h>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>
#include "tests/support/stepwait.h"

namespace mvx::test {
namespace {

std::string Sample() { return ReadFile(MVX_SAMPLE); }

// A long program of collinear working moves: one PVT run, so the time goes to the conversion
// and not to writing files.
std::string StraightProgram(int n)
{
    std::string text = "G90\nG0 X0 Y0\nG1 X0.001 F100\n";
    for (int i = 1; i <= n; ++i) text += "G1 X" + std::to_string(i) + "\n";
    return text;
}

QPushButton* Button(TFmain& w, const char* name) { return w.findChild<QPushButton*>(name); }

std::vector<std::string> SplitText(const std::string& text)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else if (c != '\r') {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

using JobTest = MainWindowTest;

TEST_F(JobTest, ReadInsertsBlanksAndSplitsAtSecondGWord)
{
    WriteFile(Gcode("norm.nc"),
              "N10G01X1Y2\r\nG00 X0 G01 X5\nG0X1G1Y2G2X3\n(G0 TO G54) G1 X1\rGX\n");
    ASSERT_TRUE(ReadThroughDialog(Gcode("norm.nc")));
    const std::vector<std::string> expected = {"N10 G01 X1 Y2", "G00 X0", "G01 X5", "G0 X1", "G1 Y2", "G2 X3",
                                               "( G0 TO G54) G1 X1", "GX"};
    EXPECT_EQ(mWin->lines(), expected);
    EXPECT_TRUE(mWin->gcodeLoaded());
    EXPECT_EQ(mWin->findChild<QLineEdit*>("Edit3")->text().toStdString(), "norm.nc");
    EXPECT_EQ(mWin->findChild<QLabel*>("StatusPanel0")->text().toStdString(), "8 lines");
    // "LAST" names the command line's file: there is none.
    EXPECT_EQ(SettingsIni()->readString("TRAJECTORY", "LAST", "x"), "");
}

TEST_F(JobTest, FileOutsideTheGcodeFolderIsReadFromWhereItIs)
{
    const std::string other = mRoot + "elsewhere/";
    QDir().mkpath(QString::fromStdString(other));
    WriteFile(other + "job.nc", "G01X3\n");
    WriteFile(Gcode("job.nc"), "G00 X99\n");  // same name in GCODE/: must not be the one read
    ASSERT_TRUE(ReadThroughDialog(other + "job.nc"));
    EXPECT_EQ(mWin->lines(), std::vector<std::string>{"G01 X3"});
}

// "LAST" names the command line's G-code file, with its folder, whatever file the read button
// reads (empty without a command line); a remote READ leaves it as it is.
TEST_F(JobTest, LastNamesTheCommandLineFileWhateverIsRead)
{
    WriteFile(Gcode("part.nc"), "G0 X1\n");
    WriteFile(Gcode("other.nc"), "G0 X2\n");
    auto last = [] { return SettingsIni()->readString("TRAJECTORY", "LAST", "(none)"); };
    struct Row {
        std::vector<std::string> commandLine;  // empty: no arguments
        std::string last;
    };
    const Row rows[] = {
        {{}, ""},
        {{"part.nc", "/V"}, Gcode("part.nc")},
        {{"PART.NC", "/v"}, Gcode("part.nc")},  // the command line's file is lower-cased
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.commandLine.empty() ? "no arguments" : r.commandLine[0]);
        MakeWindow();
        if (!r.commandLine.empty()) mWin->setBatchRunner(std::make_unique<BatchRunner>(ParseCommandLine(r.commandLine), ShowMsg));
        SettingsIni()->writeString("TRAJECTORY", "LAST", "before");
        mDialogChoice = Gcode("other.nc");
        QTest::mouseClick(Button(*mWin, "BitBtnReadGcode"), Qt::LeftButton);
        ASSERT_TRUE(test::WaitIdle(mWin->job()));  // the step the click started has ended
        EXPECT_EQ(mWin->lines(), std::vector<std::string>{"G0 X2"});
        EXPECT_EQ(last(), r.last);
    }
    RemoteServer server(mWin->job().remote());
    SettingsIni()->writeString("TRAJECTORY", "LAST", "before");
    EXPECT_EQ(test::Ask(server, "READ PART.NC"), "READ DONE");
    EXPECT_EQ(mWin->lines(), std::vector<std::string>{"G0 X1"});
    EXPECT_EQ(last(), "before");
}

TEST_F(JobTest, MissingFileLeavesTheWindowAsItWas)
{
    WriteFile(Gcode("a.nc"), Sample());
    ASSERT_TRUE(ReadThroughDialog(Gcode("a.nc")));
    mWin->job().selectMode(2);
    ASSERT_TRUE(test::Convert(mWin->job(), JobOrigin::User));
    const std::string tcl = mWin->tclText();
    ASSERT_FALSE(tcl.empty());
    EXPECT_FALSE(ReadThroughDialog(Gcode("missing.nc")));
    EXPECT_EQ(mWin->tclText(), tcl);
    EXPECT_EQ(mWin->findChild<QLineEdit*>("Edit3")->text().toStdString(), "a.nc");
}

TEST_F(JobTest, GcodeFolderNamesAreFoundWithoutRegardToCase)
{
    WriteFile(Gcode("part1.nc"), "G0 X1\nG1 X2\n");
    // The remote READ command upper-cases the name and drops its blanks.
    EXPECT_TRUE(test::Answer([&](JobAnswer a) { mWin->job().remote().JobRead("PART 1.NC", std::move(a)); }));
    // Lines as they stand: no normalisation on this road.
    WriteFile(Gcode("raw.nc"), "G0X1G1X2\n");
    EXPECT_TRUE(test::Answer([&](JobAnswer a) { mWin->job().remote().JobRead("RAW.NC", std::move(a)); }));
    EXPECT_EQ(mWin->lines(), std::vector<std::string>{"G0X1G1X2"});
    EXPECT_FALSE(test::Answer([&](JobAnswer a) { mWin->job().remote().JobRead("NOPE.NC", std::move(a)); }));
}

// Files that are no G-code text are refused with their reason, by the read button and by the
// remote READ, and leave the window (and the last file remembered) as they were; UTF-16 with a
// byte-order mark is read as text.
TEST_F(JobTest, BadGcodeFilesAreRefusedWithTheirReason)
{
    WriteFile(Gcode("good.nc"), "G0 X1\nG1 X2 F100\n");
    ASSERT_TRUE(ReadThroughDialog(Gcode("good.nc")));
    const gcode::LineList goodLines = mWin->lines();
    const std::string last = SettingsIni()->readString("TRAJECTORY", "LAST", "");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Gcode("sub"))));
    ASSERT_EQ(::mkfifo(Gcode("pipe.nc").c_str(), 0600), 0);

    const std::string utf16Text = "G0 X1\r\nG1 X2 F100\r\n";
    std::string le = "\xFF\xFE", be = "\xFE\xFF", noBom;
    for (char c : utf16Text) {
        le += std::string{c, '\0'};
        be += std::string{'\0', c};
        noBom += std::string{c, '\0'};
    }
    struct Row {
        const char* name;
        std::string content;  // empty name content with `folder`: not written
        const char* reason;   // empty: read as text
    } rows[] = {
        {"le.nc", le, ""},
        {"be.nc", be, ""},
        {"bom8.nc", "\xEF\xBB\xBFG0 X1\nG1 X2 F100\n", ""},
        {"nobom.nc", noBom, "NUL bytes"},
        {"empty.nc", "", "empty"},
        {"blank.nc", "  \r\n\r\n", "empty"},
        {"nul.nc", std::string("G0 X1\nG1\0X2\n", 12), "NUL bytes"},
        {"binary.nc", "\x89PNG\r\n\x1a\n\x01\x02\x03", "binary bytes"},
        {"sub", "", "a folder"},
        {".", "", "a folder"},
        {"pipe.nc", "", "FIFO"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string n = r.name;
        if (n != "sub" && n != "." && n != "pipe.nc") WriteFile(Gcode(n), r.content);
        for (bool remote : {false, true}) {
            SCOPED_TRACE(remote ? "remote READ" : "read button");
            // Back to the good file, so a refusal is seen to leave it in place.
            ASSERT_TRUE(ReadThroughDialog(Gcode("good.nc")));
            mMessages.clear();
            const auto t0 = std::chrono::steady_clock::now();
            const bool read = remote ? test::Answer([&](JobAnswer a) { mWin->job().remote().JobRead(n, std::move(a)); }) : ReadThroughDialog(Gcode(n));
            EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
            if (*r.reason == '\0') {
                EXPECT_TRUE(read);
                EXPECT_EQ(mWin->lines(), goodLines);  // the same lines, decoded
                continue;
            }
            EXPECT_FALSE(read);
            EXPECT_EQ(mWin->lines(), goodLines);
            EXPECT_EQ(mWin->findChild<QLineEdit*>("Edit3")->text().toStdString(), "good.nc");
            EXPECT_EQ(SettingsIni()->readString("TRAJECTORY", "LAST", ""), last);
            EXPECT_TRUE(Button(*mWin, "BitBtnReadGcode")->isEnabled());
            if (!remote) {
                ASSERT_EQ(mMessages.size(), 1u);
                EXPECT_NE(mMessages[0].find(r.reason), std::string::npos) << mMessages[0];
            }
        }
    }
}

struct ModeCase {
    int Mode;
    const char* Name;
};

class ConvertTest : public MainWindowTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ConvertTest, SampleConvertsAndFillsTheViews)
{
    WriteFile(Gcode("part.nc"), Sample());
    WriteFile(Tmp("stale.txt"), "old");
    mWin->job().selectMode(GetParam().Mode);
    ASSERT_TRUE(ReadThroughDialog(Gcode("part.nc")));
    // Reading in simulation empties the output folder.
    EXPECT_FALSE(FileExists(Tmp("stale.txt")));
    ASSERT_TRUE(test::Convert(mWin->job(), JobOrigin::User)) << (mMessages.empty() ? "" : mMessages.back());

    const std::vector<std::string> tcl = SplitText(mWin->tclText());
    ASSERT_GT(tcl.size(), 20u);
    EXPECT_EQ(tcl[0], "# script GCode_converted.tcl");
    EXPECT_EQ(tcl[1], "# Gcode : part.nc");
    EXPECT_NE(mWin->tclText().find("MultipleAxesPVTExecution"), std::string::npos);
    EXPECT_EQ(tcl.back(), "return $tcl_argv(0)");

    // The PVT files are in the output folder and the PVT page shows the first; the script is
    // not written in simulation.
    ASSERT_GE(mWin->pvtFileCount(), 1);
    EXPECT_TRUE(FileExists(Tmp("TRJ1.PVT")));
    EXPECT_FALSE(FileExists(Tmp("GCode_Converted.TCL")));
    // Its rows (the comment rows of its runs may have come beside them meanwhile).
    EXPECT_EQ(PvtFileRows(mWin->pvtText()), ReadFile(Tmp("TRJ1.PVT")));

    if (GetParam().Mode == 1) {
        EXPECT_TRUE(mWin->sctBuilt());
        const std::string sct = mWin->sctText();
        EXPECT_EQ(sct, ReadFile(Gcode("TEST.SCT")));
        EXPECT_NE(sct.find("DR "), std::string::npos);
        EXPECT_NE(sct.find("\r\nAH "), std::string::npos);
        EXPECT_NE(ReadFile(Gcode("TMP.GCODE")).find("G3 X25 Y5 I0 J5\r\n"), std::string::npos);
    } else {
        EXPECT_TRUE(mWin->sctText().empty());
        EXPECT_EQ(mWin->lineTable().size(), mWin->lines().size());
    }
    // Simulation: nothing to execute or verify, but everything can be saved.
    EXPECT_FALSE(Button(*mWin, "BitBtnExecuteKVX")->isEnabled());
    EXPECT_FALSE(Button(*mWin, "BitBtnVerifyPVT")->isEnabled());
    EXPECT_TRUE(mWin->action("Enregistertout1")->isEnabled());
    EXPECT_TRUE(Button(*mWin, "BitBtnCreateKVXFile")->isEnabled());
    EXPECT_FALSE(test::BatchExecute(mWin->job()) && test::Answer([&](JobAnswer a) { mWin->job().remote().JobExecute(std::move(a)); }));
    EXPECT_TRUE(mMessages.empty()) << mMessages.front();
}

INSTANTIATE_TEST_SUITE_P(Modes, ConvertTest, ::testing::Values(ModeCase{1, "SCT"}, ModeCase{2, "TCL"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A program that makes no element empties TEST.SCT: the file never shows the last program's text.
// Large views (their documents are swapped rather than deleted, the old ones freed by a worker)
// look as small ones do: a new read empties them with nothing to undo, and the TCL view still
// colours the next script. Both modes, each converting twice (the second replaces the first).
TEST_F(JobTest, ANewReadEmptiesLargeViewsForGood)
{
    std::string big = "G90\n";
    for (int i = 0; i < 45000; ++i) big += "G0 X" + std::to_string(i % 50) + " Y" + std::to_string(i % 7) + "\n";
    WriteFile(Gcode("big.nc"), big);
    WriteFile(Gcode("part.nc"), Sample());
    auto* tcl = mWin->findChild<QsciScintilla*>("SynEditTCL");
    auto* sct = mWin->findChild<QsciScintilla*>("SynEdit1");
    ASSERT_NE(tcl, nullptr);
    ASSERT_NE(sct, nullptr);
    for (int mode : {1, 2}) {
        mWin->job().selectMode(mode);
        ASSERT_TRUE(ReadThroughDialog(Gcode("big.nc")));
        for (int job = 0; job < 2; ++job) ASSERT_TRUE(test::Convert(mWin->job(), JobOrigin::Batch)) << "mode " << mode;
        ASSERT_GT(mWin->tclText().size(), std::size_t{1} << 20) << "mode " << mode;
        if (mode == 1) {
            ASSERT_GT(mWin->sctText().size(), std::size_t{1} << 20);
        }
        ASSERT_TRUE(ReadThroughDialog(Gcode("part.nc")));
        for (QsciScintilla* view : {tcl, sct}) {
            EXPECT_EQ(view->SendScintilla(QsciScintillaBase::SCI_GETLENGTH), 0) << "mode " << mode;
            EXPECT_FALSE(view->isUndoAvailable()) << "mode " << mode;
        }
        ASSERT_TRUE(test::Convert(mWin->job(), JobOrigin::Batch)) << "mode " << mode;
        ASSERT_FALSE(mWin->tclText().empty());
        EXPECT_EQ(tcl->SendScintilla(QsciScintillaBase::SCI_GETLEXER), QsciScintillaBase::SCLEX_TCL) << "mode " << mode;
        tcl->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
        EXPECT_NE(tcl->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 0UL), 0) << "mode " << mode;
    }
}

// A long TEST.SCT and a long script are shown read-only from their files: the views show every
// line, their text is the whole text (the same as the editors show), the keys move through the
// rows and copy them; a new read gives the editors back, empty. Both modes, through the create
// button.
TEST_F(JobTest, LongTextsAreShownWholeFromTheirFiles)
{
    std::string big = "G90\n";
    for (int i = 0; i < 700; ++i) big += "G1 X" + std::to_string(i % 50) + " Y" + std::to_string(i % 7) + " F100\n";
    WriteFile(Gcode("big.nc"), big);
    WriteFile(Gcode("part.nc"), Sample());
    auto* tclEditor = mWin->findChild<QsciScintilla*>("SynEditTCL");
    auto* sctEditor = mWin->findChild<QsciScintilla*>("SynEdit1");
    auto* tclFile = mWin->findChild<FileTextView*>("SynEditTCLFile");
    auto* sctFile = mWin->findChild<FileTextView*>("SynEdit1File");
    ASSERT_TRUE(tclEditor && sctEditor && tclFile && sctFile);
    auto create = [&] {
        mMessages.clear();
        QTest::mouseClick(Button(*mWin, "BitBtnCreateKVXFile"), Qt::LeftButton);
        return test::WaitIdle(mWin->job()) && mMessages.empty() && !mWin->tclText().empty();
    };
    // Every row of a view is its text's line.
    auto rowsOf = [](FileTextView* view) {
        std::vector<std::string> rows;
        for (int r = 0; r < view->lineCount(); ++r) rows.emplace_back(view->text()->line(static_cast<std::size_t>(r)));
        return rows;
    };
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        mWin->job().selectMode(mode);
        ASSERT_TRUE(ReadThroughDialog(Gcode("big.nc")));
        // The texts as the editors hold them.
        mWin->setFileTextBytes(std::uint64_t{1} << 40);
        ASSERT_TRUE(create());
        const std::string tcl = mWin->tclText();
        const std::string sct = mWin->sctText();
        const int tclLines = mWin->tclLineCount();
        ASSERT_GT(tcl.size(), 2000u);
        EXPECT_EQ(tclFile->lineCount(), 0);

        mWin->setFileTextBytes(2000);
        ASSERT_TRUE(create());
        EXPECT_TRUE(tclFile->isVisibleTo(tclFile->parentWidget()));
        EXPECT_FALSE(tclEditor->isVisibleTo(tclEditor->parentWidget()));
        EXPECT_EQ(tclEditor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH), 0);
        EXPECT_EQ(mWin->tclText(), tcl);
        EXPECT_EQ(mWin->tclLineCount(), tclLines);
        EXPECT_EQ(rowsOf(tclFile), SplitText(tcl));
        if (mode == 1) {
            ASSERT_GT(sct.size(), 2000u);
            EXPECT_TRUE(sctFile->isVisibleTo(sctFile->parentWidget()));
            EXPECT_EQ(sctEditor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH), 0);
            EXPECT_EQ(mWin->sctText(), sct);
            EXPECT_EQ(mWin->sctText(), ReadFile(Gcode("TEST.SCT")));
            EXPECT_EQ(rowsOf(sctFile), SplitText(sct));
        }
        // The last line, reached and copied with the keys.
        mWin->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mWin.get()));
        mWin->JobShowPage(JobPage::Tcl);
        tclFile->setFocus();
        QTest::keyClick(tclFile, Qt::Key_End);
        EXPECT_EQ(tclFile->currentLine(), tclFile->lineCount() - 1);
        QTest::keyClick(tclFile, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), SplitText(tcl).back() + "\n");
        QTest::keyClick(tclFile, Qt::Key_Up, Qt::ShiftModifier);
        QTest::keyClick(tclFile, Qt::Key_C, Qt::ControlModifier);
        const std::vector<std::string> all = SplitText(tcl);
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), all[all.size() - 2] + "\n" + all.back() + "\n");
        // Back at the top, the second line chosen with the mouse.
        QTest::keyClick(tclFile, Qt::Key_Home);
        EXPECT_EQ(tclFile->currentLine(), 0);
        const int height = tclFile->fontMetrics().height();
        QTest::mouseClick(tclFile->viewport(), Qt::LeftButton, {}, QPoint(100, height + height / 2));
        EXPECT_EQ(tclFile->currentLine(), 1);
        EXPECT_EQ(tclFile->selectedText(), all[1] + "\n");

        // A new read: the editors again, empty.
        mWin->setFileTextBytes(std::uint64_t{8} << 20);
        ASSERT_TRUE(ReadThroughDialog(Gcode("part.nc")));
        for (FileTextView* view : {tclFile, sctFile}) {
            EXPECT_EQ(view->lineCount(), 0);
            EXPECT_FALSE(view->isVisibleTo(view->parentWidget()));
        }
        EXPECT_TRUE(tclEditor->isVisibleTo(tclEditor->parentWidget()));
        EXPECT_TRUE(mWin->tclText().empty());
        EXPECT_TRUE(mWin->sctText().empty());
    }
}

// A long script shown from its file stays the user's to edit: a key typed in it loads the whole
// text into the editor (off the window's thread) and lands where it was typed; what the TCL view
// saves is then the edited text.
TEST_F(JobTest, ALongScriptShownFromItsFileIsEditedWhereTheKeyWasTyped)
{
    std::string big = "G90\n";
    for (int i = 0; i < 700; ++i) big += "G1 X" + std::to_string(i % 50) + " Y" + std::to_string(i % 7) + " F100\n";
    WriteFile(Gcode("big.nc"), big);
    auto* tclEditor = mWin->findChild<QsciScintilla*>("SynEditTCL");
    auto* tclFile = mWin->findChild<FileTextView*>("SynEditTCLFile");
    ASSERT_TRUE(tclEditor && tclFile);
    mWin->job().selectMode(2);
    ASSERT_TRUE(ReadThroughDialog(Gcode("big.nc")));
    mWin->setFileTextBytes(2000);
    QTest::mouseClick(Button(*mWin, "BitBtnCreateKVXFile"), Qt::LeftButton);
    ASSERT_TRUE(test::WaitIdle(mWin->job()));
    const std::vector<std::string> lines = SplitText(mWin->tclText());
    ASSERT_GT(lines.size(), 3u);
    ASSERT_TRUE(tclFile->isVisibleTo(tclFile->parentWidget()));

    mWin->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mWin.get()));
    mWin->JobShowPage(JobPage::Tcl);
    tclFile->setFocus();
    QTest::keyClick(tclFile, Qt::Key_Down);
    QTest::keyClick(tclFile, Qt::Key_Down);
    ASSERT_EQ(tclFile->currentLine(), 1);
    // Moving and copying keep the file's view; a typed character asks for the editor.
    EXPECT_TRUE(tclFile->isVisibleTo(tclFile->parentWidget()));
    QTest::keyClick(tclFile, Qt::Key_Exclam);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tclEditor->isVisibleTo(tclEditor->parentWidget()); }, 10000));
    EXPECT_FALSE(tclFile->isVisibleTo(tclFile->parentWidget()));
    EXPECT_EQ(tclFile->lineCount(), 0);
    std::vector<std::string> edited = lines;
    edited[1] = "!" + edited[1];
    EXPECT_EQ(SplitText(mWin->tclText()), edited);
    // The editor takes the next keys as usual, and its undo knows only the user's edits.
    QTest::keyClick(tclEditor, Qt::Key_Backspace);
    EXPECT_EQ(SplitText(mWin->tclText()), lines);
}

TEST_F(JobTest, ProgramWithoutElementsEmptiesTheSctText)
{
    WriteFile(Gcode("part.nc"), Sample());
    WriteFile(Gcode("modes.nc"), "G90\n(nothing to move)\n");
    mWin->job().selectMode(1);
    ASSERT_TRUE(ReadThroughDialog(Gcode("part.nc")));
    ASSERT_TRUE(test::Convert(mWin->job(), JobOrigin::User));
    ASSERT_FALSE(ReadFile(Gcode("TEST.SCT")).empty());
    ASSERT_TRUE(ReadThroughDialog(Gcode("modes.nc")));
    ASSERT_TRUE(test::Convert(mWin->job(), JobOrigin::User)) << (mMessages.empty() ? "" : mMessages.back());
    EXPECT_TRUE(FileExists(Gcode("TEST.SCT")));
    EXPECT_EQ(ReadFile(Gcode("TEST.SCT")), "");
    EXPECT_EQ(mWin->sctText(), "");
}

TEST_F(JobTest, FailedConversionEnablesNothingAndShowsNoDialogInBatch)
{
    // A clockwise arc whose centre does not lead to its end point.
    WriteFile(Gcode("bad.nc"), "G90\nG0 X0 Y0\nG1 X1 Y0 F100\nG2 X5 Y5 I0 J1\nG1 X0 Y0\n");
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        mWin->job().selectMode(mode);
        ASSERT_TRUE(test::BatchRead(mWin->job(), Gcode("bad.nc")));
        EXPECT_FALSE(test::BatchConvert(mWin->job()));
        EXPECT_FALSE(mWin->action("Enregistertout1")->isEnabled());
        EXPECT_FALSE(Button(*mWin, "BitBtnExecuteKVX")->isEnabled());
        EXPECT_FALSE(Button(*mWin, "BitBtnVerifyPVT")->isEnabled());
        EXPECT_TRUE(Button(*mWin, "BitBtnCreateKVXFile")->isEnabled());
        EXPECT_TRUE(Button(*mWin, "BitBtnReadGcode")->isEnabled());
        EXPECT_TRUE(mMessages.empty());
    }
    // With a sender the same failure is shown.
    mWin->job().selectMode(2);
    EXPECT_FALSE(test::Convert(mWin->job(), JobOrigin::User));
    EXPECT_EQ(mMessages.size(), 1u);
}

// An arc that misses its end stops the conversion there; the window shows that line on the
// lines' page, selected and copied into the edit box, for correction.
TEST_F(JobTest, IncoherentLineIsShownForCorrection)
{
    WriteFile(Gcode("bad.nc"), "G90\nG0 X0 Y0\nG1 X1 Y0 F100\nG2 X5 Y5 I0 J1\nG1 X0 Y0\n");
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        mWin->job().selectMode(mode);
        ASSERT_TRUE(ReadThroughDialog(Gcode("bad.nc")));
        mWin->findChild<QLineEdit*>("Edit2")->setText("");
        mMessages.clear();
        EXPECT_FALSE(test::Convert(mWin->job(), JobOrigin::User));
        ASSERT_EQ(mMessages.size(), 1u);
        EXPECT_NE(mMessages[0].find("Incohérence dans le fichier GCODE, ligne 4"), std::string::npos) << mMessages[0];
        EXPECT_EQ(mWin->pages()->currentWidget()->objectName().toStdString(), "TabSheetGcode");
        EXPECT_EQ(mWin->findChild<QLineEdit*>("Edit2")->text().toStdString(), "G2 X5 Y5 I0 J1");
        auto* list = mWin->findChild<QListView*>("ListBox1");
        EXPECT_EQ(list->currentIndex().row(), 3);
        const QModelIndexList selected = list->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected[0].row(), 3);
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
        EXPECT_EQ(mWin->findChild<QLabel*>("StatusPanel0")->text().toStdString(), "");
    }
}

// A parameter that cannot be computed stops the conversion with one box, which names its line,
// in both modes; without a user the same text goes to the status bar once.
TEST_F(JobTest, AnEvaluatorErrorIsShownOnce)
{
    WriteFile(Gcode("div.nc"), "G90\nG0 X1\nG1 X[1/0] F100\nG1 X2\n");
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        mWin->job().selectMode(mode);
        ASSERT_TRUE(ReadThroughDialog(Gcode("div.nc")));
        mMessages.clear();
        QTest::mouseClick(Button(*mWin, "BitBtnCreateKVXFile"), Qt::LeftButton);
        ASSERT_TRUE(test::WaitIdle(mWin->job()));  // the step the click started has ended
        EXPECT_EQ(mMessages, std::vector<std::string>{"Division par zéro 3"});
        EXPECT_FALSE(Button(*mWin, "BitBtnExecuteKVX")->isEnabled());
    }
}

// Each PVT file is written as soon as its run closes: the first one that cannot be written ends
// the conversion, is named to the user, and nothing can be executed.
TEST_F(JobTest, APvtFileThatCannotBeWrittenEndsTheConversionAndIsNamed)
{
    WriteFile(Gcode("runs.nc"), "G0 X0 Y0\nG1 X1 F100\nG1 X2\nG4 P0.1\nG1 X3\nG1 X4\nG4 P0.1\nG1 X5\nG1 X6\n");
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        mWin->job().selectMode(mode);
        ASSERT_TRUE(ReadThroughDialog(Gcode("runs.nc")));
        // A folder stands where the second file must go.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Tmp("TRJ2.PVT/kept"))));
        mMessages.clear();
        EXPECT_FALSE(test::Convert(mWin->job(), JobOrigin::User));
        ASSERT_EQ(mMessages.size(), 1u);
        EXPECT_NE(mMessages[0].find("TRJ2.PVT"), std::string::npos) << mMessages[0];
        EXPECT_TRUE(FileExists(Tmp("TRJ1.PVT")));
        EXPECT_FALSE(FileExists(Tmp("TRJ3.PVT")));
        EXPECT_TRUE(FileExists(Tmp("TRJ2.PVT/kept")));
        EXPECT_FALSE(Button(*mWin, "BitBtnExecuteKVX")->isEnabled());
        EXPECT_FALSE(mWin->action("Enregistertout1")->isEnabled());
        EXPECT_TRUE(Button(*mWin, "BitBtnCreateKVXFile")->isEnabled());
        QDir(QString::fromStdString(Tmp("TRJ2.PVT"))).removeRecursively();
    }
}

// The SCT text is written while the list is converted, but no PVT file goes out before it is:
// a TEST.SCT that cannot be written ends the conversion, is named, and leaves no file of it, for
// a short list and for one long enough to be converted beside its text.
TEST_F(JobTest, AnSctTextThatCannotBeWrittenIsNamedAndNoPvtFileIsWritten)
{
    std::string longProgram = "G90\nG0 X0 Y0\n";
    for (int i = 1; i <= 3000; ++i) {
        longProgram += "G1 X" + std::to_string(i) + (i % 2 ? " Y0.01" : " Y0") + " F100\n";
        if (i % 10 == 0) longProgram += "G4 P0.01\n";
    }
    WriteFile(Gcode("short.nc"), "G0 X0 Y0\nG1 X1 F100\nG1 X2\nG4 P0.1\nG1 X3\n");
    WriteFile(Gcode("long.nc"), longProgram);
    mWin->job().selectMode(1);
    for (const char* name : {"short.nc", "long.nc"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(ReadThroughDialog(Gcode(name)));
        // A folder stands where the text must go.
        std::filesystem::remove(Gcode("TEST.SCT"));
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Gcode("TEST.SCT/kept"))));
        mMessages.clear();
        EXPECT_FALSE(test::Convert(mWin->job(), JobOrigin::User));
        ASSERT_EQ(mMessages.size(), 1u);
        EXPECT_NE(mMessages[0].find("TEST.SCT"), std::string::npos) << mMessages[0];
        for (const auto& e : std::filesystem::directory_iterator(mRoot + "TMP")) ADD_FAILURE() << e.path();
        EXPECT_TRUE(FileExists(Gcode("TEST.SCT/kept")));
        EXPECT_FALSE(Button(*mWin, "BitBtnExecuteKVX")->isEnabled());
        QDir(QString::fromStdString(Gcode("TEST.SCT"))).removeRecursively();

        // Once the folder has gone, the same program converts.
        ASSERT_TRUE(test::Convert(mWin->job(), JobOrigin::User)) << (mMessages.empty() ? "" : mMessages.back());
        EXPECT_TRUE(FileExists(Tmp("TRJ1.PVT")));
        EXPECT_EQ(FileExists(Tmp("TRJ300.PVT")), std::string(name) == "long.nc");
        EXPECT_EQ(ReadFile(Gcode("TEST.SCT")), mWin->sctText());
    }
}

// The PVT files the create button writes, each as its run closes, are byte for byte those of a
// conversion held in memory, and no temporary is left beside them, in both modes.
TEST_F(JobTest, WrittenPvtFilesAreThoseOfAConversionInMemory)
{
    WriteFile(Gcode("mixed.nc"), "G1 X10\nG1 X20\nG3 X30 Y10 I0 J10\nM3\nG1 X40\nG1 X50 Y1\nG4 P1\n"
                                 "G1 X60\nG1 X70\nM5\nG1 X80\nG1 X90\nG0 X0 Y0\n");
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        mWin->job().selectMode(mode);
        ASSERT_TRUE(ReadThroughDialog(Gcode("mixed.nc")));
        ASSERT_TRUE(test::Convert(mWin->job(), JobOrigin::Batch));

        JobConversionInput in;
        in.Lines = mWin->job().model()->shared();
        in.Config = mWin->job().machineConfig();
        in.Mode = mode;
        ConversionObserver quiet;
        const JobConversionOutput held = ConvertJob(in, quiet);
        ASSERT_TRUE(held.Ok) << held.Error;
        ASSERT_GE(held.PvtFiles.size(), 3u);
        std::size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(mRoot + "TMP")) {
            EXPECT_EQ(e.path().filename().string().rfind("TRJ", 0), 0u) << e.path();
            ++files;
        }
        EXPECT_EQ(files, held.PvtFiles.size());
        for (const tclpath::PvtFile& f : held.PvtFiles) EXPECT_TRUE(ReadFile(Tmp(f.Name)) == f.Text) << f.Name;
    }
}

// In simulation the script is not written, yet a long one is never held whole in memory: it
// goes through a temporary file that the view reads and removes, in the SCT mode as in the
// TCL mode. The view shows the very text a conversion in memory makes, and nothing of it stays
// in TMP/.
TEST_F(JobTest, InSimulationTheScriptIsShownWholeAndLeavesNoFile)
{
    std::string program = "G90\n";
    for (int i = 1; i <= 100000; ++i) program += "G0 X" + std::to_string(i % 97) + " Y" + std::to_string(i % 89) + "\n";
    WriteFile(Gcode("moves.nc"), program);
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        mWin->job().selectMode(mode);
        ASSERT_TRUE(ReadThroughDialog(Gcode("moves.nc")));
        ASSERT_TRUE(test::Convert(mWin->job(), JobOrigin::Batch));
        const std::string shown = mWin->tclText();
        ASSERT_GT(shown.size(), std::size_t{4} << 20);

        JobConversionInput in;
        in.Lines = mWin->job().model()->shared();
        in.Config = mWin->job().machineConfig();
        in.Mode = mode;
        ConversionObserver quiet;
        JobConversionOutput inMemory = ConvertJob(in, quiet);
        ASSERT_TRUE(inMemory.Ok) << inMemory.Error;
        ASSERT_EQ(inMemory.ScriptFileBytes, 0u);
        auto withoutDate = [](std::string text) {
            const std::size_t at = text.find("# date : ");
            return at == std::string::npos ? text : text.erase(at, text.find('\n', at) - at);
        };
        EXPECT_EQ(withoutDate(shown), withoutDate(inMemory.ScriptText));
        for (const auto& e : std::filesystem::directory_iterator(mRoot + "TMP"))
            EXPECT_EQ(e.path().filename().string().rfind("TRJ", 0), 0u) << e.path();
    }
}

// A script whose temporary file cannot take its text (a full disk) is still shown whole: what
// could not be written stays in memory, in its order, in both modes.
TEST_F(JobTest, InSimulationAScriptThatCannotBeWrittenIsStillShownWhole)
{
    std::string program = "G90\n";
    for (int i = 1; i <= 100000; ++i) program += "G0 X" + std::to_string(i % 97) + " Y" + std::to_string(i % 89) + "\n";
    WriteFile(Gcode("moves.nc"), program);
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        mWin->job().selectMode(mode);
        ASSERT_TRUE(ReadThroughDialog(Gcode("moves.nc")));
        // Reading emptied the folder: the temporary's name now leads to a device that is always full.
        std::error_code ec;
        std::filesystem::create_symlink("/dev/full", mRoot + "TMP/script.part~", ec);
        ASSERT_FALSE(ec) << ec.message();
        ASSERT_TRUE(test::Convert(mWin->job(), JobOrigin::Batch));
        const std::string shown = mWin->tclText();
        ASSERT_GT(shown.size(), std::size_t{8} << 20);

        JobConversionInput in;
        in.Lines = mWin->job().model()->shared();
        in.Config = mWin->job().machineConfig();
        in.Mode = mode;
        ConversionObserver quiet;
        JobConversionOutput inMemory = ConvertJob(in, quiet);
        ASSERT_TRUE(inMemory.Ok) << inMemory.Error;
        auto withoutDate = [](std::string text) {
            const std::size_t at = text.find("# date : ");
            return at == std::string::npos ? text : text.erase(at, text.find('\n', at) - at);
        };
        EXPECT_TRUE(withoutDate(shown) == withoutDate(inMemory.ScriptText));
        std::filesystem::remove(mRoot + "TMP/script.part~", ec);
    }
}

TEST_F(JobTest, ScriptHeaderFileNameHasNoLineBreak)
{
    WriteFile(Gcode("we\r\nird.nc"), "G0 X1\n");
    mWin->job().selectMode(2);
    ASSERT_TRUE(ReadThroughDialog(Gcode("we\r\nird.nc")));
    ASSERT_TRUE(test::BatchConvert(mWin->job()));
    const std::vector<std::string> tcl = SplitText(mWin->tclText());
    ASSERT_GT(tcl.size(), 3u);
    EXPECT_EQ(tcl[1], "# Gcode : weird.nc");
    EXPECT_EQ(tcl[2].rfind("# date : ", 0), 0u);
}

TEST_F(JobTest, StartPositionInSimulationIsTheOrigin)
{
    EXPECT_EQ(mWin->currentPosition()[0], -8000.0);
    EXPECT_EQ(mWin->machineConfig().CurrentPosition, (std::array<double, 3>{0.0, 0.0, 0.0}));
    // G91 starts from the position last read: the origin here, not the sentinel.
    WriteFile(Gcode("rel.nc"), "G91\nG1 X1 F100\n");
    mWin->job().selectMode(2);
    ASSERT_TRUE(ReadThroughDialog(Gcode("rel.nc")));
    ASSERT_TRUE(test::BatchConvert(mWin->job()));
    EXPECT_EQ(mWin->tclText().find("8000"), std::string::npos);
}

TEST_F(JobTest, ConversionDrawsTheJobPathFromTheOriginInThe3DView)
{
    auto* view = new View3D(nullptr, false);
    mWin->setView3D(view);
    mWin->setServiceViews(true);
    WriteFile(Gcode("part.nc"), Sample());
    // The TCL path draws its skeleton as it converts; the SCT list is drawn as elements when the
    // 3D page is shown.
    for (int mode : {2, 1}) {
        SCOPED_TRACE(mode);
        mWin->job().selectMode(mode);
        ASSERT_TRUE(ReadThroughDialog(Gcode("part.nc")));
        EXPECT_TRUE(view->scene().drawingExtent().Empty);  // a read clears the drawings
        ASSERT_TRUE(test::BatchConvert(mWin->job()));
        if (mode == 1) {
            EXPECT_TRUE(view->scene().drawingExtent().Empty);
            mWin->pages()->setCurrentWidget(mWin->tab3D());
            ASSERT_TRUE(test::WaitIdle(mWin->job()));  // a page change may build the SCT list
            EXPECT_FALSE(view->scene().sctItems().empty());
        }
        const view3d::Extent e = view->scene().drawingExtent();
        ASSERT_FALSE(e.Empty);
        // The square pocket of the sample, 0..25 in X and Y, drawn where the program puts it.
        EXPECT_NEAR(e.Min.x, 0.0, 1e-4);
        EXPECT_NEAR(e.Max.x, 25.0, 1e-4);
        EXPECT_NEAR(e.Min.y, 0.0, 1e-4);
        EXPECT_NEAR(e.Max.y, 25.0, 1e-4);
        mWin->pages()->setCurrentWidget(mWin->findChild<QWidget*>("TabSheetGcode"));
        ASSERT_TRUE(test::WaitIdle(mWin->job()));  // a page change may build the SCT list
    }
}

TEST_F(JobTest, StopEndsALongConversionWhileTheWindowStaysLive)
{
    WriteFile(Gcode("big.nc"), StraightProgram(300000));
    mWin->job().selectMode(2);
    ASSERT_TRUE(test::BatchRead(mWin->job(), Gcode("big.nc")));
    int ticks = 0;
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, [&] { ++ticks; });
    progress.start(5);
    QTimer::singleShot(30, mWin.get(), [this] { mWin->BitBtn7Click(); });
    EXPECT_FALSE(test::BatchConvert(mWin->job()));
    EXPECT_GT(ticks, 0);  // events were dispatched during the conversion
    EXPECT_FALSE(mWin->action("Enregistertout1")->isEnabled());
    EXPECT_TRUE(mMessages.empty());
}

TEST_F(JobTest, PrintingLeavesTheSctViewAlone)
{
    WriteFile(Gcode("part.nc"), Sample());
    mWin->job().selectMode(1);
    ASSERT_TRUE(ReadThroughDialog(Gcode("part.nc")));
    ASSERT_TRUE(test::BatchConvert(mWin->job()));
    const std::string sct = mWin->sctText();
    ASSERT_FALSE(sct.empty());
    std::string printed, title;
    mWin->setPrintHook([&](QsciScintilla& doc, const std::string& t) {
        printed = doc.text().toStdString();
        title = t;
        return true;
    });
    mWin->PrintGcodeClick();
    EXPECT_EQ(mWin->sctText(), sct);
    EXPECT_EQ(title, "part.nc");
    EXPECT_EQ(printed.substr(0, 10), mWin->lines()[0].substr(0, 10));
    mWin->PrintTclClick();
    EXPECT_EQ(title, "part.nc TCL");
}

TEST_F(JobTest, LineEditsResetTheJobButtons)
{
    WriteFile(Gcode("part.nc"), Sample());
    mWin->job().selectMode(2);
    ASSERT_TRUE(ReadThroughDialog(Gcode("part.nc")));
    ASSERT_TRUE(test::BatchConvert(mWin->job()));
    ASSERT_TRUE(mWin->action("Enregistertout1")->isEnabled());
    mWin->findChild<QLineEdit*>("Edit2")->setText("G1 X7");
    mWin->BitBtn8Click();
    EXPECT_EQ(mWin->lines().back(), "G1 X7");
    EXPECT_FALSE(mWin->action("Enregistertout1")->isEnabled());
    EXPECT_TRUE(mWin->lineTable().empty());
}

// The right button on a line says where it comes from (its lines, its group, the line table's
// text) and selects its group; the left button and the keyboard choose a line into the edit box
// without a word. The right button's message holds until another button is pressed.
TEST_F(JobTest, LineOriginByRightButtonAndLinesFollowedByKeyboard)
{
    // Three working moves in a row make one PVT run: one group of lines.
    WriteFile(Gcode("grp.nc"), "G90\nG1 X1 F100\nG1 X2\nG1 X3\nM3\nG0 X0\nG17\n");
    mWin->job().selectMode(2);
    ASSERT_TRUE(ReadThroughDialog(Gcode("grp.nc")));
    mWin->ExtendClick();
    mWin->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mWin.get()));
    QTest::mouseClick(Button(*mWin, "BitBtnCreateKVXFile"), Qt::LeftButton);
    ASSERT_TRUE(test::WaitIdle(mWin->job()));  // the step the click started has ended
    ASSERT_EQ(mWin->lineTable().size(), 7u);
    mWin->pages()->setCurrentWidget(mWin->findChild<QWidget*>("TabSheetGcode"));
    ASSERT_TRUE(test::WaitIdle(mWin->job()));  // a page change may build the SCT list
    auto* list = mWin->findChild<QListView*>("ListBox1");
    auto* edit = mWin->findChild<QLineEdit*>("Edit2");
    const auto& table = mWin->lineTable();
    auto click = [&](int row, Qt::MouseButton button) {
        QTest::mouseClick(list->viewport(), button, {}, list->visualRect(list->model()->index(row, 0)).center());
    };
    // The box shows "§" as a line break.
    auto origin = [&](const std::string& lines, int row) {
        std::string text = lines + "§group number " + std::to_string(table[static_cast<std::size_t>(row)].Group) +
                           "§" + table[static_cast<std::size_t>(row)].Text();
        for (std::size_t p = text.find("§"); p != std::string::npos; p = text.find("§")) text.replace(p, 2, "\r\n");
        return text;
    };
    ASSERT_GT(table[2].Group, 0);
    ASSERT_EQ(table[1].Group, table[3].Group);
    ASSERT_EQ(table[6].Group, -1);
    mMessages.clear();

    struct Row {
        int row;
        std::string text;      // the edit box
        std::string message;   // empty: none
        int selected;          // lines selected with it
    };
    const Row rows[] = {
        {2, "G1 X2", origin("lines number 2 to 4", 2), 3},
        {5, "G0 X0", origin("line number 6", 5), 1},
        {6, "G17", origin("line number 7", 6), 0},  // "Not recognized": no group to select
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        mMessages.clear();
        click(r.row, Qt::RightButton);
        EXPECT_EQ(edit->text().toStdString(), r.text);
        ASSERT_EQ(mMessages.size(), 1u);
        EXPECT_EQ(mMessages[0], r.message);
        EXPECT_EQ(list->selectionModel()->selectedRows().size(), r.selected);
    }
    // Still the right button's choice: the keyboard's next line says its origin too.
    mMessages.clear();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(edit->text().toStdString(), "G0 X0");
    EXPECT_EQ(mMessages, std::vector<std::string>{origin("line number 6", 5)});

    // The left button chooses without a word, and so does the keyboard after it.
    mMessages.clear();
    click(1, Qt::LeftButton);
    EXPECT_EQ(edit->text().toStdString(), "G1 X1 F100");
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 3);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(edit->text().toStdString(), "G1 X2");
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(edit->text().toStdString(), "G17");
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(edit->text().toStdString(), "G0 X0");
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(mMessages.empty()) << mMessages.front();
    mWin->hide();
}

TEST_F(JobTest, EditedPvtFileIsOfferedForSavingBeforeAnotherIsShown)
{
    // An M code between two runs closes the first PVT file.
    WriteFile(Gcode("two.nc"), "G90\nG1 X1 F100\nG1 X2\nG1 X3\nM3\nG1 X4\nG1 X5\nG1 X6\nM5\n");
    mWin->job().selectMode(2);
    ASSERT_TRUE(ReadThroughDialog(Gcode("two.nc")));
    ASSERT_TRUE(test::BatchConvert(mWin->job()));
    ASSERT_GE(mWin->pvtFileCount(), 2);
    auto* view = mWin->findChild<QsciScintilla*>("SynEditPVT");
    auto* choice = mWin->findChild<QComboBox*>("ComboBox1");
    ASSERT_GE(choice->count(), 2);
    view->setText("0.1 1 0 0 0\n");
    choice->setCurrentIndex(1);
    mWin->ComboBox1Change();
    ASSERT_EQ(mMessages.size(), 1u);
    EXPECT_EQ(mMessages[0], "TRJ1.PVT modified. Save-it ?");
    // The box answered Ok here, not Oui: nothing saved, the second file is shown.
    EXPECT_NE(ReadFile(Tmp("TRJ1.PVT")), "0.1 1 0 0 0\n");
    EXPECT_EQ(mWin->pvtText(), ReadFile(Tmp("TRJ2.PVT")));
    SetMessageBoxHandler([](const std::string&, std::uint16_t) -> std::uint16_t { return MrYes; });
    view->setText("0.2 1 0 0 0\n");
    choice->setCurrentIndex(0);
    mWin->ComboBox1Change();
    EXPECT_EQ(ReadFile(Tmp("TRJ2.PVT")), "0.2 1 0 0 0\n");
}

// The PVT page shows each element's rows after its comment row, in the language's words, for
// every file of the conversion; its rows are the file's. A view edited and saved is written as
// rows only.
TEST_F(JobTest, PvtViewShowsEachElementsCommentRow)
{
    struct Restore {
        ~Restore() { texts::restoreBuiltins(texts::Family::Translator); }
    } restore;
    texts::set("stringcenter", "Centre");
    texts::set("stringBegin", "Début");
    texts::set("stringend", "fin");
    // Two runs: two cuts and an arc, then (after M3) two cuts.
    WriteFile(Gcode("runs.nc"), "G90\nG1 X10 F100\nG1 X20\nG3 X30 Y10 I0 J10\nM3\nG1 X40\nG1 X50\nM5\n");
    auto* choice = mWin->findChild<QComboBox*>("ComboBox1");
    auto comments = [this] {
        std::vector<std::string> out;
        for (const std::string& row : SplitText(mWin->pvtText()))
            if (row.rfind(";", 0) == 0) out.push_back(row);
        return out;
    };
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        mWin->job().selectMode(mode);
        ASSERT_TRUE(ReadThroughDialog(Gcode("runs.nc")));
        QTest::mouseClick(Button(*mWin, "BitBtnCreateKVXFile"), Qt::LeftButton);
        ASSERT_TRUE(test::WaitIdle(mWin->job()));  // the step the click started has ended
        ASSERT_EQ(mWin->pvtFileCount(), 2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return comments().size() == 3; }, 5000)) << mWin->pvtText();
        EXPECT_EQ(PvtFileRows(mWin->pvtText()), ReadFile(Tmp("TRJ1.PVT")));
        std::vector<std::string> first = comments();
        EXPECT_EQ(first[0], ";PVT X=10.0000 Y=0.0000 Z=0.0000 V =1.0000 V Début =0.0000 V fin =1.0000");
        EXPECT_EQ(first[1].rfind(";PVT X=10.0000 Y=0.0000 Z=0.0000 V =1.0000 V Début =1.0000 V fin =", 0), 0u) << first[1];
        EXPECT_EQ(first[2].rfind(";PVT ARC  Centre X=0.0000 Y=10.0000 Angle =90.0000 V =1.0000 V Début =", 0), 0u)
            << first[2];

        choice->setFocus();
        QTest::keyClick(choice, Qt::Key_Down);
        ASSERT_EQ(choice->currentText().toStdString(), "TRJ2.PVT");
        ASSERT_TRUE(QTest::qWaitFor([&] { return comments().size() == 2; }, 5000)) << mWin->pvtText();
        EXPECT_EQ(PvtFileRows(mWin->pvtText()), ReadFile(Tmp("TRJ2.PVT")));
        EXPECT_EQ(comments()[0], ";PVT X=10.0000 Y=0.0000 Z=0.0000 V =1.0000 V Début =0.0000 V fin =1.0000");
    }
    // Edited, then saved as another file is chosen: the file gets the rows, no comment row.
    auto* view = mWin->findChild<QsciScintilla*>("SynEditPVT");
    std::string edited = mWin->pvtText();
    edited.insert(edited.find("\n0") + 1, "0.5 1.0 0.0 0.0 0.0 0.0 0.0\n");
    view->setText(QString::fromStdString(edited));
    SetMessageBoxHandler([](const std::string&, std::uint16_t) -> std::uint16_t { return MrYes; });
    QTest::keyClick(choice, Qt::Key_Up);
    EXPECT_EQ(ReadFile(Tmp("TRJ2.PVT")), PvtFileRows(edited));
    EXPECT_EQ(ReadFile(Tmp("TRJ2.PVT")).find(';'), std::string::npos);
    EXPECT_NE(ReadFile(Tmp("TRJ2.PVT")).find("0.5 1.0 0.0 0.0 0.0 0.0 0.0\n"), std::string::npos);
    // A file whose rows are no longer the run's is shown as it is.
    QTest::keyClick(choice, Qt::Key_Down);
    QTest::qWait(300);
    EXPECT_EQ(mWin->pvtText(), ReadFile(Tmp("TRJ2.PVT")));
}

TEST_F(JobTest, JobStepsStartedDuringAWaitAreRefused)
{
    WriteFile(Gcode("big.nc"), StraightProgram(20000));
    WriteFile(Gcode("small.nc"), "G0 X1\n");
    mWin->job().selectMode(2);
    ASSERT_TRUE(test::BatchRead(mWin->job(), Gcode("big.nc")));
    bool nested = true;
    QTimer::singleShot(1, mWin.get(), [&] { nested = test::Answer([&](JobAnswer a) { mWin->job().remote().JobRead("SMALL.NC", std::move(a)); }) || test::Answer([&](JobAnswer a) { mWin->job().remote().JobCreate(std::move(a)); }); });
    EXPECT_TRUE(test::BatchConvert(mWin->job()));
    EXPECT_FALSE(nested);
    EXPECT_GT(mWin->lines().size(), 10000u);  // the small file was not read
}

// While a conversion runs the lines stay as they are: the line-edit buttons are off, also on
// the lines' page, and an edit started anyway is refused.
TEST_F(JobTest, LinesCannotBeEditedDuringAConversion)
{
    WriteFile(Gcode("big.nc"), StraightProgram(20000));
    mWin->job().selectMode(2);
    ASSERT_TRUE(test::BatchRead(mWin->job(), Gcode("big.nc")));
    const gcode::LineList lines = mWin->lines();
    bool off = true;
    bool checked = false;
    QTimer::singleShot(1, mWin.get(), [&] {
        mWin->pages()->setCurrentIndex(0);
        for (const char* b : {"BitBtn8", "BitBtn9", "BitBtn10", "BitBtn11", "BitBtnExecuteline"})
            off &= !Button(*mWin, b)->isEnabled();
        mWin->findChild<QLineEdit*>("Edit2")->setText("G1 X7");
        mWin->BitBtn8Click();
        mWin->BitBtn9Click();
        mWin->BitBtn11Click();
        checked = true;
    });
    EXPECT_TRUE(test::BatchConvert(mWin->job()));
    EXPECT_TRUE(checked);
    EXPECT_TRUE(off);
    EXPECT_EQ(mWin->lines(), lines);
    mWin->pages()->setCurrentIndex(0);
    ASSERT_TRUE(test::WaitIdle(mWin->job()));  // a page change may build the SCT list
    EXPECT_TRUE(Button(*mWin, "BitBtn8")->isEnabled());
}

// The program itself, in a program folder of its own: a quiet SCT batch without a controller
// converts and exits with the status that says so.
TEST(ProgramBatch, QuietSctBatchConvertsAndExits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString() + "/";
    ASSERT_TRUE(QFile::copy(MVX_PROGRAM, QString::fromStdString(root + "movantrix")));
    QDir().mkpath(QString::fromStdString(root + "GCODE"));
    QDir().mkpath(QString::fromStdString(root + "TMP"));
    WriteFile(root + "movantrix.INI", "[TCP-IP]\r\nADR IP=127.0.0.1\r\n");
    WriteFile(root + "GCODE/PART.NC", ReadFile(MVX_SAMPLE));
    WriteFile(root + "TMP/old.pvt", "x");
    WriteFile(root + "TMP/.hidden", "x");
    QDir().mkpath(QString::fromStdString(root + "TMP/sub"));
    WriteFile(root + "TMP/sub/kept.txt", "x");
    QDir().mkpath(QString::fromStdString(root + "elsewhere"));
    WriteFile(root + "elsewhere/kept.txt", "x");
    ASSERT_EQ(::symlink((root + "elsewhere").c_str(), (root + "TMP/link").c_str()), 0);
    ASSERT_EQ(::symlink((root + "elsewhere/kept.txt").c_str(), (root + "TMP/filelink").c_str()), 0);
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(root));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(root + "movantrix"), {"part.nc", "/S", "/H"});
    ASSERT_TRUE(p.waitForFinished(30000));
    // Converted, but nothing reached a controller: not a success.
    EXPECT_EQ(p.exitCode(), 2) << p.readAllStandardError().toStdString();
    // The SCT list and the lines it was built from are in GCODE/; in simulation the output
    // folder is emptied at exit, and the command-line file is remembered.
    const std::string sct = ReadFile(root + "GCODE/TEST.SCT");
    EXPECT_NE(sct.find("DR "), std::string::npos);
    EXPECT_NE(sct.find("AH "), std::string::npos);
    EXPECT_TRUE(FileExists(root + "GCODE/TMP.GCODE"));
    EXPECT_TRUE(QDir(QString::fromStdString(root + "TMP")).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
    EXPECT_FALSE(FileExists(root + "TMP/.hidden"));
    EXPECT_TRUE(FileExists(root + "TMP/sub/kept.txt"));
    EXPECT_TRUE(FileExists(root + "elsewhere/kept.txt"));
    EXPECT_TRUE(std::filesystem::is_symlink(root + "TMP/link"));
    EXPECT_FALSE(std::filesystem::is_symlink(root + "TMP/filelink"));
    IniFile ini(root + "movantrix.INI");
    EXPECT_EQ(ini.readString("TRAJECTORY", "LAST", ""), root + "GCODE/part.nc");
    EXPECT_EQ(ini.readString("MAIN", "MODE", ""), "SCT");
    EXPECT_FALSE(ini.readBool("SIZE", "EXTENDED", true));  // /H: reduced layout
    EXPECT_EQ(ini.readString("TCP-IP", "ADR IP", ""), "127.0.0.1");
}

}  // namespace
}  // namespace mvx::test
