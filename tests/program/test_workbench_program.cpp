// The workbench windows as the program ties them together, started against the simulator:
// each case drives the windows' own buttons, menus and signals.
#include "link/controller.h"
#include "workbench_program.h"

#include "link/linkstate.h"
#include "app/dialogs.h"
#include "link/transfer.h"
#include "linkui/filebrowser.h"
#include "maintenance/gatheringviewer.h"
#include "tests/support/textfile.h"
#include "tclbench/restore.h"
#include "tclbench/generatordialogs.h"
#include "tclbench/searchdialogs.h"
#include "tclbench/tftcl.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace mvx;
using namespace mvx::test;
using mvx::test::ReadAll;
namespace fs = std::filesystem;

namespace {

void clickRow(QTreeWidget* list, const QString& name)
{
    const auto items = list->findItems(name, Qt::MatchExactly, 0);
    ASSERT_FALSE(items.isEmpty()) << name.toStdString();
    list->scrollToItem(items.first());
    const QRect r = list->visualItemRect(items.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 5, r.center().y()));
}

TEST_F(WorkbenchProgram, ConnectedAtStartTheEditorListsLoadsAndExecutes)
{
    ASSERT_TRUE(startProgram());
    sim().writeFile("Public/Scripts/answer.tcl", "return \"4,5,6\"\n");
    ASSERT_TRUE(connect());
    EXPECT_EQ(mvx::link::CurrentController().state().NoControllerApi.load(), 0);

    auto* mainWin = mainWindow();
    QAction* kvx = nullptr;
    for (QAction* a : mainWin->findChildren<QAction*>())
        if (a->objectName() == "KVX1") kvx = a;
    ASSERT_NE(kvx, nullptr);
    bool editorSteps = false;
    const bool consoleShown = whileModal("Fmain_KVX", [&] { kvx->trigger(); }, [&](QDialog* console) {
        auto* scripts = console->findChild<QPushButton*>("Bitbtn6");
        ASSERT_NE(scripts, nullptr);
        whileModal("Ftcl", [&] { scripts->click(); }, [&](QDialog* d) {
            auto* tcl = dynamic_cast<tclbench::TFtcl*>(d);
            ASSERT_NE(tcl, nullptr);
            auto settled = [tcl] { return QTest::qWaitFor([tcl] { return tcl->tasksRunning() == 0; }, 30000); };
            ASSERT_TRUE(settled());
            auto* list = tcl->findChild<QTreeWidget*>("ListBox1");
            ASSERT_TRUE(list->isEnabled());
            for (const char* name : {"BitBtn1", "BitBtn2", "BitBtn3", "BitBtn4"})
                EXPECT_TRUE(tcl->findChild<QPushButton*>(name)->isEnabled()) << name;
            clickRow(list, "answer.tcl");
            ASSERT_TRUE(settled());

            EXPECT_EQ(tcl->scriptName(), "answer.tcl");
            EXPECT_EQ(tcl->editorText(), "return \"4,5,6\"\n");
            tcl->findChild<QPushButton*>("BitBtn1")->click();
            ASSERT_TRUE(settled());
            EXPECT_EQ(tcl->findChild<QLineEdit*>("Edit7")->text(), "4,5,6");
            EXPECT_EQ(tcl->statusText(2), "TASK  (answer.tcl) executed");
            editorSteps = true;
        });
    });
    EXPECT_TRUE(consoleShown);
    EXPECT_TRUE(editorSteps);
}

tclbench::TFtcl* editor() { return WorkbenchProgram::window<tclbench::TFtcl>("Ftcl"); }

// "Afficher le graphique" after a waited run: the viewer fetches Gathering.dat from the
// controller's gathering folder once, charts it and shows it, also when the PC has no copy yet.
TEST_F(WorkbenchProgram, ShowGraphAfterARunFetchesTheGatheringFile)
{
    ASSERT_TRUE(startProgram());
    sim().writeFile("Public/Scripts/gather.tcl", "return 0\n");
    ASSERT_TRUE(connect());
    std::string folder = mvx::link::CurrentController().state().RemoteGatheringDir;
    while (!folder.empty() && folder.front() == '/') folder.erase(0, 1);
    std::string gathering = "0.001\r\nG1.X Pos\tB\t\r\n";
    for (int k = 0; k < 25; ++k) gathering += std::to_string(k) + "\t" + std::to_string(2 * k) + "\t\r\n";
    sim().writeFile(folder + "/Gathering.dat", gathering);
    fs::remove(mvx::link::CurrentController().state().ProgramDir + "Gathering.dat");

    auto* console = window<QDialog>("Fmain_KVX");
    console->show();
    sim().clearFtpLog();
    int points = -1;
    bool editorShown = whileModal("Ftcl", [&] { console->findChild<QPushButton*>("Bitbtn6")->click(); }, [&](QDialog* d) {
        auto* graph = d->findChild<QCheckBox*>("CheckBox3");
        if (!graph->isChecked()) QTest::mouseClick(graph, Qt::LeftButton, {}, QPoint(5, graph->height() / 2));
        ASSERT_TRUE(graph->isChecked());
        dynamic_cast<tclbench::TFtcl*>(d)->setScriptName("gather.tcl");
        auto* tcl = dynamic_cast<tclbench::TFtcl*>(d);
        ASSERT_NE(tcl, nullptr);
        // The run ends off the GUI thread; its end shows the viewer.
        EXPECT_TRUE(whileModal("Fshowgathering", [&] {
                                   d->findChild<QPushButton*>("BitBtn1")->click();
                                   EXPECT_TRUE(QTest::qWaitFor([tcl] { return tcl->tasksRunning() == 0; }, 30000));
                               },
                               [&](QDialog* viewer) {
                                   auto* g = dynamic_cast<maint::TFshowgathering*>(viewer);
                                   ASSERT_NE(g, nullptr);
                                   // The viewer's read at its showing (its one-shot timer) is done.
                                   const auto timers = g->findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
                                   EXPECT_TRUE(WaitUntil([&] {
                                       return g->series(1)->count() > 0 && !g->busy()
                                              && std::none_of(timers.begin(), timers.end(),
                                                              [](QTimer* t) { return t->isSingleShot() && t->isActive(); });
                                   }, 20000));
                                   points = g->series(1)->count();
                               }));
    });
    EXPECT_TRUE(editorShown);
    EXPECT_EQ(points, 25);
    EXPECT_EQ(ReadAll(mvx::link::CurrentController().state().ProgramDir + "Gathering.dat"), gathering);
    // Fetched once: by the viewer as it showed, not by the editor before as well.
    int fetches = 0;
    for (const auto& c : sim().ftpLog())
        if (c.command == "RETR" && c.argument.find("Gathering.dat") != std::string::npos) ++fetches;
    EXPECT_EQ(fetches, 1);
    console->hide();
}

// The "&Macros" menu offers the six generators under their own captions, and each inserts its
// fragment below the caret's line.
TEST_F(WorkbenchProgram, MacrosMenuOpensTheGeneratorsAndInserts)
{
    ASSERT_TRUE(startProgram());
    auto* tcl = editor();
    ASSERT_NE(tcl, nullptr);
    QMenu* macros = nullptr;
    for (QMenu* m : tcl->findChildren<QMenu*>())
        if (m->title() == "&Macros") macros = m;
    ASSERT_NE(macros, nullptr);
    QStringList captions;
    for (QAction* a : macros->actions()) captions << a->text();
    EXPECT_EQ(captions, (QStringList{QString::fromUtf8("Répéter N fois"), QString::fromUtf8("Délai"),
                                     QString::fromUtf8("Test entrée"), "Changer sortie", "Procedure", "Script TCL"}));
    const char* dialogs[] = {"Frepeat", "Fdelay", "Ftestentree", "FChangesortie", "FcallProcedure", "FscriptTCL"};
    // Each item opens its own dialog.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(whileModal(dialogs[i], [&] { macros->actions()[i]->trigger(); }, [](QDialog* d) { d->reject(); }))
            << dialogs[i];

    tcl->setEditorText("set a 1\nset b 2\n");
    tcl->editor()->setCursorPosition(0, 3);
    whileModal("Frepeat", [&] { macros->actions()[0]->trigger(); }, [](QDialog* d) {
        d->findChild<QPushButton*>("BitBtn1")->click();
    });
    const std::string text = tcl->editorText();
    EXPECT_EQ(text.rfind("set a 1\n# Repeat 2 time\n", 0), 0u) << text;
    EXPECT_NE(text.find("}\nset b 2"), std::string::npos) << text;
}

// "Call TCL script" keeps a width that fits the screen whatever the names it lists, and when a
// long one is chosen; it opens over the TCL editor, all of it on the screen.
TEST_F(WorkbenchProgram, CallTclScriptFitsTheScreenWithALongScriptName)
{
    ASSERT_TRUE(startProgram());
    sim().writeFile("Public/Scripts/" + std::string(200, 'x') + ".tcl", "return 1\n");
    ASSERT_TRUE(connect());
    auto* tcl = editor();
    ASSERT_NE(tcl, nullptr);
    tcl->show();
    tcl->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tcl));
    QMenu* macros = nullptr;
    for (QMenu* m : tcl->findChildren<QMenu*>())
        if (m->title() == "&Macros") macros = m;
    ASSERT_NE(macros, nullptr);
    const QRect screen = tcl->screen()->availableGeometry();
    for (int showing = 0; showing < 2; ++showing) {
        SCOPED_TRACE(showing);
        const bool shown = whileModal("FscriptTCL", [&] { macros->actions()[5]->trigger(); }, [&](QDialog* d) {
            auto* g = dynamic_cast<tclbench::GeneratorDialog*>(d);
            ASSERT_NE(g, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([g] { return g->tasksRunning() == 0; }, 30000));
            auto* scripts = d->findChild<QComboBox*>("ComboBox1");
            ASSERT_NE(scripts, nullptr);
            ASSERT_GE(scripts->count(), 1);
            scripts->setCurrentIndex(0);  // the long name, chosen
            QTest::qWait(50);
            EXPECT_EQ(scripts->currentText().size(), 204);
            EXPECT_LE(d->width(), 800);
            EXPECT_TRUE(screen.contains(d->frameGeometry()))
                << d->frameGeometry().x() << "," << d->frameGeometry().y() << " " << d->frameGeometry().width();
            // Over the editor, unless the screen's edge holds it back.
            const QPoint off = d->frameGeometry().center() - tcl->frameGeometry().center();
            const bool atEdge = d->frameGeometry().left() == screen.left() || d->frameGeometry().right() == screen.right();
            EXPECT_TRUE(std::abs(off.x()) <= 40 || atEdge) << off.x();
            d->reject();
        });
        EXPECT_TRUE(shown);
    }
    tcl->hide();
}

// "API &KVX": "Insert" puts the first line of the snippet below the caret's line, "Insert /
// test" every line and one empty line, without splitting the line the caret is on.
TEST_F(WorkbenchProgram, ApiBrowserInsertsBelowTheCaretsLine)
{
    ASSERT_TRUE(startProgram());
    std::ofstream(mvx::link::CurrentController().state().ProgramDir + "ORMIX.API")
        << "[GroupKill]\n# TCL PROTOTYPE = int GroupKill (int SocketID, char *GroupName)\n# DESCRIPTION = Kills.\n";
    auto* tcl = editor();
    QAction* api = nullptr;
    for (QAction* a : tcl->findChildren<QAction*>())
        if (a->text() == "API &KVX") api = a;
    ASSERT_NE(api, nullptr);
    const std::string first = "set ErrorCode [catch \" GroupKill $SocketID GroupName\"]";
    for (const char* button : {"BitBtn1", "BitBtn2"}) {
        tcl->setEditorText("puts one\nputs two\n");
        tcl->editor()->setCursorPosition(0, 4);
        const bool shown = whileModal("FshowAPI", [&] { api->trigger(); }, [&](QDialog* browser) {
            auto* list = browser->findChild<QListWidget*>("ListBox1");
            ASSERT_EQ(list->count(), 1);
            whileModal("FshowProcedure", [&] {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
            }, [&](QDialog* viewer) { viewer->findChild<QPushButton*>(button)->click(); });
        });
        ASSERT_TRUE(shown);
        const std::string text = tcl->editorText();
        if (std::string(button) == "BitBtn1") {
            EXPECT_EQ(text, "puts one\n" + first + "\nputs two\n");
        } else {
            EXPECT_EQ(text.rfind("puts one\n" + first + "\nif {$ErrorCode != 0} \\\n", 0), 0u) << text;
            EXPECT_NE(text.find("     }\n\nputs two\n"), std::string::npos) << text;
        }
    }
}

QMenu* macrosMenu(QWidget* tcl)
{
    for (QMenu* m : tcl->findChildren<QMenu*>())
        if (m->title() == "&Macros") return m;
    ADD_FAILURE() << "no &Macros menu";
    return nullptr;
}

// Clicks the line's text in the editor: the auto-correct puts the caret's line right on the
// press, as it does for a user.
void pressOnLine(QsciScintilla* ed, int line)
{
    ed->setCursorPosition(line, 0);
    const int pos = int(ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, line));
    const QPoint at(int(ed->SendScintilla(QsciScintilla::SCI_POINTXFROMPOSITION, 0, pos)) + 2,
                    int(ed->SendScintilla(QsciScintilla::SCI_POINTYFROMPOSITION, 0, pos)) + 2);
    QTest::mouseClick(ed->viewport(), Qt::LeftButton, {}, at);
}

// The generator dialogs on the controller's files: a script name with "é" inserted as it reads,
// a listed input whose IO.INC lines are incomplete says why it cannot be inserted, the delay
// choice is hidden when IO.INC offers no delay, the delay takes any text, and IO.INC is fetched
// by the first opening only (later ones read the PC's copy, even when the controller lost it).
// The auto-correct keeps every fragment's $SocketID.
TEST_F(WorkbenchProgram, GeneratorDialogsOnTheControllersFiles)
{
    ASSERT_TRUE(startProgram());
    sim().writeFile("Public/Scripts/IO.INC", "set DI_Door GPIO1.DI\nset DI_Nb_Door 4\nset DI_Sense_Door 1\n"
                                             "set DI_Window GPIO1.DI\nset di_nb_Window 3\n"
                                             "set DO_Lamp GPIO3.DO\nset DO_Nb_Lamp 2\nset DO_Sense_Lamp 1\n"
                                             "set Close_Delay_Lamp 50\n");
    ASSERT_TRUE(connect());
    // On the controller's disk as its FTP server names it (UTF-8).
    std::ofstream(sim().rootDir() + "/Public/Scripts/r\xc3\xa9.tcl") << "return 0\n";
    fs::remove(mvx::link::CurrentController().state().ProgramDir + "IO.INC");
    auto* tcl = editor();
    QMenu* macros = macrosMenu(tcl);
    ASSERT_NE(macros, nullptr);
    auto item = [&](const char* caption) {
        for (QAction* a : macros->actions())
            if (a->text() == QString::fromUtf8(caption)) return a;
        ADD_FAILURE() << caption;
        return static_cast<QAction*>(nullptr);
    };
    // The dialog's lists come from a fetch off the GUI thread.
    auto settled = [](QDialog* d) {
        auto* g = dynamic_cast<tclbench::GeneratorDialog*>(d);
        ASSERT_NE(g, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([g] { return g->tasksRunning() == 0; }, 30000));
    };
    auto choose = [settled](QDialog* d, const QString& name) {
        settled(d);
        auto* box = d->findChild<QComboBox*>("ComboBox1");
        const int i = box->findText(name);
        QStringList all; for (int k = 0; k < box->count(); ++k) all << box->itemText(k);
        ASSERT_GE(i, 0) << name.toStdString() << " in " << all.join("|").toStdString();
        box->setCurrentIndex(i);
    };
    tcl->setEditorText("set a 1\n");
    tcl->editor()->setCursorPosition(0, 0);
    sim().clearFtpLog();

    // The input test: "Window" is listed, but IO.INC lacks two of its lines.
    EXPECT_TRUE(whileModal("Ftestentree", [&] { item("Test entrée")->trigger(); }, [&](QDialog* d) {
        choose(d, "Window");
        EXPECT_FALSE(d->findChild<QPushButton*>("BitBtn1")->isEnabled());
        EXPECT_EQ(d->findChild<QLabel*>("Label1")->text().toStdString(), "IO.INC ne d\xc3\xa9""finit pas : DI_Nb_Window, DI_Sense_Window");
        choose(d, "Door");
        QTest::mouseClick(d->findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
    }));
    // Lamp has no open delay: for 1 the delay choice is not shown; for 0 it is.
    EXPECT_TRUE(whileModal("FChangesortie", [&] { item("Changer sortie")->trigger(); }, [&](QDialog* d) {
        auto* dialog = dynamic_cast<tclbench::TFChangesortie*>(d);
        choose(d, "Lamp");
        EXPECT_FALSE(dialog->delayChoice()->isVisible());
        EXPECT_EQ(dialog->delayChoice()->currentText(), "Without");
        dialog->value()->setCurrentIndex(dialog->value()->findText("0"));
        EXPECT_TRUE(dialog->delayChoice()->isVisible());
        QTest::mouseClick(d->findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
    }));
    EXPECT_TRUE(whileModal("Fdelay", [&] { item("Délai")->trigger(); }, [&](QDialog* d) {
        settled(d);
        auto* box = d->findChild<QComboBox*>("ComboBox1");
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), "$::delays(Lamp)");
        QTest::mouseClick(d->findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
    }));
    EXPECT_TRUE(whileModal("FscriptTCL", [&] { item("Script TCL")->trigger(); }, [&](QDialog* d) {
        choose(d, QString::fromUtf8("r\xc3\xa9.tcl"));
        QTest::mouseClick(d->findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
    }));
    int fetches = 0;
    for (const auto& f : sim().ftpLog())
        if (f.command == "RETR" && f.argument.find("IO.INC") != std::string::npos) ++fetches;
    EXPECT_EQ(fetches, 1);

    const QString text = tcl->editor()->text();
    EXPECT_TRUE(text.contains("set ErrorCode [catch \"GPIODigitalGet $SocketID $DI_Door DigitalValue\"]")) << text.toStdString();
    EXPECT_TRUE(text.contains("set Digital_Value [expr $DO_Sense_Lamp ^ $DO_Nb_Lamp]"));
    EXPECT_TRUE(text.contains(" after $::delays(Lamp)\n"));
    EXPECT_TRUE(text.contains(QString::fromUtf8("# Call TCL script r\xc3\xa9.tcl\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("TCLScriptExecuteAndWait $SocketID r\xc3\xa9.tcl Subscript 0 result")));

    // A press on every line: the fragments keep $SocketID, a typed "socketid" takes its spelling.
    tcl->editor()->append("set socketid 3\n");
    for (int line = 0; line < tcl->editor()->lines(); ++line) pressOnLine(tcl->editor(), line);
    const QString corrected = tcl->editor()->text();
    EXPECT_EQ(corrected.count("$SocketID"), text.count("$SocketID"));
    EXPECT_GE(corrected.count("$SocketID"), 5);
    EXPECT_FALSE(corrected.contains("socketID"));
    EXPECT_TRUE(corrected.contains("set SocketID 3\n"));

    // IO.INC gone from the controller: the next opening lists the PC's copy.
    fs::remove(sim().rootDir() + "/Public/Scripts/IO.INC");
    EXPECT_TRUE(whileModal("Ftestentree", [&] { item("Test entrée")->trigger(); }, [&](QDialog* d) {
        settled(d);
        EXPECT_GE(d->findChild<QComboBox*>("ComboBox1")->findText("Door"), 0);
    }));
}

// "API &KVX": the whole field line chooses the pane, prototype lines are joined as they stand,
// and "é" in a name reaches the script as it reads.
TEST_F(WorkbenchProgram, ApiBrowserPanesAndNonAsciiInsertion)
{
    ASSERT_TRUE(startProgram());
    std::ofstream(mvx::link::CurrentController().state().ProgramDir + "ORMIX.API")
        << "[GroupPositionCurrentGet]\n"
           "# TCL PROTOTYPE = int GroupPositionCurrent\n"
           "Get (int SocketID, char *GroupName, double *Temp\xc3\xa9rature)\n"
           "# RETURN = see the DESCRIPTION\n";
    auto* tcl = editor();
    QAction* api = nullptr;
    for (QAction* a : tcl->findChildren<QAction*>())
        if (a->text() == "API &KVX") api = a;
    ASSERT_NE(api, nullptr);
    tcl->setEditorText("puts one\n");
    tcl->editor()->setCursorPosition(0, 0);
    std::string returnPane = "?", descriptionPane;
    const bool shown = whileModal("FshowAPI", [&] { api->trigger(); }, [&](QDialog* browser) {
        auto* list = browser->findChild<QListWidget*>("ListBox1");
        ASSERT_EQ(list->count(), 1);
        whileModal("FshowProcedure", [&] {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        }, [&](QDialog* viewer) {
            returnPane = viewer->findChild<QPlainTextEdit*>("Memo4")->toPlainText().toStdString();
            descriptionPane = viewer->findChild<QPlainTextEdit*>("Memo6")->toPlainText().toStdString();
            viewer->findChild<QPushButton*>("BitBtn1")->click();
        });
    });
    ASSERT_TRUE(shown);
    EXPECT_EQ(returnPane, "");
    EXPECT_EQ(descriptionPane, "see the DESCRIPTION");
    const std::string call = "set ErrorCode [catch \" GroupPositionCurrentGet $SocketID GroupName Temp\xc3\xa9rature\"]";
    EXPECT_EQ(tcl->editor()->text().toStdString(), "puts one\n" + call + "\n");
    // The auto-correct leaves the inserted call alone.
    pressOnLine(tcl->editor(), 1);
    EXPECT_EQ(tcl->editor()->text().toStdString(), "puts one\n" + call + "\n");
}

// "Restaure" opens in the mirror's scripts folder that the backup made ("Public/Scripts").
TEST_F(WorkbenchProgram, RestoreStartsInTheBackupsScriptsFolder)
{
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(connect());
    const std::string scripts = mvx::link::CurrentController().state().ProgramDir + "ADMIN/Public/Scripts";
    fs::create_directories(scripts);
    std::ofstream(scripts + "/a.tcl") << "puts a\n";
    auto* tcl = editor();
    tcl->FormShow();
    ASSERT_TRUE(QTest::qWaitFor([tcl] { return tcl->tasksRunning() == 0; }, 30000));
    QAction* restore = nullptr;
    for (QAction* a : tcl->findChildren<QAction*>())
        if (a->text() == "Restaure") restore = a;
    ASSERT_NE(restore, nullptr);
    ASSERT_TRUE(restore->isEnabled());
    std::string folder;
    QStringList files;
    EXPECT_TRUE(whileModal("Frestore", [&] { restore->trigger(); }, [&](QDialog* d) {
        auto* r = dynamic_cast<tcl::TFrestore*>(d);
        ASSERT_NE(r, nullptr);
        folder = r->folder();
        for (int i = 0; i < r->fileList()->count(); ++i) files << r->fileList()->item(i)->text();
    }));
    EXPECT_EQ(fs::path(folder).lexically_normal(), fs::path(scripts).lexically_normal());
    EXPECT_EQ(files, QStringList{"a.tcl"});
    tcl->FormClose();
}

// The file browser searches and replaces with the workbench's shared dialogs, opens a PC file
// read-only, every listing is the TCL editor's list too, and at close the console takes the
// link's state back.
TEST_F(WorkbenchProgram, FileBrowserSearchOpenAndListingThroughTheWorkbench)
{
    ASSERT_TRUE(startProgram());
    sim().writeFile("Public/Scripts/one.tcl", "puts 1\n");
    ASSERT_TRUE(connect());
    auto* console = window<QDialog>("Fmain_KVX");
    auto* tcl = editor();
    auto tclNames = [tcl] {
        std::vector<std::string> out;
        for (const auto& r : tcl->rows()) out.push_back(r.name);
        return out;
    };
    const std::string local = mvx::link::CurrentController().state().ProgramDir + "local.txt";
    std::ofstream(local) << "from the PC\n";

    bool steps = false;
    // The console shows the browser with "Parametres".
    console->show();
    const bool shown = whileModal("FNClientFTP", [&] { console->findChild<QPushButton*>("Button7")->click(); },
                                  [&](QDialog* d) {
        auto* b = dynamic_cast<linkui::TFNClientFTP*>(d);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([b] { return b->tasksRunning() == 0; }, 30000));
        std::vector<std::string> names;
        for (const auto& e : b->entries()) names.push_back(e.name);
        EXPECT_EQ(tclNames(), names);
        EXPECT_NE(std::find(names.begin(), names.end(), "system.ini"), names.end());
        b->ChangeDirectory(mvx::link::CurrentController().state().RemoteScriptsDir);
        ASSERT_TRUE(QTest::qWaitFor([b] { return b->tasksRunning() == 0; }, 30000));
        ASSERT_TRUE(b->lastListingOk());
        const auto now = tclNames();
        EXPECT_NE(std::find(now.begin(), now.end(), "one.tcl"), now.end());

        auto tool = [b](const char* name) {
            for (QAction* a : b->findChildren<QAction*>())
                if (a->objectName() == name) return a;
            ADD_FAILURE() << name;
            return static_cast<QAction*>(nullptr);
        };
        QsciScintilla* ed = b->editor();
        ed->setText("abc x abc");
        ed->setCursorPosition(0, 0);
        whileModal("TextSearchDialog", [&] { tool("tbtnSearch")->trigger(); }, [](QDialog* dlg) {
            auto* s = static_cast<tclbench::TTextSearchDialog*>(dlg);
            s->SetFindText("abc");
            s->SetSelectionOnly(false);
            dlg->accept();
        });
        int l0 = 0, from = -1, l1 = 0, to = -1;
        ed->getSelection(&l0, &from, &l1, &to);
        EXPECT_EQ(from, 0);
        tool("tbtnSearchReplace")->trigger();  // search again forward
        ed->getSelection(&l0, &from, &l1, &to);
        EXPECT_EQ(from, 6);
        tool("ToolButton1")->trigger();  // and backward
        ed->getSelection(&l0, &from, &l1, &to);
        EXPECT_EQ(from, 0);

        // Selection only without a selection: the question first; anything but Oui ends it.
        ed->setCursorPosition(0, 0);
        messages.clear();
        whileModal("TextSearchDialog", [&] { tool("tbtnSearch")->trigger(); }, [](QDialog* dlg) {
            static_cast<tclbench::TTextSearchDialog*>(dlg)->SetSelectionOnly(true);
            dlg->accept();
        });
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), "The is no selection available, search whole text?");
        EXPECT_FALSE(ed->hasSelectedText());

        // The replace tool button, confirmed for all.
        const int dialogs = whileModals([&] { tool("ToolButton4")->trigger(); },
                                        {{"TextReplaceDialog",
                                          [](QDialog* dlg) {
                                              auto* r = static_cast<tclbench::TTextReplaceDialog*>(dlg);
                                              r->SetFindText("abc");
                                              r->SetReplaceWith("xyz");
                                              r->SetSelectionOnly(false);
                                              dlg->accept();
                                          }},
                                         {"ConfirmReplaceDialog", [](QDialog* dlg) {
                                              dlg->findChild<QPushButton*>("btnReplaceAll")->click();
                                          }}});
        EXPECT_EQ(dialogs, 2);
        EXPECT_EQ(ed->text().toStdString(), "xyz x xyz");

        // "Open" with the read-only box ticked.
        whileModal("OpenDialog1", [&] { tool("tbtnFileOpen")->trigger(); }, [&](QDialog* dlg) {
            dlg->findChild<QCheckBox*>("ReadOnlyBox")->setChecked(true);
            dlg->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(local));
            dlg->accept();
        });
        EXPECT_EQ(ed->text().toStdString(), "from the PC\n");
        EXPECT_TRUE(ed->isReadOnly());

        // The session ends behind the console's back.
        link::CurrentController().disconnectTransfer();
        steps = true;
    });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(steps);
    EXPECT_TRUE(console->findChild<QPushButton*>("Button62")->isEnabled());
    EXPECT_FALSE(console->findChild<QPushButton*>("Button63")->isEnabled());
    console->hide();
}

}  // namespace
