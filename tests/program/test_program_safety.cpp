// The whole program against the simulator, for what the machine does or waits for: a reboot
// and a closed connection pool pause the main window's poll, which then opens no box; the
// hidden server outlives its boxes; Enter in a field asks nothing of the controller.
#include "link/controller.h"
#include "tclbench/tftcl.h"
#include "workbench_program.h"

#include "app/dialogs.h"
#include "link/linkstate.h"
#include "link/detect.h"
#include "link/transfer.h"
#include "job/remoteserver.h"
#include "mainwindow/tfmain.h"
#include "tests/program/wiring.h"
#include "tests/support/serverport.h"
#include "base/texts.h"

#include <QAction>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace mvx;
using namespace mvx::test;
using namespace std::chrono_literals;

namespace {

QAction* mainAction(QWidget* main, const char* name)
{
    for (QAction* a : main->findChildren<QAction*>())
        if (a->objectName() == name) return a;
    ADD_FAILURE() << name;
    return nullptr;
}

std::size_t requestCount(KvxSim& sim, const std::string& prefix)
{
    std::size_t n = 0;
    for (const KvxRequest& r : sim.requestLog())
        if (r.text.rfind(prefix, 0) == 0) ++n;
    return n;
}

// Modal windows named `name` that come up while it lives; each is closed after `holdMs`, as a
// user who reads it first.
struct ModalCounter {
    ModalCounter(const char* name, int holdMs) : mName(name), mHoldMs(holdMs)
    {
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || dialog->objectName() != mName || dialog == mSeen) return;
            mSeen = dialog;
            ++shown;
            QTimer::singleShot(mHoldMs, dialog, [this, dialog] {
                dialog->reject();
                mSeen = nullptr;
            });
        });
        mTimer.start(20);
    }
    int shown = 0;

private:
    QString mName;
    int mHoldMs;
    QDialog* mSeen = nullptr;
    QTimer mTimer;
};

// "Reset KVX" of the console while the main window follows the group: the poll pauses for the
// whole reboot (no "Axis Name Fault", no axes setup in the way), and the reboot's stored
// duration leaves out the time its own "REBOOT OK" box waited for the user. "Deconnect." of
// the pool pauses the poll the same way; "Connect." resumes it.
TEST_F(WorkbenchProgram, RebootAndAClosedPoolPauseThePollWithoutABox)
{
    KvxSimOptions o;
    o.rebootSeconds = 1.0;
    ASSERT_TRUE(startProgram(o));
    ASSERT_TRUE(connect());
    QWidget* main = mainWindow();
    ASSERT_TRUE(WaitUntil([&] { return requestCount(sim(), "GroupPositionCurrentGet(GROUP1") > 2; }));
    link::CurrentController().connection().RebootWaitMs = 300;
    mvx::link::CurrentController().state().RebootDelay = 70.0;
    const std::string fault = texts::get("Stringerreurnomaxe");
    // The user reads "REBOOT OK" for 4 s before pressing OK.
    const int readingMs = 4000;
    auto t0 = std::chrono::steady_clock::now();
    long long boxAtMs = -1;
    SetMessageBoxHandler([&](const std::string& text, std::uint16_t) -> std::uint16_t {
        messages.push_back(text);
        if (text == "REBOOT OK") {
            boxAtMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
            std::this_thread::sleep_for(std::chrono::milliseconds(readingMs));
        }
        return MrOk;
    });
    ModalCounter axesSetup("Faxes", 1000);

    QAction* kvx = mainAction(main, "KVX1");
    ASSERT_NE(kvx, nullptr);
    long long rebootMs = 0;
    std::size_t readsWhileClosed = 0;
    bool resumed = false;
    const bool consoleShown = whileModal("Fmain_KVX", [&] { kvx->trigger(); }, [&](QDialog* console) {
        auto* reset = console->findChild<QPushButton*>("Button18");
        ASSERT_NE(reset, nullptr);
        ASSERT_TRUE(reset->isEnabled());
        t0 = std::chrono::steady_clock::now();
        // The reboot is a task of the console: the button is greyed until it has ended.
        QTest::mouseClick(reset, Qt::LeftButton);
        EXPECT_FALSE(reset->isEnabled());
        ASSERT_TRUE(WaitUntil([&] { return reset->isEnabled(); }, 60000));
        rebootMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        ASSERT_TRUE(link::CurrentController().poolOpen());

        // The pool closed by hand: the poll asks nothing and says nothing.
        auto* disconnect = console->findChild<QPushButton*>("Button2");
        auto* reconnect = console->findChild<QPushButton*>("Button1");
        QTest::mouseClick(disconnect, Qt::LeftButton);
        // The console closes the pool by a task, once the position reader has stopped.
        ASSERT_TRUE(WaitUntil([&] { return !link::CurrentController().poolOpen(); }));
        sim().clearRequestLog();
        QTest::qWait(600);
        readsWhileClosed = requestCount(sim(), "GroupPositionCurrentGet");
        QTest::mouseClick(reconnect, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return link::CurrentController().poolOpen(); }));
        resumed = WaitUntil([&] { return requestCount(sim(), "GroupPositionCurrentGet(GROUP1") > 0; });
    });
    ASSERT_TRUE(consoleShown);
    EXPECT_NE(std::find(messages.begin(), messages.end(), "REBOOT OK"), messages.end());
    EXPECT_EQ(std::find(messages.begin(), messages.end(), fault), messages.end());
    EXPECT_EQ(axesSetup.shown, 0);
    // The stored duration is the reboot's own, without the box.
    const double stored = mvx::link::CurrentController().state().RebootDelay.load();
    EXPECT_GT(stored, 0.0);
    ASSERT_GE(boxAtMs, 0);
    EXPECT_LT(stored * 1000.0, static_cast<double>(boxAtMs + readingMs))
        << "reboot " << rebootMs << " ms, box at " << boxAtMs << " ms, stored " << stored << " s";
    EXPECT_EQ(readsWhileClosed, 0u);
    EXPECT_TRUE(resumed);
}


// "FILE /T hide /V": the batch runs, the poll hides the main window and serves remote control,
// and the user dismisses the batch's "Gravé" box. The program goes on serving: it ends when it
// is told to (here, when the test ends its message loop), not because its last visible window
// closed.
TEST_F(WorkbenchProgram, HiddenServerGoesOnAfterItsBoxIsDismissed)
{
    const CommandLine cl = ParseCommandLine({"part.nc", "/T", "hide", "/V"});
    ASSERT_TRUE(cl.HiddenServer);
    ASSERT_TRUE(startProgram({}, cl));
    std::ofstream(mvx::link::CurrentController().state().ProgramDir + "GCODE/part.nc") << "G90\nG0 X1 Y1 Z0\nG1 X2 Y1 F300\nG0 X0 Y0 Z0\n";
    auto* main = qobject_cast<TFmain*>(mainWindow());
    ASSERT_NE(main, nullptr);
    const int port = FreeServerPort();
    ASSERT_NE(port, 0);
    main->job().settings().ServerPort = port;
    // The boxes are the program's own windows, closed by the user below.
    SetMessageBoxHandler({});

    const std::string graved = texts::get("Stringgraved");
    bool boxShown = false;
    std::string boxText;
    bool hiddenWhenDismissed = false;
    bool serving = false;
    QTimer watch;
    int waited = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        waited += 20;
        if (waited > 90000) QCoreApplication::exit(2);
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (box && box->objectName() == "Fdialogmsg" && box->isVisible() && !boxShown && !main->isVisible()) {
            boxShown = true;
            hiddenWhenDismissed = true;
            if (auto* memo = box->findChild<QPlainTextEdit*>("Memo1")) boxText = memo->toPlainText().toStdString();
            QTimer::singleShot(100, box, [box] { box->findChild<QPushButton*>("BitBtnOk")->click(); });
            // Well after the box has gone, the program still runs and serves.
            QTimer::singleShot(1500, &watch, [&] {
                auto* server = main->findChild<RemoteServer*>();
                serving = server && server->isActive();
                QCoreApplication::exit(77);
            });
        }
    });
    watch.start(20);
    const StartupHooks hooks = programWiring().startupHooks();
    QTimer::singleShot(0, &watch, [&] {
        hooks.connect([&](bool) {
            hooks.applyOptions(cl);
            main->show();
            main->activateWindow();
        });
    });
    const int rc = QApplication::exec();
    watch.stop();
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(boxText.rfind(graved, 0), 0u) << boxText;
    EXPECT_TRUE(hiddenWhenDismissed);
    EXPECT_EQ(rc, 77) << "the program's message loop ended by itself";
    EXPECT_TRUE(serving);
    EXPECT_NE(requestCount(sim(), "TCLScriptExecuteAndWait(GCode_Converted.TCL"), 0u);
}


// What the controller was asked to do (reads left out): requests that are not a "...Get", and
// file commands that change the controller's files.
std::vector<std::string> actionsOn(KvxSim& sim)
{
    std::vector<std::string> out;
    for (const KvxRequest& r : sim.requestLog()) {
        const std::string name = r.text.substr(0, r.text.find('('));
        if (name.size() < 3 || name.compare(name.size() - 3, 3, "Get") != 0) out.push_back(r.text);
    }
    for (const KvxFtpCommand& c : sim.ftpLog())
        if (c.command == "STOR" || c.command == "DELE" || c.command == "RMD" || c.command == "MKD" || c.command == "RNTO")
            out.push_back(c.command + " " + c.argument);
    return out;
}

// Enter in every field of every window of the program (each page of the console) presses no
// button that moves the machine, kills, reboots, runs code or changes the controller's files:
// only a button itself, or its own shortcut, does that. A window whose Enter confirms it (a
// generator's "Insert", a search's "OK") acts on nothing of the controller.
TEST_F(WorkbenchProgram, EnterInAFieldStartsNothingOnTheController)
{
    ASSERT_TRUE(startProgram());
    sim().writeFile("Public/Scripts/move.tcl", "GroupMoveRelative 0 GROUP1 1 1 1\nreturn 0\n");
    ASSERT_TRUE(connect());
    // The workbench holds the script named "move.tcl".
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* tcl = dynamic_cast<tclbench::TFtcl*>(w)) tcl->setScriptName("move.tcl");
    // A window that comes up (a file dialog of a confirming button) is closed: only what the
    // controller was asked counts.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* w = QApplication::activeModalWidget()) {
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
            else w->close();
        }
    });
    watch.start(10);

    std::vector<std::string> problems;
    const auto enterEverywhere = [&](QWidget* window, const std::string& where) {
        std::vector<QWidget*> fields;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!w->isVisible() || !w->isEnabled() || w->window() != window) continue;
            auto* combo = qobject_cast<QComboBox*>(w);
            if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) || (combo && !combo->isEditable()))
                fields.push_back(w);
        }
        // What showing the window asked for has come (a viewer loads its file, and says so).
        WaitUntil([] { return false; }, 100);
        if (fields.empty()) return;
        sim().clearRequestLog();
        sim().clearFtpLog();
        for (QWidget* f : fields) {
            if (!f->isVisible() || !window->isVisible()) continue;
            f->setFocus();
            QTest::keyClick(f, Qt::Key_Return);
            QTest::keyClick(f, Qt::Key_Enter);
            // A window that Enter closed is shown again for its next field.
            if (!window->isVisible()) window->show();
        }
        WaitUntil([] { return false; }, 200);
        std::ostringstream what;
        for (const std::string& a : actionsOn(sim())) {
            // Enter confirms what the field itself holds: a typed gain is the gain box's own
            // entry (an input's gain: nothing moves or switches), and "OK" of the PVT
            // parameters checks a file (nothing moves).
            if (where == "Fmain_KVX / TabSheet1" && a.rfind("GPIOAnalogGainSet(", 0) == 0) continue;
            if (where == "FPVTparameters" && a.rfind("MultipleAxesPVTVerification(", 0) == 0) continue;
            what << " request " << a;
        }
        if (!what.str().empty()) problems.push_back(where + " (" + std::to_string(fields.size()) + " fields):" + what.str());
    };

    const std::set<std::string> kNoDefault = {"Ftcl", "Fmain_KVX", "FNClientFTP", "Frestore"};
    std::set<std::string> seen;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const std::string name = window->objectName().toStdString();
        // The shared box and query templates are never shown themselves.
        if (name.empty() || name == "Fdialogmsg" || name == "Fquery" || !seen.insert(name).second) continue;
        if (window->inherits("QMenu")) continue;
        window->show();
        // The windows whose buttons act on the controller have no default button at all: a
        // button that took the focus once would else be pressed by the next Enter in a field.
        if (kNoDefault.count(name)) {
            for (QPushButton* b : window->findChildren<QPushButton*>())
                if (b->window() == window && (b->autoDefault() || b->isDefault()))
                    problems.push_back(name + ": " + b->objectName().toStdString() + " is a default button");
        }
        if (auto* pages = window->findChild<QTabWidget*>(); pages && name == "Fmain_KVX") {
            for (int i = 0; i < pages->count(); ++i) {
                pages->setCurrentIndex(i);
                enterEverywhere(window, name + " / " + pages->widget(i)->objectName().toStdString());
            }
        } else {
            enterEverywhere(window, name);
        }
        if (window != mainWindow()) window->hide();
    }
    watch.stop();
    EXPECT_GE(seen.size(), 30u);
    for (const std::string& n : kNoDefault) EXPECT_TRUE(seen.count(n)) << n;
    for (const std::string& p : problems) ADD_FAILURE() << p;
}

}  // namespace
