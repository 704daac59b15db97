#pragma once
// Backup of the controller's files to the PC: TFchoixsauve lists every file below a remote
// folder in a check list and copies the ticked ones into the local mirror (the program folder's
// "ADMIN/" folder, laid out like the controller), TFchoixRep chooses the local folder.
// GUI thread only.

#include "link/controller.h"
#include "linkui/sessionwork.h"
#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLineEdit;
class QListWidget;
class QPushButton;
class QFileSystemModel;
class QTreeView;

namespace mvx::linkui {

// The mirror folder of a remote folder, relative to the mirror's root: the controller's
// "/Admin" or "/mnt/user" prefix is dropped ("/Admin/Public/Scripts/a" -> "Public/Scripts/a").
// nullopt when a part of it could lead outside the mirror ("..", ".").
std::optional<std::string> MirrorRelativeFolder(const std::string& remoteFolder);

class TFchoixRep : public QDialog {
public:
    explicit TFchoixRep(QWidget* parent);

    // False when the folder does not exist (the choice is then left as it was).
    bool setFolder(const std::string& folder);
    std::string folder() const;

    void CreerClick();
    void SupprimerClick();

private:
    QLineEdit* mEdit1 = nullptr;
    QTreeView* mTree = nullptr;
    QFileSystemModel* mModel = nullptr;
};

class TFchoixsauve : public QDialog {
public:
    // "Annuler" or "Abandon" stopped this dialog's copy.
    bool stopRequested() const { return mStopRequested->load() != 0; }
    TFchoixsauve(QWidget* parent, link::Controller& controller, TFchoixRep* folderDialog);

    // Called by the TCL editor with RemoteScriptsDir: lists the tree and shows the dialog modally.
    void ShowBackupList(std::function<void(const std::string&)> statusPanel, const std::string& remoteFolder);
    // Lists the tree into the check list (no dialog shown), as a task off the GUI thread;
    // lastListingOk() then says false when a folder could not be listed.
    void FillList(const std::string& remoteFolder);
    bool lastListingOk() const noexcept { return mListed; }
    // Listings and copies posted and not ended yet.
    int tasksRunning() const noexcept { return mTasks; }

    // A click on a row, with or without Shift held.
    void CheckListBox1Click(int row, bool shift);
    void TickAll();
    // "Sauvegarder les fichiers KVX": asks the local folder, then copies.
    void SauvegarderClick();
    // Copies the ticked files below `localRoot`, each into the folder that mirrors its remote
    // folder, as a task off the GUI thread ("Abandon" stops it before the next file). `then`
    // gets how many were copied, and false when one failed or the copy stopped; so do
    // lastCopied() and lastCopyOk() once it has ended.
    void CopyTicked(const std::string& localRoot, std::function<void(int copied, bool ok)> then = {});
    int lastCopied() const noexcept { return mCopied; }
    bool lastCopyOk() const noexcept { return mCopyOk; }

    QListWidget* list() const { return mList; }
    int anchor() const { return mAnchor; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void status(const std::string& text);
    // "Sauvegarder les fichiers KVX" is greyed while the list fills or a copy runs.
    void taskStarted();
    void taskEnded();
    QListWidget* mList = nullptr;
    TFchoixRep* mFolderDialog = nullptr;
    std::function<void(const std::string&)> mStatus;
    int mAnchor = -1;
    bool mCopying = false;
    // Shared with the copy's work, which may end after the dialog.
    std::shared_ptr<std::atomic<int>> mStopRequested = std::make_shared<std::atomic<int>>(0);
    int mTasks = 0;
    QPushButton* mSave = nullptr;
    bool mListed = true;
    int mCopied = 0;
    bool mCopyOk = true;

private:
    link::Controller& mController;
    SessionQueue mSteps{this, mController};  // last: ended first
};

void registerBackupTexts();

}  // namespace mvx::linkui
