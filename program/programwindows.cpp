#include "programwindows.h"

#include "mainwindow/aboutbox.h"
#include "mainwindow/axessettings.h"
#include "job/joblink_impl.h"
#include "job/poll.h"
#include "mainwindow/pvtchecker.h"
#include "mainwindow/pvtparameters.h"
#include "job/remoteserver.h"
#include "mainwindow/tfaxes.h"
#include "mainwindow/tfcentrer.h"
#include "mainwindow/tfio.h"
#include "mainwindow/tfmain.h"
#include "view3d/view3d.h"
#include "workbenchwindows.h"

#include "linkui/connectdialog.h"
#include "linkui/linkreporter.h"
#include "link/controller.h"
#include "core/programsettings.h"
#include "link/linksettings.h"
#include "link/controllerconfig.h"
#include "link/directexec.h"
#include "link/linktexts.h"
#include "link/transfer.h"
#include "link/detect.h"
#include "link/startupconnect.h"

#include "core/cmdline.h"
#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "app/dialogs.h"
#include "core/fileutil.h"
#include "core/inifile.h"
#include "app/language.h"
#include "base/texts.h"
#include "tasks/task.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QDialog>
#include <QTabWidget>

#include <cstdio>
#include <optional>

namespace mvx {
namespace {


// What the wiring made for one run; the windows and the link reach it through the hooks.
struct Wiring {
    explicit Wiring(link::Controller& c) : controller(c) {}
    link::Controller& controller;
    TFmain* main = nullptr;
    // The link's reporter outlives a main window that is deleted before the program ends.
    QPointer<TFmain> mainAlive;
    std::unique_ptr<linkui::LinkServices> services;
    std::unique_ptr<JobLinkImpl> link;
    std::unique_ptr<link::DirectExec> direct;
    RemoteServer* server = nullptr;
};

// Every window but the main one, in creation order. The workbench's and the controller side's
// come from workbenchwindows.cpp; the message and notice windows are app/'s shared dialogs.
const char* const kOtherWindows[] = {
    "Fdialogmsg", "Fcentrer", "FPVTparameters", "FcontrolPVT", "Faddvariable", "FshowAPI",
    "FcallProcedure", "FchoixINC", "FchoixRep", "FchoixRetrait", "Fchoixsauve", "ConfirmReplaceDialog",
    "TextReplaceDialog", "TextSearchDialog", "Fedit", "Fshowgathering", "FXY", "Fmain_KVX",
    "FNClientFTP", "fparamfft", "FProcedures", "Fquery", "Frestore", "Fsetupviewer",
    "FshowProcedure", "Fsupprime", "Ftcl", "FChangesortie", "Fdelay", "Frepeat", "FscriptTCL",
    "Ftestentree", "AboutBox", "FIO", "Faxes",
};

// The 3D view on the "Show 3D" page.
void createView3D(TFmain* main) { main->setView3D(new View3D(main->tab3D())); }

// The direct mode runs each element on the controller through the link.
void createDirectExecutor(Wiring& wr, TFmain* main)
{
    wr.direct = std::make_unique<link::DirectExec>(wr.controller, MachineConfig{}, main->job().directControls());
    main->setDirectExecutor(wr.direct.get());
    main->setBeforeConversionHook([&wr](const MachineConfig& c) { wr.direct->setConfig(c); });
}

void checkGroups(Wiring& wr);

// A closed file-transfer session is opened again (which fetches the controller's configuration
// anew), as a task; the controller must offer a multiple-axes group of two or three axes; the
// job drives it. `then` follows on the GUI thread.
void checkControllerGroups(Wiring& wr, std::function<void()> then)
{
    link::Controller& controller = wr.controller;
    if (controller.transferConnected()) {
        checkGroups(wr);
        then();
        return;
    }
    RunTask(
        wr.main, [&controller] { controller.connectTransfer(false); },
        [&wr, then] {
            checkGroups(wr);
            then();
        },
        [then](const std::string& failure) {
            std::fprintf(stderr, "%s\n", failure.c_str());
            then();
        });
}

void checkGroups(Wiring& wr)
{
    link::Controller& controller = wr.controller;
    if (!controller.transferConnected()) return;
    const std::string system = link::LocalSystemIniPath();
    int accepted = 0;
    int count = 0;
    std::string group;
    for (const std::string& g : controller.currentGroups().multiple) {
        count = link::PositionerNumber(system, g, 0);
        if (count == 2 || count == 3) {
            accepted = count;
            group = g;
        }
    }
    if (!accepted) {
        if (PositionPoll* p = wr.main->poll()) p->stop();
        ShowMsg(texts::get("stringkvxnotconfigured") + " (" + std::to_string(count) + " axes)");
        wr.main->setSimulation(true);
        return;
    }
    wr.main->setGroupShape(accepted == 2, accepted);
    // With no axes chosen yet, the group's positioners in their order are X, Y and Z: three
    // lists left on their first entry would make every axis the same positioner.
    IniFile* ini = SettingsIni();
    if (ini && !AxesChosen(*ini)) {
        const std::vector<std::string> names = link::PositionerList(link::LocalSystemIniPath(), group);
        for (int a = 0; a < accepted && a < static_cast<int>(names.size()); ++a)
            WriteAxisPositioner(*ini, a, group + "." + names[static_cast<std::size_t>(a)]);
    }
}

QWidget* createWindows(Wiring& wr, const CommandLine& cl)
{
    // The link's words for the user are the program's boxes, and its waits are live; while a
    // program drives the job (batch run, remote command, hidden server) they go where the job's
    // own failures go.
    link::Controller& controller = wr.controller;
    // The old services first: ending, they take their reporter off the controller.
    wr.services.reset();
    wr.services = std::make_unique<linkui::LinkServices>(
        controller, [&wr] { return wr.mainAlive && wr.mainAlive->job().unattended(); },
        [&wr](const std::string& text) {
            if (wr.mainAlive) wr.mainAlive->job().reportUnattended(text);
        });
    link::registerTexts();
    link::registerTransferTexts();
    RegisterWorkbenchTexts();
    // The controller's address and disk drive as the settings file holds them: their one home
    // is the controller from now on.
    if (IniFile* ini = SettingsIni()) {
        link::LinkSettings linkSet;
        linkSet.ControllerIp = controller.state().ControllerIp;
        linkSet.Read(*ini, &link::LinkSettings::ControllerIp);
        controller.state().ControllerIp = linkSet.ControllerIp;
        ProgramSettings stored;
        stored.Read(*ini);
        controller.state().LocalDiskDrive = stored.LocalDiskDrive;
    }
    wr.main = new TFmain;
    wr.main->job().setController(&controller);
    wr.mainAlive = wr.main;
    // The program ends when its main window closes (TFmain::closeEvent), never because a box
    // closed while the main window was hidden (hidden server mode, remote "HIDE"): the remote
    // port must stay.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    linkui::InstallConnectDialog(wr.main, controller);
    TFIO* io = nullptr;
    TFaxes* axes = nullptr;
    TAboutBox* about = nullptr;
    TFPVTparameters* pvtParameters = nullptr;
    QDialog* pvtControl = nullptr;
    QDialog* textEditor = nullptr;
    QDialog* maintenance = nullptr;
    const WorkbenchWindows workbench = CreateWorkbenchWindows(wr.main, controller);
    textEditor = workbench.textEditor;
    maintenance = workbench.maintenance;
    for (const char* name : kOtherWindows) {
        const std::string n = name;
        if (IsWorkbenchWindow(n)) continue;
        // The message box and the input query are the shared dialogs of app/.
        if (n == "Fdialogmsg" || n == "Fquery") {
            RegisterSharedDialogWindows();
            continue;
        }
        QDialog* w = nullptr;
        if (n == "FIO") w = io = new TFIO(wr.main, controller);
        else if (n == "Faxes") w = axes = new TFaxes(wr.main);
        else if (n == "AboutBox") w = about = new TAboutBox(wr.main);
        else if (n == "FPVTparameters") w = pvtParameters = new TFPVTparameters(wr.main, controller);
        else if (n == "Fcentrer") {
            // Translated with the controller-side windows.
            auto* centrer = new TFcentrer(wr.main);
            wr.main->setCentreWindow(centrer);
            RememberWindowPosition(centrer, false);
            RegisterTranslatedWindow(texts::Family::Controller, centrer);
            continue;
        }
        else if (n == "FcontrolPVT")
            w = pvtControl = new TFcontrolPVT([&controller] { return controller.state().ProgramDir + "TMP/"; },
                                              [&wr] { return wr.main->settings().NbDigit; }, wr.main);
        if (!w) continue;
        RememberWindowPosition(w, false);
        RegisterTranslatedWindow(texts::Family::Translator, w, w == about);
    }
    pvtParameters->setContextProvider([&wr] {
        PvtParametersContext c;
        const MachineConfig m = wr.main->machineConfig();
        c.GroupName = m.GroupName;
        for (int a = 0; a < 3; ++a)
            c.Positioners[static_cast<std::size_t>(a)] = m.GroupName + "." + m.AxisNames[static_cast<std::size_t>(a)];
        c.XYGroupOnly = m.XYGroupOnly;
        c.CurrentPosition = m.CurrentPosition;
        return c;
    });
    wr.main->setHelperWindows(io, axes, about, pvtParameters, pvtControl, textEditor, maintenance);
    axes->setPositionerSource([] { return link::AllPositionerNames(link::LocalSystemIniPath()); });
    wr.main->setActivationHook([&wr](std::function<void()> then) { checkControllerGroups(wr, std::move(then)); });
    createView3D(wr.main);
    wr.link = std::make_unique<JobLinkImpl>(controller);
    wr.main->setLink(wr.link.get());
    wr.server = new RemoteServer(wr.main->job().remote(), wr.main);
    createDirectExecutor(wr, wr.main);
    wr.main->setBatchRunner(std::make_unique<BatchRunner>(cl, ShowMsg));
    // A setting the window could not use was replaced by its default: say which.
    for (const std::string& text : wr.main->refusedSettings()) {
        if (cl.QuietMode) std::fprintf(stderr, "%s\n", text.c_str());
        else ShowMsg(text);
    }
    wr.main->setPoll(new PositionPoll(*wr.main, controller, wr.main));
    return wr.main;
}

// The start-up connection as the program runs it: a task, with the connection dialog under the
// main window, "/H" from the command line, the Ctrl key from the keyboard (as it is when the
// connection starts); when the user chose to quit, the application ends once its end is known.
void programStartupConnection(Wiring& wr, QWidget* mainWindow, std::function<void(bool usable)> then)
{
    std::vector<std::string> args;
    const QStringList all = QCoreApplication::arguments();
    for (int i = 1; i < all.size(); ++i) args.push_back(all[i].toStdString());
    link::StartupOptions options;
    options.quiet = ParseCommandLine(args).QuietMode;
    const bool ctrl = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
    options.ctrlHeld = [ctrl] { return ctrl; };
    linkui::InstallConnectDialog(mainWindow, wr.controller);
    link::Controller& controller = wr.controller;
    auto ended = [&controller, then](bool usable) {
        if (controller.connection().QuitRequested)
            QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        then(usable);
    };
    RunTask(
        mainWindow, [&controller, options] { return controller.startupConnection(options); }, ended,
        [ended](const std::string& failure) {
            std::fprintf(stderr, "%s\n", failure.c_str());
            ended(false);
        });
}

void connectController(Wiring& wr, std::function<void(bool usable)> then)
{
    programStartupConnection(wr, wr.main, [&wr, then](bool usable) {
        wr.main->setSimulation(!usable);
        // Not during the connection: the pool is not open yet. The controller part of a tick
        // also waits for the activation to read the group.
        if (PositionPoll* poll = wr.main->poll()) poll->start(wr.main->settings().EncoderPeriod);
        // The remote port opens only now, so no command arrives before the controller is known.
        wr.main->setRemoteServer(wr.server);
        if (then) then(usable);
    });
}

void applyOptions(Wiring& wr, const CommandLine& clIn)
{
    if (!clIn.HasArguments) return;
    CommandLine cl = clIn;
    if (cl.CommandMode != 0 && FindFileNoCase(wr.main->gcodeFolder(), cl.CommandFile).empty()) {
        cl.CommandMode = 0;
        cl.ModeDropped = true;
    }
    wr.main->setBatchRunner(std::make_unique<BatchRunner>(cl, ShowMsg));
    wr.main->setOrigin(cl.CommandMode != 0 ? JobOrigin::Batch : JobOrigin::User);
    if (cl.Extend) wr.main->ExtendClick();
    if (cl.QuietMode || cl.Reduce) wr.main->reduceLayout();
    for (const NumericOption& o : kNumericOptions) {
        const OptionValue v = ReadOptionValue(cl.CommandTail, o);
        if (v.status == OptionStatus::Valid) {
            wr.main->applyNumericOption(o.section, o.name, v.value);
        } else if (v.status == OptionStatus::Invalid) {
            const std::string text = std::string("Option ") + o.key + " : valeur incorrecte, " + o.section + "/" +
                                     o.name + " inchangé";
            if (cl.QuietMode) std::fprintf(stderr, "%s\n", text.c_str());
            else ShowMsg(text);
        }
    }
}

}  // namespace

struct ProgramWiring::State : Wiring {
    using Wiring::Wiring;
};

ProgramWiring::ProgramWiring(link::Controller& controller) : mState(std::make_unique<State>(controller)) {}

ProgramWiring::~ProgramWiring()
{
    // The direct mode and the job's link hold the controller; the reporter is set on it.
    mState->direct.reset();
    mState->link.reset();
    mState->services.reset();
}

StartupHooks ProgramWiring::startupHooks()
{
    StartupHooks h;
    Wiring& wr = *mState;
    h.createWindows = [&wr](const CommandLine& cl) { return createWindows(wr, cl); };
    h.connect = [&wr](std::function<void(bool)> then) { connectController(wr, std::move(then)); };
    h.applyOptions = [&wr](const CommandLine& cl) { applyOptions(wr, cl); };
    return h;
}

}  // namespace mvx
