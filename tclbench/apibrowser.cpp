/*
 * Reads an API description file whose sections each start with a "[name]" line, lists the section
 * names, and shows one section's fields in a viewer that can insert a TCL call into an editor.
 * TFshowAPI re-indexes the file with ParseApiIndex each time it is shown. A click re-reads the
 * file and passes the remembered 1-based header line to ReadApiFunction, which sorts the section's
 * lines into nine panes. When a section has no script of its own, BuildApiSnippet turns the
 * prototype into a catch-wrapped call. TFshowProcedure colours that call's arguments and passes
 * script lines to its insert callback.
 */
#include "tclbench/apibrowser.h"

#include "app/appearance.h"
#include "app/dialogs.h"
#include "app/language.h"
#include "tclbench/procedures.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cctype>

namespace mvx::tclbench {

namespace {

// Field names in table order; when a field line holds several, the one latest in the table wins.
constexpr const char* kFieldNames[kApiPaneCount] = {
    "TCL PROTOTYPE", "INPUT PARAMETERS", "OUTPUT PARAMETERS", "RETURN", "INPUT TESTS",
    "DESCRIPTION",   "NOTE",             "API ERRORS",        "SCRIPT TCL",
};
// Pane captions, indexed by ApiPane like kFieldNames; the viewer lays them out three per row.
constexpr const char* kPaneLabels[kApiPaneCount] = {
    "Prototype TCL", "Input parameters", "Output parameters", "Return", "Input tests",
    "Description",   "Notes",            "API errors",        "TCL script",
};
// Start of the first snippet line; its byte length is the offset BuildApiSnippet adds to positions
// inside the call text.
constexpr const char* kCallPrefix = "set ErrorCode [catch \"";

// Letters, digits and underscore; the cast to unsigned char keeps bytes above 127 from reaching
// isalnum as negative values.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// True when `word` occurs at `i` with no word character just before or after it, so "int" matches
// in "int x" and "(int," but not in "print" or "int32".
bool wordAt(const std::string& s, std::size_t i, std::string_view word)
{
    return s.compare(i, word.size(), word) == 0 && (i == 0 || !isWordChar(s[i - 1])) &&
           (i + word.size() >= s.size() || !isWordChar(s[i + word.size()]));
}

// Type names are replaced as whole words only, so a parameter named Setpoint stays whole.
std::string replaceWord(const std::string& s, std::string_view word, std::string_view with)
{
    std::string out;
    // Copies byte by byte and jumps over each whole-word match, so the replacement text itself is
    // never rescanned.
    for (std::size_t i = 0; i < s.size();) {
        if (wordAt(s, i, word)) {
            out += with;
            i += word.size();
        } else {
            out += s[i++];
        }
    }
    return out;
}

void replaceAll(std::string& s, std::string_view what, std::string_view with)
{
    // Each search resumes right after the text just inserted, so a replacement that contains
    // `what` is not matched again.
    for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + with.size()))
        s.replace(p, what.size(), with);
}

}  // namespace

ApiIndex ParseApiIndex(std::string_view text)
{
    ApiIndex index;
    int number = 0;
    // Every line counts toward `number`, blank ones included, so the stored value is the header's
    // 1-based line in the whole text.
    for (const std::string& line : SplitTextLines(text)) {
        ++number;
        // Only lines whose very first character is "[" start a section; an indented bracket does
        // not.
        if (line.empty() || line[0] != '[') continue;
        std::string name = line.substr(1);
        // The name is the text between "[" and the first "]"; with no "]" the rest of the line is
        // kept, so "[Foo] x" and "[Foo" both give "Foo".
        if (const auto close = name.find(']'); close != std::string::npos) name.erase(close);
        index.names.push_back(name);
        index.lines.push_back(number);
    }
    return index;
}

bool CanOpenApiEntry(std::string_view name) { return !name.empty() && name != " " && name[0] != '*'; }

// Turns a C-like prototype into TCL call words: value inputs become $variables, and pointer and
// array outputs become bare names. Example: "int Foo (int SocketID, double *Value)" becomes " Foo
// $SocketID Value", traced in the steps below.
std::string ApiCallText(const std::vector<std::string>& prototype)
{
    std::string s;
    for (const auto& l : prototype) s += l;
    // Lines are concatenated as they are, then line breaks become spaces, so a prototype spread
    // over several lines reads as one.
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    // A leading "int" at position 0 or 1 is the return type and is dropped outright before the
    // other "int"s become "$"; only the first such match is removed, giving " Foo (int SocketID,
    // double *Value)".
    for (std::size_t i = 0; i <= 1 && i < s.size(); ++i)
        if (wordAt(s, i, "int")) {
            s.erase(i, 3);
            break;
        }
    // Value types become "$" in front of the parameter name, while "char" vanishes so a char
    // pointer ends up as a bare name: " Foo ($ SocketID, $ *Value)".
    s = replaceWord(s, "int", "$");
    s = replaceWord(s, "double", "$");
    s = replaceWord(s, "char", "");
    s = replaceWord(s, "bool", "$");
    // Parentheses are dropped and commas become spaces: " Foo $ SocketID  $ *Value".
    std::string t;
    for (char c : s) {
        if (c == '(' || c == ')') continue;
        t += c == ',' ? ' ' : c;
    }
    // Array bounds such as "[10]" are cut, and the search resumes at the same spot because the
    // erased range is gone; an unmatched "[" stops the loop and stays.
    for (auto open = t.find('['); open != std::string::npos; open = t.find('[', open)) {
        const auto close = t.find(']', open);
        if (close == std::string::npos) break;
        t.erase(open, close - open + 1);
    }
    // Joins "$" to the name after it, giving " Foo $SocketID  $*Value"; a "$" directly before "*"
    // marks a pointer output, so "$*" and "$ *" vanish along with any other "*", leaving " Foo
    // $SocketID  Value".
    for (auto p = t.find("$ "); p != std::string::npos; p = t.find("$ ")) t.erase(p + 1, 1);
    replaceAll(t, "$ *", "");
    replaceAll(t, "$*", "");
    replaceAll(t, "*", "");
    // Runs of spaces shrink to one, giving " Foo $SocketID Value"; a single leading space stays.
    for (auto p = t.find("  "); p != std::string::npos; p = t.find("  ")) t.erase(p, 1);
    return t;
}

ApiSnippet BuildApiSnippet(const std::vector<std::string>& prototype)
{
    const std::string call = ApiCallText(prototype);
    ApiSnippet s;
    // Only the first line carries the call; the other lines fetch and print the error text when
    // catch leaves a non-zero ErrorCode.
    s.lines = {
        kCallPrefix + call + "\"]",
        "if {$ErrorCode != 0} \\",
        "     {",
        "     set ErrorCode [catch \"ErrorStringGet $SocketID $ErrorCode ErrorString\"]",
        "     puts \"$ErrorCode : $ErrorString\"",
        "     }",
    };
    // Blue positions are byte offsets into the first line. For the call " Foo $SocketID Value" the
    // prefix is 22 bytes and "$" is at 5, so blueBegin is 27 and blueEnd is 22 + 20 = 42; with no
    // "$" everything from byte 22 is blue.
    const std::size_t prefix = std::string_view(kCallPrefix).size();
    const auto dollar = call.find('$');
    s.blueBegin = prefix + (dollar == std::string::npos ? 0 : dollar);
    s.blueEnd = prefix + call.size();
    return s;
}

std::optional<ApiFunction> ReadApiFunction(std::string_view text, int headerLine)
{
    const Lines lines = SplitTextLines(text);
    // headerLine is 1-based, so lines[headerLine] is the first line after the header; a header on
    // the last line or beyond has nothing to read.
    if (headerLine < 1 || static_cast<std::size_t>(headerLine) >= lines.size()) return std::nullopt;
    ApiFunction f;
    // Lines that come before any field line go to the script pane.
    int pane = PaneScript;
    for (std::size_t i = static_cast<std::size_t>(headerLine); i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // The next section header ends this one.
        if (!line.empty() && line[0] == '[') break;
        std::string kept = line;
        // Field lines start with "#", and the text after the first "=" becomes the chosen pane's
        // first line; a "#" line that names no field keeps the current pane.
        if (!line.empty() && line[0] == '#') {
            const auto eq = line.find('=');
            // The whole line chooses; of several names, the one latest in the table.
            const std::string field = Upper(line);
            for (int k = 0; k < kApiPaneCount; ++k)
                if (field.find(kFieldNames[k]) != std::string::npos) pane = k;
            if (eq != std::string::npos) kept = line.substr(eq + 1);
        }
        // A field line with nothing after "=" adds no line.
        if (kept.empty()) continue;
        const std::string trimmed = TrimLeft(kept);
        // Blank lines are kept only in the script pane, where they separate statements; the other
        // panes drop them, and every pane loses leading blanks.
        if (trimmed.empty()) {
            if (pane == PaneScript) f.panes[PaneScript].push_back("");
            continue;
        }
        f.panes[static_cast<std::size_t>(pane)].push_back(trimmed);
    }
    // The snippet is built only for a section with a prototype and no script lines; an empty
    // `snippet` tells ShowFunction to colour nothing.
    if (f.panes[PaneScript].empty() && !f.panes[PanePrototype].empty()) {
        ApiSnippet s = BuildApiSnippet(f.panes[PanePrototype]);
        f.panes[PaneScript] = s.lines;
        f.snippet = std::move(s);
    }
    return f;
}

// ----- TFshowProcedure -----------------------------------------------------------------------

TFshowProcedure::TFshowProcedure(QWidget* parent, InsertText insert) : QDialog(parent), mInsert(std::move(insert))
{
    setObjectName("FshowProcedure");
    setWindowTitle(QString::fromUtf8("Procedure API KVX"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QString::fromUtf8("Nom"), this));
    mName = new QLineEdit(this);
    mName->setObjectName("Edit1");
    mName->setReadOnly(true);
    top->addWidget(mName);
    layout->addLayout(top);
    auto* grid = new QGridLayout;
    // Panes sit in a three-column grid with each caption above its pane: pane k is in column k % 3
    // with its caption on row (k / 3) * 2, so pane 4 takes rows 2 and 3 of column 1. Only the
    // script pane is editable and it is kept out of mMemos, whose slots are indexed by k; this
    // holds because PaneScript is the last pane.
    for (int k = 0; k < kApiPaneCount; ++k) {
        auto* label = new QLabel(QString::fromUtf8(kPaneLabels[k]), this);
        QWidget* pane = nullptr;
        if (k == PaneScript) {
            mScript = new QTextEdit(this);
            mScript->setAcceptRichText(true);
            pane = mScript;
        } else {
            auto* memo = new QPlainTextEdit(this);
            memo->setReadOnly(true);
            mMemos[static_cast<std::size_t>(k)] = memo;
            pane = memo;
        }
        pane->setObjectName(QString("Memo%1").arg(k + 1));
        pane->setFont(CodeFont());
        grid->addWidget(label, (k / 3) * 2, k % 3);
        grid->addWidget(pane, (k / 3) * 2 + 1, k % 3);
    }
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    auto* insertButton = new QPushButton(QString::fromUtf8("Insert"), this);
    insertButton->setObjectName("BitBtn1");
    auto* testButton = new QPushButton(QString::fromUtf8("Insert / test"), this);
    testButton->setObjectName("BitBtn2");
    auto* close = new QPushButton(QString::fromUtf8("Close"), this);
    close->setObjectName("BitBtn3");
    buttons->addWidget(insertButton);
    buttons->addWidget(testButton);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(insertButton, &QPushButton::clicked, this, &TFshowProcedure::InsertClick);
    connect(testButton, &QPushButton::clicked, this, &TFshowProcedure::InsertTestClick);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    RememberWindowPosition(this, true);
    RegisterTranslatedWindow(texts::Family::Controller, this);
}

void TFshowProcedure::showEvent(QShowEvent* event) { QDialog::showEvent(event); }

void TFshowProcedure::ShowFunction(const std::string& name, const ApiFunction& function)
{
    mName->setText(QString::fromStdString(name));
    for (int k = 0; k < kApiPaneCount; ++k) {
        QStringList lines;
        for (const auto& l : function.panes[static_cast<std::size_t>(k)]) lines << QString::fromStdString(l);
        // Filling the script pane as plain text drops any colouring left from an earlier function
        // before the new one is applied.
        if (k == PaneScript)
            mScript->setPlainText(lines.join('\n'));
        else
            mMemos[static_cast<std::size_t>(k)]->setPlainText(lines.join('\n'));
    }
    if (!function.snippet) return;
    // The arguments of the call line in blue (positions are bytes of the UTF-8 line).
    const std::string& first = function.snippet->lines.front();
    // Taking the QString length of each byte prefix turns the UTF-8 byte offsets into the editor's
    // character positions, so non-ASCII text before the arguments does not shift the colour.
    const int begin = QString::fromStdString(first.substr(0, function.snippet->blueBegin)).size();
    const int end = QString::fromStdString(first.substr(0, function.snippet->blueEnd)).size();
    // The call line is the document's first block, so these positions count from the start of the
    // document.
    QTextCursor cursor(mScript->document());
    cursor.setPosition(begin);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    QTextCharFormat blue;
    blue.setForeground(Qt::blue);
    cursor.mergeCharFormat(blue);
}

std::string TFshowProcedure::paneText(int pane) const
{
    // A pane number out of range gives an empty string instead of indexing past mMemos.
    if (pane < 0 || pane >= kApiPaneCount) return {};
    if (pane == PaneScript) return mScript->toPlainText().toStdString();
    return mMemos[static_cast<std::size_t>(pane)]->toPlainText().toStdString();
}

Lines TFshowProcedure::scriptLines() const
{
    const QString all = mScript->toPlainText();
    // An empty script gives no lines, which both insert buttons treat as nothing to insert; a
    // trailing newline gives a final empty entry.
    if (all.isEmpty()) return {};
    Lines out;
    for (const QString& l : all.split('\n')) out.push_back(l.toStdString());
    return out;
}

void TFshowProcedure::InsertClick()
{
    const Lines lines = scriptLines();
    if (lines.empty() || !mInsert) return;
    // Only the call line goes in, without the error-handling lines.
    mInsert(JoinLines({lines.front()}));
}

void TFshowProcedure::InsertTestClick()
{
    Lines lines = scriptLines();
    if (lines.empty() || !mInsert) return;
    lines.push_back("");
    mInsert(JoinLines(lines));
}

// ----- TFshowAPI -----------------------------------------------------------------------------

TFshowAPI::TFshowAPI(QWidget* parent, TFshowProcedure* viewer, std::string apiPath)
    : QDialog(parent), mViewer(viewer), mPath(std::move(apiPath))
{
    setObjectName("FshowAPI");
    setWindowTitle(QString::fromUtf8("Liste des fonctions de l'API KVX"));
    auto* layout = new QVBoxLayout(this);
    mList = new QListWidget(this);
    mList->setObjectName("ListBox1");
    layout->addWidget(mList);
    auto* close = new QPushButton(QString::fromUtf8("&Fermer"), this);
    close->setObjectName("BitBtn1");
    layout->addWidget(close);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Exceptions from a click are caught here and shown as a message, so they never unwind through
    // Qt's signal dispatch.
    connect(mList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        try {
            ListBox1Click(mList->row(item));
        } catch (const std::exception& e) {
            ShowMsg(e.what());
        }
    });
    RememberWindowPosition(this, true);
    RegisterTranslatedWindow(texts::Family::Controller, this);
}

bool TFshowAPI::Available() const { return QFileInfo::exists(QString::fromStdString(mPath)); }

void TFshowAPI::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The list is rebuilt every time the dialog is shown, so changes to the file appear on the
    // next opening.
    FormShow();
}

void TFshowAPI::FormShow()
{
    mList->clear();
    // A missing or unreadable file reads as empty text and leaves the list empty; the stored line
    // numbers come from this read.
    mIndex = ParseApiIndex(TextAsUtf8(ReadLocalFile(mPath).value_or(std::string())));
    for (const auto& n : mIndex.names) mList->addItem(QString::fromStdString(n));
}

bool TFshowAPI::ListBox1Click(int row, bool show)
{
    // Rows outside the index, or a missing viewer, open nothing.
    if (row < 0 || static_cast<std::size_t>(row) >= mIndex.names.size() || !mViewer) return false;
    const std::string& name = mIndex.names[static_cast<std::size_t>(row)];
    if (!CanOpenApiEntry(name)) return false;
    // The file is read again on each click; when it cannot be read, its path is shown as the
    // message.
    const auto text = ReadLocalFile(mPath);
    if (!text) {
        ShowMsg(mPath);
        return false;
    }
    // A file written on Windows may be Latin-1: shown and inserted as the characters it means.
    const auto function = ReadApiFunction(TextAsUtf8(*text), mIndex.lines[static_cast<std::size_t>(row)]);
    if (!function) return false;
    mViewer->ShowFunction(name, *function);
    // exec() blocks until the viewer is closed; with `show` false the viewer is only filled.
    if (show) mViewer->exec();
    return true;
}

}  // namespace mvx::tclbench
