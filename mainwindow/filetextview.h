#pragma once
// A long text shown from its file (FileText): a list of its lines, read when they are shown, so
// a script of a hundred megabytes costs the window the start of every 128th line only. Lines can
// be selected and copied; the text is not edited here.
//
// Thread: GUI thread only.

#include <QAbstractListModel>
#include <QListView>

#include <memory>

namespace mvx {

class FileText;

class FileTextModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const std::shared_ptr<const FileText>& text() const noexcept { return mText; }
    // Null: no text.
    void setText(std::shared_ptr<const FileText> text);

private:
    std::shared_ptr<const FileText> mText;
};

class FileTextView : public QListView {
public:
    explicit FileTextView(QWidget* parent = nullptr);

    FileTextModel& model() noexcept { return mModel; }
    const std::shared_ptr<const FileText>& text() const noexcept { return mModel.text(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    FileTextModel mModel;
};

}  // namespace mvx
