/*
 * Connection page: it opens and closes the API socket pool at a typed address, connects and
 * disconnects the file-transfer login, switches the language, opens other program windows, logs
 * the firmware version and resets the controller. Connecting is two chained tasks: a presence
 * check at the address, then opening the pool. setPoolState and setTransferOpen lock or unlock the
 * address and login fields and switch the connect and disconnect buttons; the constructor sets
 * both from the controller's current state. The login and the third language's name come from the
 * ini file, and only the login is written back.
 */
#include "page_general.h"

#include "pagecalls.h"

#include "maintenancecontext.h"

#include "link/linkstate.h"
#include "link/controller.h"
#include "app/dialogs.h"
#include "core/inifile.h"
#include "app/language.h"
#include "link/api.h"
#include "link/detect.h"
#include "link/socketpool.h"
#include "link/transfer.h"
#include "base/numtext.h"
#include "base/texts.h"
#include "consolesettings.h"

#include <QButtonGroup>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace mvx::maint {
namespace {

std::string withoutBlanks(const QString& text)
{
    std::string s = text.toStdString();
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; }), s.end());
    return s;
}

QPushButton* button(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

QLineEdit* edit(QWidget* parent, const char* name, const QString& text)
{
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    return e;
}

}  // namespace

PageGeneral::PageGeneral(MaintenanceContext& context, QWidget* parent) : MaintenancePage(context, parent)
{
    auto* layout = new QVBoxLayout(this);

    auto* api = new QGroupBox(this);
    auto* apiLayout = new QGridLayout(api);
    // The address starts from the controller state; the port is fixed at "5001" and read-only, and
    // only showAddress changes it.
    mAddress = edit(api, "Edit1", QString::fromStdString(context.controller().state().ControllerIp));
    mPort = edit(api, "Edit2", "5001");
    mPort->setReadOnly(true);
    mApiConnect = button(api, "Button1", "Connect.");
    mApiDisconnect = button(api, "Button2", "Deconnect.");
    apiLayout->addWidget(new QLabel(QString::fromUtf8("Addresse IP KVX:"), api), 0, 0);
    apiLayout->addWidget(mAddress, 0, 1);
    apiLayout->addWidget(mApiConnect, 0, 2);
    apiLayout->addWidget(new QLabel("Port KVX:", api), 1, 0);
    apiLayout->addWidget(mPort, 1, 1);
    apiLayout->addWidget(mApiDisconnect, 1, 2);
    layout->addWidget(api);

    auto* transfer = new QGroupBox(this);
    auto* trLayout = new QGridLayout(transfer);
    mUser = edit(transfer, "UserTxt", QString::fromStdString(context.controller().state().FtpUser));
    mPassword = edit(transfer, "PassTxt", QString::fromStdString(context.controller().state().FtpPassword));
    mPassword->setEchoMode(QLineEdit::Password);
    mTransferConnect = button(transfer, "Button62", "Connect.");
    mTransferDisconnect = button(transfer, "Button63", "Deconnect.");
    trLayout->addWidget(new QLabel("User", transfer), 0, 0);
    trLayout->addWidget(mUser, 0, 1);
    trLayout->addWidget(mTransferConnect, 0, 2);
    trLayout->addWidget(new QLabel("Password", transfer), 1, 0);
    trLayout->addWidget(mPassword, 1, 1);
    trLayout->addWidget(mTransferDisconnect, 1, 2);
    layout->addWidget(transfer);

    auto* tools = new QGridLayout;
    auto* params = button(this, "Button7", "Parametres");
    auto* gathering = button(this, "Button64", "Fichiers trajectoires");
    auto* tcl = button(this, "Bitbtn6", "Scripts TCL");
    auto* firmware = button(this, "Button6", "Firmware Version");
    mReset = button(this, "Button18", "Reset KVX");
    mReset->setStyleSheet("color: red;");
    tools->addWidget(params, 0, 0);
    tools->addWidget(gathering, 0, 1);
    tools->addWidget(tcl, 0, 2);
    tools->addWidget(firmware, 1, 0);
    tools->addWidget(mReset, 1, 1);
    layout->addLayout(tools);
    mProgress = new QProgressBar(this);
    mProgress->setObjectName("ProgressBar2");
    mProgress->setRange(0, 100);
    mProgress->hide();
    layout->addWidget(mProgress);

    auto* langs = new QHBoxLayout;
    mLanguages = new QButtonGroup(this);
    mLanguages->setExclusive(true);
    // Button ids are 1 to 3 (i + 1), the same numbers CurrentLanguage returns and LoadLanguage
    // takes; mThird keeps the third button so loadSettings can set its caption and icon.
    const char* names[] = {"SpeedButton1", "SpeedButton2", "SpeedButton3"};
    const char* captions[] = {"Français", "English", "Autre"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(names[i]);
        b->setText(QString::fromUtf8(captions[i]));
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        mLanguages->addButton(b, i + 1);
        langs->addWidget(b);
        if (i == 2) mThird = b;
    }
    // A current language outside 1 to 3 has no button, so none is checked.
    if (QAbstractButton* current = mLanguages->button(CurrentLanguage())) current->setChecked(true);
    // A language change from any window presses the button of the new language.
    AddLanguageHook(texts::Family::Controller, this, [this](int n) {
        if (QAbstractButton* b = mLanguages->button(n)) b->setChecked(true);
    });
    langs->addStretch(1);
    layout->addLayout(langs);

    auto* manual = new QGroupBox("Manual Control", this);
    manual->setObjectName("RadioGroup2");
    // The two radio buttons share this box as parent, so checking one unchecks the other; "Group /
    // Group" starts checked.
    manual->setProperty("radioGroup", true);
    auto* manualLayout = new QVBoxLayout(manual);
    auto* first = new QRadioButton("Group / Group", manual);
    first->setChecked(true);
    manualLayout->addWidget(first);
    manualLayout->addWidget(new QRadioButton("Halbrek Style", manual));
    layout->addWidget(manual);
    layout->addStretch(1);

    connect(mApiConnect, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(mApiDisconnect, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(mTransferConnect, &QPushButton::clicked, this, [this] { Button62Click(); });
    connect(mTransferDisconnect, &QPushButton::clicked, this, [this] { Button63Click(); });
    connect(firmware, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(mReset, &QPushButton::clicked, this, [this] { Button18Click(); });
    connect(params, &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(gathering, &QPushButton::clicked, this, [this] { Button64Click(); });
    connect(tcl, &QPushButton::clicked, this, [this] { BitBtn6Click(); });
    connect(mLanguages, &QButtonGroup::idClicked, this, [this](int id) { SpeedButtonClick(id); });

    // The starting state is Open when the pool is open, otherwise the pool's last recorded state.
    setPoolState(this->context().controller().poolOpen() ? link::PoolState::Open : this->context().controller().lastPoolState());
    setTransferOpen(this->context().controller().transferConnected());
}

// Locking makes the field read-only and paints its background with the Button colour of a default
// palette. Because the reference is a fresh QPalette, unlocking returns it to the standard Base
// colour and not to a colour set earlier on the widget.
void PageGeneral::setLocked(QLineEdit* e, bool locked)
{
    e->setReadOnly(locked);
    QPalette p = e->palette();
    const QPalette standard;
    p.setColor(QPalette::Base, standard.color(locked ? QPalette::Button : QPalette::Base));
    e->setPalette(p);
}

void PageGeneral::setApiOpen(bool open) { setPoolState(open ? link::PoolState::Open : link::PoolState::Closed); }

// Connect is enabled only in Closed and Disconnect in every other state, so a pool not yet fully
// open can still be closed; the address is locked and Reset enabled only in Open.
void PageGeneral::setPoolState(link::PoolState state)
{
    mPoolState = state;
    setLocked(mAddress, state == link::PoolState::Open);
    mApiConnect->setEnabled(state == link::PoolState::Closed);
    mApiDisconnect->setEnabled(state != link::PoolState::Closed);
    updateRebootButton();
}

void PageGeneral::setTransferOpen(bool open)
{
    setLocked(mUser, open);
    setLocked(mPassword, open);
    mTransferConnect->setEnabled(!open);
    mTransferDisconnect->setEnabled(open);
}

void PageGeneral::updateRebootButton()
{
    mReset->setEnabled(context().rebootAvailable() && mPoolState == link::PoolState::Open);
}

void PageGeneral::showAddress(const std::string& address, int port)
{
    mAddress->setText(QString::fromStdString(address));
    mPort->setText(QString::fromStdString(num::integer(port)));
}

// The address is used without blanks; an empty result makes Connect do nothing.
std::string PageGeneral::address() const { return withoutBlanks(mAddress->text()); }

void PageGeneral::pageShown() { context().stopPositionReading(); }

// Loads the transfer login and the third language's caption; the icon is set only if "third.bmp"
// exists in the program folder, otherwise the button keeps none.
void PageGeneral::loadSettings(IniFile& ini)
{
    ConsoleSettings s;
    s.Read(ini);
    mUser->setText(QString::fromStdString(s.FtpUser));
    mPassword->setText(QString::fromStdString(s.FtpPassword));
    mThird->setText(QString::fromStdString(s.ThirdLanguage));
    const QString glyph = QString::fromStdString(context().controller().state().ProgramDir + "third.bmp");
    if (QFile::exists(glyph)) mThird->setIcon(QIcon(glyph));
}

// Only the login is written; the third language name is left as it is in the file.
void PageGeneral::saveSettings(IniFile& ini)
{
    WriteFtpLogin(ini, mUser->text().toStdString(), mPassword->text().toStdString());
}

// The controller is looked for first; once found, its address is taken (on the GUI thread)
// and the pool opened in a second task.
void PageGeneral::Button1Click()
{
    const std::string addr = address();
    if (addr.empty()) return;
    // The second task is started from the first one's completion on the GUI thread, so the pool is
    // opened only after the controller answered at this address.
    RunAction(
        context(), this, [addr](const TaskLog& out) { return out.controller().present(addr, 500); },
        [this, addr](bool present) {
            if (!present) return;
            // The pool connects to the controller address; it cannot change while the pool is open.
            if (!context().controller().poolOpen()) context().controller().state().ControllerIp = addr;
            // Whatever the result, the pool and transfer widgets are left for setPoolState and
            // setTransferOpen to switch.
            RunAction(
                context(), this, [](const TaskLog& out) { return out.controller().openPool(); },
                [this](bool opened) {
                    auto& c = context().controller().state();
                    // The buttons follow the pool's own state.
                    if (opened) {
                        // Connected by hand: the controller functions of every window work from now on.
                        c.ControllerUsable.store(1);
                        c.NoControllerApi.store(0);
                    } else {
                        const std::string text = texts::get("stringpbconnectadre");
                        context().log(QString::fromStdString(text));
                        ShowMsg(text);
                    }
                });
        });
}

// A position reader gets 300 ms to see its flag drop before the pool closes under it.
void PageGeneral::Button2Click()
{
    // The pool is closed inside a task; the widgets are not switched here.
    auto close = [this] {
        RunAction(context(), this, [](const TaskLog& out) { out.controller().closePool(); }, [] {});
    };
    if (context().positionReadingOn()) {
        context().stopPositionReading();
        // The timer has this page as its context, so the close is dropped if the page is destroyed
        // within the 300 ms.
        QTimer::singleShot(300, this, close);
        return;
    }
    close();
}

void PageGeneral::Button62Click()
{
    const std::string addr = address();
    auto& c = context().controller().state();
    // As with the API connect, the address is taken only while the pool is closed; the login is
    // always copied into the state before connecting.
    if (!addr.empty() && !context().controller().poolOpen()) c.ControllerIp = addr;
    c.FtpUser = mUser->text().toStdString();
    c.FtpPassword = mPassword->text().toStdString();
    RunAction(
        context(), this,
        [](const TaskLog& out) { return out.controller().connectTransfer(false) && out.controller().transferConnected(); },
        [this](bool connected) {
            if (connected) {
                setTransferOpen(true);
            } else {
                const std::string text = texts::get("stringpbconnectadre");
                context().log(QString::fromStdString(text));
                ShowMsg(text);
                setTransferOpen(false);
            }
        });
}

void PageGeneral::Button63Click()
{
    RunAction(
        context(), this,
        [](const TaskLog& out) {
            out.controller().disconnectTransfer();
            // The widgets follow what the transfer reports after the disconnect, so a disconnect
            // that leaves it connected keeps the login locked.
            return out.controller().transferConnected();
        },
        [this](bool connected) { setTransferOpen(connected); });
}

void PageGeneral::Button6Click()
{
    RunAction(
        context(), this,
        [](const TaskLog& out) {
            link::PooledSocket connection(out.controller(), 1.0);
            const int index = connection.index();
            // A negative index means no socket was obtained; only the no-socket line is logged.
            if (index < 0) {
                out.log(QString::fromStdString(texts::get("stringnosocketmaintenance")));
            } else {
                std::string version;
                int rc = 0;
                try {
                    rc = api::FirmwareVersionGet(index, version);
                } catch (...) {
                    rc = -2;
                }
                // The error code is logged first; the version line follows even when the call
                // failed, with whatever text the reply left in version.
                if (version.size() > 255) version.resize(255);
                out.logError(rc);
                out.log(QString::fromStdString(texts::get("stringversionlue") + version));
                connection.release();
            }
            // This closing line is logged in both branches, with or without a socket.
            out.log(QString::fromStdString(texts::get("stringversionmaintenance")));
        },
        [] {});
}

void PageGeneral::Button18Click()
{
    context().reboot(mProgress);
}

void PageGeneral::SpeedButtonClick(int language)
{
    // Ids outside 1 to 3 are ignored; ids come from the button group, which holds only 1 to 3.
    if (language >= 1 && language <= 3) LoadLanguage(language);
}

void PageGeneral::openWindow(const char* objectName)
{
    // When the context has no window of that object name, the name is appended to the logged
    // message.
    if (!context().showProgramWindow(objectName))
        context().log(QString::fromStdString(texts::get("stringwindowmissing") + " " + objectName));
}

void PageGeneral::Button7Click() { openWindow("FNClientFTP"); }
void PageGeneral::Button64Click() { openWindow("Fshowgathering"); }
void PageGeneral::BitBtn6Click() { openWindow("Ftcl"); }

}  // namespace mvx::maint
