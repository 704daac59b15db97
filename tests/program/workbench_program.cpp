/*
 * Runs the whole program once per test process against a simulator. startProgram writes a
 * temporary program folder whose INI points at the simulator, installs message-box and input-query
 * handlers that record or answer from the fixture's fields, and creates the windows through the
 * shared wiring's start-up hooks. connect runs the start-up connection and brings the main window
 * up, so it needs a successful startProgram first. TearDown undoes these steps. whileModal and
 * whileModals drive modal dialogs from a timer that fires inside the event loop the blocking
 * trigger spins.
 */
#include "workbench_program.h"

#include "tests/program/wiring.h"
#include "tests/support/programdir.h"

#include "core/cmdline.h"
#include "app/dialogs.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace mvx::test {

namespace fs = std::filesystem;

namespace {
// Set by the first startProgram and never cleared, not even by TearDown, so any second start in
// the same process is refused.
bool gStarted = false;
}

// Polls every 20 ms through QTest::qWait so events keep being dispatched: with the default 5000 ms
// that is up to 250 checks.
bool WaitUntil(const std::function<bool()>& done, int ms)
{
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        QTest::qWait(20);
    }
    // A last check after the loop lets a condition that turned true during the final wait still
    // count; with ms <= 0 this is the only check.
    return done();
}

bool WorkbenchProgram::startProgram(KvxSimOptions options, const CommandLine& cl)
{
    if (gStarted) {
        ADD_FAILURE() << "one program per process: run this test on its own";
        return false;
    }
    gStarted = true;
    mSim = std::make_unique<KvxSim>(std::move(options));
    // The process id keeps the folders of parallel test processes apart, and the trailing slash is
    // needed because the paths below are built by plain string concatenation.
    mDir = (fs::temp_directory_path() / ("mvx_workbench_" + std::to_string(::getpid()))).string() + "/";
    // Removes leftovers from an earlier process that had the same id before the TMP folder is
    // made.
    fs::remove_all(mDir);
    fs::create_directories(mDir + "TMP");
    // The simulator's address, its model known and no detection dialog, the axes chosen: a
    // plain start.
    std::ofstream(mDir + "movantrix.INI") << "[TCP-IP]\r\nADR IP=" << mSim->address()
                                          << "\r\n[MAIN]\r\nHIDE FCONNECT=1\r\n[KVX]\r\nTYPE=" << mSim->options().model
                                          << "\r\n[POSITIONER NAME]\r\nAXIS X=GROUP1.X\r\nAXIS Y=GROUP1.Y\r\nAXIS Z=GROUP1.Z\r\n";
    mvx::test::UseProgramFolder(mDir, "movantrix");
    // Each message box is appended to messages and answered with the current value of answer, so a
    // test may change answer between steps.
    SetMessageBoxHandler([this](const std::string& text, std::uint16_t) -> std::uint16_t {
        messages.push_back(text);
        return answer;
    });
    // Answers come from the front of inputs, one per query; an empty list returns false, the
    // cancelled case.
    SetInputQueryHandler([this](const std::string&, const std::string&, std::string& value) {
        if (inputs.empty()) return false;
        value = inputs.front();
        inputs.erase(inputs.begin());
        return true;
    });
    // The same start-up hooks that connect() uses later; a null window is start-up failing.
    mMain = mvx::test::programWiring().startupHooks().createWindows(cl);
    return mMain != nullptr;
}

bool WorkbenchProgram::connect()
{
    // Blocks up to the default 120000 ms for the connection's result; the window is shown whatever
    // that result, and an inactive window only adds a failure without changing the return value.
    const bool usable = mvx::test::Connect(mvx::test::programWiring().startupHooks());
    // Shown and active as the program leaves it before its message loop.
    mMain->show();
    mMain->activateWindow();
    if (!QTest::qWaitForWindowActive(mMain)) ADD_FAILURE() << "the main window never became active";
    return usable;
}

void WorkbenchProgram::TearDown()
{
    // Cleared first because both handlers capture this fixture, which must not be reached once it
    // is gone.
    SetMessageBoxHandler({});
    SetInputQueryHandler({});
    delete mMain;
    mMain = nullptr;
    mSim.reset();
    // An empty folder means startProgram never set it; the error_code form keeps a failed removal
    // from throwing during teardown.
    if (!mDir.empty()) {
        std::error_code ec;
        fs::remove_all(mDir, ec);
    }
}

// If several top-level windows share the name, the last one allWidgets yields wins; no match gives
// nullptr.
QWidget* WorkbenchProgram::window(const char* objectName)
{
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (w->isWindow() && w->objectName() == objectName) found = w;
    return found;
}

bool WorkbenchProgram::whileModal(const char* objectName, const std::function<void()>& trigger,
                                  const std::function<void(QDialog*)>& steps, int ms)
{
    bool shown = false;
    // The lambda captures timer by value so it can stop itself; it also captures shown and waited
    // by reference, which is why the timer is stopped and deleted before they go out of scope.
    auto* timer = new QTimer;
    timer->setInterval(20);
    int waited = 0;
    // waited counts ticks, not real time, so a tick delayed by long steps still adds 20. Past ms
    // without the named dialog, the timer stops and rejects whatever other modal dialog is active
    // so trigger can return; shown stays false.
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        waited += 20;
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->objectName() == objectName && dialog->isVisible()) {
            timer->stop();
            shown = true;
            // Laid out and painted once before anything is clicked.
            QTest::qWait(50);
            steps(dialog);
            // Rejecting is skipped when steps already closed the dialog; otherwise it closes it so
            // the trigger's nested loop ends.
            if (dialog->isVisible()) dialog->reject();
        } else if (waited > ms) {
            timer->stop();
            if (dialog) dialog->reject();
        }
    });
    timer->start();
    // Runs synchronously; the timer only fires inside event loops this call spins, such as a modal
    // dialog's exec.
    trigger();
    timer->stop();
    delete timer;
    return shown;
}

// Has no time limit, and modal dialogs whose names are not listed are never touched, left for
// something else to close.
int WorkbenchProgram::whileModals(const std::function<void()>& trigger,
                                  const std::vector<std::pair<std::string, std::function<void(QDialog*)>>>& steps)
{
    int shown = 0;
    // Marks the dialog whose steps are running: the timer can fire again inside qWait or inside
    // the steps' own loops, and this keeps the dialog from being counted and stepped twice. It is
    // reset afterwards, so the same dialog shown again later counts again.
    QDialog* handled = nullptr;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || dialog == handled) return;
        // The first entry with a matching name is used; a dialog with no match is checked again on
        // the next tick.
        for (const auto& [name, step] : steps) {
            if (dialog->objectName().toStdString() != name) continue;
            handled = dialog;
            ++shown;
            QTest::qWait(50);
            step(dialog);
            if (dialog->isVisible()) dialog->reject();
            handled = nullptr;
            return;
        }
    });
    timer.start();
    // The timer is local, so it stops when this function returns.
    trigger();
    return shown;
}

}  // namespace mvx::test
