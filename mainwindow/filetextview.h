#pragma once
// A long text shown from its file (FileText): the lines in sight are read and painted when they
// are shown, so a script of a hundred megabytes costs the window nothing per line beyond the
// start of every 128th one that the text holds. Each line follows its number, as in the editors.
// Lines are chosen with the mouse and the keys (Shift extends) and copied with the copy keys.
// A key that would change the text, or a double click, asks for the editor instead (`onEdit`):
// the whole text is then loaded into it, and only then, since that costs its size in memory.
//
// Thread: GUI thread only.

#include <QAbstractScrollArea>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace mvx {

class FileText;

class FileTextView : public QAbstractScrollArea {
public:
    explicit FileTextView(QWidget* parent = nullptr);

    // Called with the current line (-1: none) and the key that asked for editing (null: a
    // double click).
    void setEditRequest(std::function<void(int line, const QKeyEvent* key)> onEdit) { mOnEdit = std::move(onEdit); }

    // Null: no text.
    void setText(std::shared_ptr<const FileText> text);
    const std::shared_ptr<const FileText>& text() const noexcept { return mText; }

    int lineCount() const noexcept;
    // The line the keys move from (-1: none), and the chosen lines.
    int currentLine() const noexcept { return mCurrent; }
    int selectionFirst() const noexcept { return std::min(mAnchor, mCurrent); }
    int selectionLast() const noexcept { return std::max(mAnchor, mCurrent); }
    // The chosen lines, each followed by a line feed.
    std::string selectedText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int lineHeight() const;
    int marginWidth() const;
    int visibleLines() const;
    void updateScrollBars();
    // Makes `line` current (with `extend`, the chosen lines reach it) and scrolls it into sight.
    void moveTo(int line, bool extend);
    int lineAt(int y) const;

    std::shared_ptr<const FileText> mText;
    int mCurrent = -1;
    int mAnchor = -1;
    int mWidest = 0;  // widest line painted so far, in pixels
    std::function<void(int, const QKeyEvent*)> mOnEdit;
};

}  // namespace mvx
