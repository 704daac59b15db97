/*
 * Checks a PVT file from an output directory and shows, row by row, its values, running sums and
 * the cubic of each axis segment. CheckPvtText reads rows of five (dTime, dX, VX, dY, VY) or seven
 * numbers (with dZ, VZ), sums time and positions, and for each axis solves the cubic from the
 * previous row's speed to this row's; it stops at the first bad line and gives its number.
 * PvtCheckModel shows the rows at a set number of decimals, and TFcontrolPVT lists the .pvt files
 * each time it is shown and loads the one chosen in its combo box.
 */
#include "pvtchecker.h"

#include "app/dialogs.h"
#include "base/numtext.h"
#include "core/guard.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mvx {

// In the column order CheckPvtText fills: 0-6 the row as read, 7-10 running sums, 11-19 A, B, C
// per axis, 20-22 the largest acceleration per axis, 23 the speed's norm.
const char* const kPvtCheckTitles[kPvtCheckColumns] = {
    "dTime", "dX", "VX", "dY", "VY", "dZ", "VZ", "T", "X", "Y", "Z", "A X",
    "B X", "C X", "A Y", "B Y", "C Y", "A Z", "B Z", "C Z", "Acc max X", "Acc max Y", "Acc max Z", "V curv",
};

// Solves p(s) = A s^3 + B s^2 + C s + D on [0, t] with p'(0) = startSpeed, p'(t) = endSpeed and
// p(t) - p(0) = displacement. Example: t = 1, speeds 0 and 2, displacement 1 give A = 0, B = 1, C
// = 0, so p = s^2.
CubicSegment SolveCubicSegment(double duration, double endSpeed, double displacement, double startSpeed,
                               double startPosition)
{
    // Displacement is relative to the start, so the start position only gives D.
    CubicSegment c;
    const double t = duration;
    c.A = (t * (startSpeed + endSpeed) - 2.0 * displacement) / (t * t * t);
    c.B = (endSpeed - startSpeed - 3.0 * c.A * t * t) / (2.0 * t);
    c.C = startSpeed;
    c.D = startPosition;
    return c;
}

// Blank lines are skipped but still counted, so ErrorLine is the line's number in the file. Rows
// before a bad line are kept in Rows.
PvtCheckTable CheckPvtText(std::string_view text)
{
    PvtCheckTable out;
    double T = 0.0, X = 0.0, Y = 0.0, Z = 0.0;
    std::array<double, 3> previousSpeed{0.0, 0.0, 0.0};
    int lineNo = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        std::vector<double> numbers;
        bool bad = false;
        std::size_t i = 0;
        // Tokens are split on blanks, tabs and CR; tokens after the seventh are not read.
        while (i < line.size() && numbers.size() < 7) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
            if (i >= line.size()) break;
            std::size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
            // A token must be a number as a whole; "1.5mm" makes the line bad.
            const std::optional<double> v = num::parseStrict(line.substr(i, j - i));
            if (!v) {
                bad = true;
                break;
            }
            numbers.push_back(*v);
            i = j;
        }
        if (!bad && numbers.empty()) continue;  // blank line
        if (bad || (numbers.size() != 5 && numbers.size() != 7)) {
            out.Error = bad ? "Invalid numeric input" : "Invalid PVT row";
            out.ErrorLine = lineNo;
            break;
        }
        // A five-number row has no Z motion: dZ and VZ are 0.
        if (numbers.size() == 5) numbers.insert(numbers.end(), {0.0, 0.0});
        const double dt = numbers[0];
        const std::array<double, 3> d{numbers[1], numbers[3], numbers[5]};
        const std::array<double, 3> v{numbers[2], numbers[4], numbers[6]};
        T += dt;
        X += d[0];
        Y += d[1];
        Z += d[2];
        std::array<double, kPvtCheckColumns> row{};
        for (int k = 0; k < 7; ++k) row[k] = numbers[k];
        row[7] = T;
        row[8] = X;
        row[9] = Y;
        row[10] = Z;
        for (int axis = 0; axis < 3; ++axis) {
            // previousSpeed starts at 0, so the first segment starts at rest; start position 0
            // since D is not shown.
            const CubicSegment c = SolveCubicSegment(dt, v[axis], d[axis], previousSpeed[axis], 0.0);
            row[11 + 3 * axis] = c.A;
            row[12 + 3 * axis] = c.B;
            row[13 + 3 * axis] = c.C;
            // Acceleration at the start (2B) and at the end (6A dt + 2B) of the segment.
            row[20 + axis] = std::max(std::abs(2.0 * c.B), std::abs(6.0 * c.A * dt + 2.0 * c.B));
        }
        // Norm of the row's end speeds: (3, 4, 0) gives 5.
        row[23] = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        previousSpeed = v;
        out.Rows.push_back(row);
    }
    return out;
}

void PvtCheckModel::setRows(std::vector<std::array<double, kPvtCheckColumns>> rows)
{
    // A reset makes the view read every cell again.
    beginResetModel();
    mRows = std::move(rows);
    endResetModel();
}

void PvtCheckModel::setDecimals(int decimals)
{
    beginResetModel();
    // Clamped to 0-15 decimals.
    mDecimals = std::clamp(decimals, 0, 15);
    endResetModel();
}

QString PvtCheckModel::cellText(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= kPvtCheckColumns) return {};
    return QString::fromStdString(num::fixed(mRows[static_cast<std::size_t>(row)][column], mDecimals));
}

int PvtCheckModel::rowCount(const QModelIndex& parent) const
{
    // Capped to the int range that Qt models use.
    return parent.isValid() ? 0 : static_cast<int>(std::min<std::size_t>(mRows.size(), 0x7FFFFFFF));
}

int PvtCheckModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kPvtCheckColumns; }

QVariant PvtCheckModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::DisplayRole) return cellText(index.row(), index.column());
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant PvtCheckModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal && section >= 0 && section < kPvtCheckColumns)
        return QString::fromLatin1(kPvtCheckTitles[section]);
    // Rows are numbered from 1.
    if (orientation == Qt::Vertical) return section + 1;
    return {};
}

// Both callbacks are called again on each show and each choice, so a change of directory or
// decimals applies then; without them the path is empty and 4 decimals are used.
TFcontrolPVT::TFcontrolPVT(std::function<std::string()> outputDir, std::function<int()> nbDigit, QWidget* parent)
    : QDialog(parent), mOutputDir(std::move(outputDir)), mNbDigit(std::move(nbDigit))
{
    setObjectName("FcontrolPVT");
    setWindowTitle("PVT Files Controls");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    layout->addWidget(ComboBox1);
    mModel = new PvtCheckModel(this);
    StringGrid1 = new QTableView(this);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->setModel(mModel);
    StringGrid1->verticalHeader()->setVisible(false);
    StringGrid1->verticalHeader()->setDefaultSectionSize(20);
    layout->addWidget(StringGrid1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BitBtn1 = new QPushButton("&Close", this);
    BitBtn1->setObjectName("BitBtn1");
    buttons->addWidget(BitBtn1);
    layout->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ComboBox1, &QComboBox::activated, this,
            [this](int index) { Guarded("PVT checker", [&] { ComboBox1Change(index); }); });
    resize(900, 500);
    RememberWindowPosition(this, true);
}

void TFcontrolPVT::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The file list is rebuilt each time the dialog is shown.
    Guarded("PVT checker", [this] { FormShow(); });
}

void TFcontrolPVT::FormShow()
{
    ComboBox1->clear();
    const QDir dir(QString::fromStdString(mOutputDir ? mOutputDir() : std::string()));
    // "*.PVT" without regard to case, as on the controller's file system.
    QStringList names;
    // Sorted by name without regard to case.
    for (const QString& f : dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase))
        if (f.endsWith(".pvt", Qt::CaseInsensitive)) names << f;
    ComboBox1->addItems(names);
    // Nothing is chosen and the table stays empty until a file is picked.
    ComboBox1->setCurrentIndex(-1);
    mModel->setDecimals(mNbDigit ? mNbDigit() : 4);
    mModel->setRows({});
}

void TFcontrolPVT::ComboBox1Change(int index)
{
    if (index < 0 || index >= ComboBox1->count()) return;
    const QString path = QDir(QString::fromStdString(mOutputDir ? mOutputDir() : std::string())).filePath(ComboBox1->itemText(index));
    QFile f(path);
    // A file removed since the list was built changes nothing, and the table keeps its rows.
    if (!f.exists()) return;
    mModel->setDecimals(mNbDigit ? mNbDigit() : 4);
    if (!f.open(QIODevice::ReadOnly)) {
        mModel->setRows({});
        ShowMsg(path.toStdString() + " : file cannot be opened");
        return;
    }
    const QByteArray bytes = f.readAll();
    PvtCheckTable table = CheckPvtText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    mModel->setRows(std::move(table.Rows));
    if (!table.Error.empty())
        ShowMsg(table.Error + " : " + ComboBox1->itemText(index).toStdString() + " line " + num::integer(table.ErrorLine));
}

}  // namespace mvx
