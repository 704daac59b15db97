#include "tftcl.h"

#include "restore.h"
#include "tcleditorsettings.h"
#include "link/scriptexec.h"
#include "searchdialogs.h"
#include "tclautocorrect.h"
#include "tclbootscript.h"
#include "tclgathering.h"
#include "tclindent.h"
#include "tclsortftp.h"
#include "tcltelnetpane.h"

#include "app/appearance.h"
#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "link/controller.h"
#include "app/dialogs.h"
#include "core/fileutil.h"
#include "core/inifile.h"
#include "app/opendialog.h"
#include "app/language.h"
#include "link/api.h"
#include "linkui/filebrowser.h"
#include "linkui/sessionwork.h"
#include "link/remotefiles.h"
#include "link/remotename.h"
#include "link/socketpool.h"
#include "link/telnet.h"
#include "link/transfer.h"
#include "base/numtext.h"
#include "base/texts.h"
#include "base/wholefile.h"

#include <Qsci/qscilexertcl.h>
#include <Qsci/qscimacro.h>
#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>

namespace mvx::tclbench {

namespace fs = std::filesystem;

namespace {

// The editor's and the telnet pane's heights at a first opening.
constexpr int kDefaultEditHeight = 440;
constexpr int kTelnetPaneHeight = 110;

// Key and default-text pairs that registerTclEditorTexts adds under the controller family; the
// keys the dialog passes to T are among these, so a key renamed here must be renamed at its uses
// too.
const texts::Builtin kTexts[] = {
    {"stringbeforesave", "vous êtes sur le point de faire une sauvegarde"},
    {"stringwhatname", "Sous quel nom ?"},
    {"stringTCLcourt", "Votre script fait moins de 5 lignes... Vous devriez vérifier qu'il s'agit bien d'un script tcl... Continuer?"},
    {"stringdestryTCL", "Vous êtes sur le point de détruire votre script. Continuer?"},
    {"StringEffaceTexte", "Effacer le script en cours ?"},
    {"stringtclboot", "Le script %s sera lancé automatiquement au prochain boot du KVX"},
    {"stringORMIXconfig", "Configuration de l'éditeur de script TCL"},
    {"stringindentation", "indentation"},
    {"Stringnbspaces", "Profondeur d'indentation"},
    {"stringnom", "Nom"},
    {"HeaderNomTCL", "Nom"},
    {"HeadertailleTCL", "taille"},
    {"HeadertypeTCL", "Type"},
    {"HeaderFichiermodifie", "Modifié"},
    {"Headergroupe", "Groupe"},
    {"Headerutilisateur", "Utilisateur"},
    {"Headerattributs", "Attributs"},
    {"stringbackupdelay", "Temps entre deux backups (en secondes):"},
    {"stringkeyboarderror", "Vous avez du faire une erreur de frappe..."},
    {"stringdirectory", "Nom du répertoire:"},
    {"Stringscript", "script"},
    {"stringIntrouvable", "Introuvable"},
    {"StringTclError", "Error"},
    {"string_impossible_creer", "Impossible de créer"},
    {"StringTclCannotLoad", "Impossible de charger"},
    {"StringTclCannotSave", "Impossible de sauvegarder"},
    {"StringTclNotUploaded", "Le fichier n'a pas été transféré dans l'KVX (le fichier de l'KVX est inchangé):"},
    {"StringTclBootFailed", "Le script de boot n'a pas été modifié:"},
    {"Stringremove", "Supprimer"},
    {"Stringimpossibledesupprimer", "Impossible de supprimer"},
    {"StringTclDepthBad", "Profondeur d'indentation invalide (1 à 64):"},
    {"StringTclGatheringNotKept", "Gathering.dat n'a pas été copié:"},
    {"StringTclModifiedClose", "Le script a été modifié. Le sauvegarder avant de fermer ?"},
};

// Looked up at each call, so a text shown later follows whatever language is loaded by then.
std::string T(const char* key) { return texts::get(key); }

// A new settings object over SettingsIni() at each call: every setter in this dialog writes
// through its own instance, while readSettings reads once into the members.
TclEditorSettings settings() { return TclEditorSettings(SettingsIni()); }

QString q(const std::string& s) { return QString::fromStdString(s); }

// ok reports whether ReadWholeFile succeeded; when it is false the returned data must not be used.
std::string readFileBytes(const std::string& path, bool& ok)
{
    std::string data;
    ok = ReadWholeFile(path, data);
    return data;
}

// Keeps what follows the last slash or backslash, e.g. "dir\\a.tcl" gives "a.tcl"; a path ending
// in a separator gives an empty name, and a bare name comes back as is.
std::string baseName(const std::string& path)
{
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The PC-run folder: the program folder plus "TCLPC/", where the console program, its template and
// the scripts run on the PC must be.
std::string tclPcDir(link::Controller& controller) { return controller.state().ProgramDir + "TCLPC/"; }

// Trailing separators are dropped first, then everything from the last one: "/a/b/" gives "/a",
// "/a" gives "/", "/" stays "/", and a name with no separator comes back unchanged.
std::string parentRemote(const std::string& dir)
{
    std::string d = dir;
    while (d.size() > 1 && (d.back() == '/' || d.back() == '\\')) d.pop_back();
    const auto cut = d.find_last_of("/\\");
    if (cut == std::string::npos) return d;
    return cut == 0 ? d.substr(0, 1) : d.substr(0, cut);
}

// "" with "x" gives "x", "/d/" gives "/d/x", and "/d" gives "/d" + kRemotePathSeparator + "x".
std::string joinRemote(const std::string& dir, const std::string& name)
{
    if (dir.empty()) return name;
    if (dir.back() == '/' || dir.back() == '\\') return dir + name;
    return dir + kRemotePathSeparator + name;
}

// True for the two models whose folder commands go through SFTP; BitBtn10Click also writes no boot
// entry for them.
bool sftpModel(link::Controller& controller)
{
    const int m = controller.state().ControllerModel.load();
    return m == ModelD || m == ModelRLD;
}

// The list's folder commands go through the SFTP session for the models that have one.
link::RemoteFiles* modelFiles(link::Controller& controller)
{
    return controller.files(sftpModel(controller) ? TransferSftp : TransferFtp);
}

// Line (0-based) and index of the first `ch` in it, or -1.
int findIn(const QsciScintilla* e, int line, char ch)
{
    const QString text = e->text(line);
    return text.indexOf(QChar(ch));
}

// Filter of the open dialog; the save dialog built in the constructor offers a shorter list.
constexpr const char* kFileFilter =
    "Tcl script (*.TCL *.tcl);;Inclu. (*.INC *.inc);;Measures (*.MES *.mes);;Trajectory (*.TRJ *.trj);;"
    "INI files (*.INI *.ini);;All (*)";

// The editor's printout: the script's name in a header, the page number in a footer, both in
// Arial, each 15 mm high inside the page margins.
class TclPrinter : public QsciPrinter {
public:
    // pages is held by reference, so the caller's vector must outlive the printer, as in
    // ImprimerClick where both are locals of the same call.
    TclPrinter(std::string title, std::vector<PrintedPage>& pages)
        : QsciPrinter(QPrinter::HighResolution), mTitle(std::move(title)), mPages(pages)
    {
    }
    // QsciPrinter calls this for each page, with drawing false while it only lays pages out; the
    // area shrinks by one band at the top and at the bottom in both passes, so the script text
    // never runs into the header or the footer.
    void formatPage(QPainter& painter, bool drawing, QRect& area, int pageNumber) override
    {
        // 15 mm in device pixels: at 1200 dpi, 15 × 1200 / 25.4 ≈ 708.7, rounded to 709.
        const int band = int(std::lround(15.0 * resolution() / 25.4));
        const QRect header(area.left(), area.top(), area.width(), band);
        const QRect footer(area.left(), area.bottom() - band + 1, area.width(), band);
        area.adjust(0, band, 0, -band);
        if (!drawing) return;
        const std::string footerText = "Page " + num::integer(pageNumber);
        painter.save();
        painter.setFont(QFont("Arial", 9));
        painter.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, q(mTitle));
        painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter, q(footerText));
        painter.restore();
        // Only drawn pages are recorded, so the list holds what was printed; ImprimerClick moves
        // it into mLastPrint.
        mPages.push_back({pageNumber, mTitle, footerText});
    }

private:
    std::string mTitle;
    std::vector<PrintedPage>& mPages;
};

}  // namespace

// The static flag makes every call after the first, one per TFtcl built, do nothing.
void registerTclEditorTexts()
{
    static bool done = false;
    if (done) return;
    done = true;
    texts::add(texts::Family::Controller, kTexts);
}

TFtcl::TFtcl(QWidget* parent, link::Controller& controller) : QDialog(parent), mController(controller)
{
    // Texts come first because buildUi already reads the column titles through T.
    registerTclEditorTexts();
    setObjectName("Ftcl");
    setWindowTitle("TCL");
    // buildUi makes the widgets and the timer that buildMenus and readSettings then use, so these
    // three calls must keep this order.
    buildUi();
    buildMenus();
    readSettings();
    // Default dialogs; setFileDialogs can replace each one separately afterwards.
    mDialogs.open = [this](const std::string& start, bool& readOnly) {
        return OpenFileAskReadOnly(this, start, kFileFilter, readOnly);
    };
    mDialogs.save = [this](const std::string& proposed) {
        QFileDialog dlg(this, QString(), q(proposed),
                        "Tcl script (*.TCL *.tcl);;Inclu. (*.INC *.inc);;All (*)");
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix("TCL");
        // A cancelled dialog or no chosen file gives an empty path, which BitBtn8Click takes as
        // nothing to save.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::string();
        return dlg.selectedFiles().first().toStdString();
    };
    mDialogs.print = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };
    // The PC-side TCL folder; a folder that cannot be made only costs the PC run.
    std::error_code ec;
    fs::create_directories(tclPcDir(mController), ec);
    if (!fs::is_directory(tclPcDir(mController), ec)) setPanel(2, T("string_impossible_creer") + "  " + tclPcDir(mController));
    // Everything that needs the controller or a listing starts disabled; FormShow and
    // enableTransferControls turn it back on as the connections allow.
    mListBox1->setEnabled(false);
    mMemo1->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{mBitBtn2, mBitBtn3, mBitBtn4, mBitBtn1, mEdit6, mEdit7,
                                                      mBitBtn5, mBitBtn10})
        w->setEnabled(false);
    actSearchUpdate();
    RegisterTranslatedWindow(texts::Family::Controller, this);
    resize(1100, 720);
    RememberWindowPosition(this, true);
    // Enter in the task, arguments or tty field must not run the script: only its buttons do.
    NoDefaultButtons(this);
}

TFtcl::~TFtcl() = default;

// Only the dialogs given are replaced; an empty function leaves the current one in place.
void TFtcl::setFileDialogs(TFtclFileDialogs dialogs)
{
    if (dialogs.open) mDialogs.open = std::move(dialogs.open);
    if (dialogs.save) mDialogs.save = std::move(dialogs.save);
    if (dialogs.print) mDialogs.print = std::move(dialogs.print);
}

void TFtcl::buildUi()
{
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(2, 2, 2, 2);
    auto* split = new QSplitter(Qt::Horizontal, this);
    top->addWidget(split, 1);

    mFilesBox = new QGroupBox("fichiers:", split);
    mFilesBox->setObjectName("GroupBox1");
    auto* fl = new QVBoxLayout(mFilesBox);
    mListBox1 = new QTreeWidget(mFilesBox);
    mListBox1->setObjectName("ListBox1");
    mListBox1->setRootIsDecorated(false);
    mListBox1->setColumnCount(kListColumns);
    // The column titles are messages of the language files; they follow each load.
    auto headers = [this](int) {
        QStringList titles;
        for (const char* key : {"HeaderNomTCL", "HeadertailleTCL", "HeadertypeTCL", "HeaderFichiermodifie",
                                "Headergroupe", "Headerutilisateur", "Headerattributs"})
            titles << q(T(key));
        mListBox1->setHeaderLabels(titles);
    };
    // Titles are set now, and AddLanguageHook runs the same lambda again after each language load.
    headers(0);
    AddLanguageHook(texts::Family::Controller, this, headers);
    // Starting widths in pixels; widths[0] also fixes the list's minimum width further down.
    const std::array<int, kListColumns> widths{150, 100, 100, 100, 100, 100, 50};
    for (int i = 0; i < kListColumns; ++i) mListBox1->setColumnWidth(i, widths[std::size_t(i)]);
    // Header presses are handled in eventFilter through HeaderPress instead of by Qt's own
    // sorting.
    mListBox1->header()->setSectionsClickable(false);
    mListBox1->header()->viewport()->installEventFilter(this);
    mListBox1->installEventFilter(this);
    mListBox1->viewport()->installEventFilter(this);
    mListBox1->setStyleSheet("QTreeView::item:selected { background: rgb(10,95,137); color: white; }");
    mListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    fl->addWidget(mListBox1);
    // A single click loads a file or enters a folder; the wheel, handled in eventFilter, only
    // moves the selection.
    connect(mListBox1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        if (item) ListBox1Click(mListBox1->indexOfTopLevelItem(item));
    });
    connect(mListBox1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QTreeWidgetItem* item = mListBox1->itemAt(at);
        // The right-clicked row becomes current, and a click on an empty spot clears the current
        // row, so Remove acts on the row under the pointer.
        mListBox1->setCurrentItem(item);
        const std::string name = item ? item->text(0).toStdString() : std::string();
        QMenu menu(this);
        QAction* up = menu.addAction("Remonter");
        QAction* mk = menu.addAction("Créer un répertoire");
        // Remove is offered only on a named row whose name does not start with '.', so "." and
        // ".." never get it.
        QAction* rm = (!name.empty() && name[0] != '.') ? menu.addAction(q(T("Stringremove"))) : nullptr;
        QAction* chosen = menu.exec(mListBox1->viewport()->mapToGlobal(at));
        if (!chosen) return;
        // Checked after the menu closes, since a transfer may have started while the menu was
        // open.
        if (mBusy) return;
        auto& t = mController.transfer();
        if (chosen == up) {
            // Going up clears the editor, after any text the user changed went to a backup.
            backupIfModified();
            mEditor->clear();
            // The parent is taken from the folder as it is now; the step then lists the folder it
            // moved to.
            runRelist([parent = parentRemote(t.RemoteDir), local = mController.state().ProgramDir](linkui::SessionWork& s) {
                s.changeDir(parent, local);
            });
        } else if (chosen == mk) {
            std::string folder;
            // A cancelled dialog or an empty name does nothing.
            if (!InputQueryDialog(T("stringdirectory"), T("stringnom"), folder) || folder.empty()) return;
            if (!link::RemoteNameUsable(folder, {})) {
                ShowMsg(link::RemoteNameRefusedText(folder));
                return;
            }
            const std::string path = joinRemote(t.RemoteDir, folder);
            link::RemoteFiles* files = modelFiles(mController);
            const bool sftp = sftpModel(mController);
            runRelist([files, path, sftp, local = mController.state().ProgramDir](linkui::SessionWork& s) {
                // A failed make-dir is reported only on SFTP models, with the session's last
                // error; in every case the current folder is listed again.
                if (!files->makeDir(path) && sftp) s.message(files->lastError());
                s.changeDir(s.remoteDir(), local);
            });
        } else if (chosen == rm) {
            if (MsgDialog(T("Stringremove") + " " + name, 0, MbYes | MbNo) != MrYes) return;
            if (!link::RemoteNameUsable(name, {})) {
                ShowMsg(link::RemoteNameRefusedText(name));
                return;
            }
            const int row = mListBox1->indexOfTopLevelItem(item);
            // A row out of range counts as a file, so removeFile is the one tried.
            const bool dir = row >= 0 && std::size_t(row) < mRows.size() && mRows[std::size_t(row)].directory;
            const std::string path = joinRemote(t.RemoteDir, name);
            link::RemoteFiles* files = modelFiles(mController);
            runRelist([files, path, dir, local = mController.state().ProgramDir,
                       refused = T("Stringimpossibledesupprimer") + " " + name](linkui::SessionWork& s) {
                // On failure the message names the entry; the folder is listed again whether the
                // removal worked or not.
                if (!(dir ? files->removeDir(path) : files->removeFile(path))) s.message(refused);
                s.changeDir(s.remoteDir(), local);
            });
        }
    });

    auto* right = new QWidget(split);
    auto* rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    auto* vsplit = new QSplitter(Qt::Vertical, right);
    vsplit->setObjectName("EditorSplitter");
    rl->addWidget(vsplit, 1);

    mEditor = new QsciScintilla(vsplit);
    mEditor->setObjectName("SynEdit1");
    // One byte per character: editorText and setEditorText convert through Latin-1 to match this
    // setting.
    mEditor->setUtf8(false);
    mLexer = new QsciLexerTCL(mEditor);
    const QFont font = CodeFont();
    mLexer->setDefaultFont(font);
    mLexer->setFont(font);
    mLexer->setColor(Qt::blue, QsciLexerTCL::Comment);
    mLexer->setColor(Qt::blue, QsciLexerTCL::CommentLine);
    mLexer->setColor(Qt::blue, QsciLexerTCL::CommentBox);
    mLexer->setColor(Qt::blue, QsciLexerTCL::CommentBlock);
    mLexer->setColor(Qt::red, QsciLexerTCL::Number);
    mLexer->setColor(QColor(128, 0, 128), QsciLexerTCL::QuotedString);
    mEditor->setLexer(mLexer);
    mEditor->setAutoIndent(true);
    mEditor->setIndentationsUseTabs(false);
    mEditor->setBackspaceUnindents(true);
    // Margin 1 gets 20 pixels; margin 0 holds the line numbers and is sized by applyLineNumbers.
    mEditor->setMarginWidth(1, 20);
    new TclAutoCorrect(mEditor);
    // The editor's own pop-up menu ("PopupMenu1") carries the indentation commands.
    mEditor->viewport()->installEventFilter(this);
    // One macro for the editor: Ctrl+Shift+R starts or ends recording, and Ctrl+Shift+P replays
    // it, only while nothing is being recorded.
    mMacro = new QsciMacro(mEditor);
    auto* record = new QAction(mEditor);
    record->setShortcut(QKeySequence("Ctrl+Shift+R"));
    // WidgetShortcut: both keys act only while the editor has the focus.
    record->setShortcutContext(Qt::WidgetShortcut);
    connect(record, &QAction::triggered, this, [this] {
        if (mRecording) mMacro->endRecording();
        else mMacro->startRecording();
        mRecording = !mRecording;
    });
    auto* play = new QAction(mEditor);
    play->setShortcut(QKeySequence("Ctrl+Shift+P"));
    play->setShortcutContext(Qt::WidgetShortcut);
    connect(play, &QAction::triggered, this, [this] {
        if (!mRecording) mMacro->play();
    });
    mEditor->addAction(record);
    mEditor->addAction(play);
    connect(mEditor, &QsciScintilla::cursorPositionChanged, this, [this](int line, int col) {
        setPanel(0, " " + std::string(6 - std::min<std::size_t>(6, num::integer(line + 1).size()), ' ')
                        + num::integer(line + 1) + ":"
                        + std::string(3 - std::min<std::size_t>(3, num::integer(col + 1).size()), ' ')
                        + num::integer(col + 1) + " ");
    });
    connect(mEditor, &QsciScintilla::textChanged, this, [this] {
        // mLoading is set only by setEditorText, so only the user's edits mark panel 2 as
        // modified.
        if (!mLoading) setState(" (MODIFIED)");
    });

    auto* controls = new QWidget(vsplit);
    auto* g = new QGridLayout(controls);
    g->setContentsMargins(2, 2, 2, 2);
    // Puts the label on the given row and the field right below it, and returns the field.
    auto field = [&](const char* name, const char* label, int row, int col) {
        auto* e = new QLineEdit(controls);
        e->setObjectName(name);
        g->addWidget(new QLabel(label, controls), row, col);
        g->addWidget(e, row + 1, col);
        return e;
    };
    mEdit8 = field("Edit8", "Script", 0, 0);
    mEdit6 = field("Edit6", "Task", 0, 1);
    // The task name used when the field is left as it opens.
    mEdit6->setText("TASK");
    mEdit1 = field("Edit1", "Arguments", 0, 2);
    mEdit7 = field("Edit7", "Réponse", 0, 3);
    // Written by the script runs and the PC run with their answer or exit code, never by the user.
    mEdit7->setReadOnly(true);
    // Shows the elapsed time of the last run, in milliseconds.
    mLabel3 = new QLabel(controls);
    mLabel3->setObjectName("Label3");
    g->addWidget(mLabel3, 1, 4);
    auto button = [&](const char* name, const char* text, int row, int col) {
        auto* b = new QPushButton(text, controls);
        b->setObjectName(name);
        g->addWidget(b, row, col);
        return b;
    };
    mBitBtn2 = button("BitBtn2", "&Exécuter", 2, 0);
    mBitBtn1 = button("BitBtn1", "E&xécuter, attendre et afficher une réponse", 2, 1);
    mBitBtn3 = button("BitBtn3", "&Arrêter", 2, 2);
    mBitBtn4 = button("BitBtn4", "&Sauvegarder dans l'KVX", 3, 0);
    mBitBtn5 = button("BitBtn5", "&Effacer", 3, 1);
    mBitBtn10 = button("BitBtn10", "&Bootable", 3, 2);
    mBitBtn7 = button("BitBtn7", "&Relire", 3, 3);
    mBitBtn8 = button("BitBtn8", "&Sauvegarde", 3, 4);
    // The stop button's mouse presses are taken in eventFilter before the button sees them.
    mBitBtn3->installEventFilter(this);
    // Presses act at once (eventFilter); a click can then only come from the keyboard (its
    // Alt+A, or Space): it stops as a plain press does.
    connect(mBitBtn3, &QPushButton::clicked, this, [this] { BitBtn3MouseDown(false); });
    connect(mBitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(mBitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(mBitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
    // This button asks without the script's name; the Delete key in the list asks with it.
    connect(mBitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(false); });
    connect(mBitBtn10, &QPushButton::clicked, this, [this] { BitBtn10Click(); });
    connect(mBitBtn7, &QPushButton::clicked, this, [this] { BitBtn7Click(); });
    connect(mBitBtn8, &QPushButton::clicked, this, [this] { BitBtn8Click(); });

    mCheckBox3 = new QCheckBox("Afficher le graphique ", controls);
    mCheckBox3->setObjectName("CheckBox3");
    mCheckBox4 = new QCheckBox("Enregistrer gathering.dat", controls);
    mCheckBox4->setObjectName("CheckBox4");
    g->addWidget(mCheckBox3, 2, 3);
    g->addWidget(mCheckBox4, 2, 4);
    // Each box writes its setting as soon as it is clicked; AfterRunGathering reads the boxes
    // themselves, not the settings.
    connect(mCheckBox3, &QCheckBox::clicked, this, [](bool on) {
        settings().setDisplayGraph(on);
    });
    connect(mCheckBox4, &QCheckBox::clicked, this, [](bool on) {
        settings().setSaveGathering(on);
    });

    // FormShow shows it, with the tty field, for every model other than ModelC.
    mWarning = new QLabel("Warning : KVX-QNX, Don't use \"PUTS STDOUT\" syntax", controls);
    mWarning->setStyleSheet("color: red;");
    mWarning->setVisible(false);
    g->addWidget(mWarning, 4, 0, 1, 2);
    mTty = new QLabel("tty", controls);
    mEdit2 = new QLineEdit(controls);
    mEdit2->setObjectName("Edit2");
    mEdit2->setStyleSheet("color: red;");
    mTty->setVisible(false);
    mEdit2->setVisible(false);
    g->addWidget(mTty, 5, 0);
    g->addWidget(mEdit2, 5, 1);

    mPcBox = new QGroupBox("PC <-> TCL", controls);
    mPcBox->setObjectName("GroupBoxPc");
    auto* pl = new QHBoxLayout(mPcBox);
    mButton1 = new QPushButton("&Exécuter", mPcBox);
    mButton1->setObjectName("Button1");
    mCloseConsole = new QCheckBox("Close console", mPcBox);
    // On by default: with Show console ticked, the console then closes at the end of the run (see
    // PcConsoleArguments).
    mCloseConsole->setChecked(true);
    mShowConsole = new QCheckBox("Show console", mPcBox);
    pl->addWidget(mButton1);
    pl->addWidget(mCloseConsole);
    pl->addWidget(mShowConsole);
    g->addWidget(mPcBox, 4, 3, 1, 2);
    connect(mButton1, &QPushButton::clicked, this, [this] { Button1Click(); });

    // Third widget of the vertical splitter, below the script and its controls.
    mMemo1 = new TclTelnetPane(vsplit, mController);
    mMemo1->setFont(CodeFont());
    mMemo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mMemo1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        QAction* clear = menu.addAction("Effacer");
        QAction* print = menu.addAction("Imprimer");
        QAction* save = menu.addAction("Sauvegarder");
        QAction* chosen = menu.exec(mMemo1->mapToGlobal(at));
        if (chosen == clear) {
            mMemo1->clear();
        } else if (chosen == print) {
            QPrinter printer;
            printer.setDocName("Dialogue Telnet");
            QPrintDialog dialog(&printer, this);
            if (dialog.exec() == QDialog::Accepted) mMemo1->print(&printer);
        } else if (chosen == save) {
            const QString path = QFileDialog::getSaveFileName(this, "Sauvegarde d'un dialogue Telnet", "telnet.log",
                                                              "Log (*.log);;Texte (*.txt);;Tous (*)");
            if (path.isEmpty()) return;
            std::string error;
            // Written as Latin-1, one byte per character of the pane.
            const QByteArray bytes = mMemo1->toPlainText().toLatin1();
            // On failure the path and the writer's error are shown, the error after a '§'.
            if (!WriteFileAtomic(path.toStdString(), std::string(bytes.constData(), std::size_t(bytes.size())), &error))
                ShowMsg(T("StringTclCannotSave") + " " + path.toStdString() + "§" + error);
        }
    });
    // A taller window is more room for the script; the controls and the telnet pane keep theirs.
    vsplit->setStretchFactor(0, 1);
    // With stretch 0 these two keep their sizes when the window grows.
    vsplit->setStretchFactor(1, 0);
    vsplit->setStretchFactor(2, 0);
    vsplit->setChildrenCollapsible(false);

    // The file list shows its "Nom" column whole at the least, and opens on "Nom" and "taille";
    // the script takes the rest of a wider window.
    const int listChrome = 2 * mListBox1->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, mListBox1);
    mListBox1->setMinimumWidth(widths[0] + listChrome);
    split->setObjectName("FilesSplitter");
    split->setChildrenCollapsible(false);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);

    mStatus = new QStatusBar(this);
    mStatus->setObjectName("Statusbar");
    // Panel 0 holds the caret's line and column, panel 1 backup and search messages, panel 2 the
    // script name and state; only panel 2 stretches.
    const int panelWidths[3] = {150, 250, 50};
    for (int i = 0; i < 3; ++i) {
        mPanels[i] = new QLabel(mStatus);
        mPanels[i]->setMinimumWidth(panelWidths[i]);
        mStatus->addWidget(mPanels[i], i == 2 ? 1 : 0);
    }
    top->addWidget(mStatus);

    // Backup timer: readSettings and Timerdebackup1Click set its interval, and startBackupTimer
    // starts it only while backups are allowed.
    mTimer1 = new QTimer(this);
    mTimer1->setObjectName("Timer1");
    connect(mTimer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TFtcl::buildMenus()
{
    auto* bar = new QMenuBar(this);
    // The menu bar goes into the top layout that buildUi made.
    layout()->setMenuBar(bar);
    // The returned lambda holds a reference to the hook member itself and tests it at each
    // trigger, so a hook set after buildMenus still runs and an unset one does nothing.
    auto hook = [](const std::function<void()>& f) {
        return [&f] {
            if (f) f();
        };
    };
    QMenu* file = bar->addMenu("&Fichier");
    file->addAction("&Open...", QKeySequence("Ctrl+O"), this, [this] { actFileOpenExecute(); });
    file->addAction("New", this, [this] { NewClick(); });
    mNewTclPc = file->addAction("New TCL PC", this, [this] { NewTCLPC1Click(); });
    file->addAction("Effacer &tout", this, [this] { EffacerToutClick(); });
    file->addAction("Im&primer", this, [this] { ImprimerClick(); });
    // Opens a file in another editor through the hook; nothing happens with no hook or no chosen
    // file.
    bar->addAction("E&diteur", this, [this] {
        bool readOnly = false;
        const std::string path = mDialogs.open(mController.state().ProgramDir, readOnly);
        if (!path.empty() && mHooks.openTextEditor) mHooks.openTextEditor(path);
    });
    QMenu* search = bar->addMenu("&Recherche");
    search->addAction("&Find...", QKeySequence("Ctrl+F"), this, [this] { actSearchExecute(); });
    mFindNextAction = search->addAction("Find &next", QKeySequence("F3"), this, [this] { actSearchNextExecute(); });
    mFindPrevAction =
        search->addAction("Find &previous", QKeySequence("Shift+F3"), this, [this] { actSearchPrevExecute(); });
    mReplaceAction = search->addAction("&Replace...", QKeySequence("Ctrl+H"), this, [this] { actSearchReplaceExecute(); });
    // Find next, Find previous and Replace are enabled afresh each time the menu opens.
    connect(search, &QMenu::aboutToShow, this, [this] { actSearchUpdate(); });
    QMenu* macros = bar->addMenu("&Macros");
    for (const GeneratorItem& item : kGeneratorItems)
        macros->addAction(QString::fromUtf8(item.caption), this, [this, kind = item.kind] {
            if (mHooks.openGenerator) mHooks.openGenerator(kind);
        });
    QMenu* tools = bar->addMenu("&Outils");
    tools->addAction("API &KVX", QKeySequence("Ctrl+Alt+X"), this, [this] {
        // Needs both the hook and the file ORMIX.API in the program folder.
        if (fs::exists(mController.state().ProgramDir + "ORMIX.API") && mHooks.openApiBrowser) mHooks.openApiBrowser();
    });
    tools->addAction("&Variable", QKeySequence("Ctrl+Alt+V"), this, hook(mHooks.openVariables));
    tools->addAction("Ajouter un fichier ou trouver des variables", this, hook(mHooks.addIncludeFile));
    tools->addAction("Retirer un fichier de la liste", this, hook(mHooks.removeIncludeFile));
    mProcedureAction = tools->addAction("Procedure.inc", this, [this] {
        // Only with the controller API.
        if (!noApi() && mHooks.openProcedureBuilder) mHooks.openProcedureBuilder();
    });
    mSaveBackupAction = tools->addAction("Sauvegarde", this, hook(mHooks.openBackup));
    // The mirror's scripts folder as the backup wrote it (its case included).
    mRestoreAction = tools->addAction("Restaure", this, [this] {
        if (mHooks.openRestore) mHooks.openRestore(tcl::RestoreStartFolder(mController));
    });
    QMenu* conf = bar->addMenu("&Configuration");
    mLinesAction = conf->addAction("Numéros de &ligne");
    mLinesAction->setCheckable(true);
    // triggered, not toggled: only the user's clicks save the setting, while the setChecked calls
    // in readSettings save nothing.
    connect(mLinesAction, &QAction::triggered, this, [this](bool on) {
        applyLineNumbers();
        settings().setLineNumbers(on);
    });
    mBoldAction = conf->addAction("&Bold syntax");
    mBoldAction->setCheckable(true);
    connect(mBoldAction, &QAction::triggered, this, [this](bool on) {
        applyBold();
        settings().setBoldSyntax(on);
    });
    conf->addAction("Fichier sauvegarde gathering", this, [this] { FichierSauvegardeGatheringClick(); });
    conf->addSeparator();
    conf->addAction("Repertoire de backup automatique", this, [this] { Repertoiredebackupautomatique1Click(); });
    conf->addAction("Timer de backup", this, [this] { Timerdebackup1Click(); });
    mAllowBackups = conf->addAction("Autoriser les backups");
    mAllowBackups->setCheckable(true);
    mAllowBackups->setChecked(true);
    // toggled: unticking stops the timer at once and ticking starts it again; the choice is not
    // saved and starts ticked at each opening.
    connect(mAllowBackups, &QAction::toggled, this, [this](bool on) {
        if (on) startBackupTimer();
        else mTimer1->stop();
    });
    conf->addSeparator();
    conf->addAction("Profondeur d'indentation", this, [this] { Profondeurdindentation1Click(); });
    mIndentAction = conf->addAction("&Indentation", QKeySequence("Ctrl+Alt+I"), this, [this] { Miseenpage1Click(); });
    mIndentAction->setObjectName("Miseenpage1");
    conf->addAction("Indentation &+", this, [this] { Indentation1Click(); })->setObjectName("Indentation1");
    conf->addAction("Indentation &-", this, [this] { Indentation2Click(); })->setObjectName("Indentation2");
    // The entry shows the current depth, e.g. "Indentation (4)".
    connect(conf, &QMenu::aboutToShow, this,
            [this] { mIndentAction->setText(q("Indentation (" + num::integer(mIndentDepth) + ")")); });
}

void TFtcl::readSettings()
{
    const TclEditorSettings s = settings();
    mBackupDir = mController.state().ProgramDir;
    // Without settings the members keep their defaults and both checkable options start ticked.
    if (s.available()) {
        mBackupDir = s.backupDir(mBackupDir);
        mBackupSeconds = s.backupSeconds(double(kDefaultBackupSeconds));
        // Only (0, 86400] seconds is kept; NaN fails the first test and also gets the default.
        if (!(mBackupSeconds > 0.0) || mBackupSeconds > 86400.0) mBackupSeconds = kDefaultBackupSeconds;
        const long long nb = s.indentDepth(kDefaultIndentDepth);
        // Outside 0..64 the default is used; 0 is accepted, and then Miseenpage1Click does
        // nothing.
        mIndentDepth = (nb >= 0 && nb <= 64) ? int(nb) : kDefaultIndentDepth;
        mLinesAction->setChecked(s.lineNumbers());
        mCheckBox3->setChecked(s.displayGraph());
        mCheckBox4->setChecked(s.saveGathering());
        mBoldAction->setChecked(s.boldSyntax());
    } else {
        mLinesAction->setChecked(true);
        mBoldAction->setChecked(true);
    }
    // Set even without settings; the timer itself is started by FormShow.
    mTimer1->setInterval(backupPeriodMs());
    // Heights outside 1..9999 pixels give kDefaultEditHeight; the controls take their size hint
    // and the telnet pane kTelnetPaneHeight.
    const long long editHeight = s.editHeight();
    if (auto* split = findChild<QSplitter*>("EditorSplitter"))
        split->setSizes({editHeight > 0 && editHeight < 10000 ? int(editHeight) : kDefaultEditHeight,
                         split->widget(1)->sizeHint().height(), kTelnetPaneHeight});
    // Applied after the check states above are set, since both read them.
    applyLineNumbers();
    applyBold();
}

// Truncated to whole milliseconds: 2.5 s gives 2500.
int TFtcl::backupPeriodMs() const { return int(mBackupSeconds * 1000.0); }
bool TFtcl::backupTimerActive() const { return mTimer1->isActive(); }

void TFtcl::applyLineNumbers()
{
    mEditor->setMarginLineNumbers(0, mLinesAction->isChecked());
    // Room for five digits while numbers are shown, no width otherwise.
    mEditor->setMarginWidth(0, mLinesAction->isChecked() ? QString("00000") : QString());
}

void TFtcl::applyBold()
{
    // Only the operator style changes weight; every other style keeps the lexer font.
    QFont f = mLexer->font(QsciLexerTCL::Operator);
    f.setBold(mBoldAction->isChecked());
    mLexer->setFont(f, QsciLexerTCL::Operator);
}

// NoControllerApi set means the dialog works on PC files only.
bool TFtcl::noApi() const { return mController.state().NoControllerApi.load() != 0; }

std::string TFtcl::editorText() const
{
    // Characters outside Latin-1 come out as '?' in this conversion.
    const QByteArray bytes = mEditor->text().toLatin1();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

void TFtcl::setEditorText(const std::string& text)
{
    // The outgoing text goes to a backup if the user changed it, before anything replaces it.
    backupIfModified();
    mLoading = true;
    mEditor->setText(QString::fromLatin1(text.data(), qsizetype(text.size())));
    // Freshly loaded text counts as unmodified, so closeQuery and the next backupIfModified ignore
    // it.
    mEditor->setModified(false);
    mLoading = false;
}

std::string TFtcl::statusText(int panel) const
{
    // Panels outside 0..2 give an empty string; setPanel has no such check and needs a panel in
    // 0..2.
    return (panel >= 0 && panel < 3) ? mPanels[panel]->text().toStdString() : std::string();
}

std::string TFtcl::answerText() const { return mEdit7->text().toStdString(); }

void TFtcl::setPanel(int panel, const std::string& text) { mPanels[panel]->setText(q(text)); }

// Panel 2 reads as the script name followed by a state, e.g. " (IN KVX)".
void TFtcl::setState(const std::string& suffix) { setPanel(2, mScriptName + suffix); }

void TFtcl::setCurrentName(const std::string& name)
{
    mScriptName = name;
    mEdit8->setText(q(name));
}

// Text the user changed and that is about to be replaced goes to the next backup file first.
void TFtcl::backupIfModified()
{
    if (!mEditor->isModified() || mEditor->text().isEmpty()) return;
    std::string error;
    // WriteNext returns 0 when the backup could not be written; its error then goes to panel 1.
    if (mBackups.WriteNext(mBackupDir, editorText(), &error) == 0) setPanel(1, error);
    // The flag is cleared whatever the outcome of the write.
    mEditor->setModified(false);
}

bool TFtcl::loadLocalFile(const std::string& path)
{
    bool ok = false;
    const std::string text = readFileBytes(path, ok);
    // An unreadable file leaves the editor as it was.
    if (!ok) return false;
    setEditorText(text);
    return true;
}

bool TFtcl::saveLocal(const std::string& path, std::string& error)
{
    // On failure error holds the reason and the modified flag stays set, which closeQuery relies
    // on.
    if (!WriteFileAtomic(path, editorText(), &error)) return false;
    mEditor->setModified(false);
    return true;
}

void TFtcl::startBackupTimer()
{
    // "Autoriser les backups" unticked: the user wants none, whatever starts the timer again.
    if (!mAllowBackups->isChecked()) return;
    mTimer1->setInterval(backupPeriodMs());
    mTimer1->start();
}

void TFtcl::enableTransferControls(bool busy)
{
    // mBusy gates the commands that start a transfer.
    mBusy = busy;
    // The list and the save, erase and boot buttons need both an idle queue and the API.
    mListBox1->setEnabled(!busy && !noApi());
    mBitBtn4->setEnabled(!busy && !noApi());
    mBitBtn5->setEnabled(!busy && !noApi());
    mBitBtn10->setEnabled(!busy && !noApi());
}

void TFtcl::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!mFilesWidthSet) {
        // First shown: the file list opens on "Nom" and "taille" when the window has the room.
        mFilesWidthSet = true;
        if (auto* split = findChild<QSplitter*>("FilesSplitter")) {
            // Wanted width of the files box: its own minimum plus the size column, e.g. 200 + 100
            // = 300.
            const int wanted = mFilesBox->minimumSizeHint().width() + mListBox1->columnWidth(1);
            const int total = split->width() - split->handleWidth();
            const int right = split->widget(1)->minimumSizeHint().width();
            // Total 1090, wanted 300, right minimum 600 gives {300, 790}; total 800 gives {200,
            // 600}, the script keeping its minimum.
            split->setSizes({std::max(std::min(wanted, total - right), 0), std::max(total - wanted, right)});
        }
    }
    // FormShow runs at every showing, while the width is set only at the first.
    FormShow();
}

void TFtcl::done(int result)
{
    // The close box reaches here too (through reject); a hidden window has nothing to close.
    if (isVisible()) {
        try {
            // A refused close keeps the dialog open; an exception while saving or closing is shown
            // and also keeps it open.
            if (!closeQuery()) return;
            FormClose();
        } catch (const std::exception& e) {
            ShowMsg(e.what());
            return;
        }
    }
    QDialog::done(result);
}

bool TFtcl::closeQuery()
{
    // Nothing to lose: unmodified or empty text closes at once.
    if (!mEditor->isModified() || mEditor->text().isEmpty()) return true;
    const std::uint16_t answer = MsgDialog(T("StringTclModifiedClose"), 3, MbYes | MbNo | MbCancel);
    // No closes without saving; Cancel or any other answer keeps the dialog open.
    if (answer == MrNo) return true;
    if (answer != MrYes) return false;
    // Where the script lives: the controller when it is there, else a file of the PC.
    if (!noApi()) BitBtn4Click();
    else BitBtn8Click();
    // The save clears the modified flag once the local file is written, so a cancelled, refused or
    // failed save keeps the dialog open; BitBtn4Click's upload goes on after its local write.
    return !mEditor->isModified();
}

void TFtcl::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        FormActivate();
        // Another editor may have searched meanwhile (the options are shared).
        actSearchUpdate();
    }
}

void TFtcl::FormShow()
{
    auto& c = mController.state();
    const bool api = !noApi();
    // Backup, restore and procedure tools need the API.
    mSaveBackupAction->setEnabled(api);
    mRestoreAction->setEnabled(api);
    mProcedureAction->setEnabled(api);
    if (api) {
        auto enableSockets = [this](bool sockets) {
            for (QWidget* w : std::initializer_list<QWidget*>{mBitBtn1, mBitBtn2, mBitBtn3, mEdit6, mEdit7})
                w->setEnabled(sockets);
        };
        // The buttons follow the pool as it is now, and again when the step below ends.
        enableSockets(mController.poolOpen());
        mMemo1->setEnabled(true);
        // The editor starts empty at each showing, after a backup of any text the user changed.
        setEditorText({});
        // The connections open in a step of the window's, after the steps already asked: the
        // API pool, telnet, the file-transfer session, then the scripts folder is listed.
        // Whether telnet was open is known there.
        auto sockets = std::make_shared<bool>(false);
        // sockets is written by the step and read by its end through the pointer both hold.
        runRelist(
            [telnetWasOpen = mTelnetWasOpen, sockets, scripts = c.RemoteScriptsDir,
             local = c.ProgramDir](linkui::SessionWork& s) {
                link::Controller& link = s.controller();
                if (!link.poolOpen()) link.openPool();
                *telnetWasOpen = link.telnetConnected();
                if (!*telnetWasOpen) link.connectTelnet();
                std::string dir = scripts;
                // Only a session opened here re-reads the scripts folder; a session already open
                // uses the folder captured from the state.
                if (!link.transferConnected()) {
                    s.connectTransfer(false);
                    // The scripts folder as the connection has just set it.
                    dir = link.state().RemoteScriptsDir;
                }
                *sockets = link.poolOpen();
                s.changeDir(dir, local);
            },
            [enableSockets, sockets] { enableSockets(*sockets); });
    }
    // A script name from an earlier showing is reloaded from the program folder when that file is
    // there.
    if (!mScriptName.empty() && fs::is_regular_file(c.ProgramDir + mScriptName)) {
        if (loadLocalFile(c.ProgramDir + mScriptName)) setState(" ( FROM PC)");
    }
    // Every model other than ModelC gets the warning and the tty field.
    const bool qnx = mController.state().ControllerModel.load() != ModelC;
    mWarning->setVisible(qnx);
    mTty->setVisible(qnx);
    mEdit2->setVisible(qnx);
    // The title shows the transfer folder now; applyListing sets it again when the listing
    // arrives.
    mFilesBox->setTitle(q(mController.transfer().RemoteDir));
    startBackupTimer();
    FormActivate();
}

void TFtcl::FormClose()
{
    // Backups stop before the telnet step is queued and the editor height is saved for the next
    // readSettings.
    mTimer1->stop();
    // After the window's steps: the one that opened telnet says whether it was open before.
    runSession([telnetWasOpen = mTelnetWasOpen](linkui::SessionWork& s) {
        link::Controller& link = s.controller();
        if (!*telnetWasOpen && link.telnetConnected()) link.disconnectTelnet();
    });
    settings().setEditHeight(mEditor->height());
}

TFtcl::Listing TFtcl::ListRows(linkui::SessionWork& session)
{
    // Static and fed only by the session: it touches no widget, and the rows reach the list
    // through applyListing.
    Listing out;
    out.dir = session.remoteDir();
    link::RemoteFiles* files = session.files();
    // No folder, no file interface or no network: the listing comes back with no rows and the
    // folder as the session gave it.
    if (out.dir.empty() || !files || !files->network()) return out;
    // Entries without a time of their own are parsed by RowFromFtpEntry, which is given the
    // current year.
    const int year = QDate::currentDate().year();
    if (auto list = session.list(out.dir)) {
        for (const link::RemoteEntry& e : *list) {
            if (!e.modifiedSeconds) {
                out.rows.push_back(RowFromFtpEntry(e, year));
                continue;
            }
            RemoteRow r;
            r.name = e.name;
            r.size = e.size;
            r.directory = e.directory;
            r.modified = e.modifiedText;
            // The "yyyy/MM/dd hh:mm" stamp compares as text in time order; the shown column keeps
            // the server's own text.
            r.sortStamp = QDateTime::fromSecsSinceEpoch(*e.modifiedSeconds).toString("yyyy/MM/dd hh:mm").toStdString();
            r.attributes = e.attributes;
            out.rows.push_back(std::move(r));
        }
    }
    return out;
}

void TFtcl::applyListing(const Listing& listing)
{
    // The rows are replaced even by an empty listing; the last listed folder is kept when this
    // listing has none, for listedDir.
    mRows = listing.rows;
    if (!listing.dir.empty()) mListedDir = listing.dir;
    showRows();
    mFilesBox->setTitle(q(listing.dir));
}

void TFtcl::taskStarted()
{
    // Counts commands under way on the session, the API or the PC.
    ++mTasks;
}

void TFtcl::taskFinished()
{
    // Never goes below zero, even on an unmatched call.
    if (mTasks > 0) --mTasks;
}

void TFtcl::runSession(std::function<void(linkui::SessionWork&)> work, std::function<void()> done)
{
    // Busy from the moment the work is queued.
    enableTransferControls(true);
    taskStarted();
    mTransfers.post(std::move(work), [this, done](const std::string& failure) {
        // pending() still counts this step while its end runs, so more than one means others are
        // still queued and the controls stay off.
        enableTransferControls(mTransfers.pending() > 1);
        // A failure goes to panel 2, and the done callback is then skipped.
        if (!failure.empty()) setPanel(2, failure);
        else if (done) done();
        taskFinished();
    });
}

void TFtcl::runRelist(std::function<void(linkui::SessionWork&)> work, std::function<void()> done)
{
    // Shared between the work, which fills it with the session, and the end, which shows it.
    auto listing = std::make_shared<Listing>();
    runSession(
        [work, listing](linkui::SessionWork& s) {
            // The work runs first, then the folder it left is listed on the same session.
            if (work) work(s);
            *listing = ListRows(s);
        },
        [this, listing, done] {
            // After a failed step runSession skips this, so the list keeps its old rows.
            applyListing(*listing);
            if (done) done();
        });
}

void TFtcl::showRows()
{
    // The tree's row index is the index into mRows; ListBox1Click and the remove command rely on
    // that order.
    mListBox1->clear();
    for (const RemoteRow& r : mRows) {
        auto* item = new QTreeWidgetItem(mListBox1);
        item->setText(0, q(r.name));
        item->setText(1, q(num::integer(static_cast<long long>(r.size))));
        item->setText(2, r.directory ? "Directory" : "File");
        item->setText(3, q(r.modified));
        item->setText(4, q(r.group));
        item->setText(5, q(r.owner));
        item->setText(6, q(r.attributes));
    }
}

// Builds the same rows as ListRows, from file-browser entries, which also carry group and owner.
void TFtcl::ShowListing(const std::vector<linkui::BrowserEntry>& entries)
{
    mRows.clear();
    for (const linkui::BrowserEntry& e : entries) {
        RemoteRow r;
        r.name = e.name;
        r.size = e.size;
        r.directory = e.directory;
        r.modified = e.modified;
        r.sortStamp = e.modified;
        // "mm/dd/yyyy hh:mm" sorts as "yyyy/mm/dd hh:mm".
        if (e.modified.size() >= 10 && e.modified[2] == '/' && e.modified[5] == '/')
            r.sortStamp = e.modified.substr(6, 4) + "/" + e.modified.substr(0, 5) + e.modified.substr(10);
        r.group = e.group;
        r.owner = e.user;
        r.attributes = e.attributes;
        mRows.push_back(std::move(r));
    }
    // The last listed folder is kept when the transfer has no folder.
    if (!mController.transfer().RemoteDir.empty()) mListedDir = mController.transfer().RemoteDir;
    showRows();
    mFilesBox->setTitle(q(mController.transfer().RemoteDir));
}

void TFtcl::RelistRemoteDir()
{
    // Nothing while a transfer is under way.
    if (mBusy) return;
    runRelist([local = mController.state().ProgramDir](linkui::SessionWork& s) { s.changeDir(s.remoteDir(), local); });
}

void TFtcl::ListBox1Click(int row)
{
    if (noApi() || mBusy) return;
    auto& c = mController.state();
    auto& t = mController.transfer();
    enableTransferControls(true);
    const int mode = c.TransferMode.load();
    // In FTP mode a closed transfer connection ends the click; other modes go on to the session.
    if (mode == TransferFtp && !mController.transferConnected()) {
        enableTransferControls(false);
        return;
    }
    if (mRows.empty() || row < 0) {
        enableTransferControls(false);
        return;
    }
    // A row past the end is taken as the last row.
    if (std::size_t(row) >= mRows.size()) row = int(mRows.size()) - 1;
    // A copy, since a listing may replace mRows before the step ends.
    const RemoteRow entry = mRows[std::size_t(row)];
    // A listed name becomes the local copy's name: nothing may lead it out of the program
    // folder or onto one of the program's own files.
    if (!link::RemoteNameUsable(entry.name, entry.directory ? std::string() : c.ProgramDir)) {
        setPanel(2, link::RemoteNameRefusedText(entry.name));
        ShowMsg(link::RemoteNameRefusedText(entry.name));
        enableTransferControls(false);
        return;
    }
    if (!entry.directory) {
        // Downloads land in the program folder under the listed name.
        t.LocalDir = c.ProgramDir;
        // Changed text is backed up now, before the download replaces it.
        backupIfModified();
        auto fetched = std::make_shared<bool>(false);
        // The same name on both sides of getFile.
        runSession([fetched, name = entry.name](linkui::SessionWork& s) { *fetched = s.getFile(name, name, false); },
                   [this, fetched, name = entry.name, mode] {
                       const std::string local = mController.state().ProgramDir + name;
                       if (*fetched) {
                           setCurrentName(name);
                           // Cleared first, so a failed local load leaves an empty editor rather
                           // than the old script.
                           setEditorText({});
                           // The FROM KVX state is shown only in FTP mode.
                           if (loadLocalFile(local) && mode == TransferFtp) setState(" ( FROM KVX)");
                       } else {
                           // The editor keeps its text; the local copy is untouched by a failed download.
                           setPanel(2, T("StringTclCannotLoad") + " " + name);
                           ShowMsg(T("StringTclCannotLoad") + " " + name);
                       }
                       mFilesBox->setTitle(q(mController.transfer().RemoteDir));
                   });
    } else {
        // Entering a folder clears the editor once the new listing is shown.
        runRelist([dir = joinRemote(t.RemoteDir, entry.name), local = c.ProgramDir](linkui::SessionWork& s) {
            s.changeDir(dir, local);
        }, [this] { setEditorText({}); });
    }
}

void TFtcl::BitBtn4Click()
{
    if (noApi() || mBusy) return;
    auto& c = mController.state();
    auto& t = mController.transfer();
    std::string name = mScriptName;
    // Cancel lists the folder again and saves nothing.
    if (!InputQueryDialog(T("stringbeforesave"), T("stringwhatname"), name)) {
        RelistRemoteDir();
        return;
    }
    // Only the file name is kept, so a typed path cannot reach another folder.
    name = baseName(name);
    if (!link::RemoteNameUsable(name, c.ProgramDir)) {
        ShowMsg(link::RemoteNameRefusedText(name));
        return;
    }
    // Under 5 editor lines the user must confirm; an empty script counts as one line.
    if (mEditor->lines() < 5 && MsgDialog(T("stringTCLcourt"), 0, MbYes | MbNo) != MrYes) return;
    setCurrentName(name);
    std::string error;
    // The local copy in the program folder is written first; the upload sends that file.
    if (!saveLocal(c.ProgramDir + name, error)) {
        ShowMsg(T("StringTclCannotSave") + " " + c.ProgramDir + name + "§" + error);
        setState(" (NOT SAVED IN KVX)");
        return;
    }
    // Into the listed folder, or into the scripts folder when none is set.
    const std::string remoteDir = t.RemoteDir.empty() ? c.RemoteScriptsDir : t.RemoteDir;
    auto sent = std::make_shared<bool>(false);
    runRelist(
        [sent, remoteDir, name, local = c.ProgramDir](linkui::SessionWork& s) {
            *sent = s.changeDir(remoteDir, local) && s.putFile(name, name, true);
            // Changed again so the listing shows the target folder even when the upload failed.
            s.changeDir(remoteDir, local);
        },
        [this, sent, remoteDir, name] {
            if (*sent) {
                setState(" (IN KVX)");
            } else {
                setState(" (NOT SAVED IN KVX)");
                ShowMsg(T("StringTclNotUploaded") + "§" + joinRemote(remoteDir, name));
            }
        });
}

std::string TFtcl::listedDir() const
{
    const std::string& dir = mController.transfer().RemoteDir;
    // The transfer's folder, or the last listed one when the transfer has none.
    return dir.empty() ? mListedDir : dir;
}

std::string TFtcl::apiPath() const
{
    const auto& c = mController.state();
    // The path handed to the API for the current script, built from the listed folder and the
    // scripts folder.
    return link::ScriptApiPath(listedDir(), c.RemoteScriptsDir, kRemotePathSeparator, mScriptName);
}

bool TFtcl::afterTransfers(QPushButton* button, void (TFtcl::*command)())
{
    // No queued transfers, or already inside a deferred run: the command goes on now.
    if (mTransfers.pending() == 0 || mAfterTransfers) return false;
    // The script's path is the listed folder's: a folder change under way ends first.
    button->setEnabled(false);
    taskStarted();
    // An empty step queued behind the others; its end runs the command again, and mAfterTransfers
    // stops that run from deferring itself once more.
    mTransfers.post([](linkui::SessionWork&) {}, [this, button, command](const std::string&) {
        // The button comes back only if the API and the pool are there.
        button->setEnabled(!noApi() && mController.poolOpen());
        // This step still counts as pending while its end runs the command.
        mAfterTransfers = true;
        try {
            (this->*command)();
        } catch (...) {
            mAfterTransfers = false;
            taskFinished();
            // The flag and the counter are restored before the exception goes on.
            throw;
        }
        mAfterTransfers = false;
        taskFinished();
    });
    return true;
}

void TFtcl::BitBtn2Click()
{
    if (noApi()) return;
    // Returns at once when the click was deferred behind transfers.
    if (afterTransfers(mBitBtn2, &TFtcl::BitBtn2Click)) return;
    const std::string path = apiPath();
    const std::string task = mEdit6->text().toStdString();
    const std::string args = mEdit1->text().toStdString();
    mLabel3->setText(" ");
    mEdit7->setText(" ");
    // Script, task and arguments are checked before anything is sent; only the arguments pass true
    // for comma.
    for (const auto& [what, text, comma] :
         {std::tuple{"script", path, false}, {"task", task, false}, {"arguments", args, true}}) {
        const std::string problem = link::RequestTextProblem(what, text, comma);
        if (!problem.empty()) {
            setPanel(2, problem);
            return;
        }
    }
    // The start is one request on a connection of its own; the button waits for its answer.
    mBitBtn2->setEnabled(false);
    taskStarted();
    link::Controller* controller = &mController;
    // Text shown on success.
    const std::string executed = task + "  (" + mScriptName + ") executed";
    RunTask(
        this,
        [controller, path, task, args, executed]() -> std::string {
            int code = 0;
            {
                // The connection's scope ends with the inner block, before the result text is
                // built.
                const link::PooledSocket connection(*controller, 2.0, link::PooledSocket::Reply::Take);
                if (!connection) return controller->errorText(-2);
                // Empty arguments are sent as a single space.
                code = api::TCLScriptExecute(connection.index(), path, task, args.empty() ? " " : args);
            }
            // A nonzero code becomes the API's error text; zero gives the executed text.
            return code != 0 ? controller->apiErrorText(code) : executed;
        },
        [this](const std::string& said) {
            setPanel(2, said);
            // Re-enabled only if the API and the pool are still there.
            mBitBtn2->setEnabled(!noApi() && mController.poolOpen());
            taskFinished();
        },
        [this](const std::string& error) {
            setPanel(2, error);
            mBitBtn2->setEnabled(!noApi() && mController.poolOpen());
            taskFinished();
        });
}

void TFtcl::BitBtn1Click()
{
    // With the API the click may wait behind transfers; without it only the answer fields are
    // cleared.
    if (!noApi() && afterTransfers(mBitBtn1, &TFtcl::BitBtn1Click)) return;
    // A fresh stop flag for this run; BitBtn3MouseDown sets it to 1.
    mStopRequested->store(0);
    mLabel3->clear();
    mEdit7->clear();
    // Repainted now so the cleared answer shows before the run starts.
    mEdit7->repaint();
    if (noApi()) return;
    const std::string path = apiPath();
    const std::string task = mEdit6->text().toStdString();
    std::string args = mEdit1->text().toStdString();
    // Empty arguments become one space, as in BitBtn2Click.
    if (args.empty()) args = " ";
    setPanel(2, task + "  (" + mScriptName + ") running");
    // Shared with the end callback, which reports the elapsed milliseconds.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    mBitBtn1->setEnabled(false);
    link::ScriptRequest request;
    request.ScriptFile = path;
    request.TaskName = task;
    request.Arguments = args;
    // The longest wait allowed for the script, as ReadMaxScriptDelay gives it.
    request.MaxScriptDelayMs = link::ReadMaxScriptDelay();
    // The run has a worker of its own; the wait for its end goes on another, which STOP ends.
    std::shared_ptr<link::ScriptRun> run = mController.scripts().Start(std::move(request));
    taskStarted();
    RunTask(
        this, [run, stop = mStopRequested] { link::WaitScript(*run, *stop); },
        [this, run, clock, task] {
            mBitBtn1->setEnabled(true);
            // The run's state is read as it is when the wait ends.
            showRunEnd(run->Snapshot(), task, clock->elapsed());
            taskFinished();
        },
        [this](const std::string& error) {
            mBitBtn1->setEnabled(true);
            setPanel(2, error);
            taskFinished();
        });
}

void TFtcl::showRunEnd(const link::ScriptResult& r, const std::string& task, qint64 elapsedMs)
{
    // A refused run shows only why, with no answer, time or gathering.
    if (r.Refused) {
        setPanel(2, r.RefusedWhy);
        return;
    }
    // Error code 1 of a finished run is framed in the telnet pane by 40 dashes above and below,
    // with '\r' ending each line.
    if (r.Finished && r.ErrorCode == 1) {
        const std::string dashes(40, '-');
        // Four lines of their own, even after the prompt the session left on the last line.
        const auto shown = mMemo1->lines();
        if (!shown.empty() && !shown.back().empty()) mMemo1->appendReceived("\r");
        mMemo1->appendReceived(dashes + "\r**** " + T("StringTclError") + " 1 ****\r" + r.ScriptAnswer + "\r" + dashes
                               + "\r");
        mEdit7->setText(q(T("StringTclError") + " 1"));
    } else {
        // Otherwise the script's answer, as Latin-1 bytes.
        mEdit7->setText(QString::fromLatin1(r.ScriptAnswer.data(), qsizetype(r.ScriptAnswer.size())));
    }
    // The tooltip repeats the answer, which may be longer than the field.
    mEdit7->setToolTip(mEdit7->text());
    setPanel(2, task + "  (" + mScriptName + ") executed");
    mLabel3->setText(q(num::integer(elapsedMs) + " ms"));
    // Every run that was not refused goes on to the gathering step.
    AfterRunGathering();
}

void TFtcl::AfterRunGathering()
{
    auto& c = mController.state();
    const std::string local = c.ProgramDir + "Gathering.dat";
    // The chart hook runs first when the chart box is ticked.
    if (mCheckBox3->isChecked()) {
        if (mHooks.showGathering) mHooks.showGathering();
    }
    const bool keep = mCheckBox4->isChecked();
    // Neither box ticked: nothing to fetch or keep.
    if (!keep && !mCheckBox3->isChecked()) return;
    // While a transfer is queued nothing is fetched or kept.
    if (mBusy) return;
    // The chart fetched the file already; only a kept copy without it fetches it here.
    const bool fetch = keep && !mCheckBox3->isChecked();
    // True by default: when nothing is fetched here, a kept copy goes straight to
    // KeepGatheringFile.
    auto fetched = std::make_shared<bool>(true);
    runRelist(
        [fetch, fetched, gathering = c.RemoteGatheringDir, scripts = c.RemoteScriptsDir,
         dir = c.ProgramDir](linkui::SessionWork& s) {
            // Gathering.dat is fetched from the gathering folder only when kept without the chart;
            // the session always returns to the scripts folder, which is then listed.
            if (fetch) *fetched = s.changeDir(gathering, dir) && s.getFile("Gathering.dat", "Gathering.dat", true);
            s.changeDir(scripts, dir);
        },
        [this, keep, fetched, local] {
            if (!keep) return;
            std::string error;
            if (!*fetched) {
                setPanel(1, T("StringTclGatheringNotKept") + " " + mController.state().RemoteGatheringDir);
            } else if (fs::is_regular_file(local)) {
                // The model path chosen in FichierSauvegardeGatheringClick; an empty result with
                // an error counts as a failure and goes to panel 1.
                const std::string model = settings().gatheringModel(local);
                if (KeepGatheringFile(local, model, error).empty() && !error.empty())
                    setPanel(1, T("StringTclGatheringNotKept") + " " + error);
            }
        });
}

void TFtcl::FichierSauvegardeGatheringClick()
{
    const std::string local = mController.state().ProgramDir + "Gathering.dat";
    const std::string current = settings().gatheringModel(local);
    // Starts at the current model path.
    const QString path = QFileDialog::getSaveFileName(this, "Emplacement de sauvegarde", q(current), "*.DAT");
    if (path.isEmpty()) return;
    std::string chosen = path.toStdString();
    // A name without extension gets ".DAT"; a name with any extension keeps it.
    if (fs::path(chosen).extension().empty()) chosen += ".DAT";
    settings().setGatheringModel(chosen);
}

void TFtcl::BitBtn3MouseDown(bool alt)
{
    if (noApi()) return;
    // The waiting run ends at once; the kill goes on a connection of its own, behind nothing.
    mStopRequested->store(1);
    // With Alt the kill targets the BootScript task instead of the task field.
    const std::string task = alt ? std::string("BootScript") : mEdit6->text().toStdString();
    const std::string killed = alt ? std::string("BootScript killed") : task + "  (" + mScriptName + ") killed";
    link::Controller* controller = &mController;
    taskStarted();
    RunTask(
        this,
        [controller, task, killed]() -> std::string {
            int code = 0;
            {
                // Scoped like the connection in BitBtn2Click.
                const link::PooledSocket connection(*controller, 1.0, link::PooledSocket::Reply::Take);
                if (!connection) return controller->errorText(-2);
                code = api::TCLScriptKill(connection.index(), task);
            }
            return code != 0 ? controller->apiErrorText(code) : killed;
        },
        [this](const std::string& said) {
            setPanel(2, said);
            taskFinished();
        },
        [this](const std::string& error) {
            setPanel(2, error);
            taskFinished();
        });
}

void TFtcl::BitBtn5Click(bool withName)
{
    if (mBusy) return;
    auto& c = mController.state();
    std::string question = T("stringdestryTCL");
    // withName is true when the Delete key asked.
    if (withName) question += " " + mScriptName;
    if (MsgDialog(question, 0, MbYes | MbNo) != MrYes) return;
    // Cleared after confirmation; setEditorText backs up changed text first.
    setEditorText({});
    setPanel(2, {});
    // The remote file is removed only in FTP mode, with the session connected and a current name;
    // otherwise only the editor is cleared.
    if (c.TransferMode.load() == TransferFtp && mController.transferConnected() && !mScriptName.empty()) {
        const std::string path = joinRemote(mController.transfer().RemoteDir, mScriptName);
        runRelist([path, local = c.ProgramDir](linkui::SessionWork& s) {
            if (link::RemoteFiles* files = s.files()) files->removeFile(path);
            s.changeDir(s.remoteDir(), local);
        });
    }
}

void TFtcl::BitBtn7Click()
{
    // No backup fires while the dialog is open; startBackupTimer restarts the timer only if
    // backups are allowed.
    mTimer1->stop();
    bool readOnly = false;
    const std::string path = mDialogs.open(mController.state().ProgramDir, readOnly);
    if (!path.empty()) {
        if (loadLocalFile(path)) {
            setCurrentName(baseName(path));
            // A file read from the PC has not been sent yet.
            setState(" (NOT SAVED IN KVX)");
        } else {
            ShowMsg(T("StringTclCannotLoad") + " " + path);
        }
    }
    startBackupTimer();
}

void TFtcl::actFileOpenExecute()
{
    bool readOnly = false;
    // Empty start folder: the dialog picks its own.
    const std::string path = mDialogs.open({}, readOnly);
    if (path.empty()) return;
    if (!loadLocalFile(path)) {
        ShowMsg(T("StringTclCannotLoad") + " " + path);
        return;
    }
    // The dialog's read-only choice sets the editor's mode, again at each opening.
    mEditor->setReadOnly(readOnly);
    actSearchUpdate();
    setCurrentName(baseName(path));
    setState(" ( NOT SAVED IN KVX)");
}

void TFtcl::BitBtn8Click()
{
    mTimer1->stop();
    // The current script name is proposed; an empty answer saves nothing.
    const std::string path = mDialogs.save(mScriptName);
    if (!path.empty()) {
        std::string error;
        // The current name stays as it was, whatever path was chosen.
        if (!saveLocal(path, error)) ShowMsg(T("StringTclCannotSave") + " " + path + "§" + error);
    }
    startBackupTimer();
}

void TFtcl::BitBtn10Click()
{
    if (noApi() || mBusy) return;
    auto& c = mController.state();
    // An earlier command may have closed the session: the update opens it again.
    const std::string back = listedDir();
    // Only non-SFTP models get a boot entry; for SFTP ones the step only returns to the folder and
    // lists it.
    const bool boot = !sftpModel(mController);
    // The script as the API finds it, with its folder under the scripts folder.
    std::string name = mEdit8->text().toStdString();
    // A blank or space-only name is passed as typed; any other becomes its API path under the
    // scripts folder.
    if (name.find_first_not_of(' ') != std::string::npos)
        name = link::ScriptApiPath(back, c.RemoteScriptsDir, kRemotePathSeparator, name);
    struct Outcome {
        bool written = false;
        std::string error;
    };
    auto out = std::make_shared<Outcome>();
    runRelist(
        [boot, out, name, args = mEdit1->text().toStdString(), local = c.ProgramDir, configDir = c.RemoteConfigDir,
         dir = back.empty() ? c.RemoteScriptsDir : back](linkui::SessionWork& s) {
            // SetBootScript writes the boot entry with the typed arguments through the session; on
            // failure error says why.
            if (boot) out->written = SetBootScript(s, local, configDir, name, args, out->error);
            s.changeDir(dir, local);
        },
        [this, boot, out] {
            if (!boot) return;
            if (!out->written) {
                ShowMsg(T("StringTclBootFailed") + "§" + out->error);
            } else if (mController.state().Debug.load()) {
                std::string msg = T("stringtclboot");
                const auto at = msg.find("%s");
                if (at != std::string::npos) msg.replace(at, 2, mScriptName);
                ShowMsg(msg);
            }
        });
}

void TFtcl::Timer1Timer()
{
    std::string error;
    // Every tick writes the text, changed or not, to the next backup file; a failed write shows in
    // panel 1.
    if (mBackups.WriteNext(mBackupDir, editorText(), &error) == 0) setPanel(1, error);
}

void TFtcl::Miseenpage1Click()
{
    // Depth 0 turns reindenting off.
    if (mIndentDepth <= 0) return;
    int line = 0, col = 0;
    mEditor->getCursorPosition(&line, &col);
    const int first = mEditor->firstVisibleLine();
    // Disabled while the text is replaced, then enabled again at the end.
    mEditor->setEnabled(false);
    const std::string before = editorText();
    const std::string after = ReindentText(before, mIndentDepth);
    if (after != before) {
        // One undo step, and the text stays "modified" for the backups.
        mEditor->beginUndoAction();
        mEditor->selectAll();
        mEditor->replaceSelectedText(QString::fromLatin1(after.data(), qsizetype(after.size())));
        mEditor->endUndoAction();
    }
    // The old caret line, clamped to the new last line; the view scrolls back to its first visible
    // line.
    mEditor->setCursorPosition(std::min(line, mEditor->lines() - 1), col);
    mEditor->setFirstVisibleLine(first);
    mEditor->setEnabled(true);
}

void TFtcl::Indentation1Click()
{
    // + stops at 64 and - at 1; each saves the new depth and reindents at once.
    if (mIndentDepth >= 64) return;
    ++mIndentDepth;
    settings().setIndentDepth(mIndentDepth);
    Miseenpage1Click();
}

void TFtcl::Indentation2Click()
{
    if (mIndentDepth <= 1) return;
    --mIndentDepth;
    settings().setIndentDepth(mIndentDepth);
    Miseenpage1Click();
}

void TFtcl::Profondeurdindentation1Click()
{
    std::string value = num::integer(mIndentDepth);
    if (!InputQueryDialog(T("stringindentation"), T("Stringnbspaces"), value)) return;
    int depth = 0;
    // ParseIndentDepth decides what is valid; a rejected value is shown with the message and
    // changes nothing.
    if (!ParseIndentDepth(value, depth)) {
        ShowMsg(T("StringTclDepthBad") + " " + value);
        return;
    }
    mIndentDepth = depth;
    settings().setIndentDepth(mIndentDepth);
    Miseenpage1Click();
}

void TFtcl::Timerdebackup1Click()
{
    std::string value = num::general(mBackupSeconds);
    if (!InputQueryDialog(T("stringORMIXconfig"), T("stringbackupdelay"), value)) return;
    double seconds = 0;
    // A rejected value changes nothing; the message appears only in Debug.
    if (!ParseBackupSeconds(value, seconds)) {
        if (mController.state().Debug.load()) ShowMsg(T("stringkeyboarderror"));
        return;
    }
    mBackupSeconds = seconds;
    settings().setBackupSeconds(seconds);
    // The timer takes the new interval; whether it runs stays as it was.
    mTimer1->setInterval(backupPeriodMs());
}

void TFtcl::Repertoiredebackupautomatique1Click()
{
    std::string value = mBackupDir;
    if (!InputQueryDialog(T("stringORMIXconfig"), T("stringdirectory"), value)) return;
    // The folder is a prefix of the file names: it must end with a separator.
    if (!value.empty() && value.back() != '/' && value.back() != '\\') value += '/';
    // An empty answer stays empty, with no separator added.
    mBackupDir = value;
    settings().setBackupDir(value);
}

void TFtcl::PopupMenu1Popup(const QPoint& at)
{
    // Owned here and deleted when the call ends; an empty menu replaces a missing standard one.
    std::unique_ptr<QMenu> menu(mEditor->createStandardContextMenu());
    if (!menu) menu = std::make_unique<QMenu>();
    menu->setObjectName("PopupMenu1");
    menu->addSeparator();
    menu->addAction(q("Indentation (" + num::integer(mIndentDepth) + ")"), this, [this] { Miseenpage1Click(); });
    menu->addAction("Indentation &+", this, [this] { Indentation1Click(); });
    menu->addAction("Indentation &-", this, [this] { Indentation2Click(); });
    menu->exec(at);
}

void TFtcl::SortByColumn(int column)
{
    // No sorting on ModelD or outside the list's columns.
    if (mController.state().ControllerModel.load() == ModelD || column < 0 || column >= kListColumns) return;
    SortRows(mRows, column, mSortDirection);
    // One direction for all columns, flipped after each sort, so two sorts in a row go opposite
    // ways even on different columns.
    mSortDirection = -mSortDirection;
    showRows();
    mListBox1->clearSelection();
}

void TFtcl::HeaderPress(int x, std::int64_t nowMs)
{
    // mHeaderClicks decides from the press time whether this press sorts.
    if (!mHeaderClicks.Press(nowMs)) return;
    std::vector<int> widths;
    for (int i = 0; i < kListColumns; ++i) widths.push_back(mListBox1->header()->sectionSize(i));
    // SectionAt maps the x position onto a column from the current section widths.
    SortByColumn(SectionAt(widths, x));
}

bool TFtcl::eventFilter(QObject* watched, QEvent* event)
{
    try {
        // The second press of a double click comes as Qt's double-click event.
        if (watched == mBitBtn3
            && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
            auto* me = static_cast<QMouseEvent*>(event);
            // Alt held at the press kills BootScript; the event is consumed so the button itself
            // never gets it.
            BitBtn3MouseDown(me->modifiers() & Qt::AltModifier);
            return true;
        }
        if (mEditor && watched == mEditor->viewport() && event->type() == QEvent::ContextMenu) {
            // The editor's own menu is replaced by the one PopupMenu1Popup builds.
            PopupMenu1Popup(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
        // The second press of a double click comes as Qt's double-click event.
        if (watched == mListBox1->header()->viewport()
            && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
            auto* me = static_cast<QMouseEvent*>(event);
            HeaderPress(int(me->position().x()), QDateTime::currentMSecsSinceEpoch());
            return true;
        }
        if (watched == mListBox1->viewport() && event->type() == QEvent::Wheel) {
            // Moves the selection only; loading stays a click.
            const int step = static_cast<QWheelEvent*>(event)->angleDelta().y() > 0 ? -1 : 1;
            // One row up or down, kept inside the list.
            const int row = std::clamp(mListBox1->indexOfTopLevelItem(mListBox1->currentItem()) + step, 0,
                                       mListBox1->topLevelItemCount() - 1);
            if (QTreeWidgetItem* item = mListBox1->topLevelItem(row)) mListBox1->setCurrentItem(item);
            return true;
        }
        if (watched == mListBox1 && event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            // Delete in the list erases the script, naming it in the question.
            BitBtn5Click(true);
            return true;
        }
    } catch (const std::exception& e) {
        // An exception from a handler is shown and the event is taken.
        ShowMsg(e.what());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

std::string TFtcl::PcConsoleName() { return "TCL_Console.exe"; }

std::string TFtcl::PcConsoleArguments(bool showConsole, bool closeConsole, const std::string& name)
{
    // Show off gives "0"; Show on gives "0" with Close ticked, else "1": (true, false, "a.tcl")
    // gives "1 a.tcl".
    if (!showConsole) return "0 " + name;
    return std::string(closeConsole ? "0" : "1") + " " + name;
}

void TFtcl::FormActivate()
{
    // The PC box appears only while the console program is in the TCLPC folder, checked again at
    // each activation.
    const bool console = fs::is_regular_file(tclPcDir(mController) + PcConsoleName());
    mButton1->setVisible(console);
    mCloseConsole->setVisible(console);
    mShowConsole->setVisible(console);
    mPcBox->setVisible(console);
    // New TCL PC also needs the template TCLPC.New in that folder.
    mNewTclPc->setVisible(console && fs::is_regular_file(tclPcDir(mController) + "TCLPC.New"));
}

void TFtcl::Button1Click()
{
    // The script must exist in the TCLPC folder under its base name.
    const std::string name = baseName(mScriptName);
    const std::string dir = tclPcDir(mController);
    if (name.empty() || !fs::is_regular_file(dir + name)) {
        ShowMsg(T("Stringscript") + " " + name + T("stringIntrouvable"));
        return;
    }
    // One PC run at a time.
    if (mPcRun) return;
    // The console runs on its own; its end shows the exit code. The button stays off meanwhile
    // so it cannot start twice.
    mButton1->setEnabled(false);
    mPcRunStart = QDateTime::currentMSecsSinceEpoch();
    mPcRun = new QProcess(this);
    mPcRun->setWorkingDirectory(q(dir));
    const std::string args = PcConsoleArguments(mShowConsole->isChecked(), mCloseConsole->isChecked(), name);
    // Split on spaces into the console's arguments.
    const QStringList list = q(args).split(' ', Qt::SkipEmptyParts);
    taskStarted();
    // Runs once per run: the null check drops a second call for the same run.
    auto ended = [this](int code) {
        if (!mPcRun) return;
        mPcRun->deleteLater();
        mPcRun = nullptr;
        mEdit7->setText(q(num::integer(code)));
        mLabel3->setText(q(num::integer(QDateTime::currentMSecsSinceEpoch() - mPcRunStart) + " ms"));
        mButton1->setEnabled(true);
        taskFinished();
    };
    connect(mPcRun, &QProcess::finished, this, [this, ended](int exitCode, QProcess::ExitStatus status) {
        // A normal exit with no error gives the exit code; a crash or any error gives -1.
        ended(status == QProcess::NormalExit && mPcRun && mPcRun->error() == QProcess::UnknownError ? exitCode : -1);
    });
    connect(mPcRun, &QProcess::errorOccurred, this, [ended](QProcess::ProcessError error) {
        // A crash is followed by its finished(): that one says -1.
        if (error == QProcess::FailedToStart) ended(-1);
    });
    mPcRun->start(q(dir + PcConsoleName()), list);
}

void TFtcl::EffacerToutClick()
{
    if (MsgDialog(T("StringEffaceTexte"), 0, MbYes | MbNo) != MrYes) return;
    setEditorText({});
    setPanel(2, {});
    // A cleared script takes the name NEW.
    setCurrentName("NEW");
}

void TFtcl::NewClick()
{
    setEditorText({});
    // A new script: saving must not propose the name of the one it replaced.
    setCurrentName("NEW");
    setPanel(2, {});
    const std::string tpl = mController.state().ProgramDir + "TCL.NEW";
    // The template TCL.NEW in the program folder, when present, fills the new script.
    if (fs::is_regular_file(tpl) && loadLocalFile(tpl)) {
        mEditor->setSelection(15, 0, 14, 0);
    }
    mEditor->setFocus();
}

void TFtcl::NewTCLPC1Click()
{
    // Unlike NewClick, the current name is kept.
    setEditorText({});
    const std::string tpl = tclPcDir(mController) + "TCLPC.New";
    if (fs::is_regular_file(tpl) && loadLocalFile(tpl)) {
        const QString line = q("TCP_ConnectToServer " + mController.state().ControllerIp + " 5001 $TimeOut socketG\n");
        mEditor->insertAt(line, std::min(6, mEditor->lines()), 0);
        mEditor->setSelection(15, 0, 14, 0);
    }
    mEditor->setFocus();
}

void TFtcl::ImprimerClick()
{
    const std::string title = mScriptName;
    std::vector<PrintedPage> pages;
    TclPrinter printer(title, pages);
    printer.setDocName(q(title));
    // Margins in mm: left 25, top 25, right 15, bottom 25; the header and footer bands lie inside
    // them.
    printer.setPageMargins(QMarginsF(25, 25, 15, 25), QPageLayout::Millimeter);
    // Nothing prints with no print dialog or when it is cancelled; mLastPrint then keeps the
    // previous pages.
    if (!mDialogs.print || !mDialogs.print(printer)) return;
    const int tabs = mEditor->tabWidth();
    // Tabs print 8 columns wide; the editor's own width comes back afterwards.
    mEditor->setTabWidth(8);
    printer.printRange(mEditor);
    mEditor->setTabWidth(tabs);
    mLastPrint = std::move(pages);
}

void TFtcl::actSearchUpdate()
{
    mFindNextAction->setEnabled(SearchAgainEnabled());
    mFindPrevAction->setEnabled(SearchAgainEnabled());
    mReplaceAction->setEnabled(ReplaceEnabled(mEditor));
}

void TFtcl::actSearchExecute()
{
    // Messages from the dialog go to panel 1.
    RunSearchDialog(mEditor, false, mSearchFromCaret, [this](const QString& t) { setPanel(1, t.toStdString()); }, false,
                    AskConfirmReplace, this);
    actSearchUpdate();
}

void TFtcl::actSearchReplaceExecute()
{
    // Only when ReplaceEnabled allows it for this editor, the same test that enables the menu
    // entry.
    if (!ReplaceEnabled(mEditor)) return;
    RunSearchDialog(mEditor, true, mSearchFromCaret, [this](const QString& t) { setPanel(1, t.toStdString()); }, false,
                    AskConfirmReplace, this);
    actSearchUpdate();
}

void TFtcl::actSearchNextExecute()
{
    if (!SearchAgainEnabled()) return;
    // Forward from the last search; the previous-search command passes true instead.
    SearchAgain(mEditor, false, mSearchFromCaret, [this](const QString& t) { setPanel(1, t.toStdString()); });
}

void TFtcl::actSearchPrevExecute()
{
    if (!SearchAgainEnabled()) return;
    SearchAgain(mEditor, true, mSearchFromCaret, [this](const QString& t) { setPanel(1, t.toStdString()); });
}

void TFtcl::InsertBelowCaretLine(const std::string& lines)
{
    if (lines.empty()) return;
    int y = 0, col = 0;
    mEditor->getCursorPosition(&y, &col);
    // The dialogs hand UTF-8 text ("é" in a name stays "é" in the script).
    const QString block = QString::fromUtf8(lines.data(), qsizetype(lines.size()));
    // On the last line the block is appended, after a newline if the text lacks one; otherwise it
    // goes at the start of the next line.
    if (y + 1 >= mEditor->lines()) {
        const QString all = mEditor->text();
        if (!all.isEmpty() && !all.endsWith('\n')) mEditor->append("\n");
        mEditor->append(block);
    } else {
        mEditor->insertAt(block, y + 1, 0);
    }
    // The caret moves to the block's first line.
    mEditor->setCursorPosition(y + 1, 0);
    mEditor->setFocus();
}

void TFtcl::InsertFragment(const std::vector<std::string>& lines, FragmentKind kind)
{
    if (lines.empty()) return;
    int y = 0, col = 0;
    mEditor->getCursorPosition(&y, &col);  // 0-based: the fragment's first line becomes line y + 1
    std::string block;
    // Each fragment line gets its own newline.
    for (const std::string& l : lines) block += l + "\n";
    // The dialogs hand UTF-8 text ("é" in a name stays "é" in the script).
    const QString text = QString::fromUtf8(block.data(), qsizetype(block.size()));
    if (y + 1 >= mEditor->lines()) {
        const QString all = mEditor->text();
        if (!all.isEmpty() && !all.endsWith('\n')) mEditor->append("\n");
        mEditor->append(text);
    } else {
        mEditor->insertAt(text, y + 1, 0);
    }
    // The whole script is reindented so the fragment takes the nesting it landed in; the places
    // below are found after that.
    Miseenpage1Click();
    // Fragment line k (1-based) is editor line y + k (0-based).
    auto at = [&](int k) { return y + k; };
    // Per kind: the caret's fragment line, the line searched for ch, and how far past ch the
    // column goes.
    struct Place {
        int caretLine;  // fragment line, 0: the last
        int findLine;
        char ch;
        int plus;
    };
    Place p{};
    switch (kind) {
    case FragmentKind::Repeat: p = {4, 3, '{', 1}; break;
    case FragmentKind::Delay: p = {2, 1, '#', 1}; break;
    case FragmentKind::TestInput: p = {13, 12, '#', 0}; break;
    case FragmentKind::ChangeOutput: p = {0, 1, '#', 0}; break;
    case FragmentKind::CallProcedure: p = {2, 1, '#', 0}; break;
    case FragmentKind::CallScript: p = {14, 13, '}', 0}; break;
    }
    const int caretLine = at(p.caretLine == 0 ? int(lines.size()) : p.caretLine);
    const int found = findIn(mEditor, at(p.findLine), p.ch);
    // 1-based position + plus, as a 0-based column.
    const int column = std::max(0, found + 1 + p.plus - 1);
    const int lastLine = std::max(0, mEditor->lines() - 1);
    const int cl = std::min(caretLine, lastLine);
    // Anchor at the selection's end, so the caret stays where the table puts it.
    const int el = std::min(cl + 1, lastLine);
    // A column past a line's end is cut to that line's length without its line ending.
    auto clampColumn = [&](int l) { return std::min(column, int(mEditor->text(l).remove('\n').remove('\r').size())); };
    mEditor->setSelection(el, clampColumn(el), cl, clampColumn(cl));
    mEditor->setFocus();
}

}  // namespace mvx::tclbench
