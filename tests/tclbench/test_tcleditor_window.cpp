// The TCL editor window: offscreen commands without a controller, then the remote list, load,
// save and upload, execute and kill, and the boot script against the simulator.
#include "link/controller.h"
#include "tests/support/textfile.h"
#include "tests/support/simlink.h"
#include "tests/support/loopprobe.h"
#include "app/dialogs.h"
#include "core/inifile.h"
#include "link/transfer.h"
#include "link/scriptexec.h"
#include "tclbench/tcltelnetpane.h"
#include "tclbench/searchdialogs.h"
#include "tclbench/tftcl.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QCoreApplication>
#include <QFileDialog>
#include <QPageLayout>
#include <QPrinter>
#include <QTimer>
#include <QTreeWidget>
#include <QHeaderView>
#include <QTest>
#include "link/telnet.h"
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

using namespace mvx;
using namespace mvx::tclbench;
namespace fs = std::filesystem;

namespace {

using mvx::test::ReadAll;

int TclEditorSimRow(const TFtcl& w, const std::string& name)
{
    const auto rows = w.rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name == name) return int(i);
    return -1;
}

// Waits until the window's commands have done their controller work and shown its end.
void Settle(const TFtcl& w)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.tasksRunning() == 0; }, 30000));
}

const char* kFiveLines = "set a 1\nset b 2\nset c 3\nset d 4\nreturn \"$a,$b,$c\"\n";

// Message boxes answer from a queue (default Oui) and are recorded, with the texts the input
// query proposed.
struct Dialogs {
    std::vector<std::string> messages;
    std::vector<std::uint16_t> answers;
    std::vector<std::string> inputs;
    std::vector<std::string> proposed;
    bool inputOk = true;
    void install()
    {
        SetMessageBoxHandler([this](const std::string& text, std::uint16_t) {
            messages.push_back(text);
            if (answers.empty()) return std::uint16_t(MrYes);
            const std::uint16_t a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
        SetInputQueryHandler([this](const std::string&, const std::string&, std::string& value) {
            proposed.push_back(value);
            if (!inputs.empty()) {
                value = inputs.front();
                inputs.erase(inputs.begin());
            }
            return inputOk;
        });
    }
    ~Dialogs()
    {
        SetMessageBoxHandler({});
        SetInputQueryHandler({});
    }
};

TEST(TclEditorWindow, OfflineCommands)
{
    Dialogs d;
    d.install();
    mvx::link::CurrentController().state().NoControllerApi.store(1);
    TFtcl w(nullptr, mvx::link::CurrentController());
    EXPECT_EQ(w.objectName(), "Ftcl");
    EXPECT_EQ(w.windowTitle(), "TCL");

    // Re-indentation and its depth: "-" stops at 1, a bad typed depth changes nothing.
    w.setEditorText("proc a {} {\nset x 1\n}");
    d.inputs = {"4"};
    w.Profondeurdindentation1Click();
    EXPECT_EQ(w.indentDepth(), 4);
    EXPECT_EQ(w.editorText(), "proc a {} {\n    set x 1\n    }");
    EXPECT_EQ(SettingsIni()->readInteger("INDENTATION", "NB", 0), 4);
    d.inputs = {"abc"};
    w.Profondeurdindentation1Click();
    EXPECT_EQ(w.indentDepth(), 4);
    ASSERT_FALSE(d.messages.empty());
    for (int i = 0; i < 6; ++i) w.Indentation2Click();
    EXPECT_EQ(w.indentDepth(), 1);
    EXPECT_EQ(w.editorText(), "proc a {} {\n set x 1\n }");

    // Backups go to the backup folder, which always ends with a separator.
    QTemporaryDir dir;
    d.inputs = {dir.path().toStdString()};
    w.Repertoiredebackupautomatique1Click();
    EXPECT_EQ(w.backupDir(), dir.path().toStdString() + "/");
    w.Timer1Timer();
    const std::string first = w.backupDir() + "Backup1.tcl";
    EXPECT_EQ(ReadAll(first), w.editorText());
    // Replacing modified text backs it up first.
    w.editor()->setText("typed by the user");
    w.setEditorText("other");
    EXPECT_EQ(ReadAll(w.backupDir() + "Backup2.tcl"), "typed by the user");

    // A period that is not a positive number keeps the timer as it was.
    d.inputs = {"0"};
    w.Timerdebackup1Click();
    EXPECT_EQ(w.backupPeriodMs(), 30000);
    d.inputs = {"2.5"};
    w.Timerdebackup1Click();
    EXPECT_EQ(w.backupPeriodMs(), 2500);

    // Auto-correct puts the caret's line right when the mouse is pressed.
    w.setEditorText("Set a 1\nPuts $a");
    w.editor()->setCursorPosition(0, 3);
    QTest::mouseClick(w.editor()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(w.editorText(), "set a 1\nPuts $a");

    // "Effacer tout" names the script NEW.
    w.EffacerToutClick();
    EXPECT_EQ(w.scriptName(), "NEW");
    EXPECT_EQ(w.editorText(), "");
}

QAction* actionNamed(QWidget* w, const char* text)
{
    for (QAction* a : w->findChildren<QAction*>())
        if (a->text() == QString::fromUtf8(text)) return a;
    ADD_FAILURE() << "no action " << text;
    return nullptr;
}

// Runs `steps` on the modal dialog named `name` once it is up (the trigger opens it).
void whileModal(const char* name, const std::function<void()>& trigger, const std::function<void(QDialog*)>& steps)
{
    QTimer timer;
    timer.setInterval(20);
    bool done = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (done || !d || d->objectName() != name) return;
        done = true;
        QApplication::processEvents();
        steps(d);
        if (d->isVisible()) d->reject();
    });
    timer.start();
    trigger();
    EXPECT_TRUE(done) << name << " never showed";
}

// "Find next", "Find previous" and "Replace..." wait for a first search; "Replace..." also for
// an editable text. The search messages go to the second panel.
TEST(TclEditorWindow, SearchCommandsFollowTheSharedOptions)
{
    Dialogs d;
    d.install();
    mvx::link::CurrentController().state().NoControllerApi.store(1);
    TFtcl w(nullptr, mvx::link::CurrentController());
    QAction* find = actionNamed(&w, "&Find...");
    QAction* next = actionNamed(&w, "Find &next");
    QAction* previous = actionNamed(&w, "Find &previous");
    QAction* replace = actionNamed(&w, "&Replace...");
    EXPECT_TRUE(find->isEnabled());
    EXPECT_FALSE(next->isEnabled());
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_FALSE(replace->isEnabled());

    w.setEditorText("alpha beta alpha");
    w.editor()->setCursorPosition(0, 0);
    whileModal("TextSearchDialog", [&] { find->trigger(); }, [](QDialog* dlg) {
        static_cast<TTextSearchDialog*>(dlg)->SetFindText("alpha");
        dlg->accept();
    });
    EXPECT_EQ(w.editor()->selectedText().toStdString(), "alpha");
    EXPECT_TRUE(next->isEnabled());
    EXPECT_TRUE(previous->isEnabled());
    EXPECT_TRUE(replace->isEnabled());
    next->trigger();
    int line = 0, from = 0, lineTo = 0, to = 0;
    w.editor()->getSelection(&line, &from, &lineTo, &to);
    EXPECT_EQ(from, 11);
    EXPECT_EQ(w.statusText(1), "");
    next->trigger();
    EXPECT_EQ(w.statusText(1), "Text not found");
    EXPECT_FALSE(w.editor()->hasSelectedText());

    // Opened read-only: nothing to replace in.
    const std::string path = mvx::link::CurrentController().state().ProgramDir + "readonly.tcl";
    std::ofstream(path) << "alpha\n";
    w.setFileDialogs({[&](const std::string&, bool& readOnly) {
                          readOnly = true;
                          return path;
                      },
                      {},
                      {}});
    actionNamed(&w, "&Open...")->trigger();
    EXPECT_TRUE(w.editor()->isReadOnly());
    EXPECT_FALSE(replace->isEnabled());
    EXPECT_TRUE(next->isEnabled());
}

// "&Open..." offers the read-only box of its own dialog, and the editor follows it.
TEST(TclEditorWindow, OpenDialogReadOnlyBox)
{
    mvx::link::CurrentController().state().NoControllerApi.store(1);
    TFtcl w(nullptr, mvx::link::CurrentController());
    const std::string path = mvx::link::CurrentController().state().ProgramDir + "opened.tcl";
    std::ofstream(path) << "set a 1\n";
    for (const bool tick : {true, false}) {
        whileModal("OpenDialog1", [&] { actionNamed(&w, "&Open...")->trigger(); }, [&](QDialog* dlg) {
            auto* box = dlg->findChild<QCheckBox*>("ReadOnlyBox");
            ASSERT_NE(box, nullptr);
            box->setChecked(tick);
            // Typed into the name field, as a user does.
            auto* name = dlg->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(path));
            static_cast<QDialog*>(dlg)->accept();
        });
        EXPECT_EQ(w.editorText(), "set a 1\n");
        EXPECT_EQ(w.editor()->isReadOnly(), tick);
        EXPECT_EQ(w.statusText(2), "opened.tcl ( NOT SAVED IN KVX)");
    }
}

// "Im&primer": the script's name as document title and in every page's header, the page
// number in the footer, the margins of the window.
TEST(TclEditorWindow, PrintCarriesTitleHeaderAndFooter)
{
    mvx::link::CurrentController().state().NoControllerApi.store(1);
    TFtcl w(nullptr, mvx::link::CurrentController());
    w.setScriptName("move.tcl");
    std::string text;
    for (int i = 0; i < 150; ++i) text += "set line" + std::to_string(i) + " " + std::to_string(i) + "\n";
    w.setEditorText(text);
    const std::string pdf = mvx::link::CurrentController().state().ProgramDir + "printed.pdf";
    fs::remove(pdf);
    QMarginsF margins;
    QString docName;
    w.setFileDialogs({{}, {}, [&](QPrinter& printer) {
                          printer.setOutputFormat(QPrinter::PdfFormat);
                          printer.setOutputFileName(QString::fromStdString(pdf));
                          margins = printer.pageLayout().margins(QPageLayout::Millimeter);
                          docName = printer.docName();
                          return true;
                      }});
    actionNamed(&w, "Im&primer")->trigger();
    EXPECT_EQ(docName.toStdString(), "move.tcl");
    EXPECT_NEAR(margins.left(), 25, 0.1);
    EXPECT_NEAR(margins.top(), 25, 0.1);
    EXPECT_NEAR(margins.right(), 15, 0.1);
    EXPECT_NEAR(margins.bottom(), 25, 0.1);
    const auto& pages = w.lastPrint();
    ASSERT_GE(pages.size(), 2u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].number, int(i) + 1);
        EXPECT_EQ(pages[i].header, "move.tcl");
        EXPECT_EQ(pages[i].footer, "Page " + std::to_string(i + 1));
    }
    EXPECT_GT(fs::file_size(pdf), 0u);
    // A cancelled print dialog prints nothing.
    w.setFileDialogs({{}, {}, [](QPrinter&) { return false; }});
    actionNamed(&w, "Im&primer")->trigger();
    EXPECT_EQ(w.lastPrint().size(), pages.size());
}

// Runs `act` on every menu as it shows (the application's event filter sees the Show event
// before the menu's loop runs).
struct OnMenuShown : QObject {
    std::function<void(QMenu*)> act;
    OnMenuShown() { qApp->installEventFilter(this); }
    ~OnMenuShown() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && act)
            if (auto* menu = qobject_cast<QMenu*>(watched)) act(menu);
        return false;
    }
};

// The editor's pop-up menu shows the indentation depth and runs the indentation commands.
TEST(TclEditorWindow, EditorPopupCarriesTheIndentation)
{
    mvx::link::CurrentController().state().NoControllerApi.store(1);
    TFtcl w(nullptr, mvx::link::CurrentController());
    w.show();
    w.setEditorText("proc a {} {\nset x 1\n}");
    QStringList captions;
    // The choice is made when the menu shows, not after some time: the menu is then surely up.
    OnMenuShown chooser;
    auto answer = [&](const char* choose) {
        int shown = 0;
        chooser.act = [&, choose](QMenu* menu) {
            ++shown;
            EXPECT_EQ(menu->objectName(), "PopupMenu1");
            captions.clear();
            for (QAction* a : menu->actions()) captions << a->text();
            for (QAction* a : menu->actions())
                if (a->text() == QString::fromUtf8(choose)) a->trigger();
            QMetaObject::invokeMethod(menu, &QMenu::close, Qt::QueuedConnection);
        };
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), w.editor()->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(w.editor()->viewport(), &e);
        chooser.act = nullptr;
        EXPECT_EQ(shown, 1);
    };
    answer("Indentation &-");
    EXPECT_TRUE(captions.contains("Indentation (" + QString::number(w.indentDepth() + 1) + ")"))
        << captions.join("|").toStdString();
    const int depth = w.indentDepth();
    answer("Indentation &+");
    EXPECT_EQ(w.indentDepth(), depth + 1);
    EXPECT_EQ(w.editorText(), "proc a {} {\n" + std::string(depth + 1, ' ') + "set x 1\n" + std::string(depth + 1, ' ') + "}");
    EXPECT_TRUE(captions.contains("Indentation (" + QString::number(depth) + ")"));
}

// "Autoriser les backups" unticked: neither showing the window nor "&Relire" and "&Sauvegarde"
// start the backups again; ticked again, they run.
TEST(TclEditorWindow, BackupsStayOffWhileNotAllowed)
{
    mvx::link::CurrentController().state().NoControllerApi.store(1);
    TFtcl w(nullptr, mvx::link::CurrentController());
    w.setFileDialogs({[](const std::string&, bool&) { return std::string(); },
                      [](const std::string&) { return std::string(); }, {}});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Settle(w);
    EXPECT_TRUE(w.backupTimerActive());
    QAction* allow = actionNamed(&w, "Autoriser les backups");
    allow->trigger();
    ASSERT_FALSE(allow->isChecked());
    EXPECT_FALSE(w.backupTimerActive());
    QTest::mouseClick(w.findChild<QPushButton*>("BitBtn7"), Qt::LeftButton);
    Settle(w);
    EXPECT_FALSE(w.backupTimerActive());
    QTest::mouseClick(w.findChild<QPushButton*>("BitBtn8"), Qt::LeftButton);
    Settle(w);
    EXPECT_FALSE(w.backupTimerActive());
    w.hide();
    w.show();
    EXPECT_FALSE(w.backupTimerActive());
    allow->trigger();
    EXPECT_TRUE(w.backupTimerActive());
    w.hide();
}

TEST(TclEditorWindow, FragmentCaretFollowsTheTable)
{
    mvx::link::CurrentController().state().NoControllerApi.store(1);
    TFtcl w(nullptr, mvx::link::CurrentController());
    w.setEditorText("set a 1\nset b 2");
    w.editor()->setCursorPosition(0, 0);
    w.InsertFragment({"after 100 # delay", "set c 3  ;# x", "set d 4  ;# y"}, FragmentKind::Delay);
    EXPECT_EQ(w.editorText(), "set a 1\nafter 100 # delay\nset c 3  ;# x\nset d 4  ;# y\nset b 2");
    int line = -1, col = -1;
    w.editor()->getCursorPosition(&line, &col);
    // Caret on fragment line 2 (editor line 3), column of "#" in fragment line 1, + 1.
    EXPECT_EQ(line, 2);
    EXPECT_EQ(col, 11);
    EXPECT_EQ(w.editor()->selectedText().toStdString(), " x\nset d 4  ;#");
}

TEST(TclEditorWindow, PcRunShowsTheExitCode)
{
    Dialogs d;
    d.install();
    TFtcl w(nullptr, mvx::link::CurrentController());
    const std::string pc = mvx::link::CurrentController().state().ProgramDir + "TCLPC/";
    ASSERT_TRUE(fs::is_directory(pc));
    // The console stand-in: runs the script with tclsh, its exit code is the script's.
    const std::string console = pc + TFtcl::PcConsoleName();
    std::ofstream(console) << "#!/bin/sh\nexec tclsh8.6 \"$2\"\n";
    fs::permissions(console, fs::perms::owner_all);
    std::ofstream(pc + "run.tcl") << "exit [expr {3 + 4}]\n";
    w.setScriptName("run.tcl");
    w.Button1Click();
    Settle(w);
    EXPECT_EQ(w.answerText(), "7");
    w.setScriptName("missing.tcl");
    w.Button1Click();
    Settle(w);
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_EQ(d.messages[0], "script missing.tclIntrouvable");
    fs::remove(console);
}

class TclEditorSim : public test::SimLinkTest {
protected:
    void SetUp() override
    {
        SimLinkTest::SetUp();
        mDialogs.install();
        mvx::link::CurrentController().state().NoControllerApi.store(0);
        ASSERT_TRUE(link::CurrentController().connectTransfer(false));
    }
    void TearDown() override
    {
        mvx::link::CurrentController().scripts().WaitForWorkers(5000);
        mvx::link::CurrentController().state().NoControllerApi.store(1);
        SimLinkTest::TearDown();
    }
    static int rowOf(const TFtcl& w, const std::string& name)
    {
        const auto rows = w.rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].name == name) return int(i);
        return -1;
    }
    Dialogs mDialogs;
};

TEST_F(TclEditorSim, ListLoadSaveAndUpload)
{
    sim().writeFile("Public/Scripts/move.tcl", kFiveLines);
    sim().writeFile("Public/Scripts/Tests/inner.tcl", "return 1\n");
    TFtcl w(nullptr, mvx::link::CurrentController());
    w.FormShow();
    Settle(w);
    EXPECT_EQ(link::CurrentController().transfer().RemoteDir, mvx::link::CurrentController().state().RemoteScriptsDir);
    const int row = rowOf(w, "move.tcl");
    ASSERT_GE(row, 0);
    ASSERT_GE(rowOf(w, "Tests"), 0);
    EXPECT_TRUE(w.rows()[std::size_t(rowOf(w, "Tests"))].directory);

    w.ListBox1Click(row);
    Settle(w);
    EXPECT_EQ(w.scriptName(), "move.tcl");
    EXPECT_EQ(w.editorText(), kFiveLines);
    EXPECT_EQ(w.statusText(2), "move.tcl ( FROM KVX)");
    EXPECT_EQ(ReadAll(mvx::link::CurrentController().state().ProgramDir + "move.tcl"), kFiveLines);

    // Edited and uploaded under a new name.
    w.editor()->append("puts done\n");
    mDialogs.inputs = {"moved.tcl"};
    w.BitBtn4Click();
    Settle(w);
    EXPECT_EQ(sim().readFile("Public/Scripts/moved.tcl"), std::string(kFiveLines) + "puts done\n");
    EXPECT_EQ(w.statusText(2), "moved.tcl (IN KVX)");
    EXPECT_GE(rowOf(w, "moved.tcl"), 0);

    // A 3-line script asks first; Non uploads nothing and keeps the name.
    w.setEditorText("a\nb\nc");
    mDialogs.inputs = {"short.tcl"};
    mDialogs.answers = {MrNo};
    w.BitBtn4Click();
    Settle(w);
    EXPECT_FALSE(sim().fileExists("Public/Scripts/short.tcl"));
    EXPECT_EQ(w.scriptName(), "moved.tcl");

    // A folder entry relists that folder and leaves the editor empty.
    w.ListBox1Click(rowOf(w, "Tests"));
    Settle(w);
    EXPECT_EQ(link::CurrentController().transfer().RemoteDir, mvx::link::CurrentController().state().RemoteScriptsDir + "/Tests");
    EXPECT_GE(rowOf(w, "inner.tcl"), 0);
    EXPECT_EQ(w.editorText(), "");
    w.FormClose();
}

// Esc and the close box both run the close rules: the backup timer stops, the telnet session
// the window opened ends, "edit height" is written, and a modified script is offered for saving
// first (Annuler keeps the window open; Oui saves it into the controller under the name asked).
TEST_F(TclEditorSim, EveryWayOfClosingRunsTheCloseRules)
{
    auto& link = mvx::link::CurrentController();
    TFtcl w(nullptr, link);
    auto* relire = w.findChild<QPushButton*>("BitBtn7");
    ASSERT_NE(relire, nullptr);
    auto closeBy = [&](const std::string& how) {
        if (how == "Esc") {
            relire->setFocus();
            QTest::keyClick(relire, Qt::Key_Escape);
        } else {
            w.close();
        }
    };
    auto showAndType = [&](const char* typed) {
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        Settle(w);
        ASSERT_TRUE(link.telnetConnected());
        EXPECT_TRUE(w.backupTimerActive());
        w.editor()->setFocus();
        QTest::keyClicks(w.editor(), typed);
        ASSERT_TRUE(w.editor()->isModified());
    };
    for (const std::string how : {"Esc", "close box"}) {
        SettingsIni()->writeInteger("Ftcl", "edit height", 1);
        showAndType("set typed 1");
        mDialogs.messages.clear();
        mDialogs.answers = {MrCancel};
        closeBy(how);
        Settle(w);
        EXPECT_TRUE(w.isVisible()) << how;
        ASSERT_EQ(mDialogs.messages.size(), 1u) << how;
        EXPECT_TRUE(link.telnetConnected()) << how;
        EXPECT_TRUE(w.backupTimerActive()) << how;

        mDialogs.answers = {MrNo};
        closeBy(how);
        Settle(w);
        EXPECT_FALSE(w.isVisible()) << how;
        EXPECT_FALSE(w.backupTimerActive()) << how;
        EXPECT_FALSE(link.telnetConnected()) << how;
        EXPECT_EQ(SettingsIni()->readInteger("Ftcl", "edit height", 0), w.editor()->height()) << how;
    }

    showAndType("set saved 1");
    mDialogs.answers = {MrYes, MrYes};  // save it; yes, it is shorter than 5 lines
    mDialogs.inputs = {"closing.tcl"};
    closeBy("Esc");
    Settle(w);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(sim().readFile("Public/Scripts/closing.tcl"), "set saved 1");
    EXPECT_FALSE(link.telnetConnected());

    // Nothing changed: no question.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Settle(w);
    mDialogs.messages.clear();
    closeBy("Esc");
    Settle(w);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(mDialogs.messages.empty());
}

// After "New" the script is a new one: "Sauvegarder dans l'KVX" proposes "NEW", never the name
// of the script loaded before (Enter would overwrite it).
TEST_F(TclEditorSim, SaveAfterNewProposesNew)
{
    sim().writeFile("Public/Scripts/GCode_Converted.TCL", kFiveLines);
    TFtcl w(nullptr, mvx::link::CurrentController());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Settle(w);
    auto* list = w.findChild<QTreeWidget*>("ListBox1");
    const auto items = list->findItems("GCode_Converted.TCL", Qt::MatchExactly, 0);
    ASSERT_FALSE(items.isEmpty());
    list->scrollToItem(items.first());
    const QRect row = list->visualItemRect(items.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 5, row.center().y()));
    Settle(w);
    ASSERT_EQ(w.scriptName(), "GCode_Converted.TCL");
    actionNamed(&w, "New")->trigger();
    EXPECT_EQ(w.findChild<QLineEdit*>("Edit8")->text().toStdString(), "NEW");
    mDialogs.proposed.clear();
    mDialogs.inputOk = false;
    QTest::mouseClick(w.findChild<QPushButton*>("BitBtn4"), Qt::LeftButton);
    Settle(w);
    ASSERT_EQ(mDialogs.proposed.size(), 1u);
    EXPECT_EQ(mDialogs.proposed[0], "NEW");
    EXPECT_EQ(sim().readFile("Public/Scripts/GCode_Converted.TCL"), kFiveLines);
    mDialogs.inputOk = true;
    w.FormClose();
    w.hide();
}

// Both run buttons send the argument field as it stands ("," and ")" included, an empty one as
// one blank); the error block of a failed script starts on a line of its own in the telnet pane.
TEST_F(TclEditorSim, RunButtonsSendTheArgumentsAsTyped)
{
    sim().writeFile("Public/Scripts/args.tcl", "return $tcl_argc\n");
    sim().writeFile("Public/Scripts/bad.tcl", "error \"boom\"\n");
    TFtcl w(nullptr, mvx::link::CurrentController());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Settle(w);
    w.setScriptName("args.tcl");
    auto* arguments = w.findChild<QLineEdit*>("Edit1");
    auto* wait = w.findChild<QPushButton*>("BitBtn1");
    auto* execute = w.findChild<QPushButton*>("BitBtn2");
    struct Row {
        const char* typed;
        const char* sent;
    };
    for (const Row& r : {Row{"", " "}, Row{"4 5", "4 5"}, Row{"7,8", "7,8"}, Row{"f(x)", "f(x)"}}) {
        arguments->clear();
        QTest::keyClicks(arguments, r.typed);
        sim().clearRequestLog();
        QTest::mouseClick(wait, Qt::LeftButton);
        Settle(w);
        QTest::mouseClick(execute, Qt::LeftButton);
        Settle(w);
        EXPECT_EQ(requestsOf(std::string("TCLScriptExecuteAndWait(args.tcl,TASK,") + r.sent + ",char *)").size(), 1u)
            << r.typed;
        EXPECT_EQ(requestsOf(std::string("TCLScriptExecute(args.tcl,TASK,") + r.sent + ")").size(), 1u) << r.typed;
        mvx::link::CurrentController().scripts().WaitForWorkers(5000);
        for (int i = 0; i < 100 && !sim().runningTasks().empty(); ++i) QTest::qWait(20);
    }
    arguments->setText("4 5");
    QTest::mouseClick(wait, Qt::LeftButton);
    Settle(w);
    EXPECT_EQ(w.answerText(), "2");

    // The telnet prompt ends the pane's last line: the dashes begin a line of their own.
    for (int i = 0; i < 100 && w.telnetPane()->lines().empty(); ++i) QTest::qWait(20);
    for (int i = 0; i < 100 && w.telnetPane()->lines().back().empty(); ++i) QTest::qWait(20);
    const std::vector<std::string> before = w.telnetPane()->lines();
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(before.back().empty());
    w.setScriptName("bad.tcl");
    QTest::mouseClick(wait, Qt::LeftButton);
    Settle(w);
    EXPECT_EQ(w.answerText(), "Error 1");
    const std::vector<std::string> after = w.telnetPane()->lines();
    ASSERT_GE(after.size(), before.size() + 4);
    const std::size_t at = before.size();
    EXPECT_EQ(after[at - 1], before.back());
    EXPECT_EQ(after[at], std::string(40, '-'));
    EXPECT_EQ(after[at + 1], "**** Error 1 ****");
    EXPECT_NE(after[at + 2].find("boom"), std::string::npos);
    EXPECT_EQ(after[at + 3], std::string(40, '-'));
    w.FormClose();
    w.hide();
}

// The "Groupe" and "Utilisateur" columns show the owner and group the FTP listing gives.
TEST_F(TclEditorSim, ListShowsEachEntrysGroupAndOwner)
{
    sim().writeFile("Public/Scripts/move.tcl", kFiveLines);
    const passwd* user = ::getpwuid(::geteuid());
    const group* grp = ::getgrgid(::getegid());
    ASSERT_TRUE(user && grp);
    TFtcl w(nullptr, mvx::link::CurrentController());
    w.FormShow();
    Settle(w);
    auto* list = w.findChild<QTreeWidget*>("ListBox1");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->headerItem()->text(4), "Groupe");
    EXPECT_EQ(list->headerItem()->text(5), "Utilisateur");
    const int row = rowOf(w, "move.tcl");
    ASSERT_GE(row, 0);
    EXPECT_EQ(list->topLevelItem(row)->text(4).toStdString(), grp->gr_name);
    EXPECT_EQ(list->topLevelItem(row)->text(5).toStdString(), user->pw_name);
    w.FormClose();
}

TEST_F(TclEditorSim, HeaderDoubleClickSortsBySize)
{
    sim().writeFile("Public/Scripts/big.tcl", std::string(5000, '#'));
    sim().writeFile("Public/Scripts/small.tcl", "#");
    sim().writeFile("Public/Scripts/mid.tcl", std::string(300, '#'));
    TFtcl w(nullptr, mvx::link::CurrentController());
    w.FormShow();
    Settle(w);
    auto sizes = [&] {
        std::vector<std::uint64_t> out;
        for (const RemoteRow& r : w.rows())
            if (r.name == "big.tcl" || r.name == "small.tcl" || r.name == "mid.tcl") out.push_back(r.size);
        return out;
    };
    const int x = 160;  // inside "taille" (after the 150 px "Nom")
    w.HeaderPress(x, 100000);
    w.HeaderPress(x, 100300);  // 300 ms: no sort yet
    const auto before = sizes();
    w.HeaderPress(x, 100400);
    EXPECT_EQ(sizes(), (std::vector<std::uint64_t>{1, 300, 5000}));
    w.HeaderPress(x, 101000);
    w.HeaderPress(x, 101100);
    EXPECT_EQ(sizes(), (std::vector<std::uint64_t>{5000, 300, 1}));
    EXPECT_EQ(before.size(), 3u);
    w.FormClose();
}

// A double click with the mouse on the "taille" header sorts by size, the next one the other way
// round; a single click does not sort.
TEST_F(TclEditorSim, HeaderDoubleClickWithTheMouseSorts)
{
    sim().writeFile("Public/Scripts/b_big.tcl", std::string(5000, '#'));
    sim().writeFile("Public/Scripts/c_small.tcl", "#");
    sim().writeFile("Public/Scripts/a_mid.tcl", std::string(300, '#'));
    TFtcl w(nullptr, mvx::link::CurrentController());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Settle(w);
    auto* list = w.findChild<QTreeWidget*>("ListBox1");
    QWidget* header = list->header()->viewport();
    auto shown = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const std::string name = list->topLevelItem(i)->text(0).toStdString();
            if (name == "b_big.tcl" || name == "c_small.tcl" || name == "a_mid.tcl") out.push_back(name);
        }
        return out;
    };
    // Through the window, as the platform delivers it: press, release, double click, release.
    const QPoint taille = header->mapTo(&w, QPoint(list->header()->sectionPosition(1) + 10, header->height() / 2));
    const auto before = shown();
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, taille);
    EXPECT_EQ(before, (std::vector<std::string>{"a_mid.tcl", "b_big.tcl", "c_small.tcl"}));
    EXPECT_EQ(shown(), before);
    QTest::qWait(300);
    QTest::mouseDClick(w.windowHandle(), Qt::LeftButton, {}, taille);
    EXPECT_EQ(shown(), (std::vector<std::string>{"c_small.tcl", "a_mid.tcl", "b_big.tcl"}));
    QTest::qWait(300);
    QTest::mouseDClick(w.windowHandle(), Qt::LeftButton, {}, taille);
    EXPECT_EQ(shown(), (std::vector<std::string>{"b_big.tcl", "a_mid.tcl", "c_small.tcl"}));
    w.FormClose();
    w.hide();
}

TEST_F(TclEditorSim, FailedUploadSaysSoAndKeepsTheControllerFile)
{
    // A folder where the file should go: the upload cannot replace it.
    sim().writeFile("Public/Scripts/taken.tcl/keep.txt", "kept");
    TFtcl w(nullptr, mvx::link::CurrentController());
    w.FormShow();
    Settle(w);
    w.setEditorText(kFiveLines);
    mDialogs.inputs = {"taken.tcl"};
    mDialogs.messages.clear();
    w.BitBtn4Click();
    Settle(w);
    EXPECT_EQ(w.statusText(2), "taken.tcl (NOT SAVED IN KVX)");
    ASSERT_FALSE(mDialogs.messages.empty());
    EXPECT_NE(mDialogs.messages.back().find("taken.tcl"), std::string::npos);
    EXPECT_EQ(sim().readFile("Public/Scripts/taken.tcl/keep.txt"), "kept");
    // The user's text is on the PC all the same.
    EXPECT_EQ(ReadAll(mvx::link::CurrentController().state().ProgramDir + "taken.tcl"), kFiveLines);
    w.FormClose();
}

TEST_F(TclEditorSim, ExecuteWaitAndKill)
{
    sim().writeFile("Public/Scripts/answer.tcl", "return \"1,2,3\"\n");
    sim().writeFile("Public/Scripts/bad.tcl", "error \"boom\"\n");
    sim().writeFile("Public/Scripts/slow.tcl", "after 20000\nreturn 0\n");
    TFtcl w(nullptr, mvx::link::CurrentController());
    w.FormShow();
    Settle(w);

    w.setScriptName("answer.tcl");
    w.BitBtn1Click();
    Settle(w);
    EXPECT_EQ(w.answerText(), "1,2,3");
    EXPECT_EQ(w.statusText(2), "TASK  (answer.tcl) executed");

    w.setScriptName("bad.tcl");
    w.BitBtn1Click();
    Settle(w);
    EXPECT_EQ(w.answerText(), "Error 1");
    const auto pane = w.telnetPane()->toPlainText().toStdString();
    EXPECT_NE(pane.find("**** Error 1 ****"), std::string::npos);
    EXPECT_NE(pane.find("boom"), std::string::npos);

    w.setScriptName("slow.tcl");
    w.BitBtn2Click();
    Settle(w);
    EXPECT_EQ(w.statusText(2), "TASK  (slow.tcl) executed");
    const auto running = sim().runningTasks();
    EXPECT_NE(std::find(running.begin(), running.end(), "TASK"), running.end());
    w.BitBtn3MouseDown(false);
    Settle(w);
    EXPECT_EQ(w.statusText(2), "TASK  (slow.tcl) killed");
    EXPECT_EQ(requestsOf("TCLScriptKill(TASK").size(), 1u);
    // No task left: the controller's text for the failed kill.
    for (int i = 0; i < 50; ++i) {
        const auto tasks = sim().runningTasks();
        if (std::find(tasks.begin(), tasks.end(), "TASK") == tasks.end()) break;
        QTest::qWait(50);
    }
    w.BitBtn3MouseDown(false);
    Settle(w);
    EXPECT_NE(w.statusText(2), "TASK  (slow.tcl) killed");
    EXPECT_FALSE(w.statusText(2).empty());
    w.BitBtn3MouseDown(true);
    Settle(w);
    EXPECT_EQ(requestsOf("TCLScriptKill(BootScript").size(), 1u);
    w.FormClose();
}

// "&Arrêter" by its keyboard shortcut while a waited run is under way: it kills the task, as a
// press does, and the wait ends.
TEST_F(TclEditorSim, StopShortcutStopsARunningScript)
{
    sim().writeFile("Public/Scripts/never.tcl", "vwait forever\nreturn 0\n");
    TFtcl w(nullptr, mvx::link::CurrentController());
    w.FormShow();
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.setScriptName("never.tcl");
    auto* stop = w.findChild<QPushButton*>("BitBtn3");
    ASSERT_TRUE(stop->isEnabled());
    // Once the script runs on the controller, Alt+A is typed on the window.
    bool typed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const auto tasks = sim().runningTasks();
        if (typed || std::find(tasks.begin(), tasks.end(), "TASK") == tasks.end()) return;
        typed = true;
        QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier);
    });
    watch.start(20);
    // Should the key do nothing, the run is stopped after a minute rather than hanging here.
    bool gaveUp = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] {
        gaveUp = true;
        QTest::mouseClick(stop, Qt::LeftButton);
    });
    limit.start(60000);
    QTest::mouseClick(w.findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
    Settle(w);
    watch.stop();
    limit.stop();
    EXPECT_TRUE(typed);
    EXPECT_FALSE(gaveUp);
    // The script never ends by itself: it was the key's kill that ended it (the worker sends a
    // second one once its call has failed).
    ASSERT_TRUE(mvx::link::CurrentController().scripts().WaitForWorkers(5000));
    EXPECT_GE(requestsOf("TCLScriptKill(TASK").size(), 1u);
    EXPECT_EQ(requestsOf("TCLScriptKill(BootScript").size(), 0u);
    const auto tasks = sim().runningTasks();
    EXPECT_EQ(std::find(tasks.begin(), tasks.end(), "TASK"), tasks.end());
    EXPECT_TRUE(w.findChild<QPushButton*>("BitBtn1")->isEnabled());
    w.FormClose();
    w.hide();
}

// Upload, "&Exécuter", "E&xécuter, attendre et afficher une réponse" and "&Arrêter" through the
// buttons: no click waits (nothing the event loop delivers is handled inside one), a button
// whose work runs is greyed, and STOP reaches the controller on a connection of its own while
// the run still waits.
TEST_F(TclEditorSim, ButtonsWaitForNothingAndStopReachesTheWaitingRun)
{
    sim().writeFile("Public/Scripts/slow.tcl", "after 20000\nreturn 0\n");
    TFtcl w(nullptr, mvx::link::CurrentController());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Settle(w);
    auto* upload = w.findChild<QPushButton*>("BitBtn4");
    auto* execute = w.findChild<QPushButton*>("BitBtn2");
    auto* wait = w.findChild<QPushButton*>("BitBtn1");
    auto* stop = w.findChild<QPushButton*>("BitBtn3");
    ASSERT_TRUE(upload && execute && wait && stop);
    test::ProbedApplication::resetNested();

    w.setEditorText(kFiveLines);
    mDialogs.inputs = {"probe.tcl"};
    QTest::mouseClick(upload, Qt::LeftButton);
    EXPECT_FALSE(upload->isEnabled());
    Settle(w);
    EXPECT_TRUE(upload->isEnabled());
    EXPECT_EQ(sim().readFile("Public/Scripts/probe.tcl"), kFiveLines);
    EXPECT_EQ(w.statusText(2), "probe.tcl (IN KVX)");
    EXPECT_GE(rowOf(w, "probe.tcl"), 0);

    sim().clearRequestLog();
    QTest::mouseClick(execute, Qt::LeftButton);
    Settle(w);
    EXPECT_EQ(requestsOf("TCLScriptExecute(probe.tcl,TASK, )").size(), 1u);
    EXPECT_EQ(w.statusText(2), "TASK  (probe.tcl) executed");
    mvx::link::CurrentController().scripts().WaitForWorkers(5000);

    auto running = [] {
        const auto tasks = sim().runningTasks();
        return std::find(tasks.begin(), tasks.end(), "TASK") != tasks.end();
    };
    // The executed script has ended on the controller: its task name is free again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !running(); }, 10000));
    w.setScriptName("slow.tcl");
    sim().clearRequestLog();
    QTest::mouseClick(wait, Qt::LeftButton);
    EXPECT_FALSE(wait->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor(running, 10000)) << w.statusText(2);
    EXPECT_EQ(w.tasksRunning(), 1);
    QTest::mouseClick(stop, Qt::LeftButton);
    Settle(w);
    EXPECT_TRUE(wait->isEnabled());
    const auto run = requestsOf("TCLScriptExecuteAndWait(slow.tcl,TASK,");
    const auto kill = requestsOf("TCLScriptKill(TASK)");
    // The first kill is STOP's (the ended run sends one of its own after it).
    ASSERT_EQ(run.size(), 1u);
    ASSERT_GE(kill.size(), 1u);
    EXPECT_NE(run[0].connection, kill[0].connection);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !running(); }, 5000));
    EXPECT_EQ(test::ProbedApplication::nestedDeliveries(), 0);
    w.FormClose();
    w.hide();
}

// Enter in the task, arguments or "tty" field runs nothing, also once "&Exécuter" has been
// pressed (a button that had the focus must not become the one Enter presses).
TEST_F(TclEditorSim, EnterInAFieldRunsNoScript)
{
    sim().writeFile("Public/Scripts/wait.tcl", "after 50\nreturn 0\n");
    TFtcl w(nullptr, mvx::link::CurrentController());
    w.FormShow();
    Settle(w);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Settle(w);
    w.setScriptName("wait.tcl");
    auto runs = [] { return requestsOf("TCLScriptExecute").size(); };
    auto* execute = w.findChild<QPushButton*>("BitBtn2");
    ASSERT_TRUE(execute->isEnabled());
    QTest::mouseClick(execute, Qt::LeftButton);
    Settle(w);
    ASSERT_EQ(runs(), 1u);
    for (const char* name : {"Edit6", "Edit1", "Edit2"}) {
        auto* field = w.findChild<QLineEdit*>(name);
        ASSERT_NE(field, nullptr) << name;
        ASSERT_TRUE(field->isVisible()) << name;
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Enter);
    }
    QTest::qWait(200);
    EXPECT_EQ(runs(), 1u);
    w.FormClose();
}

TEST_F(TclEditorSim, TelnetPaneShowsTheSessionAndTypesIntoIt)
{
    TFtcl w(nullptr, mvx::link::CurrentController());
    link::CurrentController().telnetDataReceived().store(0);
    w.FormShow();
    Settle(w);
    ASSERT_TRUE(link::CurrentController().telnetConnected());
    auto paneHas = [&](const std::string& what) {
        for (int i = 0; i < 60; ++i) {
            if (w.telnetPane()->toPlainText().toStdString().find(what) != std::string::npos) return true;
            QTest::qWait(50);
        }
        return false;
    };
    EXPECT_TRUE(paneHas("Welcome to the KVX controller"));
    EXPECT_EQ(link::CurrentController().telnetDataReceived().load(), 1);
    QTest::keyClicks(w.telnetPane(), "foo");
    QTest::keyClick(w.telnetPane(), Qt::Key_Return);
    EXPECT_TRUE(paneHas("sh: foo: not found"));
    // Opened by the window, closed with it.
    w.FormClose();
    Settle(w);
    EXPECT_FALSE(link::CurrentController().telnetConnected());
}

// Shown with every connection closed: the API pool, telnet and the file-transfer session open
// in the window's steps and the scripts folder is listed; closed, the window closes the telnet
// session it opened. No handler waits by running the event loop again meanwhile.
TEST_F(TclEditorSim, OpeningAndClosingConnectWithoutANestedLoop)
{
    sim().writeFile("Public/Scripts/seen.tcl", "return 1\n");
    link::Controller& c = link::CurrentController();
    c.disconnectTransfer();
    c.closePool();
    if (c.telnetConnected()) c.disconnectTelnet();
    TFtcl w(nullptr, c);
    test::ProbedApplication::resetNested();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Settle(w);
    EXPECT_TRUE(c.poolOpen());
    EXPECT_TRUE(c.telnetConnected());
    EXPECT_TRUE(c.transferConnected());
    EXPECT_GE(rowOf(w, "seen.tcl"), 0);
    EXPECT_TRUE(w.findChild<QPushButton*>("BitBtn1")->isEnabled());
    w.close();
    Settle(w);
    EXPECT_FALSE(c.telnetConnected());
    EXPECT_EQ(test::ProbedApplication::nestedDeliveries(), 0);
}

TEST_F(TclEditorSim, BootScriptWrittenIntoTheControllersSystemIni)
{
    TFtcl w(nullptr, mvx::link::CurrentController());
    w.FormShow();
    Settle(w);
    w.setScriptName("boot.tcl");
    w.findChild<QLineEdit*>("Edit8")->setText("boot.tcl");
    w.findChild<QLineEdit*>("Edit1")->setText("5 6");
    w.BitBtn10Click();
    Settle(w);
    const std::string after = sim().readFile("Config/system.ini");
    const std::string local = mvx::link::CurrentController().state().ProgramDir + "check.ini";
    std::ofstream(local, std::ios::binary) << after;
    IniFile ini(local);
    EXPECT_EQ(ini.readString("GENERAL", "BootScriptFileName", ""), "boot.tcl");
    EXPECT_EQ(ini.readString("GENERAL", "BootScriptArguments", ""), "5 6");
    EXPECT_TRUE(ini.sectionExists("GROUP1"));
    EXPECT_EQ(link::CurrentController().transfer().RemoteDir, mvx::link::CurrentController().state().RemoteScriptsDir);

    // A name that would break the file is refused and the controller's file stays.
    mDialogs.messages.clear();
    w.findChild<QLineEdit*>("Edit8")->setText("");
    w.BitBtn10Click();
    Settle(w);
    EXPECT_EQ(sim().readFile("Config/system.ini"), after);
    EXPECT_FALSE(mDialogs.messages.empty());
    w.FormClose();
}

// "&Bootable" on a script of a sub-folder, after an earlier command closed the file-transfer
// session: the session opens again and system.ini names the script with its folder, as
// "&Exécuter" sends it.
TEST_F(TclEditorSim, BootableInASubFolderAfterTheSessionClosed)
{
    auto& link = mvx::link::CurrentController();
    sim().writeFile("Public/Scripts/Tests/inner.tcl", kFiveLines);
    TFtcl w(nullptr, link);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    Settle(w);
    auto* list = w.findChild<QTreeWidget*>("ListBox1");
    auto click = [&](const char* name) {
        const auto items = list->findItems(name, Qt::MatchExactly, 0);
        ASSERT_FALSE(items.isEmpty()) << name;
        list->scrollToItem(items.first());
        const QRect r = list->visualItemRect(items.first());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 5, r.center().y()));
        Settle(w);
    };
    click("Tests");
    click("inner.tcl");
    ASSERT_EQ(w.editorText(), kFiveLines);
    link.disconnectTransfer();
    ASSERT_FALSE(link.transferConnected());
    mDialogs.messages.clear();
    QTest::mouseClick(w.findChild<QPushButton*>("BitBtn10"), Qt::LeftButton);
    Settle(w);
    EXPECT_TRUE(mDialogs.messages.empty()) << mDialogs.messages.front();
    const std::string local = mvx::link::CurrentController().state().ProgramDir + "check.ini";
    std::ofstream(local, std::ios::binary) << sim().readFile("Config/system.ini");
    IniFile ini(local);
    EXPECT_EQ(ini.readString("GENERAL", "BootScriptFileName", ""), "Tests/inner.tcl");
    EXPECT_EQ(link.transfer().RemoteDir, mvx::link::CurrentController().state().RemoteScriptsDir + "/Tests");
    EXPECT_GE(rowOf(w, "inner.tcl"), 0);

    // "&Exécuter" after a closed session finds the script in its folder too.
    link.disconnectTransfer();
    sim().clearRequestLog();
    QTest::mouseClick(w.findChild<QPushButton*>("BitBtn2"), Qt::LeftButton);
    Settle(w);
    EXPECT_EQ(requestsOf("TCLScriptExecute(Tests/inner.tcl,TASK,").size(), 1u);
    for (int i = 0; i < 100 && !sim().runningTasks().empty(); ++i) QTest::qWait(20);
    w.FormClose();
    w.hide();
}

// Listed names that must never become a local file of their own: the settings file, the
// executable, a language file, and names holding a separator or "..". Over FTP and over SFTP.
struct HostileRow {
    const char* name;
    std::vector<std::string> extraArgs;
};

void PrintTo(const HostileRow& r, std::ostream* os) { *os << r.name; }

class TclEditorHostileNames : public ::testing::TestWithParam<HostileRow> {};

TEST_P(TclEditorHostileNames, ListedOrTypedNameNeverReplacesAProgramFile)
{
    Dialogs d;
    d.install();
    test::KvxSimOptions o;
    o.extraArgs = GetParam().extraArgs;
    test::KvxSim sim(o);
    auto& c = mvx::link::CurrentController().state();
    c.ControllerIp = sim.address();
    c.TransferMode = TransferNone;
    c.TransferConnected = 0;
    c.NoControllerApi.store(0);
    link::CurrentController().transfer() = link::TransferState{};
    ASSERT_TRUE(link::CurrentController().connectTransfer(false));
    ASSERT_EQ(c.TransferMode.load(), std::string(GetParam().name) == "Ftp" ? TransferFtp : TransferSftp);

    const std::string settingsPath = SettingsIni()->path();
    const std::string settingsName = fs::path(settingsPath).filename().string();
    SettingsIni()->writeString("HOSTILE", "KEPT", "yes");
    const std::string settingsBefore = ReadAll(settingsPath);
    const std::string exe = ExecutableName();
    std::ofstream(c.ProgramDir + exe, std::ios::binary) << "the program";
    const std::vector<std::string> hostile = {settingsName, exe, exe + "_LANGUAGE_2.INI", "KVX_Language_1.ini",
                                              "..\\" + settingsName, "sub\\x.tcl"};
    for (const std::string& n : hostile) sim.writeFile("Public/Scripts/" + n, "[EVIL]\nset x 1\n");
    sim.writeFile("Public/Scripts/good.tcl", kFiveLines);

    TFtcl w(nullptr, mvx::link::CurrentController());
    w.FormShow();
    Settle(w);
    for (const std::string& n : hostile) {
        const int row = TclEditorSimRow(w, n);
        ASSERT_GE(row, 0) << n;
        w.setEditorText("kept text");
        d.messages.clear();
        w.ListBox1Click(row);
        Settle(w);
        EXPECT_EQ(w.editorText(), "kept text") << n;
        ASSERT_FALSE(d.messages.empty()) << n;
        EXPECT_NE(d.messages.back().find("Nom de fichier refusé"), std::string::npos) << n;
        EXPECT_NE(w.scriptName(), n);
    }
    EXPECT_EQ(ReadAll(settingsPath), settingsBefore);
    EXPECT_EQ(ReadAll(c.ProgramDir + exe), "the program");
    EXPECT_FALSE(fs::exists(c.ProgramDir + exe + "_LANGUAGE_2.INI"));
    EXPECT_FALSE(fs::exists(c.ProgramDir + "KVX_Language_1.ini"));
    EXPECT_FALSE(fs::exists(c.ProgramDir + "..\\" + settingsName));

    // A good name still loads.
    w.ListBox1Click(TclEditorSimRow(w, "good.tcl"));
    Settle(w);
    EXPECT_EQ(w.editorText(), kFiveLines);

    // Saving under a typed name of the program's own files is refused too, and uploads nothing.
    d.inputs = {settingsName};
    d.messages.clear();
    w.BitBtn4Click();
    Settle(w);
    EXPECT_EQ(ReadAll(settingsPath), settingsBefore);
    ASSERT_FALSE(d.messages.empty());
    EXPECT_NE(d.messages.back().find("Nom de fichier refusé"), std::string::npos);
    EXPECT_EQ(sim.readFile("Public/Scripts/" + settingsName), "[EVIL]\nset x 1\n");
    w.FormClose();
    link::CurrentController().disconnectTransfer();
    link::CurrentController().closePool();
    c.NoControllerApi.store(1);
    fs::remove(c.ProgramDir + exe);
}

INSTANTIATE_TEST_SUITE_P(Listings, TclEditorHostileNames,
                         ::testing::Values(HostileRow{"Ftp", {}}, HostileRow{"Sftp", {"--ftp-port", "2121"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// However narrow the window, the file list shows its "Nom" column whole (150 px of 700).
TEST(TclEditorWindow, FileListShowsItsNameColumnWhole)
{
    mvx::link::CurrentController().state().NoControllerApi.store(1);
    TFtcl w(nullptr, mvx::link::CurrentController());
    w.show();
    QTest::qWait(50);
    auto* list = w.findChild<QTreeWidget*>("ListBox1");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->header()->sectionSize(0), 150);
    EXPECT_GE(list->viewport()->width(), list->header()->sectionSize(0));
    // A wider window is room for the script.
    const int listWidth = list->width();
    w.resize(w.width() + 300, w.height());
    QTest::qWait(50);
    EXPECT_EQ(list->width(), listWidth);
}
