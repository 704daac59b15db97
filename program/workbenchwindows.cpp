/*
 * Builds the TCL workbench, its generator and include dialogs, the file browser, backup and
 * restore, the gathering viewer and the maintenance console under the main window, registering
 * each for translation with the controller-side windows. The dialogs reach one another only
 * through the callbacks set here: generators insert into the TCL editor, the browser feeds the
 * editor's listing and hands the link's state back to the console on close, and the editor opens
 * the other dialogs through its hooks. The caller gets the text editor and the console back.
 * kNames tells the main wiring which window names this file already built.
 */
#include "workbenchwindows.h"

#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "link/controller.h"
#include "app/dialogs.h"
#include "core/inifile.h"
#include "app/language.h"
#include "linkui/backupdialogs.h"
#include "linkui/filebrowser.h"
#include "link/reboot.h"
#include "link/remotename.h"
#include "link/telnet.h"
#include "maintenance/datapages.h"
#include "maintenance/gatheringviewer.h"
#include "maintenance/maintenancecontext.h"
#include "maintenance/maintenancewindow.h"
#include "maintenance/motioniopages.h"
#include "maintenance/page_globalarray.h"
#include "tclbench/apibrowser.h"
#include "tclbench/generatordialogs.h"
#include "tclbench/includes.h"
#include "tclbench/procedures.h"
#include "tclbench/restore.h"
#include "tclbench/searchdialogs.h"
#include "tclbench/textedit.h"
#include "tclbench/tftcl.h"

#include <QAction>
#include <Qsci/qsciscintilla.h>


#include <memory>
#include <set>
#include <sstream>

namespace mvx {
namespace {

// Exact, case-sensitive object names that IsWorkbenchWindow matches, so the main wiring's loop
// skips them.
const std::set<std::string> kNames = {
    "Ftcl", "TextSearchDialog", "TextReplaceDialog", "ConfirmReplaceDialog", "Fedit", "FchoixINC", "FchoixRetrait",
    "Faddvariable", "Frepeat", "Fdelay", "Ftestentree", "FChangesortie", "FcallProcedure", "FscriptTCL",
    "FProcedures", "Fsupprime", "FshowAPI", "FshowProcedure", "FNClientFTP", "FchoixRep", "Fchoixsauve",
    "Frestore", "Fmain_KVX", "Fshowgathering", "Fsetupviewer", "FXY", "fparamfft",
};

// Breaks text at '\n' and drops one trailing '\r' per line, so CRLF and LF text give the same
// lines: "a\r\nb\n" gives {"a", "b"}. A final newline adds no empty line, and empty text gives an
// empty vector.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

}  // namespace

// Registers the text tables of the workbench's parts; the wiring calls it before any window is
// created.
void RegisterWorkbenchTexts()
{
    link::registerTelnetTexts();
    link::registerRebootTexts();
    linkui::registerBrowserTexts();
    linkui::registerBackupTexts();
    link::registerRemoteNameTexts();
    tcl::registerRestoreTexts();
    tclbench::registerTclEditorTexts();
    maint::registerMaintenanceTexts();
    maint::registerGatheringTexts();
    maint::registerGlobalArrayTexts();
}

bool IsWorkbenchWindow(const std::string& objectName) { return kNames.count(objectName) != 0; }

WorkbenchWindows CreateWorkbenchWindows(QWidget* main, link::Controller& controller)
{
    using namespace tclbench;
    WorkbenchWindows out;
    // Puts a window in the controller family, so it is translated with the controller-side
    // windows.
    auto controllerSide = [](QWidget* w) { RegisterTranslatedWindow(texts::Family::Controller, w); };

    auto* search = new TTextSearchDialog(main);
    auto* replace = new TTextReplaceDialog(main);
    auto* confirm = new TConfirmReplaceDialog(main);
    // One search, replace and confirm set serves every editor; it is registered here, once.
    SetSharedSearchDialogs(search, replace, confirm);
    for (QWidget* w : {static_cast<QWidget*>(search), static_cast<QWidget*>(replace), static_cast<QWidget*>(confirm)})
        controllerSide(w);

    auto* edit = new TFedit(main);
    controllerSide(edit);
    out.textEditor = edit;

    auto* tcl = new TFtcl(main, controller);
    controllerSide(tcl);
    // Makes one callback per fragment kind. The generator's text is split into lines and inserted
    // into the TCL editor, tagged with that kind.
    auto insertAs = [tcl](FragmentKind kind) {
        return [tcl, kind](const std::string& text) { tcl->InsertFragment(splitLines(text), kind); };
    };
    // The editor's own dialogs belong to it: they open over it.
    auto* repeat = new TFrepeat(tcl, insertAs(FragmentKind::Repeat));
    auto* delay = new TFdelay(tcl, controller, insertAs(FragmentKind::Delay));
    auto* testInput = new TFtestentree(tcl, controller, insertAs(FragmentKind::TestInput));
    auto* changeOutput = new TFChangesortie(tcl, controller, insertAs(FragmentKind::ChangeOutput));
    auto* callProcedure = new TFcallProcedure(tcl, controller, insertAs(FragmentKind::CallProcedure));
    auto* callScript = new TFscriptTCL(tcl, controller, insertAs(FragmentKind::CallScript));
    for (QDialog* d : std::initializer_list<QDialog*>{repeat, delay, testInput, changeOutput, callProcedure, callScript})
        controllerSide(d);

    auto* includeChoice = new TFchoixINC(tcl, controller);
    auto* includeRemoval = new TFchoixRetrait(tcl);
    auto* variables = new TFaddvariable(tcl, controller, tcl->editor());
    auto* procedures = new TFProcedures(tcl, controller);
    // The viewer is parented to the main window, but its text goes below the caret line of the TCL
    // editor.
    auto* viewer = new TFshowProcedure(main, [tcl](const std::string& text) { tcl->InsertBelowCaretLine(text); });
    // The API list is read from the controller's program folder joined with kApiFile.
    auto* api = new TFshowAPI(main, viewer, controller.state().ProgramDir + tclbench::kApiFile);
    for (QDialog* d : std::initializer_list<QDialog*>{includeChoice, includeRemoval, variables, procedures, viewer, api})
        controllerSide(d);

    auto* browser = new linkui::TFNClientFTP(main, controller);
    // Every listing of the browser is the TCL editor's list too.
    browser->SetTclListHandler([tcl](const std::vector<linkui::BrowserEntry>& entries) { tcl->ShowListing(entries); });
    // Both search hooks read the same flag. The shared pointer keeps it alive for as long as
    // either hook is.
    auto browserFromCaret = std::make_shared<bool>(false);
    browser->SetSearchHooks({[browser, browserFromCaret](bool replace) {
                                 RunSearchDialog(browser->editor(), replace, *browserFromCaret, {}, false,
                                                 AskConfirmReplace, browser);
                             },
                             [browser, browserFromCaret](bool backward) {
                                 SearchAgain(browser->editor(), backward, *browserFromCaret, {});
                             }});
    auto* folders = new linkui::TFchoixRep(main);
    auto* backup = new linkui::TFchoixsauve(main, controller, folders);
    auto* restore = new tcl::TFrestore(main, controller);
    for (QDialog* d : std::initializer_list<QDialog*>{browser, folders, backup, restore}) controllerSide(d);

    auto* gathering = new maint::TFshowgathering(main, controller);
    // Reads the check state of the main window's "Debug1" action at each call; with no such action
    // the answer is false.
    gathering->debugSwitch = [main] {
        const auto* debug = main->findChild<QAction*>("Debug1");
        return debug && debug->isChecked();
    };
    controllerSide(gathering);

    maint::registerMotionTuningIoPages();
    maint::registerDataPages();
    auto* console = new maint::TFmain_KVX(main, controller);
    controllerSide(console);
    out.maintenance = console;
    // The console opens the browser; when it closes, the console takes the link's state back.
    browser->SetCloseHandler([console] { console->TakeLinkState(); });

    // Each hook opens its dialog modally from the TCL editor. The set is moved into the editor at
    // the end.
    TFtclHooks hooks;
    hooks.openApiBrowser = [api] {
        if (api->Available()) api->exec();
    };
    hooks.openVariables = [variables] { variables->exec(); };
    // The chosen include file is saved only when the dialog is accepted and a settings file
    // exists; otherwise nothing is written.
    hooks.addIncludeFile = [includeChoice] {
        if (includeChoice->exec() == QDialog::Accepted && SettingsIni())
            AddIncludeFile(*SettingsIni(), includeChoice->chosenText());
    };
    hooks.removeIncludeFile = [includeRemoval] {
        if (includeRemoval->exec() == QDialog::Accepted && SettingsIni())
            RemoveIncludeFile(*SettingsIni(), includeRemoval->chosenText());
    };
    hooks.openProcedureBuilder = [procedures] { procedures->exec(); };
    // The backup list starts in the controller's remote scripts folder as it is when the hook
    // runs, not when it is built. Status text goes to slot 2 of the editor's status.
    hooks.openBackup = [backup, tcl, &controller] {
        backup->ShowBackupList([tcl](const std::string& t) { tcl->showStatus(2, t); }, controller.state().RemoteScriptsDir);
    };
    hooks.openRestore = [restore, tcl](const std::string& start) {
        restore->Open([tcl](const std::string& t) { tcl->showStatus(2, t); }, start);
    };
    hooks.openTextEditor = [edit](const std::string& path) {
        edit->LoadFile(QString::fromStdString(path));
        edit->exec();
    };
    // Maps a fragment kind to its dialog. A kind outside the six cases leaves d null, so nothing
    // opens.
    hooks.openGenerator = [repeat, delay, testInput, changeOutput, callProcedure, callScript](FragmentKind kind) {
        QDialog* d = nullptr;
        switch (kind) {
        case FragmentKind::Repeat: d = repeat; break;
        case FragmentKind::Delay: d = delay; break;
        case FragmentKind::TestInput: d = testInput; break;
        case FragmentKind::ChangeOutput: d = changeOutput; break;
        case FragmentKind::CallProcedure: d = callProcedure; break;
        case FragmentKind::CallScript: d = callScript; break;
        }
        if (d) d->exec();
    };
    // The viewer fetches and charts the file itself as it shows: fetched once.
    hooks.showGathering = [gathering] { gathering->exec(); };
    tcl->setHooks(std::move(hooks));
    return out;
}

}  // namespace mvx
