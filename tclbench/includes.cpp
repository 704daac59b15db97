/*
 * Keeps the editor's list of include files as the keys of one settings section and runs the three
 * dialogs that work on it. Adding a file lists the controller's script folder in a posted session
 * step and fills an editable box with the names that contain "INC". Choosing a variable first
 * fetches the chosen file into the program folder in another posted step. It then reads that copy
 * as UTF-8, or as Latin-1 when that fails, collects its "set" lines, and inserts a name or "$" +
 * name at the editor's caret. `mTasks` counts the steps that have been posted and whose completion
 * callback has not run yet.
 */
#include "includes.h"

#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "link/controller.h"
#include "app/dialogs.h"
#include "core/inifile.h"
#include "app/language.h"
#include "link/remotename.h"
#include "link/transfer.h"

#include <Qsci/qsciscintilla.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace mvx::tclbench {

namespace {

// Every key of this section is one include file name; the value written is always "ok" and is
// never read back.
const char* const kSection = "INC FILES";

// Only space and tab count as blanks here, so other whitespace stays part of a word.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString scriptsInaccessible()
{
    return QString::fromStdString(texts::get("StringRepScriptInaccessible"));
}

// OK is the default button, so Enter accepts the dialog; both buttons are owned by the dialog and
// close it through accept() and reject().
QDialogButtonBox* okCancel(QDialog* dlg)
{
    auto* buttons = new QDialogButtonBox(dlg);
    auto* ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("BitBtnOK"));
    ok->setDefault(true);
    auto* cancel = buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("BitBtnCancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    return buttons;
}

// With NoInsert, text typed into an editable box stays its current text without being added as an
// item, so chosenText() returns exactly what was typed.
QComboBox* makeBox(QWidget* parent, bool editable)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("CBChoixINC"));
    box->setEditable(editable);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMinimumWidth(240);
    return box;
}

// Signals are blocked so that clearing and refilling fires no activation handler; index -1 leaves
// no entry chosen and an editable box empty.
void fillBox(QComboBox* box, const QStringList& entries)
{
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(entries);
    box->setCurrentIndex(-1);
}

}  // namespace

// The static flag makes repeated calls add the built-in text only once; scriptsInaccessible()
// looks up the key registered here.
void registerIncludeTexts()
{
    static bool done = false;
    if (done) return;
    done = true;
    static const texts::Builtin kRows[] = {
        {"StringRepScriptInaccessible", "Répertoire des scripts inaccessible"},
    };
    texts::add(texts::Family::Controller, kRows);
}

// A name must be usable both as a settings key and as a plain file name. "IO.INC" passes; "[x]"
// would read as a section header and ";x" as a comment line; "a/b.inc", "a=b" and a blank-only
// name fail, as do control characters below 32. "." and ".." are refused because they name
// folders.
bool IncludeFileNameValid(const QString& name)
{
    if (name.trimmed().isEmpty()) return false;
    if (name.startsWith(QLatin1Char('[')) || name.startsWith(QLatin1Char(';'))) return false;
    for (QChar c : name)
        if (c == QLatin1Char('=') || c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() < 32)
            return false;
    return name != QLatin1String(".") && name != QLatin1String("..");
}

QStringList IncludeFiles(const IniFile& settings)
{
    QStringList out;
    for (const std::string& key : settings.keys(kSection)) out << QString::fromStdString(key);
    return out;
}

// The name is checked before anything is written; the result is the settings write's own success.
bool AddIncludeFile(IniFile& settings, const QString& name)
{
    if (!IncludeFileNameValid(name)) return false;
    return settings.writeString(kSection, name.toStdString(), "ok");
}

bool RemoveIncludeFile(IniFile& settings, const QString& name)
{
    // An empty name, or one not in the section, returns false without touching the settings.
    if (name.isEmpty() || !settings.valueExists(kSection, name.toStdString())) return false;
    return settings.deleteKey(kSection, name.toStdString());
}

// Example: "  set DI_Start 3 ;# x" gives name "DI_Start" and value "3 ;# x"; "set a" gives value
// ""; "setup a" and a bare "set" give nothing. Only lines whose first word is set count, so a set
// inside braces on another command's line is not collected. "\r\n" is replaced first, and a lone
// "\r" left at a line's end is chopped.
std::vector<IncludeVariable> ParseIncludeVariables(const QString& text)
{
    std::vector<IncludeVariable> out;
    QString all = text;
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QString line : all.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        qsizetype i = 0;
        while (i < line.size() && isBlank(line.at(i))) ++i;
        // "set" must be the command itself: "setup ..." sets nothing.
        if (line.mid(i, 3) != QLatin1String("set") || i + 3 >= line.size() || !isBlank(line.at(i + 3))) continue;
        // Skips "set" and the one blank just checked; the loop below skips any further blanks.
        i += 4;
        while (i < line.size() && isBlank(line.at(i))) ++i;
        qsizetype end = i;
        while (end < line.size() && !isBlank(line.at(end))) ++end;
        // "set" followed only by blanks has no name and is skipped.
        if (end == i) continue;
        IncludeVariable v;
        v.name = line.mid(i, end - i);
        // The value starts right after the single blank that ends the name, so "set a   5" keeps "
        // 5" with its extra blanks.
        if (end < line.size()) v.value = line.mid(end + 1);
        out.push_back(std::move(v));
    }
    return out;
}

// Scintilla positions count bytes, so the text is encoded the way the editor stores it and the
// caret moves on by the byte count, not by the QString length.
void InsertAtCaret(QsciScintilla* editor, const QString& text)
{
    if (!editor || text.isEmpty()) return;
    const QByteArray bytes = editor->isUtf8() ? text.toUtf8() : text.toLatin1();
    const long pos = editor->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS);
    editor->SendScintilla(QsciScintilla::SCI_INSERTTEXT, static_cast<unsigned long>(pos), bytes.constData());
    editor->SendScintilla(QsciScintilla::SCI_GOTOPOS, static_cast<unsigned long>(pos + bytes.size()));
}

// ---- adding a file ----

TFchoixINC::TFchoixINC(QWidget* parent, link::Controller& controller) : QDialog(parent), mController(controller)
{
    // Registers the text that scriptsInaccessible() reads when the listing fails.
    registerIncludeTexts();
    setObjectName(QStringLiteral("FchoixINC"));
    setWindowTitle(QStringLiteral("Chercher un fichier \"*.inc\""));
    setModal(true);
    auto* top = new QVBoxLayout(this);
    CBChoixINC = makeBox(this, true);
    top->addWidget(CBChoixINC);
    top->addWidget(okCancel(this));
    RememberWindowPosition(this, false);
    RegisterTranslatedWindow(texts::Family::Controller, this);
}

// `Listed` is shared between the step's work and its completion callback, so it outlives this call
// whichever finishes first. The counter goes up before posting and down only in the completion
// callback.
void TFchoixINC::ListRemoteIncludeFiles(std::function<void(bool)> then)
{
    const auto& c = mController.state();
    struct Listed {
        bool entered = false;
        std::vector<std::string> names;
    };
    auto out = std::make_shared<Listed>();
    ++mTasks;
    mSteps.post(
        [out, scripts = c.RemoteScriptsDir, program = c.ProgramDir](linkui::SessionWork& s) {
            out->entered = s.changeDir(scripts, program);
            if (out->entered) out->names = s.listing();
        },
        [this, out, then](const std::string& failure) {
            --mTasks;
            // A listing counts only when the folder was entered and the step reported no failure;
            // otherwise the box keeps its previous entries.
            const bool listed = out->entered && failure.empty();
            if (listed) {
                QStringList names;
                for (const std::string& entry : out->names) {
                    const QString name = QString::fromStdString(entry);
                    // The filter matches "INC" anywhere and ignores case: "procedure.inc" and
                    // "INCLUDE.TXT" are both kept.
                    if (name.toUpper().contains(QLatin1String("INC"))) names << name;
                }
                fillBox(CBChoixINC, names);
            }
            if (then) then(listed);
        });
}

int TFchoixINC::exec()
{
    // The listing is posted before QDialog::exec() starts its event loop, so its callback runs
    // inside that loop; on failure the message is shown and reject() ends exec() with Rejected.
    ListRemoteIncludeFiles([this](bool listed) {
        if (listed) return;
        ShowMsg(scriptsInaccessible().toStdString());
        reject();
    });
    return QDialog::exec();
}

QString TFchoixINC::chosenText() const { return CBChoixINC->currentText(); }

void TFchoixINC::accept()
{
    // The box is editable, so the typed text is checked here; an invalid name shows a message and
    // leaves the dialog open.
    if (!IncludeFileNameValid(chosenText())) {
        ShowMsg(("Invalid file name: \"" + chosenText() + "\"").toStdString());
        return;
    }
    QDialog::accept();
}

// ---- removing a file ----

TFchoixRetrait::TFchoixRetrait(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FchoixRetrait"));
    setWindowTitle(QStringLiteral("Retrait d'un fichier \"*.inc\""));
    setModal(true);
    auto* top = new QVBoxLayout(this);
    CBChoixINC = makeBox(this, true);
    top->addWidget(CBChoixINC);
    top->addWidget(okCancel(this));
    RememberWindowPosition(this, false);
    RegisterTranslatedWindow(texts::Family::Controller, this);
}

void TFchoixRetrait::FillFromSettings()
{
    // Without a settings file the box is simply left empty.
    fillBox(CBChoixINC, SettingsIni() ? IncludeFiles(*SettingsIni()) : QStringList());
}

int TFchoixRetrait::exec()
{
    FillFromSettings();
    return QDialog::exec();
}

QString TFchoixRetrait::chosenText() const { return CBChoixINC->currentText(); }

// ---- choosing a variable ----

TFaddvariable::TFaddvariable(QWidget* parent, link::Controller& controller, QsciScintilla* editor) : QDialog(parent), mEditor(editor), mController(controller)
{
    setObjectName(QStringLiteral("Faddvariable"));
    setWindowTitle(QStringLiteral("Choix d'une variable"));
    setModal(true);
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    top->addLayout(grid);
    auto* fileLabel = new QLabel(QStringLiteral("Fichier  *.inc "), this);
    fileLabel->setObjectName(QStringLiteral("Label1"));
    CBChoixINC = makeBox(this, false);
    grid->addWidget(fileLabel, 0, 0);
    grid->addWidget(CBChoixINC, 0, 1);
    LabelAXESINC = new QLabel(QStringLiteral("Fichier introuvable"), this);
    LabelAXESINC->setObjectName(QStringLiteral("LabelAXESINC"));
    LabelAXESINC->setStyleSheet(QStringLiteral("color: red"));
    LabelAXESINC->hide();
    grid->addWidget(LabelAXESINC, 1, 1);
    ListBoxV1 = new QListWidget(this);
    ListBoxV1->setObjectName(QStringLiteral("ListBoxV1"));
    ListBoxV1->setSortingEnabled(true);
    top->addWidget(ListBoxV1, 1);
    auto* valueRow = new QHBoxLayout;
    top->addLayout(valueRow);
    auto* valueLabel = new QLabel(QStringLiteral("Value"), this);
    valueLabel->setObjectName(QStringLiteral("Label2"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    valueRow->addWidget(valueLabel);
    valueRow->addWidget(Edit1, 1);

    auto* buttons = new QHBoxLayout;
    top->addLayout(buttons);
    auto* insertName = new QPushButton(QStringLiteral("Insérer la variable ( var )"), this);
    insertName->setObjectName(QStringLiteral("BitBtnVariable"));
    auto* insertValue = new QPushButton(QStringLiteral("Insérer le contenu de la variable ($var )"), this);
    insertValue->setObjectName(QStringLiteral("BitBtnContenu"));
    auto* cancel = new QPushButton(QStringLiteral("Abandon ( fermer )"), this);
    cancel->setObjectName(QStringLiteral("BitBtnAbandon"));
    for (QPushButton* b : {insertName, insertValue, cancel}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    connect(insertName, &QPushButton::clicked, this, [this] { InsertName(); });
    connect(insertValue, &QPushButton::clicked, this, [this] { InsertValueReference(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(CBChoixINC, &QComboBox::textActivated, this, [this](const QString& name) { CBChoixINCChange(name); });
    connect(ListBoxV1, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (item) ChooseVariable(item->text());
    });
    connect(ListBoxV1, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item, QListWidgetItem*) {
        if (item) Edit1->setText(item->data(Qt::UserRole).toString());
    });
    RememberWindowPosition(this, false);
    RegisterTranslatedWindow(texts::Family::Controller, this);
}

void TFaddvariable::FillFromSettings()
{
    fillBox(CBChoixINC, SettingsIni() ? IncludeFiles(*SettingsIni()) : QStringList());
}

int TFaddvariable::exec()
{
    FillFromSettings();
    return QDialog::exec();
}

void TFaddvariable::CBChoixINCChange(const QString& name, std::function<void(bool)> then)
{
    // The warning is hidden for the new attempt and shown again in the callback only if this
    // attempt fails.
    LabelAXESINC->hide();
    const auto& c = mController.state();
    // The name becomes a local file name: nothing may lead it out of the program folder.
    const bool usable = IncludeFileNameValid(name) && link::RemoteNameUsable(name.toStdString(), c.ProgramDir);
    // The step is posted even when the name is unusable, so `then` still runs later with false and
    // never synchronously.
    auto fetched = std::make_shared<bool>(false);
    ++mTasks;
    mSteps.post(
        [fetched, usable, file = name.toStdString(), scripts = c.RemoteScriptsDir,
         program = c.ProgramDir](linkui::SessionWork& s) {
            *fetched = usable && s.changeDir(scripts, program) && s.getFile(file, file, false);
            // Any failed fetch ends the session.
            if (!*fetched) s.disconnect();
        },
        [this, fetched, name, then](const std::string&) {
            --mTasks;
            const bool shown = *fetched && showVariables(name);
            if (!shown) LabelAXESINC->show();
            if (then) then(shown);
        });
}

bool TFaddvariable::showVariables(const QString& name)
{
    // The local copy's path is ProgramDir with the name appended directly.
    QFile file(QString::fromStdString(mController.state().ProgramDir) + name);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    // Any invalid UTF-8 sequence makes the whole file be read again as Latin-1, so no byte is
    // lost.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) text = QString::fromLatin1(bytes);

    // The list is cleared only after the file opened, so a failed read leaves the previous
    // variables shown.
    ListBoxV1->clear();
    Edit1->clear();
    for (const IncludeVariable& v : ParseIncludeVariables(text)) {
        // The list sorts by name, so items do not keep file order; each value travels in
        // Qt::UserRole and fills the value field when its item becomes current.
        auto* item = new QListWidgetItem(v.name);
        item->setData(Qt::UserRole, v.value);
        ListBoxV1->addItem(item);
    }
    return true;
}

void TFaddvariable::ChooseVariable(const QString& name)
{
    // Exact match; when several items share the name, the first in sorted order is chosen.
    const QList<QListWidgetItem*> items = ListBoxV1->findItems(name, Qt::MatchExactly);
    if (items.isEmpty()) return;
    ListBoxV1->setCurrentItem(items.first());
    Edit1->setText(items.first()->data(Qt::UserRole).toString());
}

QString TFaddvariable::valueText() const { return Edit1->text(); }
bool TFaddvariable::warningShown() const { return !LabelAXESINC->isHidden(); }

// Inserts the prefix followed by the current item's name and closes the dialog with Accepted.
// Without a current item or an editor it returns false and the dialog stays open.
bool TFaddvariable::insert(const QString& text)
{
    QListWidgetItem* item = ListBoxV1->currentItem();
    if (!item || !mEditor) return false;
    InsertAtCaret(mEditor, text + item->text());
    accept();
    return true;
}

bool TFaddvariable::InsertName() { return insert(QString()); }
bool TFaddvariable::InsertValueReference() { return insert(QStringLiteral("$")); }

}  // namespace mvx::tclbench
