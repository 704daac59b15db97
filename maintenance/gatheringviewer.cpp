/*
 * Shows the controller's gathering file in a dialog, with its settings and its two helper dialogs.
 * TFshowgathering gets the text either by fetching "Gathering.dat" into the program folder in a
 * task or by reading a chosen file. It then drops empty lines, parses the text with ParseGathering
 * and merges each column's settings record into mRecords. Each column is drawn as one of 18
 * preallocated series, and spectra can be added on a second chart. TFsetupviewer edits a copy of
 * those records and stores them in the settings file, after which the viewer reads the file again.
 * TFXY plots column 1 against column 2. Tfparamfft keeps the FFT delay and the logarithmic choice.
 * mBusy is set during every fetch, parse and transform; it disables the buttons and makes the
 * entry points return early.
 */
#include "gatheringviewer.h"

#include "app/appearance.h"
#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "link/controller.h"
#include "app/dialogs.h"
#include "core/fileutil.h"
#include "core/inifile.h"
#include "app/language.h"
#include "tasks/task.h"
#include "link/transfer.h"
#include "fourier.h"
#include "base/numtext.h"
#include "base/texts.h"
#include "pidtestsettings.h"
#include "base/wholefile.h"

#include <QCheckBox>
#include <QChart>
#include <QChartView>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace mvx::maint {

namespace {

// Built-in texts looked up by key through T(). A "%s" in a text is replaced by the argument of the
// two-argument T(). They are registered once, by registerGatheringTexts().
constexpr std::array<texts::Builtin, 9> kTexts{{
    {"stringgatheringreferror", "Gathering.ref file not usable"},
    {"stringgatheringperiod", "Période d'échantillonnage illisible : les points sont tracés par numéro d'échantillon"},
    {"stringgatheringfetch", "\"Gathering.dat\" n'a pas pu être lu sur le contrôleur : copie locale affichée"},
    {"stringgatheringopen", "Impossible de lire le fichier %s"},
    {"stringgatheringsave", "Impossible d'écrire le fichier %s"},
    {"stringgatheringname",
     "Réglages de la colonne \"%s\" non enregistrés : son nom est vide ou contient un caractère de contrôle"},
    {"stringgatheringnoref", "Pas de fichier \"Gathering.ref\" dans le dossier du programme"},
    {"stringgatheringxy", "Il faut au moins deux colonnes pour le tracé XY"},
    {"stringfftdelay", "Délai incorrect (entier positif en millisecondes) : %s"},
}};

QString T(std::string_view key) { return QString::fromStdString(texts::get(key)); }
// QString::replace substitutes every "%s" in the text, not only the first one.
QString T(std::string_view key, const QString& arg)
{
    QString t = T(key);
    t.replace(QStringLiteral("%s"), arg);
    return t;
}
void Msg(const QString& text) { ShowMsg(text.toStdString()); }

// Can be null. Every caller checks the pointer before reading or writing column records.
IniFile* settings() { return SettingsIni(); }

QString fixed3(double v) { return QString::fromStdString(num::fixed(v, 3)); }

bool readWhole(const std::string& path, std::string& out) { return ReadWholeFile(path, out); }

// Eighteen colours, one for each of the kGatheringMaxColumns series slots. makeChart indexes this
// array with j from 0 to 17, so both charts use the same colour for a given slot.
const QColor kColours[] = {Qt::blue,     Qt::darkGreen, Qt::red,       Qt::darkYellow, Qt::magenta,  Qt::darkCyan,
                           Qt::black,    Qt::darkRed,   Qt::darkBlue,  Qt::darkMagenta, Qt::gray,    Qt::green,
                           Qt::cyan,     Qt::darkGray,  QColor(255, 128, 0), QColor(128, 0, 255), QColor(0, 128, 128),
                           QColor(128, 128, 0)};

// Keeps the series' colour and changes only the line style, with a width of 1. Reference curves
// use DotLine, and data and spectra use SolidLine.
void setPen(QLineSeries* s, Qt::PenStyle style)
{
    QPen pen = s->pen();
    pen.setStyle(style);
    pen.setWidth(1);
    s->setPen(pen);
}

// Range of the points of the visible series, with a margin; false when there is none.
bool visibleRange(const QChart* chart, double& xmin, double& xmax, double& ymin, double& ymax)
{
    // Starts from the extreme doubles so the first point sets every bound. The static_cast holds
    // because only QLineSeries are ever added to these charts.
    bool any = false;
    xmin = ymin = std::numeric_limits<double>::max();
    xmax = ymax = std::numeric_limits<double>::lowest();
    for (QAbstractSeries* a : chart->series()) {
        auto* s = static_cast<QLineSeries*>(a);
        if (!s->isVisible()) continue;
        for (const QPointF& p : s->points()) {
            xmin = std::min(xmin, p.x());
            xmax = std::max(xmax, p.x());
            ymin = std::min(ymin, p.y());
            ymax = std::max(ymax, p.y());
            any = true;
        }
    }
    if (!any) return false;
    // A flat range is widened so the axis is never empty. With all x at 2 the range becomes 2..3;
    // with all y at 3 it becomes 2.5..3.5.
    if (xmax <= xmin) xmax = xmin + 1.0;
    if (ymax <= ymin) {
        ymin -= 0.5;
        ymax += 0.5;
    }
    return true;
}

}  // namespace

void registerGatheringTexts()
{
    // The static local's initializer runs once, so calling this from several constructors adds the
    // texts a single time.
    static const bool done = [] {
        texts::add(texts::Family::Controller, kTexts);
        return true;
    }();
    (void)done;
}

// ---- TFsetupviewer ----

TFsetupviewer::TFsetupviewer(QWidget* parent) : QDialog(parent)
{
    setObjectName("Fsetupviewer");
    setWindowTitle(QStringLiteral("Gathering file viever setup"));
    setModal(true);
    auto* top = new QHBoxLayout(this);
    mList = new QListWidget(this);
    mList->setObjectName("ListBox1");
    top->addWidget(mList, 1);
    auto* right = new QVBoxLayout;
    auto* form = new QFormLayout;
    mMulti = new QLineEdit(this);
    mOffset = new QLineEdit(this);
    mMin = new QLineEdit(this);
    mMax = new QLineEdit(this);
    mMinLabel = new QLabel(QStringLiteral("min"), this);
    mMaxLabel = new QLabel(QStringLiteral("max"), this);
    form->addRow(QStringLiteral("Multiplier"), mMulti);
    form->addRow(QStringLiteral("Offset"), mOffset);
    form->addRow(mMinLabel, mMin);
    form->addRow(mMaxLabel, mMax);
    right->addLayout(form);
    mVisible = new QCheckBox(QStringLiteral("Visible"), this);
    mFft = new QCheckBox(QStringLiteral("FFT"), this);
    mAuto = new QCheckBox(QStringLiteral("Echelles auto"), this);
    right->addWidget(mVisible);
    right->addWidget(mFft);
    right->addWidget(mAuto);
    auto* buttons = new QHBoxLayout;
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    auto* abort = new QPushButton(QStringLiteral("Abort"), this);
    buttons->addWidget(save);
    buttons->addWidget(abort);
    right->addLayout(buttons);
    top->addLayout(right);

    // Clearing and filling the list also emits currentRowChanged. selectColumn ignores the -1 row
    // that a clear produces.
    connect(mList, &QListWidget::currentRowChanged, this, [this](int row) { selectColumn(row); });
    // textEdited fires only for typing, while toggled also fires on setChecked. The mFilling guard
    // in editChanged is what keeps showCurrent from writing the widgets back into the record.
    for (QLineEdit* e : {mMulti, mOffset, mMin, mMax}) connect(e, &QLineEdit::textEdited, this, [this] { editChanged(); });
    for (QCheckBox* b : {mVisible, mFft, mAuto}) connect(b, &QCheckBox::toggled, this, [this] { editChanged(); });
    connect(save, &QPushButton::clicked, this, [this] { SaveClick(); });
    connect(abort, &QPushButton::clicked, this, [this] { AbortClick(); });
    RememberWindowPosition(this, true);
    RegisterTranslatedWindow(texts::Family::Controller, this);
}

// The dialog works on its own copy of the records, so Abort leaves the viewer's records untouched.
// The requested row is clamped to the list: 5 with three records gives row 2, and -1 gives row 0.
void TFsetupviewer::setColumns(std::vector<ColumnRecord> records, int current)
{
    mRecords = std::move(records);
    mFilling = true;
    mList->clear();
    for (const ColumnRecord& r : mRecords) mList->addItem(QString::fromStdString(r.name));
    mFilling = false;
    mCurrent = -1;
    selectColumn(mRecords.empty() ? -1 : std::clamp(current, 0, static_cast<int>(mRecords.size()) - 1));
}

// When setCurrentRow changes the row, the list emits currentRowChanged, which re-enters this
// method with the same index before showCurrent runs here.
void TFsetupviewer::selectColumn(int index)
{
    if (index < 0 || index >= static_cast<int>(mRecords.size())) {
        mCurrent = -1;
        return;
    }
    mCurrent = index;
    if (mList->currentRow() != index) mList->setCurrentRow(index);
    showCurrent();
}

// Values are shown with three decimals. The minimum and maximum fields and their labels are hidden
// while the scale is automatic.
void TFsetupviewer::showCurrent()
{
    if (mCurrent < 0) return;
    const ColumnRecord& r = mRecords[mCurrent];
    mFilling = true;
    mMulti->setText(fixed3(r.multiplier));
    mOffset->setText(fixed3(r.offset));
    mMin->setText(fixed3(r.minimum));
    mMax->setText(fixed3(r.maximum));
    mVisible->setChecked(r.visible);
    mFft->setChecked(r.spectrum);
    mAuto->setChecked(r.autoScale);
    mFilling = false;
    for (QWidget* w : std::initializer_list<QWidget*>{mMin, mMax, mMinLabel, mMaxLabel}) w->setVisible(!r.autoScale);
}

// Every widget is copied back into the current record on each edit. A half-typed field such as
// "1." therefore stores the reader's partial value straight away.
void TFsetupviewer::editChanged()
{
    if (mFilling || mCurrent < 0) return;
    ColumnRecord& r = mRecords[mCurrent];
    // The number reader's partial result, as the fields are typed.
    auto value = [](QLineEdit* e) { return num::parseLenient(e->text().toStdString()); };
    r.multiplier = value(mMulti);
    r.offset = value(mOffset);
    r.minimum = value(mMin);
    r.maximum = value(mMax);
    r.visible = mVisible->isChecked();
    r.spectrum = mFft->isChecked();
    r.autoScale = mAuto->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{mMin, mMax, mMinLabel, mMaxLabel}) w->setVisible(!r.autoScale);
}

// Writes every record whose name can serve as a section. A name that cannot is skipped and
// reported, with control characters shown as '?'. The first failed write stops the loop, shows the
// path and keeps the dialog open, although the records written before it stay stored.
bool TFsetupviewer::SaveClick()
{
    IniFile* ini = settings();
    QStringList unstorable;
    for (const ColumnRecord& r : mRecords) {
        // A name that cannot be a section of the settings file: its record is not stored (it
        // would never read back), the others are.
        if (!IniFile::SectionNameProblem(r.name).empty()) {
            QString shown = QString::fromStdString(r.name);
            for (QChar& c : shown)
                if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char('?');
            unstorable << T("stringgatheringname", shown);
            continue;
        }
        if (!ini || !WriteColumnRecord(*ini, r)) {
            Msg(T("stringgatheringsave", QString::fromStdString(ini ? ini->path() : std::string())));
            return false;
        }
    }
    // All skipped names go into one message, joined with "§".
    if (!unstorable.isEmpty()) Msg(unstorable.join(QStringLiteral("§")));
    accept();
    return true;
}

// ---- TFXY ----

TFXY::TFXY(QWidget* parent) : QDialog(parent)
{
    setObjectName("FXY");
    setWindowTitle(QStringLiteral("XY"));
    setModal(true);
    // One line series is attached to both value axes, with the legend hidden.
    mChart = new QChart;
    mChart->legend()->hide();
    mSeries = new QLineSeries;
    mChart->addSeries(mSeries);
    mAxisX = new QValueAxis;
    mAxisY = new QValueAxis;
    mChart->addAxis(mAxisX, Qt::AlignBottom);
    mChart->addAxis(mAxisY, Qt::AlignLeft);
    mSeries->attachAxis(mAxisX);
    mSeries->attachAxis(mAxisY);
    auto* view = new QChartView(mChart, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view);
    resize(500, 500);
    RememberWindowPosition(this, true);
    RegisterTranslatedWindow(texts::Family::Controller, this);
}

// The horizontal axis carries column 1 and its title, the vertical one column 2 and its title.
void TFXY::setData(const GatheringData& data, const ColumnRecord& first, const ColumnRecord& second)
{
    mSeries->clear();
    mAxisX->setTitleText(QString::fromStdString(first.title()));
    mAxisY->setTitleText(QString::fromStdString(second.title()));
    QList<QPointF> points;
    double xmin = 0, xmax = 1, ymin = 0, ymax = 1;
    bool any = false;
    // XYPairs uses its default columns 0 and 1 and has already left out samples missing either
    // value. The first point seeds all four bounds.
    for (const XYPoint& p : XYPairs(data, first, second)) {
        points.append(QPointF(p.x, p.y));
        if (!any) {
            xmin = xmax = p.x;
            ymin = ymax = p.y;
            any = true;
        }
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    mSeries->replace(points);
    // A flat or empty set still gets a unit range. With all x at 2 the range is 2..3; with no
    // points it stays 0..1.
    if (xmax <= xmin) xmax = xmin + 1;
    if (ymax <= ymin) ymax = ymin + 1;
    mAxisX->setRange(xmin, xmax);
    mAxisY->setRange(ymin, ymax);
}

QString TFXY::horizontalTitle() const { return mAxisX->titleText(); }
QString TFXY::verticalTitle() const { return mAxisY->titleText(); }

// ---- TFshowgathering ----

TFshowgathering::TFshowgathering(QWidget* parent, link::Controller& controller) : QDialog(parent), mController(controller)
{
    registerGatheringTexts();
    setObjectName("Fshowgathering");
    setWindowTitle(QStringLiteral("Gathering"));
    auto* top = new QVBoxLayout(this);
    auto* panel = new QHBoxLayout;
    // Buttons are numbered 1 to 7 to match the ButtonNClick handlers, so entry 0 is never used.
    const char* captions[8] = {nullptr,
                               "Read \"Gathering.dat\"",
                               "Setup parameters",
                               "Save current as reference",
                               "Show reference values",
                               "Save as file",
                               "Read file",
                               "XY"};
    for (int i = 1; i <= 7; ++i) {
        mButtons[i] = new QPushButton(QString::fromUtf8(captions[i]), this);
        mButtons[i]->setObjectName(QStringLiteral("Button%1").arg(i));
        panel->addWidget(mButtons[i]);
    }
    mCheckBox1 = new QCheckBox(QStringLiteral("FFT"), this);
    mCheckBox1->setObjectName("CheckBox1");
    panel->addWidget(mCheckBox1);
    top->addLayout(panel);
    mStatus = new QLabel(this);
    top->addWidget(mStatus);

    auto* body = new QHBoxLayout;
    auto* charts = new QVBoxLayout;
    // Builds one chart with 18 hidden series, all attached to its two axes. The signal chart's
    // series are named SERIE1 to SERIE18 and the spectrum chart's SERIEFFT1 to SERIEFFT18.
    auto makeChart = [&](QChart*& chart, QChartView*& view, QValueAxis*& ax, QValueAxis*& ay,
                         std::array<QLineSeries*, kGatheringMaxColumns>& series, const char* prefix) {
        chart = new QChart;
        ax = new QValueAxis;
        ay = new QValueAxis;
        chart->addAxis(ax, Qt::AlignBottom);
        chart->addAxis(ay, Qt::AlignLeft);
        for (int j = 0; j < kGatheringMaxColumns; ++j) {
            series[j] = new QLineSeries;
            series[j]->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(j + 1));
            series[j]->setColor(kColours[j]);
            chart->addSeries(series[j]);
            series[j]->attachAxis(ax);
            series[j]->attachAxis(ay);
            series[j]->setVisible(false);
        }
        view = new QChartView(chart, this);
        charts->addWidget(view, 1);
    };
    makeChart(mChart1, mSignalView, mSignalAxisX, mSignalAxisY, mSeries, "SERIE");
    makeChart(mChart2, mSpectrumView, mSpectrumAxisX, mSpectrumAxisY, mSpectra, "SERIEFFT");
    mSignalView->setObjectName("Chart1");
    mSpectrumView->setObjectName("Chart2");
    // The spectrum chart appears only while the FFT box is ticked.
    mSpectrumView->setVisible(false);
    body->addLayout(charts, 3);
    mRichEdit1 = new QPlainTextEdit(this);
    mRichEdit1->setObjectName("RichEdit1");
    mRichEdit1->setFont(CodeFont());
    mRichEdit1->setReadOnly(true);
    mRichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    body->addWidget(mRichEdit1, 1);
    top->addLayout(body, 1);
    // Setup, save reference, show reference and save need a shown file. setBusy enables them again
    // once mSourcePath is set.
    for (int i = 2; i <= 5; ++i) mButtons[i]->setEnabled(false);

    // Each time the window is shown, this one-shot timer starts a fetch 200 ms later. mLoadedOnce
    // is set when Button1Click returns, which can be before the fetch task has ended.
    mTimer1 = new QTimer(this);
    mTimer1->setSingleShot(true);
    mTimer1->setInterval(200);
    connect(mTimer1, &QTimer::timeout, this, [this] {
        Button1Click();
        mLoadedOnce = true;
    });
    mSetup = new TFsetupviewer(this);
    mXY = new TFXY(this);

    connect(mButtons[1], &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(mButtons[2], &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(mButtons[3], &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(mButtons[4], &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(mButtons[5], &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(mButtons[6], &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(mButtons[7], &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(mCheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });

    // The file dialogs are held in assignable function members. Button5Click and Button6Click
    // return without doing anything when these are empty or return an empty path.
    openFileDialog = [this] { return QFileDialog::getOpenFileName(this); };
    saveFileDialog = [this] {
        QFileDialog dialog(this, QStringLiteral("Save a gathering file "));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("TXT"));
        dialog.selectFile(QStringLiteral("Gathering.txt"));
        dialog.setNameFilters({QStringLiteral("Text file (*.txt)"), QStringLiteral("Measure file (*.mes)"),
                               QStringLiteral("All (*.*)")});
        // Cancelling the dialog yields an empty QString, which Button5Click treats as no choice.
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                       : QString();
    };
    resize(900, 600);
    RememberWindowPosition(this, false);
    RegisterTranslatedWindow(texts::Family::Controller, this);
}

QString TFshowgathering::statusText() const { return mStatus->text(); }
void TFshowgathering::setStatus(const QString& text) { mStatus->setText(text); }

// Every show, not only the first, restarts the delayed fetch.
void TFshowgathering::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    mLoadedOnce = false;
    mTimer1->start();
}

// Buttons 2 to 5 follow both flags. They are disabled while busy, and also when no file has been
// shown, as mSourcePath is empty until showText runs.
void TFshowgathering::setBusy(bool busy)
{
    mBusy = busy;
    mButtons[1]->setEnabled(!busy);
    mButtons[6]->setEnabled(!busy);
    mButtons[7]->setEnabled(!busy);
    for (int i = 2; i <= 5; ++i) mButtons[i]->setEnabled(!busy && !mSourcePath.empty());
    mCheckBox1->setEnabled(!busy);
}

TFshowgathering::~TFshowgathering()
{
    // A fetch under way ends before the window it reports to.
    mTasks.reset();
}

void TFshowgathering::Button1Click() { fetch({}); }

// The fetch and the reading of the file are one task; the chart is drawn when it has ended,
// then `then` runs.
void TFshowgathering::fetch(std::function<void()> then)
{
    // A fetch asked for while busy is dropped together with its `then`.
    if (mBusy) return;
    setBusy(true);
    const std::string folder = mController.state().ProgramDir;
    const std::string local = folder + "Gathering.dat";
    struct Fetch {
        bool fetched = false;
        bool read = false;
        std::string text;
    };
    auto finish = [this, local, then = std::move(then)](const Fetch& f) {
        // The busy flag must be cleared first, because loadFile returns false while busy. showText
        // clears the status, so the fetch notice is set only after it.
        setBusy(false);
        // A failed fetch shows the copy of an earlier fetch, and says so.
        const bool ok = f.read ? showText(local, f.text, true) : loadFile(local, true);
        // The source counts as fetched even when neither the fetch nor the local read worked.
        // Button2Click then fetches again instead of reading a chosen file.
        mSourceFetched = true;
        if (!f.fetched && ok) setStatus(T("stringgatheringfetch"));
        if (then) then();
    };
    // Runs synchronously without a task. f.read stays false, so finish reads the local copy
    // through loadFile.
    if (fetchOverride) {
        Fetch f;
        f.fetched = fetchOverride();
        finish(f);
        return;
    }
    // State values are copied into the task's captures; only the controller is reached through a
    // pointer.
    const bool usable = mController.state().ControllerUsable.load() != 0;
    const std::string remoteDir = mController.state().RemoteGatheringDir;
    link::Controller* controller = &mController;
    // The queue is created on first use and lives until the destructor resets it.
    if (!mTasks) mTasks = std::make_unique<TaskQueue>();
    mTasks->post(
        this,
        [usable, remoteDir, folder, local, controller] {
            Fetch f;
            // In simulation nothing is fetched: the local copy is shown.
            if (usable)
                f.fetched = controller->changeDir(remoteDir, folder) &&
                            controller->getFile("Gathering.dat", "Gathering.dat", true);
            f.read = readWhole(local, f.text);
            return f;
        },
        finish, [this](const std::string&) { setBusy(false); });
}

void TFshowgathering::Button6Click()
{
    if (mBusy || !openFileDialog) return;
    const QString path = openFileDialog();
    if (path.isEmpty()) return;
    // The flag changes only when the file was shown, so after a failed open Setup still reloads
    // the previous source.
    if (loadFile(path.toStdString(), false)) mSourceFetched = false;
}

// With `full`, the axis keys are read and applied. A chosen file comes in with `full` false, and a
// fetched or reloaded one with it true.
bool TFshowgathering::loadFile(const std::string& path, bool full)
{
    if (mBusy) return false;
    std::string text;
    if (!readWhole(path, text)) {
        Msg(T("stringgatheringopen", QString::fromStdString(path)));
        return false;
    }
    return showText(path, text, full);
}

// Always returns true once it is reached. The busy flag is cleared before computeSpectra, which
// sets it again for its own task.
bool TFshowgathering::showText(const std::string& path, const std::string& text, bool full)
{
    setBusy(true);
    // The pane, a reference and a saved copy hold the file without its empty lines.
    mText = WithoutEmptyLines(text);
    mSourcePath = path;
    mRichEdit1->setPlainText(QString::fromUtf8(mText.data(), static_cast<qsizetype>(mText.size())));
    setStatus({});
    mData = ParseGathering(mText);
    chart(full, !full);
    setBusy(false);
    if (mCheckBox1->isChecked()) computeSpectra(!full);
    return true;
}

void TFshowgathering::chart(bool full, bool fileRead)
{
    IniFile* ini = settings();
    mColumnCount = static_cast<int>(mData.names.size());
    for (int j = 0; j < mColumnCount; ++j) {
        // The previous record is the base, so keys that are not read keep their earlier values.
        // Without `full`, AUTO, MIN and MAX stay as last loaded. With no settings file the record
        // holds only the name, with defaults.
        ColumnRecord base = mRecords[j];
        mRecords[j] = ini ? ReadColumnRecord(*ini, mData.names[j], full, base) : ColumnRecord{mData.names[j]};
        if (full) applyAxis(mRecords[j]);  // the last column's values remain
    }
    std::vector<ColumnRecord> shown(mRecords.begin(), mRecords.begin() + mColumnCount);
    mSetup->setColumns(shown, 0);

    // All 18 object names are reset first, so "_ref" names left by Button4Click do not survive on
    // slots that now hold data.
    for (int j = 0; j < kGatheringMaxColumns; ++j) {
        mSeries[j]->setObjectName(QStringLiteral("SERIE%1").arg(j + 1));
        mSpectra[j]->setObjectName(QStringLiteral("SERIEFFT%1").arg(j + 1));
    }
    for (int j = 0; j < kGatheringMaxColumns; ++j) {
        QLineSeries* s = mSeries[j];
        QLineSeries* f = mSpectra[j];
        s->clear();
        f->clear();
        // Slots past the data's columns are cleared and hidden, which also removes any reference
        // curves drawn into them.
        if (j >= mColumnCount) {
            s->setVisible(false);
            f->setVisible(false);
            continue;
        }
        const ColumnRecord& r = mRecords[j];
        s->setObjectName(QString::fromStdString(SeriesNameOf(r.name)));
        s->setName(QString::fromStdString(r.title()));
        s->setVisible(r.visible);
        setPen(s, Qt::SolidLine);
    }
    prepareSpectra(fileRead);
    // A period that cannot be read would put every sample at 0: they go by sample number then.
    double period = mData.period;
    // The fallback is written back into mData.period, so a reference drawn later uses 1.0 as well.
    // With a period of 0.001, sample 5 is drawn at x = 0.005.
    if (!mData.periodValid) {
        period = 1.0;
        if (!mData.names.empty()) setStatus(T("stringgatheringperiod"));
    }
    mData.period = period;
    for (int j = 0; j < mColumnCount; ++j) {
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(mData.samples.size()));
        for (std::size_t k = 0; k < mData.samples.size(); ++k) {
            const double v = mData.samples[k][j];
            // Unreadable values are skipped, so the line joins across gaps. The y value is value ×
            // multiplier + offset: 2 with multiplier 10 and offset 1 gives 21.
            if (!std::isnan(v)) points.append(QPointF(static_cast<double>(k) * period, mRecords[j].scaled(v)));
        }
        mSeries[j]->replace(points);
    }
    fitAxes();
    mFileRead = fileRead;
    mSpectraShown = false;
    // Setup opens on the first column after every reload.
    mSelected = 1;
}

void TFshowgathering::prepareSpectra(bool fileRead)
{
    // Spectrum names are derived from the signal series' names, so this must run after chart has
    // renamed them. For a chosen file, a hidden column gets no spectrum even when its FFT key is
    // set.
    const bool fft = mCheckBox1->isChecked();
    for (int j = 0; j < mColumnCount; ++j) {
        const ColumnRecord& r = mRecords[j];
        QLineSeries* f = mSpectra[j];
        f->setObjectName(QStringLiteral("FFT") + mSeries[j]->objectName());
        f->setName(QStringLiteral("FFT ") + mSeries[j]->name());
        f->setVisible(fft && r.spectrum && (!fileRead || r.visible));
        setPen(f, Qt::SolidLine);
    }
}

// The transforms run in a task of their own (a pooled worker); the window is busy meanwhile
// and shows them when they have all ended.
void TFshowgathering::computeSpectra(bool fileRead)
{
    // Set before the task starts, so ticking the box again does not start a second computation for
    // the same data.
    mSpectraShown = true;
    std::vector<std::pair<int, SpectrumSource>> sources;
    for (int j = 0; j < mColumnCount; ++j) {
        const ColumnRecord& r = mRecords[j];
        if (!r.spectrum || (fileRead && !r.visible)) continue;
        // The points are taken from the drawn series, so scaling and skipped gaps carry into the
        // spectrum. Columns are filtered as in prepareSpectra.
        sources.emplace_back(j, SpectrumSourceOf(*mSeries[j]));
    }
    using Spectra = std::vector<std::pair<int, ComputedSpectrum>>;
    setBusy(true);
    RunTask(
        this,
        [sources = std::move(sources)] {
            Spectra out;
            for (const auto& [j, source] : sources) out.emplace_back(j, ComputeSpectrum(source));
            return out;
        },
        [this](const Spectra& spectra) {
            for (const auto& [j, spectrum] : spectra) ShowSpectrum(spectrum, *mSpectra[j]);
            double xmin, xmax, ymin, ymax;
            // Only visible spectra set the range. When none has points, the previous axis range
            // stays.
            if (visibleRange(mChart2, xmin, xmax, ymin, ymax)) {
                mSpectrumAxisX->setRange(xmin, xmax);
                mSpectrumAxisY->setRange(ymin, ymax);
            }
            setBusy(false);
        },
        [this](const std::string&) { setBusy(false); });
}

void TFshowgathering::applyAxis(const ColumnRecord& r)
{
    // The auto flag is kept as a dynamic property on the axis, where fitAxes reads it. A minimum
    // of 5 with a maximum of 5 counts as automatic.
    mSignalAxisY->setProperty("mvxAuto", r.autoScale);
    // A minimum not below the maximum cannot be drawn: the scale is automatic then.
    if (!r.autoScale && r.minimum < r.maximum) {
        mSignalAxisY->setRange(r.minimum, r.maximum);
    } else {
        mSignalAxisY->setProperty("mvxAuto", true);
    }
}

void TFshowgathering::fitAxes()
{
    double xmin, xmax, ymin, ymax;
    if (!visibleRange(mChart1, xmin, xmax, ymin, ymax)) return;
    mSignalAxisX->setRange(xmin, xmax);
    // The y axis is fitted only when its scale is automatic or no record has been applied yet,
    // which leaves the property unset. A fixed range set by applyAxis is kept.
    if (mSignalAxisY->property("mvxAuto").toBool() || !mSignalAxisY->property("mvxAuto").isValid())
        mSignalAxisY->setRange(ymin, ymax);
}

void TFshowgathering::Button2Click()
{
    if (mBusy || mColumnCount == 0) return;
    // The file is read again after the dialog closes, whether the user saved or aborted, so the
    // charts reflect whatever the settings file now holds.
    mSetup->setColumns(std::vector<ColumnRecord>(mRecords.begin(), mRecords.begin() + mColumnCount), mSelected - 1);
    mSetup->exec();
    // After the reload this applies the selected column's axis again, over the last column's axis
    // that chart leaves. In the fetch case it runs as `then`, once the task has ended.
    auto selected = [this] {
        if (mSelected >= 1 && mSelected <= mColumnCount) {
            applyAxis(mRecords[mSelected - 1]);
            fitAxes();
        }
    };
    // The file shown is read again with the stored settings: a chosen file stays the one shown.
    if (mSourceFetched) {
        fetch(selected);
        return;
    }
    loadFile(mSourcePath, true);
    selected();
}

// Writes the shown text, without its empty lines, as the reference in the program folder. Returns
// false when no file has been shown or the write failed.
bool TFshowgathering::Button3Click()
{
    if (mSourcePath.empty()) return false;
    const std::string path = mController.state().ProgramDir + "Gathering.ref";
    std::string error;
    if (!WriteFileAtomic(path, mText, &error)) {
        Msg(T("stringgatheringsave", QString::fromStdString(path)));
        return false;
    }
    return true;
}

void TFshowgathering::Button4Click()
{
    if (mBusy) return;
    const std::string path = mController.state().ProgramDir + "Gathering.ref";
    std::string text;
    if (!std::filesystem::exists(path) || !readWhole(path, text)) {
        setStatus(T("stringgatheringnoref"));
        return;
    }
    // Names split as in the data file, so a reference saved from a blank-separated file keeps its
    // columns; empty lines are no samples; sample k is at k periods like the current data.
    GatheringData ref = ParseGathering(text);
    if (!ref.periodValid) {
        // Said with Debug only; the reference is drawn all the same, on the current data's
        // time scale (its own would put every sample at one place).
        if (debugSwitch && debugSwitch()) Msg(T("stringgatheringreferror"));
        // The current period is already 1.0 when its own first line could not be read, since chart
        // replaces it.
        ref.period = mData.period > 0 ? mData.period : 1.0;
    }
    IniFile* ini = settings();
    const bool fft = mCheckBox1->isChecked();
    // Reference columns use the slots after the data's columns. With 5 data columns and 15
    // reference columns, 13 are drawn, in slots 5 to 17.
    const int count = std::min<int>(static_cast<int>(ref.names.size()), kGatheringMaxColumns - mColumnCount);
    for (int i = 0; i < count; ++i) {
        const int j = mColumnCount + i;
        const std::string& name = ref.names[i];
        // The reference uses display keys only, from a default record named after the column, and
        // is not kept in mRecords.
        const ColumnRecord r = ini ? ReadColumnRecord(*ini, name, false, ColumnRecord{name}) : ColumnRecord{name};
        QLineSeries* s = mSeries[j];
        s->clear();
        s->setObjectName(QString::fromStdString(SeriesNameOf(name) + "_ref"));
        s->setName(QString::fromStdString(r.title() + "_ref"));
        s->setVisible(r.visible);
        setPen(s, Qt::DotLine);
        QLineSeries* f = mSpectra[j];
        f->clear();
        f->setObjectName(s->objectName());
        f->setName(QStringLiteral("FFT ") + s->name());
        // The spectrum slot is named and styled here, but no transform is started for it.
        f->setVisible(fft && r.visible && r.spectrum);
        setPen(f, Qt::DotLine);
        QList<QPointF> points;
        for (std::size_t k = 0; k < ref.samples.size(); ++k) {
            const double v = ref.samples[k][i];
            if (!std::isnan(v)) points.append(QPointF(static_cast<double>(k) * ref.period, r.scaled(v)));
        }
        s->replace(points);
    }
    fitAxes();
}

bool TFshowgathering::Button5Click()
{
    // Saves the shown text, without its empty lines, to a path the user picks. Returns false on
    // cancel or a failed write.
    if (mSourcePath.empty() || !saveFileDialog) return false;
    const QString path = saveFileDialog();
    if (path.isEmpty()) return false;
    if (!WriteFileAtomic(path.toStdString(), mText)) {
        Msg(T("stringgatheringsave", path));
        return false;
    }
    return true;
}

void TFshowgathering::Button7Click()
{
    if (mColumnCount < 2) {
        Msg(T("stringgatheringxy"));
        return;
    }
    // The first two columns are always plotted, with their current multipliers and offsets.
    mXY->setData(mData, mRecords[0], mRecords[1]);
    mXY->exec();
}

// Ticked after a read, the spectra of the data shown are computed then.
void TFshowgathering::CheckBox1Click()
{
    // Unticking only hides the chart, and the computed spectra are kept. Ticking computes them
    // once per chart, because chart resets mSpectraShown.
    const bool on = mCheckBox1->isChecked();
    mSpectrumView->setVisible(on);
    if (!on || mBusy || mColumnCount == 0 || mSpectraShown) return;
    prepareSpectra(mFileRead);
    computeSpectra(mFileRead);
}

QString TFshowgathering::text() const { return mRichEdit1->toPlainText(); }

// ---- Tfparamfft ----

Tfparamfft::Tfparamfft(QWidget* parent, std::function<void(int, bool)> applied)
    : QDialog(parent), mApplied(std::move(applied))
{
    // `applied` receives the delay in milliseconds and the logarithmic choice.
    registerGatheringTexts();
    setObjectName("fparamfft");
    setWindowTitle(QStringLiteral("FTT Parameters"));
    setModal(true);
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Delay before acquisition"), this));
    mEdit1 = new QLineEdit(this);
    mEdit1->setObjectName("Edit1");
    row->addWidget(mEdit1);
    row->addWidget(new QLabel(QStringLiteral("msec"), this));
    top->addLayout(row);
    mCheckBox1 = new QCheckBox(QStringLiteral("Logarithmic FFT"), this);
    mCheckBox1->setObjectName("CheckBox1");
    top->addWidget(mCheckBox1);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName("BitBtn1");
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName("BitBtn2");
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    top->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    RememberWindowPosition(this, false, DefaultPlace::ScreenCentre);
    RegisterTranslatedWindow(texts::Family::Controller, this);
}

void Tfparamfft::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Every show reloads the stored values and passes them to `applied`, before OK is pressed.
    FormActivate();
}

void Tfparamfft::FormActivate()
{
    // Without a settings file, the defaults of PidTestSettings are shown and passed on.
    PidTestSettings s;
    if (IniFile* ini = settings()) s.Read(*ini);
    const long long delay = s.DelayMs;
    const bool log = s.Logarithmic;
    mEdit1->setText(QString::number(delay));
    mCheckBox1->setChecked(log);
    if (mApplied) mApplied(static_cast<int>(delay), log);
}

bool Tfparamfft::BitBtn2Click()
{
    const std::optional<long long> delay = num::parseIntStrict(mEdit1->text().toStdString());
    // Accepts a whole number of milliseconds from 0 to 600000. "1500" passes, while "-1" and
    // "700000" are refused and keep the dialog open.
    if (!delay || *delay < 0 || *delay > 600000) {
        Msg(T("stringfftdelay", mEdit1->text()));
        return false;
    }
    // The values are stored first, then passed on, then the dialog closes.
    if (IniFile* ini = settings()) WritePidTestDisplay(*ini, *delay, mCheckBox1->isChecked());
    if (mApplied) mApplied(static_cast<int>(*delay), mCheckBox1->isChecked());
    accept();
    return true;
}

}  // namespace mvx::maint
