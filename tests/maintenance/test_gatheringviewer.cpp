// The gathering viewer on local files: columns, scaling, spectra, reference overlay, XY plot,
// setup dialog and saving; and the fetch from the simulator's gathering folder.
#include "link/controller.h"
#include "tests/support/textfile.h"
#include "maintenance/gatheringviewer.h"

#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "app/dialogs.h"
#include "core/inifile.h"
#include "link/transfer.h"
#include "tests/support/simlink.h"
#include "base/numtext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QCheckBox>
#include <QChart>
#include <QChartView>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

using namespace mvx;
using namespace mvx::maint;

namespace {
// The viewer's fetch and spectra run as tasks; it is busy until they have ended and shown.
bool Idle(mvx::maint::TFshowgathering& v) { return QTest::qWaitFor([&] { return !v.busy(); }, 20000); }
}  // namespace

namespace {

using mvx::test::ReadAll;
// Written in binary so CRLF reaches the file unchanged; the temporary stream closes, and so
// flushes, at the end of the statement.
void writeAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Period 0.001, columns "G1.X Pos" (a 50 Hz sine) and "B" (k).
std::string sampleFile(int rows, const char* names = "G1.X Pos\tB\t")
{
    std::string t = "0.001\r\n" + std::string(names) + "\r\n";
    for (int k = 0; k < rows; ++k) {
        // At a 1 ms period a 50 Hz sine has 20 samples per cycle and an amplitude of 1; the
        // spectrum checks below rely on this.
        const double v = std::sin(2 * std::numbers::pi * 50 * k * 0.001);
        // Every row ends in a tab before CRLF, like the names line.
        t += num::general(v) + "\t" + std::to_string(k) + "\t\r\n";
    }
    return t;
}

// A viewer test without the simulator. Each test starts with no stored settings for the column
// names it uses and with no Gathering.ref in the program folder, so earlier runs cannot change
// titles, scaling or the reference.
class GatheringViewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Message boxes are recorded instead of shown and answered with 1, so no test blocks on a
        // dialog and each can count what was said.
        SetMessageBoxHandler([this](const std::string& text, std::uint16_t) {
            messages.push_back(text);
            return std::uint16_t(1);
        });
        for (const char* s : {"G1.X Pos", "B", "C", "REF1", "REF2"}) SettingsIni()->eraseSection(s);
        std::filesystem::remove(mvx::link::CurrentController().state().ProgramDir + "Gathering.ref");
        path = dir.filePath("g.dat").toStdString();
    }
    // Clears the handler so that later tests get message boxes as usual.
    void TearDown() override { SetMessageBoxHandler({}); }
    QTemporaryDir dir;
    std::string path;
    std::vector<std::string> messages;
};

TEST_F(GatheringViewer, ChartsColumnsWithScaling)
{
    ColumnRecord b{"B", 2.0, 1.0};
    // Stored before loading, so the viewer reads multiplier 2 and offset 1 for column B.
    ASSERT_TRUE(WriteColumnRecord(*SettingsIni(), b));
    writeAll(path, sampleFile(1000));
    TFshowgathering viewer(nullptr, mvx::link::CurrentController());
    ASSERT_TRUE(viewer.loadFile(path, true));
    ASSERT_EQ(viewer.columnCount(), 2);
    EXPECT_EQ(viewer.series(0)->objectName(), "G1_X_Pos");
    EXPECT_EQ(viewer.series(1)->name(), "B(x2)");
    ASSERT_EQ(viewer.series(1)->count(), 1000);
    // Time is the sample number times the period: 999 × 0.001 = 0.999.
    EXPECT_DOUBLE_EQ(viewer.series(1)->at(999).x(), 0.999);
    // Sample 10 of B is 10, scaled to 10 × 2 + 1 = 21.
    EXPECT_DOUBLE_EQ(viewer.series(1)->at(10).y(), 21.0);
    // A third series exists although the file has two columns; it stays hidden.
    EXPECT_FALSE(viewer.series(2)->isVisible());
    EXPECT_EQ(viewer.spectrum(0)->count(), 0);  // "FFT" not ticked

    // Ticking FFT starts a task, so the viewer must be idle before the file is read again.
    viewer.fftBox()->setChecked(true);
    ASSERT_TRUE(Idle(viewer));
    ASSERT_TRUE(viewer.loadFile(path, true));
    ASSERT_TRUE(Idle(viewer));
    // 1000 samples give 500 spectrum points, one per Hz: 1 / (1000 × 0.001 s) = 1 Hz steps, so
    // point 50 is at 50 Hz, and the unit sine's amplitude there is 1.
    ASSERT_EQ(viewer.spectrum(0)->count(), 500);
    EXPECT_EQ(viewer.spectrum(0)->objectName(), "FFTG1_X_Pos");
    EXPECT_NEAR(viewer.spectrum(0)->at(50).x(), 50.0, 1e-9);
    EXPECT_NEAR(viewer.spectrum(0)->at(50).y(), 1.0, 1e-6);
    EXPECT_TRUE(messages.empty());
}

TEST_F(GatheringViewer, ShortBrokenAndMissingFiles)
{
    TFshowgathering viewer(nullptr, mvx::link::CurrentController());
    // Each short or broken text still loads and returns true; only the last one, two samples
    // without a usable period, is checked after the loop.
    for (const char* text : {"", "0.001", "0.001\r\nA\tB", "junk\r\nA\r\n1\r\n2\r\n"}) {
        writeAll(path, text);
        ASSERT_TRUE(viewer.loadFile(path, true)) << text;
    }
    // Without a period the samples go by number, and the window says so.
    EXPECT_EQ(viewer.series(0)->count(), 2);
    EXPECT_DOUBLE_EQ(viewer.series(0)->at(1).x(), 1.0);
    EXPECT_FALSE(viewer.statusText().isEmpty());
    // The XY plot needs two columns; with one, the viewer says so in the only message so far.
    viewer.Button7Click();  // one column: no XY plot
    ASSERT_EQ(messages.size(), 1u);

    // A missing file returns false, adds a message and keeps the data already shown.
    EXPECT_FALSE(viewer.loadFile(dir.filePath("none.dat").toStdString(), true));
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(viewer.columnCount(), 1);  // left as it was
}

TEST_F(GatheringViewer, ReferenceOverlayAfterTheCurrentColumns)
{
    writeAll(path, sampleFile(20));
    TFshowgathering viewer(nullptr, mvx::link::CurrentController());
    ASSERT_TRUE(viewer.loadFile(path, true));
    // Without a reference file only the status text changes; no message is shown, as the count of
    // one later shows.
    viewer.Button4Click();  // no reference yet
    EXPECT_FALSE(viewer.statusText().isEmpty());
    // Button3 copies the loaded file byte for byte to Gathering.ref in the program folder.
    ASSERT_TRUE(viewer.Button3Click());
    EXPECT_EQ(ReadAll(mvx::link::CurrentController().state().ProgramDir + "Gathering.ref"), sampleFile(20));

    // Space-separated names and values with an empty line between the rows: the reference still
    // reads as two columns of two samples.
    writeAll(mvx::link::CurrentController().state().ProgramDir + "Gathering.ref", "0.002\r\nREF1 REF2\r\n1 5\r\n\r\n2 6\r\n");
    viewer.Button4Click();
    // Reference series come after the current file's two columns, take a "_ref" suffix and are
    // drawn dotted.
    EXPECT_EQ(viewer.series(2)->objectName(), "REF1_ref");
    EXPECT_EQ(viewer.series(3)->objectName(), "REF2_ref");
    EXPECT_EQ(viewer.series(2)->pen().style(), Qt::DotLine);
    ASSERT_EQ(viewer.series(3)->count(), 2);
    EXPECT_DOUBLE_EQ(viewer.series(3)->at(0).x(), 0.0);
    // The reference uses its own period of 0.002, not the data's 0.001.
    EXPECT_DOUBLE_EQ(viewer.series(3)->at(1).x(), 0.002);
    EXPECT_DOUBLE_EQ(viewer.series(3)->at(1).y(), 6.0);

    writeAll(mvx::link::CurrentController().state().ProgramDir + "Gathering.ref", "0\r\nREF1\r\n1\r\n");
    // With the debug switch on, a reference period of 0 is said in a message.
    viewer.debugSwitch = [] { return true; };
    viewer.Button4Click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Gathering.ref file not usable");
}

TEST_F(GatheringViewer, XYPlotsColumnOneAcrossColumnTwo)
{
    writeAll(path, "0.01\nX\tY\n1\t10\n2\t20\n3\t15\n");
    TFshowgathering viewer(nullptr, mvx::link::CurrentController());
    ASSERT_TRUE(viewer.loadFile(path, true));
    // The dialog is fed the parsed data and the first two columns' records directly; default
    // records leave the values unscaled.
    viewer.xyDialog()->setData(viewer.data(), viewer.record(0), viewer.record(1));
    QLineSeries* s = viewer.xyDialog()->series();
    ASSERT_EQ(s->count(), 3);
    EXPECT_EQ(s->at(2), QPointF(3, 15));
    // The axis titles are the two column names.
    EXPECT_EQ(viewer.xyDialog()->horizontalTitle(), "X");
    EXPECT_EQ(viewer.xyDialog()->verticalTitle(), "Y");
}

TEST_F(GatheringViewer, SetupDialogEditsAndSavesEveryColumn)
{
    // The names are separated by spaces only, yet give three columns.
    writeAll(path, sampleFile(5, "A B C"));
    TFshowgathering viewer(nullptr, mvx::link::CurrentController());
    ASSERT_TRUE(viewer.loadFile(path, true));
    ASSERT_EQ(viewer.columnCount(), 3);
    TFsetupviewer& setup = *viewer.setupDialog();
    setup.setColumns({viewer.record(0), viewer.record(1), viewer.record(2)}, 0);
    // The multiplier is shown with three decimals.
    EXPECT_EQ(setup.multiplierEdit()->text(), "1.000");
    setup.selectColumn(2);
    setup.multiplierEdit()->setText("3.5x");
    // setText does not emit textEdited, so the signal the dialog listens to is sent by hand;
    // "3.5x" is read as 3.5.
    emit setup.multiplierEdit()->textEdited("3.5x");
    setup.autoBox()->setChecked(false);
    setup.maxEdit()->setText("7");
    emit setup.maxEdit()->textEdited("7");
    // Unticking Auto brings up the minimum and maximum fields.
    EXPECT_FALSE(setup.minEdit()->isHidden());
    ASSERT_TRUE(setup.SaveClick());
    EXPECT_DOUBLE_EQ(SettingsIni()->readFloat("C", "MULTI", 0), 3.5);
    EXPECT_DOUBLE_EQ(SettingsIni()->readFloat("C", "MAX", 0), 7.0);
    EXPECT_FALSE(SettingsIni()->readBool("C", "AUTO", true));
    // Save writes every column, not only the one edited: A is stored too, with its default
    // visibility.
    EXPECT_TRUE(SettingsIni()->readBool("A", "VISIBLE", false));
    ASSERT_TRUE(viewer.loadFile(path, true));
    EXPECT_EQ(viewer.series(2)->name(), "C(x3.5)");
    // The left axis follows the last column, the one whose maximum was set to 7.
    EXPECT_DOUBLE_EQ(viewer.leftAxis()->max(), 7.0);  // the last column's axis
}

TEST_F(GatheringViewer, SaveAsKeepsTheBytes)
{
    writeAll(path, sampleFile(3));
    TFshowgathering viewer(nullptr, mvx::link::CurrentController());
    // Loaded with false as the second argument; saving still reproduces the file.
    ASSERT_TRUE(viewer.loadFile(path, false));
    const std::string target = dir.filePath("out.txt").toStdString();
    // Replacing the file dialog with a fixed answer lets Save As run without a window.
    viewer.saveFileDialog = [&] { return QString::fromStdString(target); };
    ASSERT_TRUE(viewer.Button5Click());
    EXPECT_EQ(ReadAll(target), sampleFile(3));
}

TEST_F(GatheringViewer, FftParametersDialogStoresValidDelayOnly)
{
    int delay = -1;
    bool log = false;
    // The callback gets the delay and the log choice each time they are applied.
    Tfparamfft dialog(nullptr, [&](int d, bool l) {
        delay = d;
        log = l;
    });
    SettingsIni()->eraseSection("TESTPID");
    dialog.FormActivate();
    // With no stored TESTPID section, activating shows a delay of 50 and calls back with log on.
    EXPECT_EQ(dialog.delayEdit()->text(), "50");
    EXPECT_TRUE(log);
    dialog.delayEdit()->setText("12a");
    // "12a" is refused with a message and nothing is stored; the whole text must be a number.
    EXPECT_FALSE(dialog.BitBtn2Click());
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_FALSE(SettingsIni()->valueExists("TESTPID", "DELAY"));
    dialog.delayEdit()->setText("120");
    dialog.logBox()->setChecked(false);
    EXPECT_TRUE(dialog.BitBtn2Click());
    EXPECT_EQ(SettingsIni()->readInteger("TESTPID", "DELAY", 0), 120);
    EXPECT_FALSE(SettingsIni()->readBool("TESTPID", "LOG", true));
    EXPECT_EQ(delay, 120);
    EXPECT_FALSE(log);
}

// A fixture that runs the viewer against the simulator, so fetches go through the real transfer
// link.
class GatheringFetch : public test::SimLinkTest {};

TEST_F(GatheringFetch, ReadsGatheringDatFromTheController)
{
    ASSERT_TRUE(link::CurrentController().connectTransfer(true));
    std::string folder = mvx::link::CurrentController().state().RemoteGatheringDir;
    const std::string remote = sampleFile(30);
    // The gathering folder relative to the simulator's root.
    std::string rel = folder;
    while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
    sim().writeFile(rel + "/Gathering.dat", remote);
    TFshowgathering viewer(nullptr, mvx::link::CurrentController());
    // The fetch runs as a task; after it the two columns and 30 samples are shown with no status
    // text, and the local copy in the program folder matches the remote file byte for byte.
    viewer.Button1Click();
    ASSERT_TRUE(Idle(viewer));
    EXPECT_EQ(viewer.columnCount(), 2);
    EXPECT_EQ(viewer.series(1)->count(), 30);
    EXPECT_TRUE(viewer.statusText().isEmpty()) << viewer.statusText().toStdString();
    EXPECT_EQ(ReadAll(mvx::link::CurrentController().state().ProgramDir + "Gathering.dat"), remote);
}

// Column names from the controller that held "]" once made sections that never read back:
// every "Save" of the setup added seven of them again. Now they read back, a name that cannot
// be a section is said and left out, and saving twice leaves the file as the first save did.
TEST_F(GatheringFetch, SetupSavesColumnsWithAnyNameSoTheyReadBack)
{
    ASSERT_TRUE(link::CurrentController().connectTransfer(true));
    std::string rel = mvx::link::CurrentController().state().RemoteGatheringDir;
    while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
    const std::string names[] = {"G1.X]", "Pos [mm]", "a]b]c"};
    // A control character cannot be part of a section name.
    const std::string bad = std::string("ctl") + '\x01' + "name";
    sim().writeFile(rel + "/Gathering.dat",
                    "0.001\r\n" + names[0] + "\t" + names[1] + "\t" + names[2] + "\t" + bad + "\t\r\n1\t2\t3\t4\t\r\n");
    for (const std::string& n : names) SettingsIni()->eraseSection(n);
    // The number of sections in the settings file is compared after each save, so repeated saves
    // that add sections show up.
    const auto sectionCount = [] { return SettingsIni()->sections().size(); };
    std::size_t afterFirst = 0;
    std::vector<std::string> messages;
    SetMessageBoxHandler([&](const std::string& text, std::uint16_t) {
        messages.push_back(text);
        return std::uint16_t(1);
    });
    TFshowgathering viewer(nullptr, mvx::link::CurrentController());
    viewer.Button1Click();
    ASSERT_TRUE(Idle(viewer));
    ASSERT_EQ(viewer.columnCount(), 4);
    std::string file;
    for (int round = 0; round < 2; ++round) {
        // "Setup parameters": the column's multiplier typed, then "Save" pressed.
        QTimer::singleShot(100, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* multi = viewer.setupDialog()->multiplierEdit();
            // Selecting all first makes the typed 2.5 replace the multiplier shown rather than add
            // to it.
            multi->selectAll();
            QTest::keyClicks(multi, "2.5");
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == "Save") QTest::mouseClick(b, Qt::LeftButton);
        });
        viewer.findChild<QPushButton*>("Button2")->click();
        ASSERT_TRUE(Idle(viewer));
        // The file after the first save is the yardstick the second save must match exactly.
        if (round == 0) file = ReadAll(SettingsIni()->path());
        if (round == 0) afterFirst = sectionCount();
    }
    SetMessageBoxHandler({});
    EXPECT_EQ(ReadAll(SettingsIni()->path()), file);
    EXPECT_EQ(sectionCount(), afterFirst);
    for (const std::string& n : names) EXPECT_TRUE(SettingsIni()->sectionExists(n)) << n;
    EXPECT_DOUBLE_EQ(SettingsIni()->readFloat(names[0], "MULTI", 0.0), 2.5);
    EXPECT_EQ(viewer.series(0)->name(), QString::fromStdString(names[0] + "(x2.5)"));
    // Two messages come in all; the first names the unusable column with its control character
    // shown as '?'.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("ctl?name"), std::string::npos) << messages[0];
    for (const std::string& n : names) SettingsIni()->eraseSection(n);
}

// The viewer driven by its own buttons on files fetched from the controller.
class GatheringViewerSim : public test::SimLinkTest {
protected:
    // The simulator comes up first; then messages are recorded, stored settings for C1–C6, R1 and
    // R2 and any reference are removed, the transfer link is connected, and the remote path of
    // Gathering.dat is worked out.
    void SetUp() override
    {
        SimLinkTest::SetUp();
        SetMessageBoxHandler([this](const std::string& text, std::uint16_t) {
            messages.push_back(text);
            return std::uint16_t(1);
        });
        for (const char* section : {"C1", "C2", "C3", "C4", "C5", "C6", "R1", "R2"}) SettingsIni()->eraseSection(section);
        std::filesystem::remove(mvx::link::CurrentController().state().ProgramDir + "Gathering.ref");
        ASSERT_TRUE(link::CurrentController().connectTransfer(true));
        std::string rel = mvx::link::CurrentController().state().RemoteGatheringDir;
        while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
        remote = rel + "/Gathering.dat";
    }
    void TearDown() override
    {
        // The handler is cleared before the simulator goes down.
        SetMessageBoxHandler({});
        SimLinkTest::TearDown();
    }
    // `columns` columns C1.. with `rows` samples, an empty line after the names and another
    // between the samples.
    static std::string file(int columns, int rows)
    {
        std::string t = "0.001\r\n";
        for (int c = 1; c <= columns; ++c) t += "C" + std::to_string(c) + "\t";
        t += "\r\n\r\n";
        for (int k = 0; k < rows; ++k) {
            // Column c holds sin(0.3·k·c), so no two columns are alike.
            for (int c = 1; c <= columns; ++c) t += num::general(std::sin(0.3 * k * c)) + "\t";
            // An extra empty line follows the middle row; with the one after the names, the parser
            // must drop both.
            t += k == rows / 2 ? "\r\n\r\n" : "\r\n";
        }
        return t;
    }
    static void click(TFshowgathering& v, const char* name)
    {
        // The FFT box is clicked at (6, 6), on its tick mark; the buttons are clicked at their
        // centre. The click then waits until any task it started has ended.
        QTest::mouseClick(v.findChild<QAbstractButton*>(name), Qt::LeftButton,  {},
                          std::string(name) == "CheckBox1" ? QPoint(6, 6) : QPoint());
        // The assertion can only end this helper; the test goes on after a failure here.
        ASSERT_TRUE(Idle(v));
    }
    // Labels of legend entries that are shown for series that are shown: hidden leftovers from an
    // earlier file are left out.
    static QStringList legend(QChart* chart)
    {
        QStringList out;
        for (QLegendMarker* m : chart->legend()->markers())
            if (m->isVisible() && m->series()->isVisible()) out << m->label();
        return out;
    }
    std::string remote;
    std::vector<std::string> messages;
};

TEST_F(GatheringViewerSim, EmptyLinesGoSpectraComeWhenTickedAndTheLegendHoldsTheShownColumns)
{
    sim().writeFile(remote, file(6, 40));
    TFshowgathering viewer(nullptr, link::CurrentController());
    viewer.show();
    click(viewer, "Button1");
    ASSERT_EQ(viewer.columnCount(), 6);
    EXPECT_EQ(viewer.series(0)->count(), 40);
    // The viewer's text has no empty lines left.
    EXPECT_FALSE(viewer.text().contains("\n\n")) << viewer.text().toStdString();

    // Ticked after the read: the spectra are there without reading again.
    sim().clearRequestLog();
    click(viewer, "CheckBox1");
    ASSERT_TRUE(viewer.fftBox()->isChecked());
    EXPECT_TRUE(viewer.spectrumView()->isVisible());
    // 40 samples give 20 spectrum points for each of the six columns.
    EXPECT_EQ(viewer.spectrum(0)->count(), 20);
    EXPECT_EQ(viewer.spectrum(5)->count(), 20);

    // A file of three columns, kept as reference, then another reference shown after it.
    sim().writeFile(remote, file(3, 30));
    click(viewer, "Button1");
    ASSERT_EQ(viewer.columnCount(), 3);
    click(viewer, "Button3");
    const std::string ref = ReadAll(mvx::link::CurrentController().state().ProgramDir + "Gathering.ref");
    // The stored reference has no empty lines, and all 30 samples read back from it.
    EXPECT_EQ(ref.find("\r\n\r\n"), std::string::npos) << ref;
    EXPECT_EQ(ParseGathering(ref).samples.size(), 30u);
    writeAll(mvx::link::CurrentController().state().ProgramDir + "Gathering.ref", "0.001\r\nR1\tR2\r\n1\t2\r\n3\t4\r\n");
    click(viewer, "Button4");
    const QStringList shown = legend(viewer.spectrumChart());
    // After switching to three columns, the spectrum legend keeps no entries for C4–C6 from the
    // six-column file.
    for (const QString& label : shown) EXPECT_FALSE(label.contains("C4") || label.contains("C5") || label.contains("C6")) << label.toStdString();
    EXPECT_TRUE(shown.contains("FFT C1")) << shown.join(",").toStdString();
    EXPECT_TRUE(shown.contains("FFT R1_ref")) << shown.join(",").toStdString();
    // With three current columns, the reference's first series is at index 3.
    EXPECT_EQ(viewer.series(3)->objectName(), "R1_ref");
    viewer.hide();
}

// A reference whose period cannot be used is drawn all the same on the data's time scale; it is
// said only with Debug.
TEST_F(GatheringViewerSim, AReferenceWithABadPeriodIsDrawnAndSaidOnlyWithDebug)
{
    sim().writeFile(remote, file(2, 10));
    TFshowgathering viewer(nullptr, link::CurrentController());
    viewer.show();
    click(viewer, "Button1");
    ASSERT_EQ(viewer.columnCount(), 2);
    bool debug = false;
    // The lambda reads the local flag, so each round below sets it before Button4 is pressed.
    viewer.debugSwitch = [&] { return debug; };
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        debug = on;
        messages.clear();
        writeAll(mvx::link::CurrentController().state().ProgramDir + "Gathering.ref", "abc\r\nR1\tR2\r\n1\t2\r\n3\t4\r\n5\t6\r\n");
        click(viewer, "Button4");
        // Only with debug on is the bad period said in a message.
        EXPECT_EQ(messages.size(), debug ? 1u : 0u);
        ASSERT_EQ(viewer.series(3)->count(), 3);
        // The third reference point lies at 2 × 0.001 = 0.002, on the data's own time scale.
        EXPECT_DOUBLE_EQ(viewer.series(3)->at(2).x(), 0.002);
        EXPECT_DOUBLE_EQ(viewer.series(3)->at(2).y(), 6.0);
    }
    viewer.hide();
}

}  // namespace

namespace {

TEST_F(GatheringViewer, ShowingReadsTheFileOnceAfterTheTimer)
{
    // The fetch is replaced below, so the viewer reads this local copy in the program folder.
    writeAll(mvx::link::CurrentController().state().ProgramDir + "Gathering.dat", sampleFile(12));
    TFshowgathering viewer(nullptr, mvx::link::CurrentController());
    int fetches = 0;
    // Counts the fetches and reports success without touching the link.
    viewer.fetchOverride = [&] {
        ++fetches;
        return true;
    };
    viewer.show();
    // Showing does not read at once; the read follows a timer.
    EXPECT_EQ(viewer.columnCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetches == 1; }, 3000));
    EXPECT_EQ(viewer.series(0)->count(), 12);
    // A further 300 ms brings no second fetch: showing reads only once.
    QTest::qWait(300);
    EXPECT_EQ(fetches, 1);
    viewer.fetchOverride = [] { return false; };  // a refused fetch shows the earlier copy and says so
    viewer.Button1Click();
    ASSERT_TRUE(Idle(viewer));
    EXPECT_EQ(viewer.series(0)->count(), 12);
    EXPECT_FALSE(viewer.statusText().isEmpty());
    viewer.hide();
}

}  // namespace
