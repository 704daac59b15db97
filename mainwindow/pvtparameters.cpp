/*
 * Shows why the controller rejected one PVT file, in a 7 by 6 grid of the computed trajectory
 * extents against the positioner limits. Each show runs FormShow, which reads the context from the
 * provider, clears the value cells and runs the verification calls as a task off the GUI thread.
 * At the task's end, fill writes the numbers on the GUI thread and prefixes the Error text to
 * every extent that passes its limit. mReads counts checks started and not yet ended. Cancel runs
 * the cancel hook before rejecting, so the caller learns of it before exec returns.
 */
#include "pvtparameters.h"

#include "link/api.h"
#include "link/socketpool.h"
#include "link/transfer.h"
#include "tasks/task.h"
#include "base/numtext.h"
#include "base/texts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace mvx {
namespace {

// Translatable keys with their default texts, registered once under the Translator family;
// setTitles and fill read them back through texts::get.
constexpr texts::Builtin kRows[] = {
    {"StringError", "Error"},         {"StringAxis", "Axis"},           {"StringPosmin", "Min. Pos."},
    {"StringPosmax", "Max. Pos."},    {"StringVitmax", "Max. Vel."},    {"StringAccmax", "Max. Acc."},
    {"StringXextrema", "X Extrema"},  {"StringXlimit", "X Limit"},      {"StringYextrema", "Y Extrema"},
    {"StringYlimit", "Y Limit"},      {"StringZextrema", "Z Extrema"},  {"StringZlimit", "Z Limit"},
};

void registerTexts()
{
    // A function-local static runs the registration once per process, even when several dialogs
    // are built, and the language makes that first run thread-safe.
    static const bool done = [] {
        texts::add(texts::Family::Translator, kRows);
        return true;
    }();
    (void)done;
}

// Every number cell uses four decimals, and fill parses these same texts back when it compares an
// extent with its limit.
std::string f4(double v) { return num::fixed(v, 4); }

}  // namespace

TFPVTparameters::TFPVTparameters(QWidget* parent, link::Controller& controller) : QDialog(parent), mController(controller)
{
    // This must run before setTitles below, which looks the titles up by key.
    registerTexts();
    setObjectName("FPVTparameters");
    setWindowTitle("PVT trajectory parameters");
    mEdit3 = new QLineEdit(this);
    mEdit3->setObjectName("Edit3");
    mEdit3->setReadOnly(true);
    mEdit2 = new QLineEdit(this);
    mEdit2->setObjectName("Edit2");
    mEdit2->setReadOnly(true);
    // Row 0 holds the titles; rows 1 to 6 hold X, Y and Z, each as an extents row followed by a
    // limits row. Column 0 holds the labels, column 1 the result code, and columns 2 to 5 min,
    // max, velocity and acceleration.
    mGrid = new QTableWidget(7, 6, this);
    mGrid->setObjectName("StringGrid1");
    mGrid->horizontalHeader()->hide();
    mGrid->verticalHeader()->hide();
    mGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mGrid->setColumnWidth(0, 90);
    for (int c = 1; c < 6; ++c) mGrid->setColumnWidth(c, 100);
    mOk = new QPushButton("OK", this);
    mOk->setObjectName("BitBtn1");
    mCancel = new QPushButton("Cancel", this);
    mCancel->setObjectName("BitBtn2");
    connect(mOk, &QPushButton::clicked, this, &QDialog::accept);
    // The hook runs before reject(), so whatever it sets is already in place when exec() returns
    // to the caller.
    connect(mCancel, &QPushButton::clicked, this, [this] {
        BitBtn2Click();
        reject();
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(mOk);
    buttons->addWidget(mCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mEdit3);
    layout->addWidget(mEdit2);
    layout->addWidget(mGrid);
    layout->addLayout(buttons);
    resize(640, 300);
    // Z labels are shown until a show knows whether the group is XY only.
    setTitles(true);
}

// Items are made only when first written; after setItem the table owns them.
void TFPVTparameters::setCell(int row, int column, const std::string& text)
{
    QTableWidgetItem* item = mGrid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        mGrid->setItem(row, column, item);
    }
    item->setText(QString::fromStdString(text));
}

// A cell that was never written reads as an empty string, which fill's strict parse turns down, so
// that column is not compared.
std::string TFPVTparameters::cell(int row, int column) const
{
    const QTableWidgetItem* item = mGrid->item(row, column);
    return item ? item->text().toStdString() : std::string();
}

std::string TFPVTparameters::fileText() const { return mEdit3->text().toStdString(); }
std::string TFPVTparameters::errorText() const { return mEdit2->text().toStdString(); }

// Column 1's title is the fixed word "Code", the null slot, and is not translated. When withZ is
// false, the two Z rows (5 and 6) get empty labels rather than keeping old ones.
void TFPVTparameters::setTitles(bool withZ)
{
    const char* const columns[] = {"StringAxis", nullptr, "StringPosmin", "StringPosmax", "StringVitmax", "StringAccmax"};
    for (int c = 0; c < 6; ++c) setCell(0, c, columns[c] ? texts::get(columns[c]) : std::string("Code"));
    const char* const rows[] = {"StringXextrema", "StringXlimit", "StringYextrema", "StringYlimit", "StringZextrema",
                                "StringZlimit"};
    for (int r = 0; r < 6; ++r) setCell(r + 1, 0, (r < 4 || withZ) ? texts::get(rows[r]) : std::string());
}

void TFPVTparameters::BitBtn2Click()
{
    // With no hook set, Cancel only rejects.
    if (mCancelHook) mCancelHook();
}

void TFPVTparameters::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The base handler runs first, and then the context is read afresh, so each show checks the
    // file and group current at that moment.
    FormShow();
}

void TFPVTparameters::FormShow()
{
    // Without a provider the context is the default: empty names and XYGroupOnly false, so all
    // three axes are read.
    const PvtParametersContext ctx = mProvider ? mProvider() : PvtParametersContext{};
    // Clears the numbers of the previous file so they don't stand beside the new file's name while
    // the task runs.
    for (int r = 1; r < 7; ++r)
        for (int c = 1; c < 6; ++c) setCell(r, c, "");
    // Anything not filled in keeps its default: verifyCode stays the no-socket code, the axis
    // codes stay -1 and the values stay zero.
    struct Reading {
        int verifyCode = api::kErrorNoSocket;
        std::string verifyText;
        std::array<PvtAxisReading, 3> axes{};
    };
    // The worker gets copies of the file name and context so it never reads the dialog from the
    // helper thread; mController must outlive the task.
    const std::string file = mFileName;
    const int axisCount = ctx.XYGroupOnly ? 2 : 3;
    link::Controller* controller = &mController;
    // The count goes up before the task starts and comes down in both the done and the failure
    // callbacks, so readsRunning() returns to zero either way.
    ++mReads;
    // The checks run off the GUI thread; the grid is filled when they have ended.
    RunTask(
        this,
        [controller, ctx, file, axisCount] {
            Reading r;
            const link::PooledSocket connection(*controller, 5.0);
            // An index below 0 means the pool gave no connection.
            const int s = connection.index();
            try {
                // Without a connection every call fails with the pool's code and shows zeros.
                if (s < 0) {
                    for (PvtAxisReading& a : r.axes) a.ResultCode = a.LimitCode = api::kErrorNoSocket;
                    return r;
                }
                r.verifyCode = api::MultipleAxesPVTVerification(s, ctx.GroupName, file);
                // The verification's code is turned into the text that fill puts in Edit2.
                api::ErrorStringGet(s, r.verifyCode, r.verifyText);
                // For an XY-only group the Z entry keeps its defaults and fill does not show it.
                for (int i = 0; i < axisCount; ++i) {
                    PvtAxisReading& a = r.axes[static_cast<std::size_t>(i)];
                    const std::string& p = ctx.Positioners[static_cast<std::size_t>(i)];
                    std::string resultFile;
                    // The result file name is fetched but not used.
                    a.ResultCode = api::MultipleAxesPVTVerificationResultGet(s, p, resultFile, a.MinPos, a.MaxPos,
                                                                             a.MaxVel, a.MaxAcc);
                    // The return code of the travel-limit call is not kept; LimitCode comes from
                    // the velocity and acceleration call alone.
                    api::PositionerUserTravelLimitsGet(s, p, a.TravelMin, a.TravelMax);
                    a.LimitCode = api::PositionerMaximumVelocityAndAccelerationGet(s, p, a.LimitVel, a.LimitAcc);
                }
            } catch (const std::exception&) {
                // A field that is not a number: the rest stays at zero.
            }
            // After an exception the reading is still returned, holding whatever was read before
            // the throw.
            return r;
        },
        [this, ctx](const Reading& r) {
            // ctx is captured again here, so fill lays out the grid by the same XYGroupOnly the
            // worker used.
            fill(r.verifyCode, r.verifyText, r.axes, ctx);
            --mReads;
        },
        [this](const std::string&) {
            // On failure nothing is filled, and the grid stays as cleared at the start of the
            // show.
            --mReads;
        });
}

// Writes the grid on the GUI thread. verifyCode is not shown; only its text is. Extents are
// shifted by the start position: MinPos -2.5 with a start of 10 shows 7.5000. Limits are shown as
// read.
void TFPVTparameters::fill(int verifyCode, const std::string& verifyText, const std::array<PvtAxisReading, 3>& axes,
                           const PvtParametersContext& ctx)
{
    (void)verifyCode;
    setTitles(!ctx.XYGroupOnly);
    mEdit3->setText(QString::fromStdString(mFileName));
    mEdit2->setText(QString::fromStdString(verifyText));
    const int axisCount = ctx.XYGroupOnly ? 2 : 3;
    for (int i = 0; i < axisCount; ++i) {
        const PvtAxisReading& a = axes[static_cast<std::size_t>(i)];
        // For i = 0, 1, 2, the extents row er is 1, 3, 5 and the limits row lr is 2, 4, 6.
        const int er = 1 + 2 * i, lr = er + 1;
        const double start = ctx.CurrentPosition[static_cast<std::size_t>(i)];
        setCell(er, 1, num::integer(a.ResultCode));
        setCell(er, 2, f4(a.MinPos + start));
        setCell(er, 3, f4(a.MaxPos + start));
        setCell(er, 4, f4(a.MaxVel));
        setCell(er, 5, f4(a.MaxAcc));
        setCell(lr, 1, num::integer(a.LimitCode));
        setCell(lr, 2, f4(a.TravelMin));
        setCell(lr, 3, f4(a.TravelMax));
        setCell(lr, 4, f4(a.LimitVel));
        setCell(lr, 5, f4(a.LimitAcc));
        // Compares each column's extent with its limit by reading back the shown texts, so column
        // 1 compares the two codes as numbers too.
        for (int c = 1; c < 6; ++c) {
            const std::optional<double> e = num::parseStrict(cell(er, c));
            const std::optional<double> l = num::parseStrict(cell(lr, c));
            // A cell that doesn't parse, such as an empty one, is skipped.
            if (!e || !l) continue;
            // The min column is flagged when the extent lies below its limit, the others when
            // above. For example, e = 7.5 and l = 10 in column 2 gives -7.5 > -10, so the cell
            // becomes "Error 7.5000".
            const double sign = c == 2 ? -1.0 : 1.0;
            if (sign * *e > sign * *l) setCell(er, c, texts::get("StringError") + " " + cell(er, c));
        }
    }
}

}  // namespace mvx
