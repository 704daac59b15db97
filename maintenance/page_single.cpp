/*
 * Builds the single-axis group page and connects its buttons to the motion calls inherited from
 * GroupMotionPage. The constructor lays out the widgets, then hands the initialise, home, motor,
 * move and jog widgets to mRule, which the base page keeps. Every number typed into a field passes
 * through FieldNumber before a move, so a bad entry is logged and nothing is sent. Button32
 * switches position reading off and on with a 200 ms pause between them. The three move fields are
 * restored from and saved to the settings file through SingleMoveSettings.
 */
#include "page_single.h"

#include "pagecalls.h"
#include "core/inifile.h"
#include "movesettings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace mvx::maint {

namespace {
// Creates a push button owned by parent and gives it an object name; edit and box below do the
// same for a line edit and a group box.
QPushButton* button(const char* name, const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}
QLineEdit* edit(const char* name, const QString& text, QWidget* parent)
{
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    return e;
}
QGroupBox* box(const char* name, const QString& caption, QWidget* parent)
{
    auto* g = new QGroupBox(caption, parent);
    g->setObjectName(name);
    return g;
}
// Acceleration passed with every jog press from this page; the jog speed itself comes from Edit3.
constexpr double kJogAcceleration = 5.0;
}  // namespace

SinglePage::SinglePage(MaintenanceContext& context, QWidget* parent)
    : GroupMotionPage(context, parent, Kind::Single)
{
    setObjectName("TSSingle");
    auto* top = new QVBoxLayout(this);

    auto* head = new QHBoxLayout;
    // The group combo is wired by connectGroupCombo at the end of the constructor.
    mGroupCombo = new QComboBox(this);
    mGroupCombo->setObjectName("CBsingle");
    // Read-only because only positionsChanged writes to it, with the first position.
    mEdit4 = edit("Edit4", QString(), this);
    mEdit4->setReadOnly(true);
    auto* status = button("Buttonstatus", "Etat", this);
    // The button starts with the stop caption, and Button32Click reads the reading state from that
    // caption, so the first click stops reading.
    mButton32 = button("Button32", Text("String_main_KVX_Stop_Read"), this);
    head->addWidget(mGroupCombo);
    head->addWidget(mEdit4);
    head->addWidget(status);
    head->addWidget(mButton32);
    top->addLayout(head);

    auto* init = box("GroupBoxInitSingle", "Initialisation", this);
    auto* initLayout = new QHBoxLayout(init);
    auto* bInit = button("ButtonInitSingle", "Initialise le groupe", init);
    auto* bKill = button("ButtonKillSingle", "\"Tuer\" le groupe", init);
    auto* bHome = button("ButtonOrigineSingle", "Origine", init);
    bHome->setEnabled(false);
    initLayout->addWidget(bInit);
    initLayout->addWidget(bKill);
    initLayout->addWidget(bHome);
    top->addWidget(init);

    auto* rel = box("GroupBoxRelatifSingle", "Relatif", this);
    // The move, jog and motor boxes start disabled; all of them are handed to mRule at the end of
    // the constructor.
    rel->setEnabled(false);
    auto* relLayout = new QHBoxLayout(rel);
    auto* bRelMinus = button("ButtonRelatifMoinsSingle", "Relatif -", rel);
    mEdit5 = edit("Edit5", "1.00", rel);
    auto* bRelPlus = button("ButtonRelatifPlusSingle", "Relatif +", rel);
    relLayout->addWidget(bRelMinus);
    relLayout->addWidget(mEdit5);
    relLayout->addWidget(bRelPlus);
    top->addWidget(rel);

    auto* abs = box("GroupBoxAbsoluSingle", "Absolu", this);
    abs->setEnabled(false);
    auto* absLayout = new QHBoxLayout(abs);
    auto* bAbs = button("ButtonAbsoluSingle", "Absolu", abs);
    mEdit6 = edit("Edit6", "2.0", abs);
    absLayout->addWidget(bAbs);
    absLayout->addWidget(mEdit6);
    top->addWidget(abs);

    auto* jog = box("GroupBoxJogSingle", "Jog", this);
    jog->setEnabled(false);
    auto* jogLayout = new QGridLayout(jog);
    mEdit3 = edit("Edit3", "1.00", jog);
    auto* bMinus = button("ButtonCMmoinsSingle", "<<<<", jog);
    auto* bPlus = button("ButtonCMPlusSingle", ">>>>", jog);
    // The arrows and the jog-off button start disabled; they are the jogControls given to mRule.
    bMinus->setEnabled(false);
    bPlus->setEnabled(false);
    auto* bJogOn = button("ButtonActivateCMSingle", "Activer déplacement manuel", jog);
    auto* bJogOff = button("ButtonDesactiveCMSingle", "Desactiver déplacement manuel", jog);
    bJogOff->setEnabled(false);
    jogLayout->addWidget(bMinus, 0, 0);
    jogLayout->addWidget(mEdit3, 0, 1);
    jogLayout->addWidget(bPlus, 0, 2);
    jogLayout->addWidget(bJogOn, 1, 0, 1, 3);
    jogLayout->addWidget(bJogOff, 2, 0, 1, 3);
    top->addWidget(jog);

    auto* onoff = box("GroupBoxOnoffSingle", "Moteur on/off", this);
    onoff->setEnabled(false);
    auto* onoffLayout = new QHBoxLayout(onoff);
    auto* bOn = button("ButtonMoteuronSingle", "moteur on", onoff);
    bOn->setEnabled(false);
    auto* bOff = button("ButtonMoteurOffsingle", "Moteur off", onoff);
    onoffLayout->addWidget(bOn);
    onoffLayout->addWidget(bOff);
    top->addWidget(onoff);
    top->addStretch();

    // mRule records which widget plays which role; groupOnly holds the status, kill and reading
    // buttons.
    mRule.initialize = bInit;
    mRule.home = bHome;
    mRule.motorBox = onoff;
    mRule.motorOn = bOn;
    mRule.motorOff = bOff;
    mRule.moves = {rel, abs};
    mRule.jogBox = jog;
    mRule.jogEnable = bJogOn;
    mRule.jogControls = {bJogOff, bMinus, bPlus};
    mRule.groupOnly = {status, bKill, mButton32};

    // Initialise, kill, home, motor on/off and jog on/off all go through connectGroupButtons;
    // every other button is connected on its own below.
    connectGroupButtons({bInit, bKill, bHome, bOn, bOff, bJogOn, bJogOff}, 1);
    connect(status, &QPushButton::clicked, this, [this] { statusLine(2, false); });
    connect(bAbs, &QPushButton::clicked, this, &SinglePage::ButtonAbsoluSingleClick);
    connect(bRelPlus, &QPushButton::clicked, this, &SinglePage::ButtonRelatifPlusSingleClick);
    connect(bRelMinus, &QPushButton::clicked, this, &SinglePage::ButtonRelatifMoinsSingleClick);
    // Jog uses pressed and released rather than clicked: pressing an arrow starts the jog, and
    // releasing either arrow calls ButtonCMmoinsSingleMouseUp, which ends the hold through
    // endJogHold.
    connect(bPlus, &QPushButton::pressed, this, &SinglePage::ButtonCMPlusSingleMouseDown);
    connect(bMinus, &QPushButton::pressed, this, &SinglePage::ButtonCMmoinsSingleMouseDown);
    connect(bPlus, &QPushButton::released, this, &SinglePage::ButtonCMmoinsSingleMouseUp);
    connect(bMinus, &QPushButton::released, this, &SinglePage::ButtonCMmoinsSingleMouseUp);
    connect(mButton32, &QPushButton::clicked, this, &SinglePage::Button32Click);
    connectGroupCombo();
}

void SinglePage::positionsChanged(std::span<const double> positions)
{
    // Only the first value is shown, matching positionCount of 1; an empty span leaves the field
    // unchanged.
    if (!positions.empty()) mEdit4->setText(PositionText(positions[0]));
}

void SinglePage::ButtonAbsoluSingleClick()
{
    // A value that does not parse or is not finite is logged by FieldNumber and no move is sent;
    // with "2.0" the target is 2.0.
    if (auto v = FieldNumber(context(), mEdit6->text(), "stringbadnumbermaint")) moveAbsolute({*v});
}

void SinglePage::relative(double sign)
{
    // sign comes from the Relatif buttons: with "1.00" in Edit5, Relatif - moves by -1.0.
    if (auto v = FieldNumber(context(), mEdit5->text(), "stringbadnumbermaint")) moveRelative({sign * *v});
}

void SinglePage::jogArrow(double sign)
{
    // With "1.00" in Edit3, the left arrow sends a jog at -1.0 with acceleration 5.0.
    const auto v = FieldNumber(context(), mEdit3->text(), "stringbadnumbermaint");
    if (!v) return;
    jogPress({sign * *v}, {kJogAcceleration});
}

// The reader stops; 200 ms later (its last read has ended) it starts again or the button offers
// to read. The button takes no click meanwhile.
void SinglePage::Button32Click()
{
    // Clicks during the 200 ms wait are ignored, so a stop and a restart cannot interleave.
    if (mButton32Waiting) return;
    // The state is read from the caption rather than from a flag: the stop caption means reading
    // is running.
    const bool wasReading = mButton32->text() == Text("String_main_KVX_Stop_Read");
    context().stopPositionReading();
    mButton32Waiting = true;
    // Because the page is given as the timer's context, the lambda does not run once the page is
    // destroyed.
    QTimer::singleShot(200, this, [this, wasReading] {
        mButton32Waiting = false;
        if (!wasReading) {
            context().startPositionReading(group(), 1);
            mButton32->setText(Text("String_main_KVX_Stop_Read"));
        } else {
            mButton32->setText(Text("String_main_KVX_Read_Positions"));
        }
    });
}

void SinglePage::loadSettings(IniFile& ini)
{
    // The struct starts with the current field texts, so anything Read does not set keeps what the
    // fields already show.
    SingleMoveSettings v{mEdit5->text().toStdString(), mEdit6->text().toStdString(), mEdit3->text().toStdString()};
    v.Read(ini);
    mEdit5->setText(QString::fromStdString(v.Relative));
    mEdit6->setText(QString::fromStdString(v.Absolute));
    mEdit3->setText(QString::fromStdString(v.JogSpeed));
}

void SinglePage::saveSettings(IniFile& ini)
{
    // The texts are written as typed, without being parsed.
    SingleMoveSettings{mEdit5->text().toStdString(), mEdit6->text().toStdString(), mEdit3->text().toStdString()}.Write(ini);
}

void registerSinglePage()
{
    // The factory receives the context and parent from whoever creates the page.
    registerMaintenancePage("TSSingle", [](MaintenanceContext& c, QWidget* p) { return new SinglePage(c, p); });
}

}  // namespace mvx::maint
