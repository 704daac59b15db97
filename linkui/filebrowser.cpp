/*
 * Browses the controller's folders in a window with a file list, an editor, a server memo and
 * progress bars. listFolder lists a remote folder into mEntries, sorted by name; the rows, the TCL
 * handler and RemoteListing are all built from that same vector. A click on a row enters a folder,
 * or downloads a file into the program folder and shows it in the editor; the editor's text can
 * then be uploaded, saved on the PC, or replaced from a local file. Every remote action goes
 * through mSteps: the work runs with a SessionWork, and its completion carries the result back
 * through a shared struct. mTasks counts steps still running; the list stays greyed and most click
 * handlers return early while it is above 0. The FTP session's replies arrive through StatusFeed
 * and are added to the memo in batches.
 */
#include "filebrowser.h"

#include "link/ftp.h"
#include "link/linktexts.h"
#include "link/reboot.h"
#include "linkui/linkreporter.h"
#include "link/remotefiles.h"
#include "link/remotename.h"
#include "link/transfer.h"

#include "app/appearance.h"
#include "link/linkstate.h"
#include "link/controller.h"
#include "app/dialogs.h"
#include "core/fileutil.h"
#include "core/inifile.h"
#include "app/opendialog.h"
#include "app/language.h"
#include "base/numtext.h"
#include "base/texts.h"
#include "base/wholefile.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTextCursor>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <utility>
#include <sstream>

namespace mvx::linkui {

using namespace mvx::link;

namespace {

namespace fs = std::filesystem;
using texts::Builtin;

// Built-in texts of the controller family, registered once and looked up by key through text().
constexpr Builtin kRows[] = {
    {"StringBrowserNotAvailable", "Fonction non disponible avec ce type d'KVX"},
    {"String_ftp_kvx_input_upload", "Load File in KVX"},
    {"String_ftp_kvx_input_filename", "Name of file?"},
    {"StringDelete", "Delete"},
    {"stringdirectory", "Nom du répertoire:"},
    {"stringnom", "Nom"},
    {"StringBrowserListFailed", "Dossier du KVX inaccessible :"},
    {"StringBrowserDeleteFailed", "Suppression impossible :"},
    {"StringBrowserMkdirFailed", "Création impossible :"},
    {"StringBrowserSaveFailed", "Enregistrement impossible :"},
    {"StringBrowserReadFailed", "Lecture impossible :"},
    {"StringBrowserBuildingList", "Création de la liste des fichiers de l'KVX"},
};

std::string text(const char* key)
{
    // Registering before each lookup lets static helpers such as ListTreeRecursive find these rows
    // even before any window exists.
    registerBrowserTexts();
    return texts::get(key);
}

// Set by each new window. The destructor clears it only while it still points to that window.
TFNClientFTP* gBrowser = nullptr;

// Once the memo holds this many lines, and washing is ticked, it is cleared before the next line.
constexpr int kWashLines = 10;
// How long the session's replies gather before the memo shows them.
constexpr int kStatusBatchMs = 20;
// At most 255 subfolders of one folder are walked, and no deeper than 32 levels below the start
// folder.
constexpr int kMaxSubfolders = 255;
constexpr int kMaxDepth = 32;

// For example, "" with "a" gives "a", "/x/" gives "/x/a", and "/x" gives "/x" followed by
// kRemotePathSeparator and then "a".
std::string joinRemote(const std::string& dir, const std::string& name)
{
    if (dir.empty()) return name;
    if (dir.back() == '/' || dir.back() == '\\') return dir + name;
    return dir + kRemotePathSeparator + name;
}

std::string upper(std::string s)
{
    // Only ASCII letters are raised; every other byte stays as it is.
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    return s;
}

// Pads with spaces to two characters: 5 becomes " 5", and 123 stays "123".
std::string pad2(long long v)
{
    std::string s = num::integer(v);
    return s.size() < 2 ? std::string(2 - s.size(), ' ') + s : s;
}

// Pads with a zero to two characters: 3 becomes "03".
std::string zero2(int v)
{
    std::string s = num::integer(v);
    return s.size() < 2 ? "0" + s : s;
}

bool readFile(const std::string& path, std::string& out) { return ReadWholeFile(path, out); }

// A listed entry as the list shows it: an FTP listing's date with the year filled in.
BrowserEntry browserEntry(const RemoteEntry& e, int year)
{
    // A listing without a listed date keeps modifiedText as it is.
    return {e.name, e.directory, e.link, e.size,
            e.listedDate.empty() ? e.modifiedText : FtpDateText(e.listedDate, year), e.group, e.owner, e.attributes};
}

}  // namespace

// Keeps the trailing separator: "/a/b/c" gives "/a/b/". A path with no separator is returned
// unchanged.
std::string ParentFolder(const std::string& remoteDir)
{
    const auto pos = remoteDir.find_last_of("/\\");
    if (pos == std::string::npos) return remoteDir;
    return remoteDir.substr(0, pos + 1);
}

// Never shortens below one character, so "/" stays "/", while "/a//" becomes "/a".
std::string StripTrailingSeparators(const std::string& folder)
{
    std::string f = folder;
    while (f.size() > 1 && (f.back() == '/' || f.back() == '\\')) f.pop_back();
    return f;
}

// Turns a listing date of the form month, day, then a time or a year into "MM/DD/YYYY hh:mm". For
// example, "Mar 5 9:30" gives "03/05/<currentYear> 09:30", and when the third field has no colon
// it is the year, with time "00:00". An unknown month or a day that does not parse returns the
// input unchanged.
std::string FtpDateText(const std::string& listed, int currentYear)
{
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::istringstream in(listed);
    std::string mon, day, third;
    if (!(in >> mon >> day >> third)) return listed;
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (mon == kMonths[i]) month = i + 1;
    const auto d = num::parseStrict(day);
    if (month == 0 || !d) return listed;
    std::string year = num::integer(currentYear), time = "00:00";
    if (third.find(':') != std::string::npos)
        time = third.size() == 4 ? "0" + third : third;
    else
        year = third;
    return zero2(month) + "/" + zero2(static_cast<int>(*d)) + "/" + year + " " + time;
}

int TransferBarMaximum(std::uint64_t announced)
{
    // The bar counts in an int: sizes past its range are clipped.
    if (announced == 0) return 2147483646;
    return static_cast<int>(std::min<std::uint64_t>(announced, 2147483646));
}

// Speed is done/1024/elapsed, and the time left is (maximum-done)/1024/speed, rounded to whole
// seconds. For example, 512000 bytes after 2 s gives 250 KB/s; with maximum 1024000 that leaves
// 500 KB, or 2 s, shown as " 0: 0: 2". With zero elapsed time or nothing done, the remaining part
// stays empty.
std::string TransferProgressText(bool reading, std::uint64_t done, std::uint64_t maximum, double elapsedSeconds)
{
    double speed = 0.0;
    if (elapsedSeconds > 0) speed = static_cast<double>(done) / 1024.0 / elapsedSeconds;
    std::string remaining;
    if (speed > 0) {
        const double left = maximum > done ? static_cast<double>(maximum - done) : 0.0;
        const long long secs = std::llround(left / 1024.0 / speed);
        remaining = "Time remaining " + pad2(secs / 3600) + ":" + pad2(secs / 60 % 60) + ":" + pad2(secs % 60);
    }
    return std::string(reading ? "Download speed " : "Uploade speed ") + num::fixed(speed, 2) + " KB/s" + "; " +
           remaining;
}

// Turns tabs into spaces, trims spaces and CRs at both ends of each line, and drops blank lines.
// The one exception: a single blank line is kept before a line starting with "[" that followed
// blank lines, unless nothing was written yet. For example, "a\n\n\n[S]" gives "a\n\n[S]\n", while
// "a\n\nb" gives "a\nb\n".
std::string CompactText(const std::string& textIn)
{
    std::string out;
    bool pendingEmpty = false;
    std::istringstream in(textIn);
    std::string line;
    while (std::getline(in, line)) {
        std::replace(line.begin(), line.end(), '\t', ' ');
        const auto b = line.find_first_not_of(" \r");
        if (b == std::string::npos) {
            pendingEmpty = true;
            continue;
        }
        line = line.substr(b, line.find_last_not_of(" \r") - b + 1);
        if (line[0] == '[' && pendingEmpty && !out.empty()) out += "\n";
        pendingEmpty = false;
        out += line + "\n";
    }
    return out;
}

TFNClientFTP* FileBrowser() { return gBrowser; }

// Shared between the session's status handler, which may run on any thread, and the window.
// `queued` stays true from the first add until take, so only one wake-up is posted per batch.
struct TFNClientFTP::StatusFeed {
    std::mutex mutex;
    std::vector<std::optional<std::string>> items;  // a reply, or nullopt for the session's end
    bool queued = false;
    // True when the window is to be told (the first item since it last took them).
    bool add(std::optional<std::string> item)
    {
        std::lock_guard lock(mutex);
        items.push_back(std::move(item));
        // exchange returns the earlier flag, so only the first add after a take answers true.
        return !std::exchange(queued, true);
    }
    std::vector<std::optional<std::string>> take()
    {
        std::lock_guard lock(mutex);
        queued = false;
        // Hands over every item gathered so far and leaves the vector empty under the same lock.
        return std::exchange(items, {});
    }
};

TFNClientFTP::TFNClientFTP(QWidget* parent, link::Controller& controller) : QDialog(parent), mController(controller)
{
    registerBrowserTexts();
    setObjectName("FNClientFTP");
    setWindowTitle("FTP Client");
    // The newest window is the one FileBrowser() returns.
    gBrowser = this;

    auto* top = new QVBoxLayout(this);
    auto* tools = new QToolBar(this);
    QAction* open = tools->addAction("Open");
    open->setObjectName("tbtnFileOpen");
    QAction* search = tools->addAction("Search");
    search->setObjectName("tbtnSearch");
    QAction* next = tools->addAction("Search next");
    next->setObjectName("tbtnSearchReplace");
    QAction* prev = tools->addAction("Search previous");
    prev->setObjectName("ToolButton1");
    QAction* replace = tools->addAction("Replace");
    replace->setObjectName("ToolButton4");
    top->addWidget(tools);

    mLabel3 = new QLabel(this);
    mLabel3->setObjectName("Label3");
    top->addWidget(mLabel3);

    auto* split = new QSplitter(Qt::Vertical, this);
    mFilesBox = new QGroupBox("Files", split);
    mFilesBox->setObjectName("GroupBox1");
    auto* boxLayout = new QVBoxLayout(mFilesBox);
    mList = new QTreeWidget(mFilesBox);
    mList->setObjectName("ListBox1");
    mList->setHeaderLabels({"Name", "Size", "Type", "Modify", "Group", "user", "Attributes"});
    mList->setRootIsDecorated(false);
    mList->setContextMenuPolicy(Qt::CustomContextMenu);
    boxLayout->addWidget(mList);
    mEditor = new QsciScintilla(split);
    mEditor->setObjectName("SynEdit1");
    mEditor->setUtf8(true);
    mEditor->setFont(CodeFont());
    // Lets eventFilter turn Tab into spaces in the editor.
    mEditor->installEventFilter(this);
    top->addWidget(split, 1);

    auto* statusRow = new QHBoxLayout;
    mStatus = new QPlainTextEdit(this);
    mStatus->setObjectName("RichEdit3");
    mStatus->setReadOnly(true);
    mStatus->setMaximumHeight(90);
    mStatus->setPlaceholderText("Etat du serveur");
    statusRow->addWidget(mStatus, 1);
    mWashing = new QCheckBox("Automatic washing", this);
    mWashing->setObjectName("CheckBox1");
    mWashing->setChecked(true);
    statusRow->addWidget(mWashing);
    top->addLayout(statusRow);

    mTransferBar = new QProgressBar(this);
    mTransferBar->setObjectName("ProgressBar1");
    mTransferBar->setValue(0);
    top->addWidget(mTransferBar);
    mRebootBar = new QProgressBar(this);
    mRebootBar->setObjectName("ProgressBar2");
    mRebootBar->setRange(0, 100);
    mRebootBar->setVisible(false);
    top->addWidget(mRebootBar);

    auto* buttons = new QHBoxLayout;
    // Auto-default is off, so Enter never presses one of these buttons.
    auto addButton = [&](const char* name, const char* caption, auto handler) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        buttons->addWidget(b);
    };
    addButton("BitBtnConfig", "Config files", [this] { ConfigFilesClick(); });
    addButton("BitBtnTrajectories", "Trajectories", [this] { TrajectoriesClick(); });
    addButton("BitBtnMesures", "Mesures && Log", [this] { MesuresClick(); });
    addButton("BitBtnReadPC", "Read from PC", [this] { ReadFromPcClick(); });
    addButton("BitBtnSavePC", "Save to PC", [this] { SaveToPcClick(); });
    addButton("BitBtnSaveKVX", "Save in KVX", [this] { SaveInKvxClick(); });
    addButton("BitBtnReset", "Reset KVX", [this] { ResetKvxClick(); });
    addButton("BitBtnClose", "Close", [this] { close(); });
    top->addLayout(buttons);

    // Turns a thrown std::exception into a message box. It wraps the list clicks and the popup
    // items only.
    auto guard = [](auto f) {
        return [f] {
            try {
                f();
            } catch (const std::exception& e) {
                ShowMsg(e.what());
            }
        };
    };
    connect(mList, &QTreeWidget::itemClicked, this, [this, guard](QTreeWidgetItem* item, int) {
        const int row = mList->indexOfTopLevelItem(item);
        guard([this, row] { ListBox1Click(row); })();
    });
    connect(open, &QAction::triggered, this, [this] { FileOpenClick(); });
    connect(search, &QAction::triggered, this, [this] { SearchClick(); });
    connect(next, &QAction::triggered, this, [this] { SearchAgain(false); });
    connect(prev, &QAction::triggered, this, [this] { SearchAgain(true); });
    connect(replace, &QAction::triggered, this, [this] { ReplaceClick(); });

    // The program's one FTP session reports here: the server's replies and its end, in order.
    QPointer<TFNClientFTP> self(this);
    mFeed = std::make_shared<StatusFeed>();
    auto feed = [self, items = mFeed](std::optional<std::string> item) {
        if (!items->add(std::move(item))) return;
        // The wake-up is queued to the GUI thread, which then waits kStatusBatchMs, so the replies
        // of those 20 ms reach the memo in one append.
        QMetaObject::invokeMethod(qApp, [self] {
            if (self) QTimer::singleShot(kStatusBatchMs, self, [self] {
                if (self) self->showStatusFeed();
            });
        }, Qt::QueuedConnection);
    };
    // The first handler takes each reply line, and the second marks the session's end as an empty
    // item.
    mController.ftp().setStatusHandler({[feed](const std::string& line) { feed(line); },
                                          [feed] { feed(std::nullopt); }});

    auto* menu = new QMenu(this);
    menu->setObjectName("PopupMenu1");
    connect(menu->addAction("Remonter"), &QAction::triggered, this, guard([this] { Remonter1Click(); }));
    connect(menu->addAction("Save in curent directory"), &QAction::triggered, this,
            guard([this] { SaveInCurrentDirectory1Click(); }));
    connect(menu->addAction("Delete"), &QAction::triggered, this, guard([this] { Delete1Click(); }));
    connect(menu->addAction("Create a new subdirectory"), &QAction::triggered, this,
            guard([this] { CreateSubdirectory1Click(); }));
    connect(mList, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& p) { menu->popup(mList->viewport()->mapToGlobal(p)); });

    resize(760, 620);
    RememberWindowPosition(this, true);
    RegisterTranslatedWindow(texts::Family::Controller, this);
    // "Reset KVX" and the uploads are pressed, never reached by Enter.
    NoDefaultButtons(this);
}

// A newer window that has already replaced gBrowser keeps its status handler.
TFNClientFTP::~TFNClientFTP()
{
    if (gBrowser == this) {
        gBrowser = nullptr;
        mController.ftp().setStatusHandler({});
    }
}

void TFNClientFTP::SetTclListHandler(std::function<void(const std::vector<BrowserEntry>&)> handler)
{
    mTclList = std::move(handler);
}

void TFNClientFTP::SetCloseHandler(std::function<void()> handler) { mOnClose = std::move(handler); }

void TFNClientFTP::washStatus()
{
    // Clears only when washing is ticked and the memo has reached kWashLines lines.
    if (mWashing->isChecked() && mStatus->blockCount() >= kWashLines) mStatus->clear();
}

// Takes the gathered items and replays washing over them without touching the memo per item. For
// example, with washing on, a memo of 8 lines and 4 new replies: after the second reply it holds
// 10, so the third clears it, and the memo ends with only replies 3 and 4. A session end counts as
// a wash check but adds no line.
void TFNClientFTP::showStatusFeed()
{
    if (!mFeed) return;
    const std::vector<std::optional<std::string>> items = mFeed->take();
    if (items.empty()) return;
    // The memo ends as it would after each item in turn (washed before an addition and at the
    // session's end once it holds kWashLines lines); only the lines that stay are laid out.
    const bool washing = mWashing->isChecked();
    // An empty document still reports one block, so it is counted as 0 lines.
    int lines = mStatus->document()->isEmpty() ? 0 : mStatus->blockCount();
    bool cleared = false;
    std::vector<const std::string*> kept;
    for (const std::optional<std::string>& item : items) {
        if (washing && lines >= kWashLines) {
            cleared = true;
            kept.clear();
            lines = 0;
        }
        if (item) {
            kept.push_back(&*item);
            ++lines;
        }
    }
    if (cleared) mStatus->clear();
    if (kept.empty()) return;
    QString text;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) text += '\n';
        text += QString::fromStdString(*kept[i]);
    }
    mStatus->appendPlainText(text);
}

void TFNClientFTP::addStatus(const std::string& line)
{
    // The session's replies so far come first.
    showStatusFeed();
    washStatus();
    mStatus->appendPlainText(QString::fromStdString(line));
}

void TFNClientFTP::setEditorText(const std::string& content)
{
    // The content is taken as UTF-8 bytes with its length given explicitly.
    mEditor->setText(QString::fromUtf8(content.data(), static_cast<int>(content.size())));
}

// An empty folder, or one equal to the current folder, is ignored. ".." goes to ParentFolder of
// the current folder, and any other name loses its trailing separators. The comparison is made
// before stripping.
void TFNClientFTP::ChangeDirectory(const std::string& folderIn)
{
    if (folderIn.empty() || folderIn == mFolder) return;
    const std::string folder = folderIn == ".." ? ParentFolder(mFolder) : StripTrailingSeparators(folderIn);
    listFolder(folder);
}

// Each step raises mTasks and greys the list. Its completion re-enables the list only when no
// other step is left. A non-empty failure text goes to the memo, and `done` is then skipped.
void TFNClientFTP::runStep(std::function<void(SessionWork&)> work, std::function<void()> done)
{
    ++mTasks;
    mList->setEnabled(false);
    mSteps.post(std::move(work), [this, done](const std::string& failure) {
        --mTasks;
        mList->setEnabled(mTasks == 0);
        if (!failure.empty()) addStatus(failure);
        else if (done) done();
    });
}

// mFolder and the titles change at once, and the rows and the TCL handler are emptied before the
// listing starts, so stale rows cannot be clicked meanwhile.
void TFNClientFTP::listFolder(const std::string& folder)
{
    auto& c = mController.state();
    mFolder = folder;
    // Both places that name the current folder name the same one.
    mLabel3->setText(QString::fromStdString(folder));
    mFilesBox->setTitle(QString::fromStdString(folder));
    mEntries.clear();
    fillList();
    if (mTclList) mTclList({});
    const int mode = c.TransferMode;
    RemoteFiles* files = mController.files(mode);
    // No file access for the current transfer mode: the list stays empty and counts as listed.
    if (!files) {
        mListed = true;
        return;
    }
    struct Listed {
        bool entered = false;
        std::optional<std::vector<RemoteEntry>> entries;
        std::string error;
    };
    auto out = std::make_shared<Listed>();
    runStep(
        [out, files, folder, local = c.ProgramDir](SessionWork& s) {
            out->entered = s.changeDir(folder, local);
            if (!out->entered) return;
            out->entries = files->list(folder);
            if (!out->entries) out->error = files->lastError();
        },
        [this, out, folder, mode] {
            // When the folder could not be entered, the list stays empty and RemoteListing is left
            // as it was.
            if (!out->entered) {
                mListed = false;
                addStatus(text("StringBrowserListFailed") + " " + folder);
                return;
            }
            const bool ok = out->entries.has_value();
            // The SFTP library's failures are shown as its own text.
            if (!ok && mode == TransferSftp) ShowMsg(out->error);
            // Listing dates that carry no year get the current one.
            const int year = QDate::currentDate().year();
            mEntries.clear();
            if (ok)
                for (const RemoteEntry& e : *out->entries)
                    if (e.name != "." && e.name != "..") mEntries.push_back(browserEntry(e, year));
            if (!ok) addStatus(text("StringBrowserListFailed") + " " + folder);
            // One sort for the rows and what they stand for, so a row always opens its own entry.
            std::sort(mEntries.begin(), mEntries.end(),
                      [](const BrowserEntry& a, const BrowserEntry& b) { return a.name < b.name; });
            std::vector<std::string> names;
            for (const auto& e : mEntries) names.push_back(e.name);
            // The names are stored in the same sorted order as the rows.
            mController.transfer().RemoteListing = names;
            fillList();
            if (mTclList) mTclList(mEntries);
            mListed = ok;
        });
}

// Row i always shows mEntries[i], so the row indexes from clicks and selections pick out the entry
// directly.
void TFNClientFTP::fillList()
{
    mList->clear();
    for (const auto& e : mEntries) {
        auto* item = new QTreeWidgetItem(mList);
        item->setText(0, QString::fromStdString(e.name));
        item->setText(1, QString::fromStdString(num::integer(static_cast<long long>(e.size))));
        item->setText(2, e.directory ? "Directory" : "File");
        item->setText(3, QString::fromStdString(e.modified));
        item->setText(4, QString::fromStdString(e.group));
        item->setText(5, QString::fromStdString(e.user));
        item->setText(6, QString::fromStdString(e.attributes));
    }
}

// Skips changeDir when the session is already connected in that remote folder with the same local
// folder. It runs on the session step's side.
bool TFNClientFTP::EnterFolder(SessionWork& s, const std::string& folder, const std::string& localDir)
{
    if (s.remoteDir() == folder && s.connected() && s.localDir() == localDir) return true;
    return s.changeDir(folder, localDir);
}

void TFNClientFTP::goToFolder(const std::string& folder)
{
    ChangeDirectory(folder);
    mEditor->clear();
    // mFolder was already updated by listFolder, so the title names the new folder before its
    // listing arrives.
    mFilesBox->setTitle(QString::fromStdString(mFolder));
}

// The name is checked against the program folder before any step; a refused name calls
// `then(false)` at once. The file lands in the program folder under its own name.
void TFNClientFTP::download(const BrowserEntry& e, std::function<void(bool)> then)
{
    auto& c = mController.state();
    if (!RemoteNameUsable(e.name, c.ProgramDir)) {
        ShowMsg(RemoteNameRefusedText(e.name));
        then(false);
        return;
    }
    struct Fetched {
        bool ok = false;
        bool followed = false;  // the bar and the memo followed the bytes
        std::string from;
        std::string error;
    };
    auto out = std::make_shared<Fetched>();
    QPointer<TFNClientFTP> view(this);
    runStep(
        [out, view, folder = mFolder, name = e.name, local = c.ProgramDir](SessionWork& s) {
            if (!EnterFolder(s, folder, local)) return;
            RemoteFiles* files = s.files();
            // Without progress reports, the file goes through getFile, and no error box is shown
            // for it here.
            if (!files || !files->reportsProgress()) {
                out->ok = s.getFile(name, name, false);
                return;
            }
            // The bar follows the bytes, the memo the speed.
            out->followed = true;
            out->from = joinRemote(folder, name);
            // An unknown size becomes 0, which gives the bar its largest maximum.
            const std::optional<std::uint64_t> size = files->size(out->from);
            out->ok = TransferWithProgress(view, *files, true, out->from, local + name, size ? *size : 0, out->error);
        },
        [this, out, then] {
            if (out->followed) {
                mTransferBar->setValue(0);
                if (!out->ok) ShowMsg(text("StringBrowserReadFailed") + " " + out->from + " " + out->error);
            }
            then(out->ok);
        });
}

// Runs in the session step. Each widget change goes through TellWindow with the window's QPointer.
// The progress callback always answers true, so the transfer is never stopped from here.
bool TFNClientFTP::TransferWithProgress(QPointer<TFNClientFTP> view, RemoteFiles& files, bool reading,
                                        const std::string& remote, const std::string& local, std::uint64_t announced,
                                        std::string& error)
{
    const int maximum = TransferBarMaximum(announced);
    TellWindow(view, [view, maximum] { view->mTransferBar->setMaximum(maximum); });
    QElapsedTimer clock;
    clock.start();
    auto progress = [view, &clock, announced, reading](std::uint64_t done, std::uint64_t total) {
        // A total reported by the library wins over the announced size.
        const std::uint64_t max = total ? total : announced;
        const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const std::string line = TransferProgressText(reading, done, max, elapsed);
        const int value = static_cast<int>(std::min<std::uint64_t>(done, 2147483646));
        TellWindow(view, [view, line, value] {
            // The value is clipped to the bar's maximum, and each report also adds a speed line to
            // the memo, which washing keeps short.
            view->mTransferBar->setValue(std::min(value, view->mTransferBar->maximum()));
            view->addStatus(line);
        });
        return true;
    };
    const bool ok = reading ? files.get(remote, local, progress) : files.put(local, remote, progress);
    if (!ok) error = files.lastError();
    return ok;
}

void TFNClientFTP::ListBox1Click(int row)
{
    // Ignored while any step runs, so a click cannot start a second transfer over the first.
    if (mTasks > 0) return;
    if (row < 0 || row >= static_cast<int>(mEntries.size())) return;
    const BrowserEntry e = mEntries[static_cast<std::size_t>(row)];
    // Set even for folders, so it names the last row clicked.
    mController.transfer().RemoteFileName = e.name;
    if (e.directory) {
        // Folder names are checked without a local folder, since nothing is written on the PC for
        // them.
        if (!RemoteNameUsable(e.name, {})) {
            ShowMsg(RemoteNameRefusedText(e.name));
            return;
        }
        goToFolder(joinRemote(mFolder, e.name));
        return;
    }
    mEditor->clear();
    download(e, [this, name = e.name](bool ok) {
        if (ok) {
            std::string content;
            // A read failure leaves the editor empty without a message.
            if (readFile(mController.state().ProgramDir + name, content)) setEditorText(content);
        }
        mFilesBox->setTitle(QString::fromStdString(mFolder));
    });
}

void TFNClientFTP::ConfigFilesClick()
{
    const int mode = mController.state().TransferMode;
    // Config files need a remote transfer mode. The other two buttons list their folders without
    // this check.
    if (mode == TransferLocal || mode == TransferNone) {
        ShowMsg(text("StringBrowserNotAvailable"));
        return;
    }
    listFolder(mController.state().RemoteConfigDir);
    mEditor->clear();
}

void TFNClientFTP::TrajectoriesClick()
{
    listFolder(mController.state().RemoteTrajectoriesDir);
    mEditor->clear();
}

void TFNClientFTP::MesuresClick()
{
    listFolder(mController.state().RemoteLogDir);
    mEditor->clear();
}

void TFNClientFTP::ReadFromPcClick(const std::string& pathIn)
{
    std::string path = pathIn;
    // An empty path asks for a file, and a cancelled dialog does nothing.
    if (path.empty()) {
        path = QFileDialog::getOpenFileName(this, {}, QString::fromStdString(mController.state().ProgramDir),
                                            "All (*.*);;INI files (*.INI);;Measures (*.MES);;Trajectory (*.TRJ)")
                   .toStdString();
        if (path.empty()) return;
    }
    std::string content;
    if (!readFile(path, content)) {
        ShowMsg(text("StringBrowserReadFailed") + " " + path);
        return;
    }
    // The user's file is only read: its layout is tidied in the editor, not on disk.
    setEditorText(CompactText(content));
}

void TFNClientFTP::SaveToPcClick(const std::string& pathIn)
{
    std::string path = pathIn;
    if (path.empty()) {
        // The file name proposed is the last remote file clicked, inside the program folder.
        path = QFileDialog::getSaveFileName(this, {},
                                            QString::fromStdString(mController.state().ProgramDir + mController.transfer().RemoteFileName))
                   .toStdString();
        if (path.empty()) return;
    }
    std::string error;
    if (!WriteFileAtomic(path, mEditor->text().toStdString(), &error))
        ShowMsg(text("StringBrowserSaveFailed") + " " + path + " " + error);
}

void TFNClientFTP::SaveInKvxClick()
{
    if (mTasks > 0) return;
    auto& c = mController.state();
    // The shown folder is entered before the name is asked, as the upload goes there.
    runStep([folder = mFolder, local = c.ProgramDir](SessionWork& s) { EnterFolder(s, folder, local); },
            [this] { askAndUpload(); });
}

void TFNClientFTP::askAndUpload()
{
    auto& c = mController.state();
    std::string name = mController.transfer().RemoteFileName;
    const std::string ext = upper(fs::path(name).extension().string());
    // The extension check ignores case. For example, "a.bin" gives ".BIN", so no name is proposed
    // for such files and the user must type one.
    if (ext == ".BIN" || ext == ".OUT") name.clear();
    if (!InputQueryDialog(text("String_ftp_kvx_input_upload"), text("String_ftp_kvx_input_filename"), name)) return;
    // Only the file part names the local copy and the remote file: a typed folder never leads
    // the copy outside the program folder or the current remote folder.
    const std::string part = fs::path(name).filename().string();
    if (!RemoteNameUsable(part, c.ProgramDir)) {
        ShowMsg(RemoteNameRefusedText(name));
        return;
    }
    std::string error;
    // The local copy is written first; if it cannot be written, nothing is sent.
    if (!WriteFileAtomic(c.ProgramDir + part, mEditor->text().toStdString(), &error)) {
        ShowMsg(text("StringBrowserSaveFailed") + " " + part + " " + error);
        return;
    }
    struct Sent {
        bool ok = false;
        bool followed = false;
    };
    auto out = std::make_shared<Sent>();
    QPointer<TFNClientFTP> view(this);
    runStep(
        [out, view, folder = mFolder, part, local = c.ProgramDir](SessionWork& s) {
            if (!EnterFolder(s, folder, local)) return;
            RemoteFiles* files = s.files();
            if (files && files->reportsProgress()) {
                out->followed = true;
                std::string ftpError;
                std::error_code ec;
                // If the local size cannot be read, 0 is passed and the bar takes its largest
                // maximum.
                const auto bytes = fs::file_size(local + part, ec);
                out->ok = TransferWithProgress(view, *files, false, joinRemote(folder, part), local + part,
                                               ec ? 0 : bytes, ftpError);
                // The next step then finds the session not connected, so EnterFolder opens it
                // again.
                s.disconnect();
            } else {
                out->ok = s.putFile(part, part, true);
            }
        },
        [this, out, part] {
            if (out->followed) mTransferBar->setValue(0);
            if (!out->ok) {
                // The text stays in the editor (and in the local copy) when the upload failed.
                ShowMsg(text("StringBrowserSaveFailed") + " " + joinRemote(mFolder, part));
                return;
            }
            mEditor->clear();
        });
}

// Posted directly rather than through runStep, so its completion can also re-enable "Reset KVX"
// whether the reboot failed or not.
void TFNClientFTP::ResetKvxClick()
{
    // The reboot is a step of the window's session (it closes the session and opens it again);
    // "Reset KVX" stays greyed until it has ended.
    auto* reset = findChild<QPushButton*>("BitBtnReset");
    reset->setEnabled(false);
    ++mTasks;
    mList->setEnabled(false);
    mSteps.post(
        [progress = BarProgress(mRebootBar)](SessionWork& s) {
            s.byController([&](link::Controller& c) { c.reboot(progress); });
        },
        [this, reset](const std::string& failure) {
            --mTasks;
            mList->setEnabled(mTasks == 0);
            reset->setEnabled(true);
            if (!failure.empty()) addStatus(failure);
        });
}

void TFNClientFTP::Remonter1Click() { goToFolder(".."); }

int TFNClientFTP::selectedRow() const
{
    auto* item = mList->currentItem();
    // -1 when no row is current.
    return item ? mList->indexOfTopLevelItem(item) : -1;
}

// Enters the selected entry, as a remote folder, and puts the program-folder file of the same name
// into it. The list is not refreshed afterwards.
void TFNClientFTP::SaveInCurrentDirectory1Click()
{
    if (mTasks > 0) return;
    auto& c = mController.state();
    const int row = selectedRow();
    if (row < 0 || row >= static_cast<int>(mEntries.size())) return;
    const std::string name = mEntries[static_cast<std::size_t>(row)].name;
    if (!RemoteNameUsable(name, c.ProgramDir)) {
        ShowMsg(RemoteNameRefusedText(name));
        return;
    }
    const std::string into = joinRemote(mFolder, name);
    auto sent = std::make_shared<bool>(false);
    runStep([sent, into, name, local = c.ProgramDir](
                SessionWork& s) { *sent = s.changeDir(into, local) && s.putFile(name, name, true); },
            [sent, into, name] {
                if (!*sent) ShowMsg(text("StringBrowserSaveFailed") + " " + joinRemote(into, name));
            });
}

void TFNClientFTP::Delete1Click()
{
    if (mTasks > 0) return;
    const int row = selectedRow();
    if (row < 0 || row >= static_cast<int>(mEntries.size())) return;
    const BrowserEntry e = mEntries[static_cast<std::size_t>(row)];
    // The delete is confirmed before the name is checked; a folder is removed as a folder,
    // anything else as a file.
    if (MsgDialog(e.name + " " + text("StringDelete"), 0, MbYes | MbNo) != MrYes) return;
    if (!RemoteNameUsable(e.name, {})) {
        ShowMsg(RemoteNameRefusedText(e.name));
        return;
    }
    changeEntry(joinRemote(mFolder, e.name), e.directory ? Change::RemoveDir : Change::RemoveFile);
}

void TFNClientFTP::CreateSubdirectory1Click()
{
    if (mTasks > 0) return;
    std::string name;
    if (!InputQueryDialog(text("stringdirectory"), text("stringnom"), name)) return;
    if (!RemoteNameUsable(name, {})) {
        ShowMsg(RemoteNameRefusedText(name));
        return;
    }
    changeEntry(joinRemote(mFolder, name), Change::MakeDir);
}

// `path` is the full remote path. If the current folder cannot be entered, nothing is shown and
// the list is left as it was. Otherwise a failure shows the library's error text, and the folder
// is listed again either way, so the rows show what the server now holds.
void TFNClientFTP::changeEntry(const std::string& path, Change change)
{
    struct Changed {
        bool entered = false;
        bool ok = false;
        std::string error;
    };
    auto out = std::make_shared<Changed>();
    runStep(
        [out, path, change, folder = mFolder, local = mController.state().ProgramDir](SessionWork& s) {
            out->entered = EnterFolder(s, folder, local);
            if (!out->entered) return;
            RemoteFiles* files = s.files();
            if (!files) return;
            out->ok = change == Change::MakeDir ? files->makeDir(path)
                      : change == Change::RemoveDir ? files->removeDir(path)
                                                    : files->removeFile(path);
            if (!out->ok) out->error = files->lastError();
        },
        [this, out, path, change] {
            if (!out->entered) return;
            if (!out->ok)
                ShowMsg(text(change == Change::MakeDir ? "StringBrowserMkdirFailed" : "StringBrowserDeleteFailed") + " " +
                        path + " " + out->error);
            listFolder(mFolder);
        });
}

void TFNClientFTP::SearchClick()
{
    // These toolbar actions do nothing while mSearch's callbacks are not set.
    if (mSearch.open) mSearch.open(false);
}

void TFNClientFTP::ReplaceClick()
{
    if (mSearch.open) mSearch.open(true);
}

void TFNClientFTP::SearchAgain(bool backward)
{
    if (mSearch.again) mSearch.again(backward);
}

// Unlike ReadFromPcClick, the text is shown as read, not compacted, and the editor becomes
// read-only when the dialog or the caller asks for it.
void TFNClientFTP::FileOpenClick(const std::string& pathIn, bool readOnlyIn)
{
    std::string path = pathIn;
    bool readOnly = readOnlyIn;
    if (path.empty()) {
        path = OpenFileAskReadOnly(this, mController.state().ProgramDir, "All (*)", readOnly);
        if (path.empty()) return;
    }
    std::string content;
    if (!readFile(path, content)) {
        ShowMsg(text("StringBrowserReadFailed") + " " + path);
        return;
    }
    setEditorText(content);
    mEditor->setReadOnly(readOnly);
}

// Walks the tree depth-first on the given session, appending file paths in the order it visits
// them. Links are skipped. A folder that cannot be listed is added to `unlisted` and makes the
// result false, but its sibling folders are still walked. Without a network session it returns
// false at once and lists nothing.
bool TFNClientFTP::ListTreeRecursive(RemoteFiles& session, const std::string& folder, std::vector<std::string>& files,
                                     const std::function<void(const std::string&)>& status,
                                     std::vector<std::string>& unlisted)
{
    if (!session.network()) return false;
    bool ok = true;
    std::function<void(const std::string&, int)> walk = [&](const std::string& dir, int depth) {
        // `status` names each folder before it is listed and gets "" once that folder's subtree is
        // done.
        if (status) status(dir + "  " + text("StringBrowserBuildingList"));
        std::vector<std::pair<std::string, bool>> entries;  // name, folder
        const auto l = session.list(dir);
        if (!l) {
            ok = false;
            unlisted.push_back(text("StringBrowserListFailed") + " " + dir);
            return;
        }
        for (const auto& e : *l)
            if (!e.link) entries.emplace_back(e.name, e.directory);
        std::vector<std::string> subfolders;
        for (const auto& [name, isDir] : entries) {
            if (name == "." || name == "..") continue;
            if (isDir) {
                if (static_cast<int>(subfolders.size()) < kMaxSubfolders) subfolders.push_back(joinRemote(dir, name));
            } else {
                files.push_back(joinRemote(dir, name));
            }
        }
        // Links are not followed and the depth is bounded, so a looping tree cannot hang the list.
        if (depth < kMaxDepth)
            for (const auto& sub : subfolders) walk(sub, depth + 1);
        if (status) status("");
    };
    // A trailing separator is removed first, so "/a/" is walked as "/a".
    walk(StripTrailingSeparators(folder), 0);
    return ok;
}

void TFNClientFTP::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    mFolder.clear();
    // Each showing lists the config folder again and empties the editor.
    listFolder(mController.state().RemoteConfigDir);
    mEditor->clear();
}

void TFNClientFTP::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // The close handler runs on every hide, not only when the window is destroyed.
    if (mOnClose) mOnClose();
}

bool TFNClientFTP::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mEditor && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A plain Tab inserts six spaces when the editor is editable; the key never reaches the
        // editor either way.
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
            if (!mEditor->isReadOnly()) mEditor->replaceSelectedText("      ");
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void registerBrowserTexts()
{
    // call_once makes the registration happen once, whether the constructor or text() asks first
    // and from whichever thread.
    static std::once_flag once;
    std::call_once(once, [] { texts::add(texts::Family::Controller, kRows); });
}

}  // namespace mvx::linkui
