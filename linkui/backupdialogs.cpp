/*
 * Backs up controller files to the PC with two dialogs. TFchoixsauve lists every file under a
 * remote folder as checkable rows. It copies the ticked ones into a local folder that mirrors the
 * remote tree, with MirrorRelativeFolder mapping each remote folder below the chosen root.
 * TFchoixRep picks, creates or removes that local root. Listing and copying are posted to mSteps
 * and run with a SessionWork, and a task count keeps saving disabled until each step's end
 * callback has run.
 */
#include "backupdialogs.h"

#include "linkui/filebrowser.h"
#include "linkui/sessionwork.h"
#include "link/remotename.h"
#include "link/transfer.h"

#include "link/linkstate.h"
#include "link/controller.h"
#include "app/dialogs.h"
#include "app/language.h"
#include "base/numtext.h"
#include "base/texts.h"

#include <QApplication>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <filesystem>
#include <mutex>

namespace mvx::linkui {

using namespace mvx::link;

namespace {

namespace fs = std::filesystem;
using texts::Builtin;

// Built-in texts looked up through text(), registered under the Controller family.
constexpr Builtin kRows[] = {
    {"string_impossible_creer", "Impossible de créer"},
    {"StringBackupJobFolderCaption", "Répertoire des .job"},
    {"StringBackupJobFolderPrompt", "Créer un nouveau répertoire"},
    {"StringBackupReallyDelete", "Voulez vous réellement supprimer ce répertoire ?"},
    {"StringBackupFolderRefused", "Nom de répertoire refusé :"},
    {"StringBackupRemoveFailed", "Suppression impossible :"},
    {"StringBackupFailed", "Echec de la sauvegarde de"},
    {"StringBackupStopped", "Sauvegarde interrompue :"},
};

std::string text(const char* key)
{
    // Registering on every lookup costs little: call_once in registerBackupTexts does the add only
    // the first time.
    registerBackupTexts();
    return texts::get(key);
}

bool sameNoCase(const std::string& a, const char* b)
{
    const std::string bs(b);
    if (a.size() != bs.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(bs[i])))
            return false;
    return true;
}

QPushButton* button(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(name);
    // Not auto-default, so Enter in the dialog does not press these buttons.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

std::optional<std::string> MirrorRelativeFolder(const std::string& remoteFolder)
{
    std::vector<std::string> parts;
    std::string part;
    // The appended "/" closes the last part; empty parts from leading or doubled separators are
    // dropped.
    for (char ch : remoteFolder + "/") {
        if (ch == '/' || ch == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += ch;
        }
    }
    std::size_t first = 0;
    if (!parts.empty() && sameNoCase(parts[0], "Admin"))
        first = 1;
    else if (parts.size() >= 2 && parts[0] == "mnt" && parts[1] == "user")
        first = 2;
    std::string rel;
    for (std::size_t i = first; i < parts.size(); ++i) {
        // A part that could climb out of the local root, or that holds a NUL, refuses the whole
        // folder: "/Admin/../x" gives nullopt.
        if (parts[i] == "." || parts[i] == ".." || parts[i].find('\0') != std::string::npos) return std::nullopt;
        rel += (rel.empty() ? "" : "/") + parts[i];
    }
    return rel;
}

// ----- TFchoixRep ---------------------------------------------------------------------------------------

TFchoixRep::TFchoixRep(QWidget* parent) : QDialog(parent)
{
    setObjectName("FchoixRep");
    setWindowTitle(QString::fromUtf8("Choix du répertoire travail"));
    auto* top = new QVBoxLayout(this);
    mEdit1 = new QLineEdit(this);
    mEdit1->setObjectName("Edit1");
    // Read-only, so folder() returns only a tree selection or what setFolder wrote.
    mEdit1->setReadOnly(true);
    top->addWidget(mEdit1);
    mModel = new QFileSystemModel(this);
    // Folders only, without "." and "..", with drives at the top.
    mModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    mModel->setRootPath(QDir::rootPath());
    mTree = new QTreeView(this);
    mTree->setObjectName("DirectoryListBox1");
    mTree->setModel(mModel);
    // Only the name column stays visible.
    for (int col = 1; col < mModel->columnCount(); ++col) mTree->hideColumn(col);
    mTree->header()->hide();
    mTree->setContextMenuPolicy(Qt::CustomContextMenu);
    top->addWidget(mTree, 1);
    // Choosing a folder in the tree puts its full path in the edit, which folder() returns.
    connect(mTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { mEdit1->setText(mModel->filePath(index)); });

    auto* row = new QHBoxLayout;
    auto* ok = button(this, "BitBtnOK", "OK");
    auto* cancel = button(this, "BitBtnAnnuler", "Annuler");
    auto* create = button(this, "BitBtnCreer", "Créer");
    auto* remove = button(this, "BitBtnSupprimer", "Supprimer");
    for (auto* b : {ok, cancel, create, remove}) row->addWidget(b);
    top->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // "Annuler" stops a copy in progress as well as the choice (the backup dialog hears it).
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(create, &QPushButton::clicked, this, [this] { CreerClick(); });
    connect(remove, &QPushButton::clicked, this, [this] { SupprimerClick(); });

    auto* menu = new QMenu(this);
    connect(menu->addAction(QString::fromUtf8("Créer un répertoire")), &QAction::triggered, this,
            [this] { CreerClick(); });
    connect(menu->addAction(QString::fromUtf8("Supprimer un répertoire")), &QAction::triggered, this,
            [this] { SupprimerClick(); });
    connect(mTree, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& p) { menu->popup(mTree->viewport()->mapToGlobal(p)); });

    resize(420, 460);
    RememberWindowPosition(this, false);
    RegisterTranslatedWindow(texts::Family::Controller, this);
}

bool TFchoixRep::setFolder(const std::string& folder)
{
    std::error_code ec;
    // Not an existing folder: false, and both the tree and the edit keep what they had.
    if (!fs::is_directory(folder, ec)) return false;
    const QModelIndex index = mModel->index(QString::fromStdString(fs::absolute(folder, ec).string()));
    // The model may not have loaded that path yet; the index is then invalid and only the edit is
    // set.
    if (index.isValid()) {
        mTree->setCurrentIndex(index);
        mTree->scrollTo(index);
    }
    mEdit1->setText(QString::fromStdString(fs::absolute(folder, ec).lexically_normal().string()));
    return true;
}

std::string TFchoixRep::folder() const { return mEdit1->text().toStdString(); }

void TFchoixRep::CreerClick()
{
    std::string name;
    if (!InputQueryDialog(text("StringBackupJobFolderCaption"), text("StringBackupJobFolderPrompt"), name)) return;
    // A name that RemoteNameUsable refuses is never joined to the path.
    if (!RemoteNameUsable(name, {})) {
        ShowMsg(text("StringBackupFolderRefused") + " " + name);
        return;
    }
    const std::string path = (fs::path(folder()) / name).string();
    std::error_code ec;
    // An existing folder of that name counts as success: create_directory returns false, but
    // is_directory holds, so it is selected.
    if (!fs::create_directory(path, ec) && !fs::is_directory(path)) {
        ShowMsg(text("string_impossible_creer") + "  " + path + " " + ec.message());
        return;
    }
    setFolder(path);
}

void TFchoixRep::SupprimerClick()
{
    const std::string path = folder();
    if (path.empty()) return;
    if (MsgDialog(text("StringBackupReallyDelete"), 0, MbYes | MbNo) != MrYes) return;
    // Only an empty folder is removed: files are never deleted from here.
    std::error_code ec;
    // fs::remove fails on a folder that still holds anything, and ec says why.
    if (!fs::remove(path, ec)) {
        ShowMsg(text("StringBackupRemoveFailed") + " " + path + " " + ec.message());
        return;
    }
    // The parent becomes the current folder, since the removed one is gone.
    setFolder(fs::path(path).lexically_normal().parent_path().string());
}

// ----- TFchoixsauve -------------------------------------------------------------------------------------

TFchoixsauve::TFchoixsauve(QWidget* parent, link::Controller& controller, TFchoixRep* folderDialog) : QDialog(parent), mFolderDialog(folderDialog), mController(controller)
{
    // "Annuler" of the folder choice stops the copy in progress too.
    if (mFolderDialog) connect(mFolderDialog, &QDialog::rejected, this, [this] { mStopRequested->store(1); });
    setObjectName("Fchoixsauve");
    setWindowTitle("Sauvegarde");
    auto* top = new QVBoxLayout(this);
    mList = new QListWidget(this);
    mList->setObjectName("CheckListBox1");
    // The filter catches Ctrl+A on the list (see eventFilter).
    mList->installEventFilter(this);
    top->addWidget(mList, 1);
    auto* row = new QHBoxLayout;
    auto* abandon = button(this, "BitBtnAbandon", "Abandon");
    auto* save = button(this, "BitBtnSauvegarder", "Sauvegarder les fichiers KVX");
    mSave = save;
    row->addWidget(abandon);
    row->addWidget(save);
    top->addLayout(row);
    // During a copy "Abandon" stops it at the next file; the dialog closes when it has.
    connect(abandon, &QPushButton::clicked, this, [this] {
        if (mCopying) mStopRequested->store(1);
        else reject();
    });
    connect(save, &QPushButton::clicked, this, [this] { SauvegarderClick(); });
    connect(mList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The Shift state is read from the keyboard at the time of the click.
        CheckListBox1Click(mList->row(item), QApplication::keyboardModifiers() & Qt::ShiftModifier);
    });
    resize(520, 480);
    RememberWindowPosition(this, false);
    RegisterTranslatedWindow(texts::Family::Controller, this);
}

void TFchoixsauve::status(const std::string& line)
{
    // mStatus is set only while ShowBackupList runs; lines that arrive after it returns are
    // dropped.
    if (mStatus) mStatus(line);
}

void TFchoixsauve::FillList(const std::string& remoteFolder)
{
    mList->clear();
    // A refill ends any Shift range begun on the old rows.
    mAnchor = -1;
    struct Tree {
        bool ok = false;
        std::vector<std::string> files;
        std::vector<std::string> unlisted;
    };
    // Shared by the step and its end callback: the step fills it, and the callback reads it once
    // the step has ended.
    auto out = std::make_shared<Tree>();
    // The step reaches the dialog only through this QPointer, which Qt sets to null if the dialog
    // is destroyed.
    QPointer<TFchoixsauve> view(this);
    // Saving stays disabled until the end callback runs taskEnded.
    taskStarted();
    mSteps.post(
        [out, view, folder = remoteFolder, scripts = mController.state().RemoteScriptsDir](SessionWork& s) {
            std::string listed = folder;
            // The folder was captured before connecting. The way the session opens fixes the
            // remote layout, so a request for the scripts folder follows the value that the
            // connection set.
            if (!s.connected()) {
                s.connectTransfer(false);
                // The scripts folder is the one the connection has just set.
                if (folder == scripts) listed = s.controller().state().RemoteScriptsDir;
            }
            // With no file session there is nothing to list: ok stays false, no rows appear and
            // mListed ends false.
            if (!s.files() || !s.files()->network()) return;
            out->ok = TFNClientFTP::ListTreeRecursive(
                *s.files(), listed, out->files,
                [view](const std::string& line) {
                    TellWindow(view, [view, line] { view->status(line); });
                },
                out->unlisted);
        },
        [this, out](const std::string& failure) {
            taskEnded();
            if (TFNClientFTP* browser = FileBrowser()) {
                // Folders that could not be listed, and a step failure, go to the file browser's
                // status rather than a box; with no browser they are not shown.
                for (const auto& line : out->unlisted) browser->addStatus(line);
                if (!failure.empty()) browser->addStatus(failure);
            }
            for (const auto& f : out->files) {
                auto* item = new QListWidgetItem(QString::fromStdString(f), mList);
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Unchecked);
            }
            // mListed says whether the whole tree was listed; the rows already found are shown
            // either way.
            mListed = out->ok;
        });
}

void TFchoixsauve::taskStarted()
{
    ++mTasks;
    mSave->setEnabled(false);
}

void TFchoixsauve::taskEnded()
{
    --mTasks;
    // A listing and a copy can overlap, so saving waits until every task has ended. Example: with
    // both under way the count is 2; the first to end leaves 1, still disabled.
    mSave->setEnabled(mTasks == 0);
}

void TFchoixsauve::ShowBackupList(std::function<void(const std::string&)> statusPanel, const std::string& remoteFolder)
{
    mStatus = std::move(statusPanel);
    FillList(remoteFolder);
    // Modal: it returns once the copy's callback accepts the dialog or the user rejects it.
    exec();
    mStatus = nullptr;
}

void TFchoixsauve::CheckListBox1Click(int row, bool shift)
{
    // A plain click ends any range.
    if (!shift) {
        mAnchor = -1;
        return;
    }
    // The first Shift-click sets the anchor.
    if (mAnchor < 0) {
        mAnchor = row;
        return;
    }
    // A second Shift-click on a later row flips the rows strictly between: anchor 2 and row 6 flip
    // 3, 4 and 5, while the two ends change only through their own clicks. A row at or above the
    // anchor flips nothing, and the anchor is cleared either way.
    if (row > mAnchor)
        for (int i = mAnchor + 1; i < row; ++i) {
            auto* item = mList->item(i);
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        }
    mAnchor = -1;
}

void TFchoixsauve::TickAll()
{
    for (int i = 0; i < mList->count(); ++i) mList->item(i)->setCheckState(Qt::Checked);
}

bool TFchoixsauve::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mList && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_A && (key->modifiers() & Qt::ControlModifier)) {
            TickAll();
            // Consumed, so the list does not also run its own select-all.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFchoixsauve::SauvegarderClick()
{
    // Ignored while a copy or a listing runs, which also keeps two copies from sharing the
    // session.
    if (mCopying || mTasks > 0) return;
    auto& c = mController.state();
    // Plain concatenation: the mirror path is ProgramDir followed by AdminFolderName, as they
    // stand.
    const std::string mirror = c.ProgramDir + c.AdminFolderName;
    std::error_code ec;
    fs::create_directories(mirror, ec);
    // Reset before the folder dialog can run, because its Annuler sets the flag; after a cancelled
    // choice the flag stays set until the next click.
    mStopRequested->store(0);
    if (mFolderDialog) {
        // The mirror is proposed first. A folder dialog already on screen is not run again, and
        // its current choice is used as it is.
        mFolderDialog->setFolder(mirror);
        // A cancelled choice copies nothing.
        if (!mFolderDialog->isVisible() && mFolderDialog->exec() != QDialog::Accepted) return;
    }
    const std::string target = mFolderDialog ? mFolderDialog->folder() : mirror;
    // Whatever the result, the status is blanked and the dialog closes once the copy has ended.
    CopyTicked(target, [this](int, bool) {
        status("  ");
        accept();
    });
}

void TFchoixsauve::CopyTicked(const std::string& localRoot, std::function<void(int copied, bool ok)> then)
{
    // A second copy is ignored until the first has called back.
    if (mCopying) return;
    std::vector<std::string> ticked;
    for (int i = 0; i < mList->count(); ++i)
        if (mList->item(i)->checkState() == Qt::Checked) ticked.push_back(mList->item(i)->text().toStdString());
    mCopying = true;
    taskStarted();
    struct Copy {
        int copied = 0;
        bool ok = true;
    };
    auto out = std::make_shared<Copy>();
    QPointer<TFchoixsauve> view(this);
    auto say = [view](const std::string& line) {
        TellWindow(view, [view, line] { view->status(line); });
    };
    mSteps.post(
        [out, say, ticked, localRoot, stopped = text("StringBackupStopped"), failedText = text("StringBackupFailed"),
         noFolder = text("string_impossible_creer"), stop = mStopRequested](SessionWork& s) {
            for (std::size_t i = 0; i < ticked.size(); ++i) {
                const std::string& item = ticked[i];
                // "Abandon" stops the copy before the next file.
                if (stop->load() != 0) {
                    out->ok = false;
                    say(stopped + " " + num::integer(static_cast<long long>(out->copied)) + "/" +
                        num::integer(static_cast<long long>(ticked.size())));
                    break;
                }
                say("     " + item);
                // Split at the last separator. Example: "/Admin/Public/Scripts/a.job" gives folder
                // "/Admin/Public/Scripts" and name "a.job", copied into localRoot/Public/Scripts.
                // An item with no separator gets folder "" and lands in localRoot.
                const auto sep = item.find_last_of("/\\");
                const std::string remoteFolder = sep == std::string::npos ? std::string() : item.substr(0, sep);
                const std::string name = sep == std::string::npos ? item : item.substr(sep + 1);
                const auto rel = MirrorRelativeFolder(remoteFolder);
                // An unmappable folder or a refused name skips only this file; the copy goes on
                // with the next.
                if (!rel || !RemoteNameUsable(name, (fs::path(localRoot) / *rel).string() + "/")) {
                    s.message(failedText + " " + item);
                    out->ok = false;
                    continue;
                }
                const fs::path target = fs::path(localRoot) / *rel;
                std::error_code ec;
                fs::create_directories(target, ec);
                if (!fs::is_directory(target, ec)) {
                    s.message(noFolder + "  " + target.string());
                    out->ok = false;
                    // A local folder that cannot be made stops the whole copy, not just this file.
                    break;
                }
                // getFile is told whether this is the last file of the copy.
                const bool last = i + 1 == ticked.size();
                // Both folders are set before each file, since ticked files may sit in different
                // remote folders; the file keeps its name locally.
                if (s.changeDir(remoteFolder, target.string() + "/") && s.getFile(name, name, last)) {
                    ++out->copied;
                } else {
                    s.message(failedText + " " + item);
                    out->ok = false;
                }
            }
            // The last file's session was kept open for the next one: a stop leaves it to close here.
            if (!out->ok && s.connected()) s.disconnect();
        },
        [this, out, then](const std::string& failure) {
            // A step failure is shown in a box; per-file failures have already gone out through
            // s.message.
            if (!failure.empty()) ShowMsg(failure);
            mCopying = false;
            taskEnded();
            mCopied = out->copied;
            // True only when no file failed or was skipped, no stop came and the step itself did
            // not fail.
            mCopyOk = out->ok && failure.empty();
            if (then) then(mCopied, mCopyOk);
        });
}

void registerBackupTexts()
{
    static std::once_flag once;
    // call_once keeps the rows from being added twice, even if the first use comes from two
    // threads at once.
    std::call_once(once, [] { texts::add(texts::Family::Controller, kRows); });
}

}  // namespace mvx::linkui
