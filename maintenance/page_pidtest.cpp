/*
 * Runs the PID test page: the user picks a positioner, a start position, a sampling period and a
 * duration, then either a simple step (length and speed) or a PVT trajectory. Test copies the
 * page's fields into a PidTestInputs and runs runPidTest on the window's worker. The worker shares
 * a PidTestRun with cancelTest, whose abort, cancelled and moving flags make a stop end the waits
 * and abort the motion once. The PidTestOutcome comes back to plot, which fills the position and
 * speed curves and computes the three spectra on a separate task. Measure logs (*.MES) can be
 * loaded into the same curves and fields, and saved from them.
 */
#include "page_pidtest.h"

#include "link/linkstate.h"
#include "link/controller.h"
#include "app/dialogs.h"
#include "tasks/task.h"
#include "core/fileutil.h"
#include "core/inifile.h"
#include "gatheringviewer.h"
#include "link/api.h"
#include "link/socketpool.h"
#include "link/transfer.h"
#include "link/workers.h"
#include "pagecalls.h"
#include "pidtestsettings.h"
#include "fourier.h"
#include "base/numtext.h"
#include "base/texts.h"
#include "base/wholefile.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QValueAxis>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <thread>
#include <fstream>
#include <sstream>

namespace mvx::maint {

namespace {

// The page's built-in messages, looked up by key through Text; the entries holding %s are used
// with one argument, such as a field's text or a path.
constexpr std::array<texts::Builtin, 16> kTexts{{
    {"stringpbduration", "valeur de durée incorrecte"},
    {"stringpbperiode", "période incorrecte"},
    {"Stringtoomuchmeasure", "Trop de mesures(>4000 )"},
    {"stringretourdepart", "Retour à la position de départ"},
    {"stringdeplacement", "Déplacement"},
    {"stringpbstartpos", "Position de départ incorrecte"},
    {"stringpblength", "Longueur incorrecte"},
    {"stringpbaxis", "Aucun positionneur choisi"},
    {"stringpidreturnfailed", "Le retour à la position de départ a échoué : le test est arrêté"},
    {"stringpidfetchfailed", "\"Gathering.dat\" n'a pas pu être lu sur le contrôleur : rien n'est tracé"},
    {"stringpidlogunreadable", "Fichier de mesures illisible : %s"},
    {"stringpidlogshort", "Fichier de mesures incomplet : %s échantillons lus"},
    {"stringpidlogwrite", "Impossible d'écrire le fichier %s"},
    {"stringerrorparamposv", "Impossible de sauvegarder vos paramétres: %s est incorrect pour la position de départ"},
    {"stringerrorparamper", "Impossible de sauvegarder vos paramétres: %s est incorrect pour la période d'échantillonage"},
    {"stringerrorparamspeed", "Impossible de sauvegarder vos paramétres: %s est incorrect pour la vitesse"},
}};
// The rest of the built-in messages, registered in the same family as kTexts.
constexpr std::array<texts::Builtin, 7> kMoreTexts{{
    {"stringerrorparamduration", "Impossible de sauvegarder vos paramétres: %s est incorrect pour la durée"},
    {"stringerrorparamlength", "Impossible de sauvegarder vos paramétres: %s est incorrect pour la longueur"},
    {"stringpidstoptest", "Arrêter"},
    {"stringpidcancelled", "Test arrêté : le mouvement en cours est interrompu"},
    {"stringpidstopped", "Test interrompu"},
    {"stringpidreturntimeout", "Le retour à la position de départ dure trop : mouvement interrompu, le test est arrêté"},
    {"stringpidrestorefailed", "La vitesse d'avant le test n'a pas pu être rendue à %s"},
}};

// The controller's code for a call that does not fit the group's state.
constexpr int kNotAllowedInThisState = -22;

// Parses the whole text as a number and also rejects infinite and NaN results, so every quotient
// or comparison made later on a field works on a finite value.
std::optional<double> strictNumber(const QString& text)
{
    const std::optional<double> v = num::parseStrict(text.toStdString());
    if (v && std::isfinite(*v)) return v;
    return std::nullopt;
}

// Puts a number back into a field in the general notation of num::general.
QString general(double v) { return QString::fromStdString(num::general(v)); }

bool readWhole(const std::string& path, std::string& out) { return ReadWholeFile(path, out); }

// Builds one of the "Voir" buttons: checkable, starting in the given state, with the object name
// used to find it.
QPushButton* toggle(const char* caption, const char* name, bool down, QWidget* parent)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(name);
    b->setCheckable(true);
    b->setChecked(down);
    return b;
}

// Below this a chart has no room left for its plot between its title and axes.
constexpr int kMinChartHeight = 200;

// Sets both axis ranges to the box around the visible series' points. On a logarithmic axis,
// points with y <= 0 are left out. With no point to use, the axes keep their ranges.
void fit(QChart* chart, QAbstractAxis* ax, QAbstractAxis* ay, bool logY)
{
    double xmin = 0, xmax = 1, ymin = 0, ymax = 1;
    bool any = false;
    for (QAbstractSeries* a : chart->series()) {
        // The charts this is called with hold only the QLineSeries made by the constructor.
        auto* s = static_cast<QLineSeries*>(a);
        if (!s->isVisible()) continue;
        for (const QPointF& p : s->points()) {
            if (logY && p.y() <= 0) continue;
            if (!any) {
                xmin = xmax = p.x();
                ymin = ymax = p.y();
                any = true;
            }
            xmin = std::min(xmin, p.x());
            xmax = std::max(xmax, p.x());
            ymin = std::min(ymin, p.y());
            ymax = std::max(ymax, p.y());
        }
    }
    if (!any) return;
    // A single point or a flat curve still needs a range of nonzero width. For one point at y = 5
    // the range becomes 5..50 on a log axis and 5..6 on a linear one.
    if (xmax <= xmin) xmax = xmin + 1;
    if (ymax <= ymin) ymax = logY ? ymin * 10 : ymin + 1;
    ax->setRange(xmin, xmax);
    ay->setRange(ymin, ymax);
}

}  // namespace

// Adds the page's texts to the controller family. The static local runs its initializer once per
// process, so building several pages does not register the texts twice.
void registerPidTestTexts()
{
    static const bool done = [] {
        texts::add(texts::Family::Controller, kTexts);
        texts::add(texts::Family::Controller, kMoreTexts);
        return true;
    }();
    (void)done;
}

// Builds a fixed-width field pane on the left and the position and spectrum charts on the right.
// It wires each control to its handler and gives the page the .MES open and save dialogs. It then
// brings the enabled fields, the log spectrum axis and the curve visibility into step with the
// initial state.
PidTestPage::PidTestPage(MaintenanceContext& context, QWidget* parent) : MaintenancePage(context, parent)
{
    registerPidTestTexts();
    registerPageTexts();
    auto* top = new QHBoxLayout(this);
    // The fields keep a readable width; every other pixel goes to the charts.
    auto* leftPane = new QWidget(this);
    leftPane->setObjectName("PanelTestFields");
    leftPane->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto* left = new QVBoxLayout(leftPane);
    left->setContentsMargins(0, 0, 0, 0);
    top->addWidget(leftPane);

    auto* axisForm = new QFormLayout;
    mComboBox5 = new QComboBox(this);
    mComboBox5->setObjectName("ComboBox5");
    mEdit66 = new QLineEdit(this);
    mEdit66->setObjectName("Edit66");
    mEdit66->setReadOnly(true);
    axisForm->addRow(QStringLiteral("Axe"), mComboBox5);
    axisForm->addRow(QStringLiteral("Position"), mEdit66);
    left->addLayout(axisForm);
    auto* reset = new QPushButton(QString::fromUtf8("Réinitialise"), this);
    reset->setObjectName("BitBtn7");
    left->addWidget(reset);

    auto* move = new QGroupBox(QStringLiteral("Mouvement"), this);
    auto* moveForm = new QFormLayout(move);
    auto edit = [&](const char* name, const char* text) {
        auto* e = new QLineEdit(QString::fromUtf8(text), move);
        e->setObjectName(name);
        return e;
    };
    // These initial texts stay until loadSettings or a loaded log replaces them.
    mStart = edit("Edit_startposition", "0000.000000");
    mPeriod = edit("Edit_period", "0.0500");
    mDuration = edit("Edit_duration", "1.2");
    mPoints = edit("Edit_points", "1");
    mEdit164 = edit("Edit164", "TRAJECTORY.KVX");
    mLength = edit("Edit_lenght", "1.00000");
    mSpeed = edit("Edit_speed", "1.000000");
    moveForm->addRow(QString::fromUtf8("Départ"), mStart);
    moveForm->addRow(QString::fromUtf8("Période"), mPeriod);
    moveForm->addRow(QString::fromUtf8("Durée"), mDuration);
    moveForm->addRow(QStringLiteral("Nb. points"), mPoints);
    auto* mode = new QGroupBox(QStringLiteral("Mode"), move);
    mode->setObjectName("RadioGroup1");
    mode->setProperty("radioGroup", true);
    auto* modeRow = new QHBoxLayout(mode);
    mSimple = new QRadioButton(QStringLiteral("Simple"), mode);
    mComplex = new QRadioButton(QStringLiteral("Complexe"), mode);
    mSimple->setObjectName("RadioSimple");
    mComplex->setObjectName("RadioComplexe");
    mSimple->setChecked(true);
    modeRow->addWidget(mSimple);
    modeRow->addWidget(mComplex);
    moveForm->addRow(mode);
    auto* pvtRow = new QHBoxLayout;
    pvtRow->addWidget(mEdit164, 1);
    mButton96 = new QPushButton(QStringLiteral("Choix"), move);
    mButton96->setObjectName("Button96");
    pvtRow->addWidget(mButton96);
    moveForm->addRow(pvtRow);
    mLengthLabel = new QLabel(QStringLiteral("Longueur"), move);
    mSpeedLabel = new QLabel(QStringLiteral("Vitesse"), move);
    moveForm->addRow(mLengthLabel, mLength);
    moveForm->addRow(mSpeedLabel, mSpeed);
    mTest = new QPushButton(QStringLiteral("Test"), move);
    mTest->setObjectName("BitBtn2");
    moveForm->addRow(mTest);
    left->addWidget(move);

    auto* view = new QGroupBox(QStringLiteral("Voir"), this);
    auto* viewRow = new QHBoxLayout(view);
    mTheorical = toggle("Théorique", "SB_valid_theorical", false, view);
    mMeasured = toggle("Mesuré", "SB_valid_mesured", true, view);
    mError = toggle("Erreur", "SB_valid_error", false, view);
    mFft = toggle("TFR", "SB_valid_FFT", true, view);
    mSpeedView = toggle("Vitesse", "SB_valid_speed", false, view);
    // Each of the five view buttons recomputes the visibility of every curve, not only its own.
    for (QPushButton* b : {mTheorical, mMeasured, mError, mFft, mSpeedView}) {
        viewRow->addWidget(b);
        connect(b, &QPushButton::toggled, this, [this] { SB_valid_theoricalClick(); });
    }
    left->addWidget(view);
    auto* files = new QHBoxLayout;
    mLoad = new QPushButton(QStringLiteral("Charge"), this);
    mLoad->setObjectName("BitBtn_load");
    auto* save = new QPushButton(QStringLiteral("Sauve"), this);
    save->setObjectName("BitBtn5");
    auto* params = new QPushButton(QStringLiteral("Parametres"), this);
    params->setObjectName("BitBtn4");
    files->addWidget(mLoad);
    files->addWidget(save);
    files->addWidget(params);
    left->addLayout(files);
    left->addStretch(1);

    auto* charts = new QVBoxLayout;
    top->addLayout(charts, 1);
    mChart1 = new QChart;
    mChart1->setTitle(QStringLiteral("Position = f/t"));
    mChart1->legend()->hide();
    mSignalAxisX = new QValueAxis;
    mSignalAxisX->setTitleText(QStringLiteral("T"));
    mSignalAxisY = new QValueAxis;
    mSignalAxisY->setTitleText(QStringLiteral("Pos"));
    mChart1->addAxis(mSignalAxisX, Qt::AlignBottom);
    mChart1->addAxis(mSignalAxisY, Qt::AlignLeft);
    mChart2 = new QChart;
    mChart2->setTitle(QStringLiteral("TFR"));
    mSpectrumAxisX = new QValueAxis;
    mSpectrumAxisY = new QValueAxis;
    mSpectrumAxisY->setTitleText(QStringLiteral("TFR"));
    mSpectrumLogAxis = new QLogValueAxis;
    mSpectrumLogAxis->setTitleText(QStringLiteral("TFR"));
    mChart2->addAxis(mSpectrumAxisX, Qt::AlignBottom);
    mChart2->addAxis(mSpectrumAxisY, Qt::AlignLeft);
    // The series table: indices 1-3 are the positions, 9-11 their speeds (both on the position
    // chart), and 4-6 the spectra on chart 2. Blue is the setpoint, green the measure, red the
    // error. plot, setLogarithmic and SB_valid_theoricalClick address the curves by these indices.
    const struct {
        int index;
        const char* title;
        QColor colour;
        bool spectrum;
    } rows[] = {{1, "Théoriques", Qt::blue, false},        {2, "mesurés", Qt::green, false},
                {3, "Erreur", Qt::red, false},             {9, "vitessses Théoriques", Qt::blue, false},
                {10, "Vitesses mesurées", Qt::green, false}, {11, "Erreur vitesses", Qt::red, false},
                {4, "FFT theorique", Qt::blue, true},      {5, "FFT mesure", Qt::green, true},
                {6, "FFT Error", Qt::red, true}};
    for (const auto& r : rows) {
        auto* s = new QLineSeries;
        s->setObjectName(QStringLiteral("Series%1").arg(r.index));
        s->setName(QString::fromUtf8(r.title));
        s->setColor(r.colour);
        // Spectrum curves have many points, so only the time curves show their markers.
        s->setPointsVisible(!r.spectrum);
        QChart* c = r.spectrum ? mChart2 : mChart1;
        c->addSeries(s);
        s->attachAxis(r.spectrum ? mSpectrumAxisX : mSignalAxisX);
        s->attachAxis(r.spectrum ? static_cast<QAbstractAxis*>(mSpectrumAxisY) : mSignalAxisY);
        mSeries[r.index] = s;
    }
    mSignalView = new QChartView(mChart1, this);
    mSignalView->setObjectName("Chart1");
    mSpectrumView = new QChartView(mChart2, this);
    mSpectrumView->setObjectName("Chart2");
    mSignalView->setMinimumHeight(kMinChartHeight);
    mSpectrumView->setMinimumHeight(kMinChartHeight);
    charts->addWidget(mSignalView, 1);
    charts->addWidget(mSpectrumView, 1);

    // The parameters dialog hands back the delay before the move and the choice of a log or linear
    // spectrum axis.
    mParam = new Tfparamfft(this, [this](int delay, bool log) {
        mDelayMs = delay;
        setLogarithmic(log);
    });

    connect(mComboBox5, &QComboBox::currentTextChanged, this, [this] { ComboBox5Change(); });
    connect(mSimple, &QRadioButton::toggled, this, [this] { RadioGroup1Click(); });
    connect(mLength, &QLineEdit::textEdited, this, [this] { Edit_lenghtChange(); });
    connect(mSpeed, &QLineEdit::textEdited, this, [this] { Edit_lenghtChange(); });
    connect(mDuration, &QLineEdit::textEdited, this, [this] { Edit_durationChange(); });
    connect(mPeriod, &QLineEdit::textEdited, this, [this] { Edit_durationChange(); });
    connect(mButton96, &QPushButton::clicked, this, [this] { Button96Click(); });
    connect(reset, &QPushButton::clicked, this, [this] { BitBtn7Click(); });
    // The same button starts a test or, while one runs, cancels it; BitBtn2Click swaps its
    // caption.
    connect(mTest, &QPushButton::clicked, this, [this] {
        if (mRunning) cancelTest();
        else BitBtn2Click();
    });
    connect(mLoad, &QPushButton::clicked, this, [this] { BitBtn_loadClick(); });
    connect(save, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
    connect(params, &QPushButton::clicked, this, [this] { BitBtn4Click(); });

    const QString filter = QStringLiteral("Measures (*.MES);;All (*.*)");
    // An empty path from either dialog is taken as a cancel by BitBtn_loadClick and BitBtn5Click.
    openFileDialog = [this, filter] { return QFileDialog::getOpenFileName(this, {}, {}, filter); };
    saveFileDialog = [this, filter] {
        QFileDialog d(this, {}, {}, filter);
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix(QStringLiteral("MES"));
        // Accepting the dialog without any selected file also yields an empty path.
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first() : QString();
    };
    RadioGroup1Click();
    setLogarithmic(true);
    SB_valid_theoricalClick();
}

// Swaps the spectrum chart's vertical axis between the log and linear axes. The spectrum series
// 4-6 are detached from the old axis before it is removed and attached to the new one. When the
// wanted axis is already in place, only the refit runs.
void PidTestPage::setLogarithmic(bool on)
{
    mLogarithmic = on;
    QAbstractAxis* want = on ? static_cast<QAbstractAxis*>(mSpectrumLogAxis) : mSpectrumAxisY;
    QAbstractAxis* other = on ? static_cast<QAbstractAxis*>(mSpectrumAxisY) : mSpectrumLogAxis;
    if (!mChart2->axes(Qt::Vertical).contains(want)) {
        for (int i : {4, 5, 6}) mSeries[i]->detachAxis(other);
        mChart2->removeAxis(other);
        mChart2->addAxis(want, Qt::AlignLeft);
        for (int i : {4, 5, 6}) mSeries[i]->attachAxis(want);
    }
    fit(mChart2, mSpectrumAxisX, want, on);
}

// Shows the stored settings in the fields. The radio, the delay and the axis mode come from the
// same record.
void PidTestPage::loadSettings(IniFile& ini)
{
    PidTestSettings s;
    s.Read(ini);
    mStart->setText(general(s.StartPosition));
    mPeriod->setText(general(s.Period));
    mSpeed->setText(general(s.Speed));
    mDuration->setText(general(s.Duration));
    mLength->setText(general(s.Length));
    (s.Complex ? mComplex : mSimple)->setChecked(true);
    mEdit164->setText(QString::fromStdString(s.PvtName));
    mDelayMs = static_cast<int>(s.DelayMs);
    setLogarithmic(s.Logarithmic);
    // Called directly so the enabled fields match the mode even when setChecked changed nothing
    // and emitted no toggle.
    RadioGroup1Click();
}

// Checks the five numeric fields in table order and writes each to the ini once it parses. The
// first bad one shows its message and returns false, leaving the fields before it already written
// and the mode unwritten. On success it reads the record back for the delay and axis mode, which
// the fields do not hold.
bool PidTestPage::writeTestSettings(IniFile& ini)
{
    const struct {
        QLineEdit* field;
        PidTestNumber key;
        const char* message;
    } rows[] = {{mStart, PidTestNumber::StartPosition, "stringerrorparamposv"},
                {mPeriod, PidTestNumber::Period, "stringerrorparamper"},
                {mSpeed, PidTestNumber::Speed, "stringerrorparamspeed"},
                {mDuration, PidTestNumber::Duration, "stringerrorparamduration"},
                {mLength, PidTestNumber::Length, "stringerrorparamlength"}};
    for (const auto& r : rows) {
        const std::optional<double> v = strictNumber(r.field->text());
        if (!v) {
            ShowMsg(Text(r.message, r.field->text()).toStdString());
            return false;
        }
        WritePidTestNumber(ini, r.key, *v);
    }
    WritePidTestComplex(ini, mComplex->isChecked());
    PidTestSettings s;
    s.Read(ini);
    mDelayMs = static_cast<int>(s.DelayMs);
    setLogarithmic(s.Logarithmic);
    return true;
}

bool PidTestPage::saveCheckedSettings(IniFile& ini) { return writeTestSettings(ini); }

// On showing the page, refills the positioner list but keeps the previous choice when it is still
// listed, then restarts reading the position of the chosen one (a count of 1).
void PidTestPage::TSAdjPIDShow()
{
    const QString keep = mComboBox5->currentText();
    context().FillPositionerList(mComboBox5);
    const int i = mComboBox5->findText(keep);
    if (i >= 0) mComboBox5->setCurrentIndex(i);
    const std::string p = mComboBox5->currentText().toStdString();
    context().setThreadGroupName(p);
    if (!p.empty()) context().restartPositionReading(p, 1);
}

// Leaving the page saves the fields; a bad field only shows its message.
void PidTestPage::TSAdjPIDExit() { writeTestSettings(context().settings()); }

// The position shown is the chosen positioner's.
void PidTestPage::ComboBox5Change()
{
    const std::string p = mComboBox5->currentText().toStdString();
    context().setThreadGroupName(p);
    // During a test, or while hidden, the choice only changes the thread's group name; reading
    // restarts when the page is shown again.
    if (!p.empty() && isVisible() && !mRunning) context().startPositionReading(p, 1);
}

void PidTestPage::positionsChanged(std::span<const double> positions)
{
    // Only one position is requested, so only the first is shown.
    if (!positions.empty()) mEdit66->setText(PositionText(positions[0]));
}

// Simple mode uses length and speed; complex mode uses the PVT file name and its chooser instead.
void PidTestPage::RadioGroup1Click()
{
    const bool simple = mSimple->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{mLength, mSpeed, mLengthLabel, mSpeedLabel}) w->setEnabled(simple);
    mButton96->setEnabled(!simple);
    mEdit164->setEnabled(!simple);
}

// The dependent fields follow only numbers that can be divided: otherwise they stay as they are.
void PidTestPage::Edit_lenghtChange()
{
    const auto length = strictNumber(mLength->text());
    const auto speed = strictNumber(mSpeed->text());
    // For example length 1 and speed 0.5 give a duration of 2, which then gives the points below.
    if (length && speed && *speed != 0.0) mDuration->setText(general(*length / *speed));
    Edit_durationChange();
}

void PidTestPage::Edit_durationChange()
{
    const auto duration = strictNumber(mDuration->text());
    const auto period = strictNumber(mPeriod->text());
    // For example duration 1.2 and period 0.05 give 24 points.
    if (duration && period && *period != 0.0) mPoints->setText(general(*duration / *period));
}

void PidTestPage::Button96Click()
{
    std::string name = mEdit164->text().toStdString();
    // A cancelled query leaves both the field and the settings unchanged. An accepted name is
    // written to the settings at once, not on exit.
    if (!InputQueryDialog("PVT Files", "File name ", name)) return;
    mEdit164->setText(QString::fromStdString(name));
    WritePidTestPvtName(context().settings(), name);
}

// Re-initializes the chosen positioner's group, then homes it. The group is the text before the
// first dot ("G1.P1" gives "G1"); text without a dot is used whole.
void PidTestPage::BitBtn7Click()
{
    const std::string p = mComboBox5->currentText().toStdString();
    const std::string group = p.substr(0, p.find('.'));
    if (group.empty() || !context().setThreadGroupName(group)) return;
    RunAction(
        context(), this,
        [group](const TaskLog& out) {
            CallOnConnection(out, 1.0, [&](int socket) {
                const int kill = api::GroupKill(socket, group);
                // A failed kill is only logged; the initialize is still sent, and its code is the
                // result of the call.
                if (kill != 0) out.log(out.errorText(kill));
                return api::GroupInitialize(socket, group);
            });
        },
        [this, group] {
            link::Controller& controller = context().controller();
            {
                // The group name is set under the homing mutex before the running flag and the
                // start, so the homing code reads the new name.
                std::lock_guard lock(controller.homing().mutex);
                controller.homing().HomingGroupName = group;
            }
            controller.homing().HomingRunning.store(1);
            controller.startHoming();
        });
}

// How long the return to the start may take: twice what the positioner's own profile needs
// for that length, and some seconds more. A controller that takes longer is not moving as told.
double PidReturnLimitSeconds(double length, double velocity, double acceleration, double maximumJerkTime)
{
    // Example: length 10, velocity 5, acceleration 20, jerk time 0.02 give t = 0.04 + 2 + 0.25 =
    // 2.29 and a limit of 2 × 2.29 + 3 = 7.58 s. With a velocity of 0 only the jerk term and the 3
    // s remain.
    double t = 2.0 * std::max(0.0, maximumJerkTime);
    if (velocity > 0) t += std::fabs(length) / velocity;
    if (velocity > 0 && acceleration > 0) t += velocity / acceleration;
    return 2.0 * t + 3.0;
}

namespace {

// GroupMoveAbort on the group of the positioner under test; the lines to log, the controller's
// text of a failure by `errorText`.
QStringList abortMotionOn(link::Controller& controller, const std::string& group,
                          const std::function<QString(int)>& errorText)
{
    // With no group there is nothing to abort and nothing to log.
    if (group.empty()) return {};
    link::PooledSocket connection(controller, 1.0);
    if (!connection) return {Text("stringnoconnectionmaint")};
    int code = api::kErrorEmptyReply;
    try {
        code = api::GroupMoveAbort(connection.index(), group);
    } catch (const std::exception& e) {
        // An exception from the call becomes the only line to log.
        return {QString::fromStdString(e.what())};
    }
    connection.release();
    // Not allowed: nothing was moving any more.
    if (code != 0 && code != kNotAllowedInThisState) return {errorText(code)};
    return {};
}

// Sends the abort from the test's worker and writes its lines to the task's log.
void abortMotion(const TaskLog& out, const std::string& group)
{
    for (const QString& line : abortMotionOn(out.controller(), group, [&](int code) { return out.errorText(code); }))
        out.log(line);
}

// Waits on the test's worker until `done`, in steps of at most 100 ms (or what `left` says is
// left); false when the test was cancelled. A cancel wins over an end that came with it (an
// aborted move ends at once). The test has its own stop: the program's stop request (perhaps
// left from a stopped job) is not its.
bool waitUntil(const PidTestRun& run, const std::function<bool()>& done, const std::function<qint64()>& left = {})
{
    while (!run.abort.load()) {
        if (done()) return true;
        // Sleeps at most 100 ms so a cancel is seen within that time. When `left` is given, it
        // sleeps no longer than what remains: 30 ms left sleeps 30 ms, 250 ms left sleeps 100. The
        // clamp keeps every step at least 1 ms.
        const qint64 step = std::clamp<qint64>(left ? left() : 100, 1, 100);
        std::this_thread::sleep_for(std::chrono::milliseconds(step));
    }
    return false;
}

// What the test takes from the page, read before it starts.
struct PidTestInputs {
    std::string positioner;
    std::string group;
    double duration = 0;
    double period = 0;
    long long points = 0;
    bool complex = false;
    double speed = 0;
    double start = 0;
    double length = 0;
    qint64 delayMs = 0;
    std::string pvtFile;
    // The period given to the parser of the gathering file; the file's own period, when it has
    // one, comes back in PidTestOutcome::period.
    double measurePeriod = 0;
    bool controllerUsable = false;
    std::string remoteGatheringDir;
    std::string programDir;
};

// plotted means samples were read and should be drawn; period is the one they were read with.
struct PidTestOutcome {
    bool plotted = false;
    bool cleared = false;  // the previous test's curves go
    std::vector<PidSample> samples;
    double period = 0;
};

// The whole test, on the window's worker: gathering set up, return to the start, the step (or
// the trajectory), the gathering saved, fetched and read.
PidTestOutcome runPidTest(const TaskLog& out, PidTestRun& run, const PidTestInputs& in)
{
    PidTestOutcome result;
    const std::string& p = in.positioner;
    link::Controller& controller = out.controller();
    link::PooledSocket connection(controller, 1.0);
    int socket = connection.index();
    if (socket < 0) {
        out.log(Text("stringnoconnectionmaint"));
        return result;
    }
    bool velocityChanged = false;
    double v = 0, a = 0, jmin = 0, jmax = 0;
    // Logs the controller's text for a nonzero code; true only for 0.
    auto fail = [&](int code) {
        if (code != 0) out.log(out.errorText(code));
        return code == 0;
    };
    // A cancelled wait stops what the test set moving.
    auto stopped = [&] {
        if (run.moving.exchange(false)) abortMotion(out, in.group);
        out.log(Text(run.cancelled.load() ? "stringpidcancelled" : "stringpidstopped"));
    };
    try {
        do {
            // Gathers setpoint, current position and following error of the positioner, which the
            // plot shows as the three curves.
            if (!fail(api::GatheringConfigurationSet(socket, p + ".SetpointPosition " + p + ".CurrentPosition " + p +
                                                                 ".FollowingError")))
                break;
            // The gathering divisor counts controller cycles of 1/8000 s: a period of 0.05 s gives
            // 400.
            const std::string divisor = num::integer(static_cast<long long>(std::nearbyint(in.period * 8000.0)));
            const std::string pointsText = num::integer(in.points);
            // Saves the positioner's profile both for the return's time limit and to restore its
            // velocity at the end.
            if (!fail(api::PositionerSGammaParametersGet(socket, p, v, a, jmin, jmax))) break;
            std::array<double, 1> here{0.0};
            if (!fail(api::GroupPositionCurrentGet(socket, p, here))) break;

            if (run.abort.load()) {  // stopped while the calls above waited: nothing starts moving
                stopped();
                break;
            }
            // The return travels at the positioner's own velocity: at the step's speed a long
            // return would take minutes.
            out.log(Text("stringretourdepart"));
            // The return uses the controller's shared absolute-move state: the target is set under
            // its mutex, and the error and running flags are reset before the start so that the
            // wait below reads this move's result.
            link::MoveAbsShared& moveAbs = controller.moveAbs();
            {
                std::lock_guard lock(moveAbs.mutex);
                moveAbs.Targets[0] = in.start;
                moveAbs.TargetCount = 1;
            }
            moveAbs.MoveAbsError.store(0);
            moveAbs.MoveAbsRunning.store(1);
            // Set before the start, so a cancel arriving now aborts the return.
            run.moving.store(true);
            controller.startMoveAbsolute();
            // The distance is from the current position to the start; for example from 2 to 12 is
            // 10, so the limit for that case above applies.
            const qint64 limitMs =
                static_cast<qint64>(1000.0 * PidReturnLimitSeconds(in.start - here[0], v, a, jmax));
            QElapsedTimer returning;
            returning.start();
            const bool returned = waitUntil(
                run, [&] { return moveAbs.MoveAbsRunning.load() == 0 || returning.elapsed() > limitMs; });
            if (!returned) {
                stopped();
                break;
            }
            // The wait ended on the time limit with the move still running.
            if (moveAbs.MoveAbsRunning.load() != 0) {
                if (run.moving.exchange(false)) abortMotion(out, in.group);
                out.log(Text("stringpidreturntimeout"));
                break;
            }
            run.moving.store(false);
            // Measuring from the wrong place would give a wrong step response.
            if (const int e = moveAbs.MoveAbsError.load(); e != 0) {
                out.log(out.errorText(e));
                out.log(Text("stringpidreturnfailed"));
                break;
            }

            // Only the velocity changes: the saved acceleration and jerk times are kept.
            if (!fail(api::PositionerSGammaParametersSet(socket, p, in.speed, a, jmin, jmax))) break;
            velocityChanged = true;
            out.log(Text("stringdeplacement"));
            // Gathering starts immediately with the computed number of points and the divisor.
            if (!fail(api::EventAdd(socket, {p, "Immediate", "0", "GatheringRun", pointsText, divisor, "0"}))) break;
            QElapsedTimer t0;
            // t0 starts before the delay, so the duration below counts from the start of
            // gathering, delay included: with a 200 ms delay and 1.2 s duration the move gets
            // about 1 s.
            t0.start();
            const qint64 delay = std::max<qint64>(0, in.delayMs);
            if (!waitUntil(run, [&] { return t0.elapsed() >= delay; }, [&] { return delay - t0.elapsed(); })) {
                stopped();
                break;
            }
            run.moving.store(true);
            if (in.complex) {
                // The PVT call replies only when the trajectory ends, so the connection's timeout
                // is raised to cover the whole duration.
                connection.renew(in.duration + 0.5);
                socket = connection.index();
                if (socket < 0) {
                    run.moving.store(false);
                    out.log(Text("stringnoconnectionmaint"));
                    break;
                }
                // The reply comes when the trajectory ends; one that outlasts the measure (no
                // reply within it) leaves the gathering to be saved.
                const int code = api::MultipleAxesPVTExecution(socket, in.group, in.pvtFile, 1);
                if (run.abort.load()) {
                    stopped();
                    break;
                }
                // An empty reply (no answer within the timeout) is not a failure here; the
                // gathering is still saved.
                if (code != api::kErrorEmptyReply && !fail(code)) {
                    run.moving.store(false);
                    break;
                }
            } else {
                {
                    // The step is a relative move of `length`, set in the shared state under its
                    // mutex before the start.
                    std::lock_guard lock(controller.moveRel().mutex);
                    controller.moveRel().Deltas[0] = in.length;
                    controller.moveRel().DeltaCount = 1;
                }
                controller.startMoveRelative();
            }
            const qint64 end = static_cast<qint64>(in.duration * 1000.0);
            if (!waitUntil(run, [&] { return t0.elapsed() > end; })) {
                stopped();
                break;
            }
            run.moving.store(false);
            // From a failed save on, the previous curves are kept; once saved, they are cleared
            // even if the fetch fails.
            if (socket < 0 || !fail(api::GatheringStopAndSave(socket))) break;
            result.cleared = true;
            // A failed download must not show the previous test's file as this one.
            const bool fetched = in.controllerUsable && controller.changeDir(in.remoteGatheringDir, in.programDir) &&
                                 controller.getFile("Gathering.dat", "Gathering.dat", true);
            std::string text;
            if (!fetched || !readWhole(in.programDir + "Gathering.dat", text)) {
                out.log(Text("stringpidfetchfailed"));
                break;
            }
            // The log is replaced by the file's non-empty lines.
            out.clearLog();
            for (const std::string& line : NonEmptyLines(text)) out.log(QString::fromStdString(line));
            double filePeriod = in.measurePeriod;
            result.samples = PidSamplesFromGathering(text, in.measurePeriod, &filePeriod);
            result.period = filePeriod;
            result.plotted = true;
        } while (false);
    } catch (const std::exception& e) {
        out.log(QString::fromStdString(e.what()));
    }
    run.moving.store(false);
    // The positioner gets its own velocity back, whatever ended the test.
    if (velocityChanged) {
        // The PVT renewal may have left no socket; a new connection is tried for the restore.
        if (socket < 0) {
            connection.renew(1.0);
            socket = connection.index();
        }
        // kErrorNoSocket stays when no socket could be had, and then only the restore message is
        // logged, without an error text.
        int code = api::kErrorNoSocket;
        try {
            if (socket >= 0) code = api::PositionerSGammaParametersSet(socket, p, v, a, jmin, jmax);
        } catch (const std::exception&) {
            code = api::kErrorEmptyReply;
        }
        if (code != 0) {
            out.log(Text("stringpidrestorefailed", QString::fromStdString(p)));
            if (code != api::kErrorNoSocket) out.log(out.errorText(code));
        }
    }
    connection.release();
    return result;
}

}  // namespace

// Stops the running test at most once: a second call, or one after the worker set abort, returns
// at once. cancelled lets the worker log "cancelled" rather than "stopped".
void PidTestPage::cancelTest()
{
    if (!mRunning || mRun->abort.load()) return;
    mRun->cancelled.store(true);
    mRun->abort.store(true);
    // The test's worker may wait for a trajectory's reply: the abort goes on a worker of its own.
    // It needs nothing of the window but the controller, which outlives it.
    if (mRun->moving.exchange(false)) {
        const std::string group = mMotionGroup;
        link::Controller* controller = &context().controller();
        RunTask(
            this,
            [controller, group] {
                return abortMotionOn(*controller, group, [controller](int code) {
                    return QString::fromStdString(controller->errorText(code));
                });
            },
            [this](const QStringList& lines) {
                for (const QString& line : lines) context().log(line);
            });
    }
}

void PidTestPage::windowClosing() { cancelTest(); }

// The shared PidTestRun outlives the page, so the worker still reads a valid abort flag.
PidTestPage::~PidTestPage()
{
    // A test of a page that goes ends; the window ends its worker before its pages go.
    if (mRun) mRun->abort.store(true);
}

// Validates every field and starts the test on the worker; false when a test runs or a field is
// wrong. In complex mode the length may be empty; speed and start are always required.
bool PidTestPage::BitBtn2Click()
{
    if (mRunning) return false;
    MaintenanceContext& ctx = context();
    // Every field is checked before anything is sent.
    const auto duration = strictNumber(mDuration->text());
    if (!duration || *duration <= 0) {
        ctx.log(Text("stringpbduration"));
        return false;
    }
    const auto period = strictNumber(mPeriod->text());
    // A period below one controller cycle (1/8000 s) cannot be armed.
    if (!period || std::nearbyint(*period * 8000.0) < 1.0) {
        ctx.log(Text("stringpbperiode"));
        return false;
    }
    mPidTestPeriod = *period;
    const std::optional<long long> points = PidTestPoints(*duration, *period);
    // No point count, or more than kPidTestMaxPoints, rejects the test before anything is sent.
    if (!points || *points > kPidTestMaxPoints) {
        ctx.log(Text("Stringtoomuchmeasure"));
        return false;
    }
    const bool complex = mComplex->isChecked();
    const auto speed = strictNumber(mSpeed->text());
    if (!speed || *speed <= 0) {
        ctx.log(Text("StringPbSpeed"));
        return false;
    }
    const auto start = strictNumber(mStart->text());
    if (!start) {
        ctx.log(Text("stringpbstartpos"));
        return false;
    }
    const auto length = strictNumber(mLength->text());
    if (!complex && !length) {
        ctx.log(Text("stringpblength"));
        return false;
    }
    const std::string p = mComboBox5->currentText().toStdString();
    if (p.empty()) {
        ctx.log(Text("stringpbaxis"));
        return false;
    }
    // Gathering, the profile and the moves address the positioner: on a group of several
    // positioners only it moves. The PVT file runs on its group.
    const std::string group = p.substr(0, p.find('.'));
    // Both the page's and the controller's thread group name must accept the positioner, or the
    // test does not start.
    if (!ctx.setThreadGroupName(p) || !context().controller().setThreadGroupName(p)) return false;

    PidTestInputs in;
    in.positioner = p;
    in.group = group;
    in.duration = *duration;
    in.period = *period;
    in.points = *points;
    in.complex = complex;
    in.speed = *speed;
    in.start = *start;
    in.length = length.value_or(0.0);
    in.delayMs = mDelayMs;
    in.pvtFile = mEdit164->text().toStdString();
    in.measurePeriod = mPidTestPeriod;
    in.controllerUsable = context().controller().state().ControllerUsable.load() != 0;
    in.remoteGatheringDir = context().controller().state().RemoteGatheringDir;
    in.programDir = context().controller().state().ProgramDir;

    mRunning = true;
    mLastPlotted = false;
    mMotionGroup = group;
    // A new run object for each test, so flags left by a cancelled test do not reach the next one.
    mRun = std::make_shared<PidTestRun>();
    const QString caption = mTest->text();
    // While the test runs its button stops it.
    mTest->setText(Text("stringpidstoptest"));
    RunAction(
        context(), this, [run = mRun, in](const TaskLog& out) { return runPidTest(out, *run, in); },
        [this, caption](const PidTestOutcome& outcome) {
            // The caption saved at start is put back whatever the outcome.
            mRunning = false;
            mTest->setText(caption);
            if (outcome.cleared) clearSeries();
            if (outcome.plotted) {
                mPidTestPeriod = outcome.period;
                // Curves from a test start with a sample at x = 0 that saveLog leaves out; a
                // loaded log turns this off.
                mSkipFirstOnSave = true;
                plot(outcome.samples, outcome.period);
            }
            mLastPlotted = outcome.plotted;
            emit testEnded(outcome.plotted);
        });
    return true;
}

// Empties every curve; the null check skips slots of mSeries that hold no series.
void PidTestPage::clearSeries()
{
    for (QLineSeries* s : mSeries)
        if (s) s->clear();
}

// Fills the three position curves and their speeds, then starts the spectra on a task. A speed is
// (v[i] − v[i−1]) / period: setpoints 0 then 0.01 at period 0.05 give 0.2. The first sample has no
// speed, and a period of 0 gives no speed curves at all.
void PidTestPage::plot(const std::vector<PidSample>& samples, double period)
{
    clearSeries();
    mSamples = samples;
    QList<QPointF> pos[3], der[3];
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const PidSample& s = samples[i];
        const double v[3] = {s.setpoint, s.current, s.error};
        for (int k = 0; k < 3; ++k) pos[k].append(QPointF(s.x, v[k]));
        if (i > 0 && period > 0) {
            const PidSample& q = samples[i - 1];
            const double w[3] = {q.setpoint, q.current, q.error};
            for (int k = 0; k < 3; ++k) der[k].append(QPointF(s.x, (v[k] - w[k]) / period));
        }
    }
    for (int k = 0; k < 3; ++k) {
        mSeries[1 + k]->replace(pos[k]);
        mSeries[9 + k]->replace(der[k]);
    }
    SB_valid_theoricalClick();
    // The spectra are computed by a task; the curves show when it has ended.
    std::array<SpectrumSource, 3> sources;
    // The sources are taken from the series now, so the task does not read the chart.
    for (int k = 0; k < 3; ++k) sources[k] = SpectrumSourceOf(*mSeries[1 + k]);
    // Each plot gets a new generation; a task that ends after a newer plot drops its result.
    // mSpectraPending counts unfinished tasks, and the error handler decrements it too.
    const int generation = ++mPlotGeneration;
    ++mSpectraPending;
    RunTask(
        this,
        [sources] {
            std::array<ComputedSpectrum, 3> out;
            for (int k = 0; k < 3; ++k) out[k] = ComputeSpectrum(sources[k]);
            return out;
        },
        [this, generation](const std::array<ComputedSpectrum, 3>& spectra) {
            --mSpectraPending;
            if (generation != mPlotGeneration) return;  // a later plot replaced these curves
            for (int k = 0; k < 3; ++k) {
                // A zero magnitude has no place on the logarithmic axis (and tells nothing on the
                // linear one), so only positive ones reach the chart.
                QList<QPointF> kept;
                for (const SpectrumPoint& pt : spectra[k].points)
                    if (pt.magnitude > 0.0) kept.append(QPointF(pt.frequency, pt.magnitude));
                mSeries[4 + k]->setColor(spectra[k].colour);
                mSeries[4 + k]->replace(kept);
            }
            SB_valid_theoricalClick();
        },
        [this](const std::string&) { --mSpectraPending; });
}

// Shows each of the three kinds (setpoint, measure, error) only when its button is down. The
// position chart shows positions, or their speeds when "Vitesse" is down. Spectra show only when
// "TFR" is down, and then both charts are refit.
void PidTestPage::SB_valid_theoricalClick()
{
    const bool speed = mSpeedView->isChecked(), fft = mFft->isChecked();
    const bool shown[3] = {mTheorical->isChecked(), mMeasured->isChecked(), mError->isChecked()};
    for (int k = 0; k < 3; ++k) {
        mSeries[1 + k]->setVisible(shown[k] && !speed);
        mSeries[9 + k]->setVisible(shown[k] && speed);
        mSeries[4 + k]->setVisible(shown[k] && fft);
    }
    // The position chart takes the page's height alone, or shares it with the spectrum.
    mSpectrumView->setVisible(fft);
    fit(mChart1, mSignalAxisX, mSignalAxisY, false);
    fit(mChart2, mSpectrumAxisX, mLogarithmic ? static_cast<QAbstractAxis*>(mSpectrumLogAxis) : mSpectrumAxisY, mLogarithmic);
}

// Does nothing while a test runs, since the test's result would overwrite the loaded curves.
bool PidTestPage::BitBtn_loadClick()
{
    if (!openFileDialog || mRunning) return false;
    const QString path = openFileDialog();
    if (path.isEmpty()) return false;
    return loadLog(path.toStdString());
}

// Reads a .MES log, puts its header lines in the log and its values in the fields, and plots its
// samples. The load button's text is red until it ends, on success or failure.
bool PidTestPage::loadLog(const std::string& path)
{
    MaintenanceContext& ctx = context();
    QPalette red = mLoad->palette();
    const QPalette normal = red;
    red.setColor(QPalette::ButtonText, Qt::red);
    mLoad->setPalette(red);
    std::string text;
    std::optional<PidLogRead> read;
    if (readWhole(path, text)) read = ParsePidTestLog(text);
    if (!read) {
        ctx.log(Text("stringpidlogunreadable", QString::fromStdString(path)));
        mLoad->setPalette(normal);
        return false;
    }
    ctx.clearLog();
    for (const std::string& line : read->headerLines) ctx.log(QString::fromStdString(line));
    // The axis text is set as it is, even when it is not in the list.
    mComboBox5->setCurrentText(QString::fromStdString(read->log.axis));
    mStart->setText(QString::fromStdString(read->log.start));
    mPeriod->setText(QString::fromStdString(read->log.period));
    mSpeed->setText(QString::fromStdString(read->log.speed));
    mDuration->setText(QString::fromStdString(read->log.duration));
    mLength->setText(QString::fromStdString(read->log.length));
    // The lenient parse lets a period text that is not a strict number still give a value to plot
    // with.
    const double period = num::parseLenient(read->log.period);
    // An incomplete log is still plotted, after a message with the number of samples read.
    if (!read->complete)
        ctx.log(Text("stringpidlogshort", QString::number(static_cast<qulonglong>(read->log.samples.size()))));
    // A loaded log has no extra first sample, so saving it writes every sample back.
    mSkipFirstOnSave = false;
    plot(read->log.samples, period);
    mLoad->setPalette(normal);
    return true;
}

bool PidTestPage::BitBtn5Click()
{
    if (!saveFileDialog) return false;
    const QString path = saveFileDialog();
    if (path.isEmpty()) return false;
    return saveLog(path.toStdString());
}

// The samples saved are the ones plotted (after a test without its first, at x = 0), so saving
// right after loading a log writes that log's samples again.
bool PidTestPage::saveLog(const std::string& path)
{
    PidTestLog log;
    log.axis = mComboBox5->currentText().toStdString();
    log.start = mStart->text().toStdString();
    log.period = mPeriod->text().toStdString();
    log.speed = mSpeed->text().toStdString();
    log.duration = mDuration->text().toStdString();
    log.length = mLength->text().toStdString();
    const QDateTime now = QDateTime::currentDateTime();
    // The stamp is written as day/month/year and 24-hour time.
    log.stamp = (now.date().toString(QStringLiteral("dd/MM/yyyy")) + QLatin1Char(' ') +
                 now.time().toString(QStringLiteral("HH:mm:ss")))
                    .toStdString();
    // Skipping applies only when there is a sample to skip.
    const std::size_t first = mSkipFirstOnSave && !mSamples.empty() ? 1 : 0;
    log.samples.assign(mSamples.begin() + static_cast<std::ptrdiff_t>(first), mSamples.end());
    std::string error;
    if (!WriteFileAtomic(path, FormatPidTestLog(log), &error)) {
        context().log(Text("stringpidlogwrite", QString::fromStdString(path)));
        return false;
    }
    return true;
}

// The dialog's callback, set in the constructor, updates the delay and the spectrum axis when it
// reports.
void PidTestPage::BitBtn4Click() { mParam->exec(); }

}  // namespace mvx::maint
