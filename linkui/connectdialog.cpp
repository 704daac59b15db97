/*
 * Lets the user choose how the program reaches the controller: connect at the typed address,
 * connect at the fixed address, continue with the detected type, go on in simulation, or quit.
 * Each button writes a code into the controller's connection settings and ends the modal dialog,
 * and the code that opened the dialog reads that code afterwards. InstallConnectDialog builds one
 * shared instance and gives the controller a function that shows it. That function runs exec
 * directly on the GUI thread; from a worker, it queues the dialog and blocks until the dialog
 * closes. Captions come from built-in French/English pairs that the language file may replace, and
 * showEvent refreshes the address, the detected type and the visible group from the connection
 * state.
 */
#include "connectdialog.h"

#include "link/controller.h"
#include "link/detect.h"
#include "link/transfer.h"

#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "app/dialogs.h"
#include "core/inifile.h"
#include "link/linksettings.h"
#include "app/language.h"
#include "base/numtext.h"
#include "base/texts.h"
#include "core/guard.h"
#include "tasks/task.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <future>
#include <memory>

namespace mvx::linkui {

using namespace mvx::link;

namespace {

// The one dialog InstallConnectDialog creates. It is reset to null when the dialog is destroyed,
// so the controller's shower then opens nothing.
TFconnect_KVX_GB* gDialog = nullptr;

// A built-in caption in both languages.
struct OwnText {
    const char* french;
    const char* english;
};
constexpr OwnText kCaption{"Détection du type et Connexion au Contrôleur KVX", "Controller Type Detection and Connection"};
constexpr OwnText kRadio{"Type de contrôleur détecté", "Detected Controller Type "};
constexpr OwnText kConnection{"Connexion", "Connection"};
constexpr OwnText kConnect{"Connecter", "Connect"};
constexpr OwnText kHost{"Port HOTE, Adresse:", "HOST port, Address:"};
constexpr OwnText kRemote{"Port REMOTE, Adresse:", "REMOTE port, Address:"};
constexpr OwnText kIgnore{"Ignorer", "Ignore"};
constexpr OwnText kIgnoreLabel{"Continuer en mode Simulation", "Continue in Simulation mode"};
constexpr OwnText kClose{"Fermer", "Close"};
constexpr OwnText kCloseLabel{"Quitter le programme", "Quit program"};
constexpr OwnText kHide{"Ne plus afficher cette fenêtre", "Do not show this window again"};
constexpr OwnText kMethods{"Méthode de détection", "Detection Method"};
constexpr OwnText kPresent{"KVX présent ?", "KVX present ?"};
constexpr OwnText kReboot{"Temporisation au reboot", "Temporisation at reboot"};
constexpr OwnText kNever{"Jamais", "Never"};
constexpr OwnText kAllways{"Toujours", "Allways"};

// Language 1 picks the French text; any other value picks the English text.
QString pick(const OwnText& t, int language) { return QString::fromUtf8(language == 1 ? t.french : t.english); }

template <class F>
void guarded(F&& f)
{
    // Every handler runs inside Guarded under this dialog's name.
    Guarded("connection dialog", std::forward<F>(f));
}

}  // namespace

// Builds and names the widgets, then loads the connection settings before reading HideDialog from
// them, and applies the captions for the current language.
TFconnect_KVX_GB::TFconnect_KVX_GB(QWidget* parent, link::Controller& controller) : QDialog(parent), mController(controller)
{
    registerTransferTexts();
    setObjectName("Fconnect_KVX_GB");
    setModal(true);
    auto* top = new QVBoxLayout(this);

    auto* flags = new QHBoxLayout;
    mFrench = new QPushButton("FR", this);
    mFrench->setObjectName("SpeedButtonFrench");
    mFrench->setToolTip("Speak french");
    mEnglish = new QPushButton("EN", this);
    mEnglish->setObjectName("SpeedButtonEnglish");
    mEnglish->setToolTip("Speak English");
    flags->addWidget(mFrench);
    flags->addWidget(mEnglish);
    flags->addStretch();
    top->addLayout(flags);
    mLabelInfo = new QLabel(this);
    mLabelInfo->setObjectName("LabelInfo");
    top->addWidget(mLabelInfo);

    mRadioGroup = new QGroupBox(this);
    mRadioGroup->setObjectName("RadioGroup1");
    mRadioGroup->setProperty("radioGroup", true);
    auto* radios = new QVBoxLayout(mRadioGroup);
    mItems = new QButtonGroup(this);
    mItems->setExclusive(true);
    // Button ids 0 to 5 follow the order of kControllerTypeItems, so showEvent can check
    // connection().RadioItem by id.
    for (int i = 0; i < 6; ++i) {
        auto* b = new QRadioButton(QString::fromUtf8(kControllerTypeItems[i].caption), mRadioGroup);
        b->setObjectName(QString("RadioItem%1").arg(i));
        mItems->addButton(b, i);
        radios->addWidget(b);
    }
    // Only detection selects a type.
    mRadioGroup->setEnabled(false);
    top->addWidget(mRadioGroup);

    mConnection = new QGroupBox(this);
    mConnection->setObjectName("GroupBoxConnection");
    auto* grid = new QGridLayout(mConnection);
    mLabelHost = new QLabel(mConnection);
    mLabelHost->setObjectName("LabelHost");
    mAddress = new QLineEdit(mConnection);
    mAddress->setObjectName("EditAddress");
    mConnect = new QPushButton(mConnection);
    mConnect->setObjectName("BitBtnConnect");
    mLabelRemote = new QLabel(mConnection);
    mLabelRemote->setObjectName("LabelRemote");
    mLabelFixed = new QLabel(QString::fromUtf8(kFixedAddress), mConnection);
    mLabelFixed->setObjectName("LabelFixedAddress");
    mConnectFixed = new QPushButton(mConnection);
    mConnectFixed->setObjectName("BitBtnConnectFixed");
    grid->addWidget(mLabelHost, 0, 0);
    grid->addWidget(mAddress, 0, 1);
    grid->addWidget(mConnect, 0, 2);
    grid->addWidget(mLabelRemote, 1, 0);
    grid->addWidget(mLabelFixed, 1, 1);
    grid->addWidget(mConnectFixed, 1, 2);
    top->addWidget(mConnection);

    mContinueGroup = new QGroupBox(this);
    mContinueGroup->setObjectName("GroupBoxContinue");
    auto* cont = new QHBoxLayout(mContinueGroup);
    mAddressCopy = new QLineEdit(mContinueGroup);
    mAddressCopy->setObjectName("EditAddressCopy");
    mAddressCopy->setReadOnly(true);
    mContinue = new QPushButton("Continue", mContinueGroup);
    mContinue->setObjectName("BitBtnContinue");
    cont->addWidget(mAddressCopy);
    cont->addWidget(mContinue);
    top->addWidget(mContinueGroup);

    auto* bottom = new QGridLayout;
    mIgnore = new QPushButton(this);
    mIgnore->setObjectName("BitBtnIgnore");
    mLabelIgnore = new QLabel(this);
    mLabelIgnore->setObjectName("LabelIgnore");
    mClose = new QPushButton(this);
    mClose->setObjectName("BitBtnClose");
    mLabelClose = new QLabel(this);
    mLabelClose->setObjectName("LabelClose");
    bottom->addWidget(mIgnore, 0, 0);
    bottom->addWidget(mLabelIgnore, 0, 1);
    bottom->addWidget(mClose, 1, 0);
    bottom->addWidget(mLabelClose, 1, 1);
    top->addLayout(bottom);
    mHide = new QCheckBox(this);
    mHide->setObjectName("CheckBoxHide");
    top->addWidget(mHide);

    mPopup = new QMenu(this);
    mPopup->setObjectName("PopupMenu1");
    mMethods = mPopup->addMenu(QString());
    mMethods->setObjectName("MenuDetectionMethod");
    mMethodGroup = new QActionGroup(this);
    mMethodGroup->setExclusive(true);
    // The action's position and its data are both the detection mode. tickDetectionMethod indexes
    // the actions by mode, so this order must match the mode numbers.
    for (int m = 0; m < 7; ++m) {
        QAction* a = mMethods->addAction(QString::fromUtf8(kDetectionMethodCaptions[m]));
        a->setObjectName(QString("MenuMethod%1").arg(m));
        a->setCheckable(true);
        a->setData(m);
        mMethodGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, m] { guarded([&] { DetectionMethodClick(m); }); });
    }
    // The tick is refreshed each time the submenu opens, because DetectionMode can change outside
    // this menu.
    connect(mMethods, &QMenu::aboutToShow, this, [this] { tickDetectionMethod(); });
    mPresent = mPopup->addAction(QString());
    mPresent->setObjectName("MenuKvxPresent");
    mRebootDelay = mPopup->addAction(QString());
    mRebootDelay->setObjectName("MenuRebootDelay");
    QAction* local = mPopup->addAction("Local directory (KVX-D)");
    local->setObjectName("MenuLocalDirectory");
    local->setVisible(false);

    // Enter presses the button of the group shown ("Continue", or "&Connect" with the typed
    // address), never a flag, "&Ignore" or "&Close" that happens to have the focus.
    for (QPushButton* b : {mFrench, mEnglish, mConnect, mConnectFixed, mIgnore, mClose, mContinue}) b->setAutoDefault(false);

    connect(mConnect, &QPushButton::clicked, this, [this] { guarded([&] { BitBtnConnectClick(); }); });
    connect(mConnectFixed, &QPushButton::clicked, this, [this] { guarded([&] { BitBtnConnectFixedClick(); }); });
    connect(mIgnore, &QPushButton::clicked, this, [this] { guarded([&] { BitBtnIgnoreClick(); }); });
    connect(mClose, &QPushButton::clicked, this, [this] { guarded([&] { BitBtnCloseClick(); }); });
    connect(mContinue, &QPushButton::clicked, this, [this] { guarded([&] { BitBtnContinueClick(); }); });
    connect(mHide, &QCheckBox::clicked, this, [this] { guarded([&] { CheckBoxHideClick(); }); });
    connect(mPresent, &QAction::triggered, this, [this] { guarded([&] { MenuKvxPresentClick(); }); });
    connect(mRebootDelay, &QAction::triggered, this, [this] { guarded([&] { MenuRebootDelayClick(); }); });
    connect(mFrench, &QPushButton::clicked, this, [this] { guarded([&] { SpeakFrenchClick(); }); });
    connect(mEnglish, &QPushButton::clicked, this, [this] { guarded([&] { SpeakEnglishClick(); }); });
    // textEdited fires only for user edits, not for the setText calls in showEvent, so showing the
    // dialog does not rewrite the state.
    connect(mAddress, &QLineEdit::textEdited, this, [this](const QString& t) {
        // The controller address follows the edit at once.
        mController.state().ControllerIp = t.toStdString();
        mController.connection().DialogAddress = t.toStdString();
    });

    mController.loadConnectionSettings();
    mHide->setChecked(mController.connection().HideDialog);
    // Any language other than 1 gets the English texts (2).
    applyOwnTexts(CurrentLanguage() == 1 ? 1 : 2);
    // Every load of the controller side starts from the texts of its language.
    SetBuiltinTextsHook(this, [this](int language) { applyOwnTexts(language == 1 ? 1 : 2); });
    RememberWindowPosition(this, false);
}

// Only "&Connect", "&Ignore" and "&Close" get a mnemonic; the fixed-address button shares the
// "Connect" text without one.
void TFconnect_KVX_GB::applyOwnTexts(int language)
{
    // These are the dialog's built-in texts for the language, which its language file may replace.
    auto own = [language](QObject* o, const OwnText& t, const char* prefix = "") {
        SetBuiltinText(o, QString::fromUtf8(prefix) + pick(t, language));
    };
    own(this, kCaption);
    own(mRadioGroup, kRadio);
    own(mConnection, kConnection);
    own(mConnect, kConnect, "&");
    own(mConnectFixed, kConnect);
    own(mLabelHost, kHost);
    own(mLabelRemote, kRemote);
    own(mIgnore, kIgnore, "&");
    own(mLabelIgnore, kIgnoreLabel);
    own(mClose, kClose, "&");
    own(mLabelClose, kCloseLabel);
    own(mHide, kHide);
    own(mMethods, kMethods);
    own(mPresent, kPresent);
    own(mRebootDelay, kReboot);
    // Only the first two detection methods have texts of their own here; the other five keep their
    // kDetectionMethodCaptions captions.
    const auto actions = mMethodGroup->actions();
    own(actions[0], kNever);
    own(actions[1], kAllways);
    // Only the flag of the other language is shown: in English the "FR" button is visible, and in
    // French the "EN" button.
    mFrench->setVisible(language != 1);
    mEnglish->setVisible(language == 1);
}

// Runs on every showing, so the dialog always reflects the state the controller holds at that
// moment.
void TFconnect_KVX_GB::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    auto& s = mController.connection();
    mLabelInfo->clear();
    const QString address = QString::fromStdString(mController.state().ControllerIp);
    mAddress->setText(address);
    mAddressCopy->setText(address);
    tickDetectionMethod();
    if (s.RadioItem >= 0 && s.RadioItem < 6) {
        mItems->button(s.RadioItem)->setChecked(true);
    } else {
        // An exclusive group will not uncheck its checked button, so exclusivity is lifted while
        // every button is cleared.
        mItems->setExclusive(false);
        for (auto* b : mItems->buttons()) b->setChecked(false);
        mItems->setExclusive(true);
    }
    // Any RadioItem of 0 or more counts as detected and shows the "Continue" group. A value of 6
    // or more shows that group with no radio checked.
    const bool selected = s.RadioItem >= 0;
    mConnection->setVisible(!selected);
    mContinueGroup->setVisible(selected);
    // The default button follows the visible group, so Enter presses "Continue" or "Connect" as
    // the comment in the constructor requires.
    mContinue->setDefault(selected);
    mConnect->setDefault(!selected);
}

void TFconnect_KVX_GB::contextMenuEvent(QContextMenuEvent* e)
{
    mPopup->popup(e->globalPos());
}

void TFconnect_KVX_GB::tickDetectionMethod()
{
    const int mode = mController.state().DetectionMode;
    const auto actions = mMethodGroup->actions();
    // A mode outside 0..6 ticks the first action.
    actions[(mode >= 0 && mode < 7) ? mode : 0]->setChecked(true);
}

void TFconnect_KVX_GB::BitBtnConnectClick()
{
    // Result 0 means: connect at the typed address. The text is copied into both DialogAddress and
    // ControllerIp.
    mController.connection().ConnectionDialogResult = 0;
    mController.connection().DialogAddress = mAddress->text().toStdString();
    mController.state().ControllerIp = mController.connection().DialogAddress;
    accept();
}

void TFconnect_KVX_GB::BitBtnConnectFixedClick()
{
    // Result 1 means: connect at the fixed address.
    mController.connection().ConnectionDialogResult = 1;
    accept();
}

void TFconnect_KVX_GB::BitBtnIgnoreClick()
{
    // Result 2 means: go on in simulation.
    mController.connection().ConnectionDialogResult = 2;
    accept();
}

void TFconnect_KVX_GB::BitBtnCloseClick()
{
    // Result 3 also sets QuitRequested, and the dialog is rejected rather than accepted.
    mController.connection().ConnectionDialogResult = 3;
    mController.connection().QuitRequested = true;
    reject();
}

void TFconnect_KVX_GB::BitBtnContinueClick()
{
    // "Continue" on the Simulation item means simulation, not a new connection attempt.
    if (mController.connection().RadioItem == ControllerTypeItemForModel(ModelNone))
        mController.connection().ConnectionDialogResult = 2;
    accept();
}

void TFconnect_KVX_GB::CheckBoxHideClick()
{
    // While no controller model is known, a click changes neither the setting nor the ini file.
    if (mController.state().ControllerModel.load() == ModelNone) return;
    mController.connection().HideDialog = mHide->isChecked();
    if (IniFile* ini = SettingsIni()) link::LinkSettings::Store(*ini, &link::LinkSettings::HideConnectDialog, mHide->isChecked());
}

void TFconnect_KVX_GB::DetectionMethodClick(int mode)
{
    // The chosen mode is kept in the state and, when a settings file is open, also stored in it.
    mController.state().DetectionMode = mode;
    if (IniFile* ini = SettingsIni()) link::LinkSettings::Store(*ini, &link::LinkSettings::DetectionMode, mode);
}

void TFconnect_KVX_GB::MenuKvxPresentClick()
{
    // The check waits for the controller's answer on a worker; the menu item stays greyed
    // until its report is shown.
    setCursor(Qt::WaitCursor);
    mPresent->setEnabled(false);
    // The controller is captured by pointer and the address is copied at click time, so the worker
    // does not read the dialog's widgets.
    link::Controller* controller = &mController;
    RunTask(
        this, [controller, address = mController.state().ControllerIp] { return controller->present(address, 500); },
        [this](bool present) {
            unsetCursor();
            mPresent->setEnabled(true);
            ShowMsg(PresenceReportText(present));
        },
        [this](const std::string& failure) {
            unsetCursor();
            mPresent->setEnabled(true);
            std::fprintf(stderr, "connection dialog: %s\n", failure.c_str());
        });
}

void TFconnect_KVX_GB::MenuRebootDelayClick()
{
    auto& s = mController.connection();
    std::string value = num::integer(s.RebootWaitMs);
    if (!InputQueryDialog(texts::get("StringRebootCaption"), texts::get("StringWaitReboot"), value)) return;
    const auto v = num::parseIntStrict(value);
    // Values that do not parse, or lie outside 0..3600000, are dropped without a message. For
    // example, "1500" stores 1500, while "-1" or "abc" leaves the delay as it was.
    if (!v || *v < 0 || *v > 3600000) return;
    s.RebootWaitMs = static_cast<int>(*v);
    if (IniFile* ini = SettingsIni())
        link::LinkSettings::Store(*ini, &link::LinkSettings::RebootWaitMs, static_cast<int>(*v));
}

void TFconnect_KVX_GB::speak(int language)
{
    // The built-in texts are applied first, so anything LoadLanguage then loads from the language
    // file overrides them.
    applyOwnTexts(language);
    SetLanguage(language);
    LoadLanguage(language);
}

void TFconnect_KVX_GB::SpeakFrenchClick() { speak(1); }
void TFconnect_KVX_GB::SpeakEnglishClick() { speak(2); }

namespace {

// Shows the dialog once no modal box is open (a message said before it is read first), then
// fulfils `ended`.
void ShowWhenNoBox(std::shared_ptr<std::promise<void>> ended)
{
    // Queued to the GUI thread. While any modal box is open, it retries every 50 ms, so the dialog
    // opens only after that box is closed.
    QMetaObject::invokeMethod(
        qApp,
        [ended] {
            if (QApplication::activeModalWidget()) {
                QTimer::singleShot(50, qApp, [ended] { ShowWhenNoBox(ended); });
                return;
            }
            Guarded("connection dialog", [] {
                if (gDialog) gDialog->exec();
            });
            // The promise is fulfilled after exec returns, or at once when no dialog exists, so
            // the waiting task is released either way.
            ended->set_value();
        },
        Qt::QueuedConnection);
}

}  // namespace

// Builds the dialog on the first call only; later calls return the same instance. The destroyed
// handler holds `controller` by reference, so the controller must outlive the dialog.
TFconnect_KVX_GB* InstallConnectDialog(QWidget* parent, link::Controller& controller)
{
    if (!gDialog) {
        gDialog = new TFconnect_KVX_GB(parent, controller);
        RegisterTranslatedWindow(texts::Family::Controller, gDialog);
        QObject::connect(gDialog, &QObject::destroyed, [&controller] {
            gDialog = nullptr;
            controller.setConnectionDialogShower({});
        });
        controller.setConnectionDialogShower([] {
            // On the GUI thread the dialog runs directly. Waiting on the future there would block
            // the very thread the queued call needs, and it would never run.
            if (QThread::currentThread() == qApp->thread()) {
                if (gDialog) gDialog->exec();
                return;
            }
            // Asked from the start-up connection's task: the dialog opens on the GUI thread,
            // after the boxes said before it are closed, and the task waits for its end.
            auto ended = std::make_shared<std::promise<void>>();
            std::future<void> closed = ended->get_future();
            ShowWhenNoBox(ended);
            // The calling task stays blocked until the user closes the dialog.
            closed.wait();
        });
    }
    return gDialog;
}

}  // namespace mvx::linkui
