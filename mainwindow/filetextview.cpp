/*
 * Paints only the lines of a FileText that are in sight, each after its number in a left margin,
 * and keeps the chosen lines as an anchor and a current line (mAnchor, mCurrent; -1 for none) that
 * moveTo changes on keys and mouse. The vertical scroll bar counts lines, the horizontal one
 * pixels; the horizontal range comes from mWidest, the widest line painted so far, so
 * updateScrollBars runs after setText, after a resize and after a paint that met a wider line.
 * Keys that would edit, and double clicks, go to the onEdit callback instead of changing anything
 * here.
 */
#include "filetextview.h"

#include "app/appearance.h"
#include "job/filetext.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <limits>
#include <string_view>

namespace mvx {

namespace {

QString toQString(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

FileTextView::FileTextView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFont(CodeFont());
    // Strong focus lets clicks and Tab give the view the keys that keyPressEvent handles.
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    updateScrollBars();
}

void FileTextView::setText(std::shared_ptr<const FileText> text)
{
    mText = std::move(text);
    // A new text drops the chosen lines, the widest width seen and the scroll positions; null is
    // allowed and shows nothing.
    mCurrent = mAnchor = -1;
    mWidest = 0;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
}

int FileTextView::lineCount() const noexcept
{
    if (!mText) return 0;
    // Clamped to INT_MAX because scroll bars and line indexes here are int.
    return static_cast<int>(std::min<std::size_t>(mText->lineCount(), static_cast<std::size_t>(std::numeric_limits<int>::max())));
}

std::string FileTextView::selectedText() const
{
    std::string out;
    if (mCurrent < 0) return out;
    for (int i = selectionFirst(); i <= selectionLast(); ++i) {
        out += mText->line(static_cast<std::size_t>(i));
        out += '\n';
    }
    return out;
}

int FileTextView::lineHeight() const { return std::max(1, fontMetrics().height()); }

// Room for eight digits and a blank.
int FileTextView::marginWidth() const { return fontMetrics().horizontalAdvance(QStringLiteral("00000000 ")); }

// At least 1, so page steps stay positive on a viewport shorter than one line.
int FileTextView::visibleLines() const { return std::max(1, viewport()->height() / lineHeight()); }

void FileTextView::updateScrollBars()
{
    const int page = visibleLines();
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setSingleStep(1);
    // The last position shows a full page: 100 lines with 30 in sight give a range of 0 to 70.
    verticalScrollBar()->setRange(0, std::max(0, lineCount() - page));
    const int room = viewport()->width() - marginWidth();
    horizontalScrollBar()->setPageStep(std::max(1, room));
    horizontalScrollBar()->setSingleStep(fontMetrics().averageCharWidth());
    horizontalScrollBar()->setRange(0, std::max(0, mWidest - room));
}

void FileTextView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const int height = lineHeight();
    const int margin = marginWidth();
    const int first = verticalScrollBar()->value();
    // One more than fits, so a line cut by the bottom edge is still painted.
    const int last = std::min(lineCount(), first + visibleLines() + 1);
    const int shift = horizontalScrollBar()->value();
    const QFontMetrics& fm = fontMetrics();
    const QPalette& pal = palette();
    p.fillRect(QRect(0, 0, margin, viewport()->height()), pal.window());
    int widest = mWidest;
    for (int i = first; i < last; ++i) {
        const int y = (i - first) * height;
        const QString line = toQString(mText->line(static_cast<std::size_t>(i)));
        const bool chosen = mCurrent >= 0 && i >= selectionFirst() && i <= selectionLast();
        const QRect textRect(margin, y, viewport()->width() - margin, height);
        if (chosen) p.fillRect(textRect, pal.highlight());
        p.setPen(pal.color(QPalette::PlaceholderText));
        // The 1-based number is right-aligned, one blank's width before the text.
        p.drawText(QRect(0, y, margin - fm.horizontalAdvance(QLatin1Char(' ')), height), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(i + 1));
        p.setPen(pal.color(chosen ? QPalette::HighlightedText : QPalette::Text));
        p.save();
        // The clip keeps text scrolled left from painting over the numbers.
        p.setClipRect(textRect);
        p.drawText(QPoint(margin - shift, y + fm.ascent()), line);
        p.restore();
        widest = std::max(widest, fm.horizontalAdvance(line));
    }
    // The horizontal range follows the widest line seen: no line is measured before it shows.
    if (widest != mWidest) {
        mWidest = widest;
        updateScrollBars();
    }
}

void FileTextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void FileTextView::moveTo(int line, bool extend)
{
    if (lineCount() == 0) return;
    mCurrent = std::clamp(line, 0, lineCount() - 1);
    if (!extend || mAnchor < 0) mAnchor = mCurrent;
    QScrollBar* v = verticalScrollBar();
    if (mCurrent < v->value()) v->setValue(mCurrent);
    else if (mCurrent >= v->value() + visibleLines()) v->setValue(mCurrent - visibleLines() + 1);
    viewport()->update();
}

// Negative y counts as the top line; the result may be past the last line, which callers check or
// moveTo clamps.
int FileTextView::lineAt(int y) const { return verticalScrollBar()->value() + std::max(0, y) / lineHeight(); }

namespace {

// A key the editor would take as a change of the text: a character typed, or a key that removes
// or breaks lines. Shortcuts (Ctrl, Alt) are not.
bool editsText(const QKeyEvent& key)
{
    // With Ctrl, Alt or Meta the key is a shortcut and never asks for the editor.
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    switch (key.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab: return true;
    default: break;
    }
    const QString text = key.text();
    // A printable first character counts as typing; arrows and function keys carry no text or a
    // non-printable one.
    return !text.isEmpty() && text.at(0).isPrint();
}

}  // namespace

void FileTextView::keyPressEvent(QKeyEvent* event)
{
    // Copy is checked first, so its keys never reach the edit request; with nothing chosen it does
    // nothing.
    if (event->matches(QKeySequence::Copy)) {
        if (mCurrent >= 0) QApplication::clipboard()->setText(toQString(selectedText()));
        return;
    }
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    const int from = std::max(mCurrent, 0);
    switch (event->key()) {
    case Qt::Key_Up: moveTo(from - 1, extend); break;
    case Qt::Key_Down: moveTo(mCurrent < 0 ? 0 : from + 1, extend); break;
    case Qt::Key_PageUp: moveTo(from - visibleLines(), extend); break;
    case Qt::Key_PageDown: moveTo(from + visibleLines(), extend); break;
    case Qt::Key_Home: moveTo(0, extend); break;
    case Qt::Key_End: moveTo(lineCount() - 1, extend); break;
    default:
        if (mOnEdit && editsText(*event)) {
            // The key is handed over and not passed on to the base class.
            mOnEdit(mCurrent, event);
            return;
        }
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
}

void FileTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int line = lineAt(event->position().toPoint().y());
    // A click below the last line chooses nothing.
    if (event->button() != Qt::LeftButton || line >= lineCount()) return;
    moveTo(line, false);
    if (mOnEdit) mOnEdit(mCurrent, nullptr);
}

void FileTextView::mousePressEvent(QMouseEvent* event)
{
    const int line = lineAt(event->position().toPoint().y());
    if (event->button() == Qt::LeftButton && line < lineCount())
        moveTo(line, event->modifiers().testFlag(Qt::ShiftModifier));
}

void FileTextView::mouseMoveEvent(QMouseEvent* event)
{
    // A drag extends the choice from the anchor, but only once a press has chosen a line.
    if (event->buttons().testFlag(Qt::LeftButton) && mCurrent >= 0) moveTo(lineAt(event->position().toPoint().y()), true);
}

}  // namespace mvx
