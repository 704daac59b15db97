#include "filetextview.h"

#include "app/appearance.h"
#include "job/filetext.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <limits>
#include <string_view>

namespace mvx {

namespace {

// Each line after its number, in a margin as wide as eight digits, as the editors show them.
class NumberedLine : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int margin = option.fontMetrics.horizontalAdvance(QStringLiteral("00000000 "));
        painter->save();
        painter->fillRect(QRect(option.rect.left(), option.rect.top(), margin, option.rect.height()),
                          option.palette.window());
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(QRect(option.rect.left(), option.rect.top(), margin - option.fontMetrics.horizontalAdvance(' '),
                                option.rect.height()),
                          Qt::AlignRight | Qt::AlignVCenter, QString::number(index.row() + 1));
        painter->restore();
        QStyleOptionViewItem rest = option;
        rest.rect.setLeft(option.rect.left() + margin);
        QStyledItemDelegate::paint(painter, rest, index);
    }
};

}  // namespace

int FileTextModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !mText) return 0;
    return static_cast<int>(std::min<std::size_t>(mText->lineCount(), static_cast<std::size_t>(std::numeric_limits<int>::max())));
}

QVariant FileTextModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !mText || !index.isValid() || index.row() >= rowCount()) return {};
    const std::string_view line = mText->line(static_cast<std::size_t>(index.row()));
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

void FileTextModel::setText(std::shared_ptr<const FileText> text)
{
    beginResetModel();
    mText = std::move(text);
    endResetModel();
}

FileTextView::FileTextView(QWidget* parent) : QListView(parent)
{
    setModel(&mModel);
    // Every row is one text line of the same height: the view never measures a million rows.
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setFont(CodeFont());
    setItemDelegate(new NumberedLine(this));
}

void FileTextView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        QModelIndexList rows = selectionModel()->selectedRows();
        std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        QString text;
        for (const QModelIndex& i : rows) text += mModel.data(i, Qt::DisplayRole).toString() + QLatin1Char('\n');
        QApplication::clipboard()->setText(text);
        return;
    }
    QListView::keyPressEvent(event);
}

}  // namespace mvx
