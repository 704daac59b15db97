/*
 * Uploads files chosen in a local mirror of the controller's admin folder to the matching folder
 * on the controller. The folder tree is kept inside MirrorRoot by setFolder, and the file list
 * shows that folder's files through the filter combo's pattern. Button2Click maps the folder's
 * path below the mirror onto RemoteMirrorBase. A queued session step then makes any missing remote
 * folders and puts each selected file, reporting names through the status callback that Open sets
 * and hideEvent clears. The completion callback records the count and re-enables the button.
 */
#include "restore.h"

#include "link/remotefiles.h"
#include "link/transfer.h"

#include "link/linkstate.h"
#include "link/controller.h"
#include "app/dialogs.h"
#include "core/fileutil.h"
#include "app/language.h"
#include "base/texts.h"

#include <QComboBox>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace mvx::tcl {

namespace {

namespace fs = std::filesystem;
using texts::Builtin;

// Built-in texts by key; the filter row is caption|pattern pairs read by fillFilters.
constexpr Builtin kRows[] = {
    {"FilterComboboX1", "Tous les fichiers (*.*)|*.*|Textes (*.TXT)|*.TXT|Scripts (*.TCL)|*.TCL|Include (*.INC)|*.INC"},
    {"StringRestoreNoFolder", "Dossier du KVX inaccessible :"},
    {"StringRestoreFailed", "Echec de l'envoi de"},
};

std::string text(const char* key)
{
    // Registering before each lookup lets text work before anything else registered the table; the
    // once flag makes repeats cheap.
    registerRestoreTexts();
    return texts::get(key);
}

// The filter text of the language files: caption|pattern pairs, "*.*" standing for every file.
void fillFilters(QComboBox* box, const std::string& filter)
{
    // Kept so a language change that refills the list stays on the same row, clamped when the new
    // filter has fewer pairs.
    const int current = box->currentIndex();
    box->clear();
    const QStringList parts = QString::fromStdString(filter).split('|');
    // A caption without a pattern after it is dropped; "Textes (*.TXT)|*.TXT" gives item "Textes
    // (*.TXT)" with data "*.TXT", and "*.*" is stored as "*".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString pattern = parts[i + 1].trimmed();
        box->addItem(parts[i], pattern == "*.*" ? QStringLiteral("*") : pattern);
    }
    // An empty filter still leaves one entry that shows every file.
    if (box->count() == 0) box->addItem("*", QStringLiteral("*"));
    // With at least one item the clamp range is valid, and a previous index of -1 becomes 0.
    box->setCurrentIndex(std::clamp(current, 0, static_cast<int>(box->count()) - 1));
}

// The size check keeps a lone "/" as the root.
std::string withoutTrailingSeparator(std::string s)
{
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    return s;
}

std::string normal(const std::string& path)
{
    std::error_code ec;
    // Errors land in ec and are ignored, so paths compare equal whatever their separators, ".."
    // parts or trailing slash.
    return withoutTrailingSeparator(fs::weakly_canonical(fs::absolute(path, ec), ec).lexically_normal().string());
}

// `path` inside `root` (or equal): the part below it with '/' separators, else nullopt.
std::optional<std::string> below(const std::string& root, const std::string& path)
{
    // Root "/p/Admin" and path "/p/Admin/Public/Scripts" give "Public/Scripts"; the root itself
    // gives "." and so ""; "/p/Other" gives "../Other" and so nullopt.
    const fs::path rel = fs::path(normal(path)).lexically_relative(normal(root));
    if (rel.empty()) return std::nullopt;
    const std::string s = rel.generic_string();
    if (s == ".") return std::string();
    if (s == ".." || s.rfind("../", 0) == 0) return std::nullopt;
    return s;
}

bool makeRemoteDir(linkui::SessionWork& session, const std::string& path)
{
    link::RemoteFiles* files = session.files();
    // Without a file session or a network nothing is tried; the caller ignores the result and
    // relies on the later changeDir.
    if (!files || !files->network()) return false;
    return files->makeDir(path);
}

std::string upper(std::string s)
{
    // ASCII letters only, so accented letters must match exactly.
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    return s;
}

// A pattern is "*", or "*.EXT" items separated by ";" (a translated filter may hold several).
bool matches(const std::string& name, const std::string& pattern)
{
    const std::string n = upper(name);
    std::size_t from = 0;
    // The <= lets the segment after the last ';' be read; cut + 1 then passes the end and stops
    // the loop.
    while (from <= pattern.size()) {
        const std::size_t cut = std::min(pattern.find(';', from), pattern.size());
        const std::string p = upper(pattern.substr(from, cut - from));
        // Empty combo data matches every file.
        if (p == "*" || p == "*.*" || pattern.empty()) return true;
        if (p.empty()) {
            from = cut + 1;
            continue;
        }
        // "*.TXT" becomes ".TXT" and is compared with the end of the upper-cased name, so
        // "readme.txt" matches.
        const std::string ext = p[0] == '*' ? p.substr(1) : p;  // ".TXT"
        if (n.size() >= ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0) return true;
        from = cut + 1;
    }
    return false;
}

}  // namespace

// The two state parts are joined by plain concatenation.
std::string MirrorRoot(link::Controller& controller) { return withoutTrailingSeparator(controller.state().ProgramDir + controller.state().AdminFolderName); }

std::string RestoreStartFolder(link::Controller& controller)
{
    std::string folder = MirrorRoot(controller);
    for (const char* part : {"Public", "Scripts"}) {
        // When nothing is found for a level, the name is appended as written; setFolder falls back
        // to the mirror root if that folder does not exist.
        const std::string found = FindFileNoCase(folder, part);
        folder = found.empty() ? folder + "/" + part : found;
    }
    return folder;
}

std::string RemoteMirrorBase(link::Controller& controller)
{
    // The parent of the remote public folder, keeping its separator: "/kvx/Public/" gives "/kvx/",
    // and a path with no separator gives the separator alone.
    const std::string pub = withoutTrailingSeparator(controller.state().RemotePublicDir);
    const auto pos = pub.find_last_of("/\\");
    return pos == std::string::npos ? std::string(1, kRemotePathSeparator) : pub.substr(0, pos + 1);
}

TFrestore::TFrestore(QWidget* parent, link::Controller& controller) : QDialog(parent), mController(controller)
{
    setObjectName("Frestore");
    setWindowTitle("Restauration");
    auto* top = new QVBoxLayout(this);
    auto* lists = new QHBoxLayout;
    mModel = new QFileSystemModel(this);
    mModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    // Rooted at the filesystem root so any mirror folder has an index; setFolder keeps the view
    // inside the mirror.
    mModel->setRootPath(QDir::rootPath());
    mTree = new QTreeView(this);
    mTree->setObjectName("DirectoryListBox1");
    mTree->setModel(mModel);
    // Only the name column stays visible.
    for (int col = 1; col < mModel->columnCount(); ++col) mTree->hideColumn(col);
    mTree->header()->hide();
    lists->addWidget(mTree, 1);
    mFiles = new QListWidget(this);
    mFiles->setObjectName("FileListBox1");
    mFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lists->addWidget(mFiles, 1);
    top->addLayout(lists, 1);
    mFilter = new QComboBox(this);
    mFilter->setObjectName("FilterComboBox1");
    fillFilters(mFilter, text("FilterComboboX1"));
    // The filter captions are rebuilt when the language changes.
    AddLanguageHook(texts::Family::Controller, this, [this](int) { fillFilters(mFilter, text("FilterComboboX1")); });
    top->addWidget(mFilter);
    auto* row = new QHBoxLayout;
    auto* transfer = new QPushButton(QString::fromUtf8("Transférer"), this);
    transfer->setObjectName("Button2");
    mTransfer = transfer;
    auto* closeButton = new QPushButton("Fermer", this);
    closeButton->setObjectName("Button1");
    row->addWidget(transfer);
    row->addWidget(closeButton);
    top->addLayout(row);

    connect(mTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { DirectoryListBox1Change(mModel->filePath(index).toStdString()); });
    connect(mFilter, &QComboBox::currentIndexChanged, this, [this](int) { refreshFiles(); });
    connect(transfer, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { Button1Click(); });
    resize(620, 440);
    RememberWindowPosition(this, false);
    RegisterTranslatedWindow(texts::Family::Controller, this);
    // "Transférer" replaces files on the controller: pressed, never reached by Enter.
    NoDefaultButtons(this);
}

void TFrestore::Open(std::function<void(const std::string&)> statusPanel, const std::string& startFolder)
{
    mStatus = std::move(statusPanel);
    const fs::path start(startFolder);
    // A relative start folder is appended to ProgramDir as is.
    setFolder(start.is_absolute() ? startFolder : mController.state().ProgramDir + startFolder);
    exec();
}

void TFrestore::setFolder(const std::string& folder)
{
    // The tree stays inside the mirror: a folder outside it (or a missing one) brings it back.
    std::error_code ec;
    std::string f = folder;
    // Outside the mirror or not a directory: the mirror root is used and created so the tree and
    // list have a folder to show.
    if (!below(MirrorRoot(mController), f) || !fs::is_directory(f, ec)) {
        f = MirrorRoot(mController);
        fs::create_directories(f, ec);
    }
    mFolder = normal(f);
    const QModelIndex index = mModel->index(QString::fromStdString(mFolder));
    if (index.isValid() && mTree->currentIndex() != index) {
        // Without the blocker, setCurrentIndex would fire currentChanged and re-enter setFolder.
        const QSignalBlocker block(mTree->selectionModel());
        mTree->setCurrentIndex(index);
        mTree->scrollTo(index);
    }
    refreshFiles();
}

void TFrestore::DirectoryListBox1Change(const std::string& folder) { setFolder(folder); }

void TFrestore::refreshFiles()
{
    mFiles->clear();
    const std::string pattern = mFilter->currentData().toString().toStdString();
    std::vector<std::string> names;
    std::error_code ec;
    // Any iteration error ends the listing quietly with what was read; names are then sorted by
    // byte value.
    for (fs::directory_iterator it(mFolder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && matches(it->path().filename().string(), pattern))
            names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    for (const auto& n : names) mFiles->addItem(QString::fromStdString(n));
}

void TFrestore::Button1Click() { close(); }

void TFrestore::Button2Click()
{
    // The button is disabled too; this also stops a queued click.
    if (mRunning) return;
    auto& c = mController.state();
    const std::string base = RemoteMirrorBase(mController);
    // mFolder "/p/Admin/Public/Scripts" with base "/kvx/" gives target "/kvx/Public/Scripts"; the
    // mirror root itself gives the base.
    const auto rel = below(MirrorRoot(mController), mFolder);
    const std::string local = mFolder + "/";
    std::string target = base;
    if (rel && !rel->empty()) target = withoutTrailingSeparator(base) + "/" + *rel;
    std::vector<std::string> selected;
    for (int i = 0; i < mFiles->count(); ++i)
        if (mFiles->item(i)->isSelected()) selected.push_back(mFiles->item(i)->text().toStdString());
    mRunning = true;
    mTransfer->setEnabled(false);
    // Shared so the step and the completion callback see the same count after this method returns.
    auto uploaded = std::make_shared<int>(0);
    QPointer<TFrestore> view(this);
    // Everything the step needs is copied in, texts included, because it runs after Button2Click
    // has returned.
    mSteps.post(
        [=, relative = rel.value_or(std::string()), programDir = c.ProgramDir,
         noFolder = text("StringRestoreNoFolder") + " " + target,
         failed = text("StringRestoreFailed") + " "](linkui::SessionWork& s) {
            // Its result is not checked; the change into the target below decides.
            s.changeDir(base, programDir);
            bool reached = s.changeDir(target, local);
            if (!reached) {
                // Make the missing folders one level at a time, then go in.
                std::string path = withoutTrailingSeparator(base);
                std::string part;
                // The added "/" flushes the last part: "Public/Scripts" makes base/Public, then
                // base/Public/Scripts; empty parts are skipped.
                for (char ch : relative + "/") {
                    if (ch == '/') {
                        if (!part.empty()) {
                            path += "/" + part;
                            makeRemoteDir(s, path);
                        }
                        part.clear();
                    } else {
                        part += ch;
                    }
                }
                reached = s.changeDir(target, local);
            }
            if (!reached) {
                // Never upload into some other folder that happens to be current.
                s.message(noFolder);
            } else {
                for (const auto& name : selected) {
                    linkui::TellWindow(view, [view, name] {
                        if (view->mStatus) view->mStatus(name);
                    });
                    // Entering the target again before each file means a failed change reports
                    // that file instead of putting it elsewhere.
                    if (s.changeDir(target, local) && s.putFile(name, name, false)) ++*uploaded;
                    else s.message(failed + name);
                }
            }
            // The session is closed after the step however the uploads went.
            s.disconnect();
        },
        [this, uploaded](const std::string& failure) {
            // A failure text from the step is shown; the count is taken either way.
            if (!failure.empty()) ShowMsg(failure);
            mUploaded = *uploaded;
            mRunning = false;
            mTransfer->setEnabled(true);
        });
}

void TFrestore::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // Clears the status panel; with the callback gone, names reported later by a running step are
    // not shown.
    if (mStatus) mStatus("");
    mStatus = nullptr;
}

void registerRestoreTexts()
{
    // The rows are added once, however many lookups call this.
    static std::once_flag once;
    std::call_once(once, [] { texts::add(texts::Family::Controller, kRows); });
}

}  // namespace mvx::tcl
