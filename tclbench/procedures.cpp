/*
 * Creates and deletes TCL procedures in the controller's Procedure.INC for the digital inputs and
 * outputs defined in IO.INC. When shown, TFProcedures fetches both files into the program folder
 * in one session step and fills three lists: inputs, outputs and existing functions.
 * Double-clicking an input or output asks which procedure to build, checks the name, appends the
 * generated block and commits. Double-clicking a function finds its "# Name" block, asks for
 * confirmation in TFsupprime, saves the file to Procedure.OLD and commits the file without that
 * block. A commit writes the local copy first, then uploads it, and puts the local copy back if
 * the upload fails. `mIncState` records whether Procedure.INC was fetched, known to be absent, or
 * unknown; changes are refused while it is unknown.
 */
#include "tclbench/procedures.h"

#include "app/appearance.h"
#include "link/linkstate.h"
#include "link/controller.h"
#include "app/dialogs.h"
#include "core/fileutil.h"
#include "app/language.h"
#include "link/remotefiles.h"
#include "link/transfer.h"
#include "base/texts.h"
#include "base/wholefile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace mvx::tclbench {

namespace {

using texts::Builtin;

// Looked up by key through text(); the "%s" in stringprocnoclosedelay is replaced with the
// output's name by newProcedure.
constexpr Builtin kRows[] = {
    {"stringprocfunctiontrue", "Add a Function true if"},
    {"stringprocisactive", "is  active ?"},
    {"stringprocisinactive", "is  inactive ?"},
    {"stringprocactivate", "Add a Function to activate"},
    {"stringprocdisactivate", "Add a Function to disactivate"},
    {"stringproccreate", "Create a Function"},
    {"stringprocfunctionname", "Function name"},
    {"stringprocexists", " Function already exists"},
    {"stringprocbadname", "Nom refusé (lettres, chiffres et _ seulement) :"},
    {"stringprocnotfetched", "\"Procedure.INC\" n'a pas pu être lu sur le contrôleur : rien n'a été modifié"},
    {"stringprocuploadfailed", "Echec du transfert de \"Procedure.INC\" : le fichier du contrôleur n'a pas changé"},
    {"stringproclocalfailed", "Impossible d'écrire le fichier local"},
    {"stringprocnoblock", "Aucun bloc \"# Name\" pour la procédure"},
    {"stringprocnoclosedelay",
     "IO.INC ne définit pas Close_Delay_%s, que la procédure attend après avoir changé la sortie. Continuer ?"},
    {"StringRepScriptInaccessible", "Répertoire des scripts inaccessible"},
    {"stringtclunsafe", "Texte refusé (caractères non permis en TCL) :"},
    {"stringioincunreadable", "Impossible de lire"},
    {"stringioincundefined", "IO.INC ne définit pas :"},
};

std::string text(const char* key) { return texts::get(key); }

// The test is loose: a line only needs to contain "#", "Name" and ":" somewhere, in any order, so
// "# Name : Foo" matches, and so would a comment such as "#Name: x".
bool isHeader(const std::string& line)
{
    return line.find('#') != std::string::npos && line.find("Name") != std::string::npos &&
           line.find(':') != std::string::npos;
}

// Trimmed text after the first ":"; "# Name : Foo " gives "Foo".
std::string headerName(const std::string& line) { return Trim(line.substr(line.find(':') + 1)); }

// Leading blanks and case are ignored and a blank must follow: "  Proc Foo" counts, "procedure"
// does not.
bool isProcLine(const std::string& line) { return Upper(TrimLeft(line)).rfind("PROC ", 0) == 0; }

// Raw lines with their line ends, so a rewrite keeps every other byte.
std::vector<std::string> rawLines(std::string_view text)
{
    // Each piece keeps its "\n", and the "\r" before it; only the last piece may lack one. Joining
    // the pieces gives the text back byte for byte, and an empty text gives no pieces.
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        end = end == std::string_view::npos ? text.size() : end + 1;
        out.emplace_back(text.substr(from, end - from));
        from = end;
    }
    return out;
}

// Index of the line that closes the body of the procedure starting at `proc`, or nullopt.
std::optional<std::size_t> bodyEnd(const Lines& lines, std::size_t proc, std::size_t limit)
{
    // "proc name {args} {body}": two braced groups, one when the arguments are a bare word.
    std::string rest = TrimLeft(lines[proc]);
    // isProcLine guaranteed that the first five characters after the left trim are "proc " in some
    // case; the second TrimLeft skips any extra blanks before the name.
    rest = TrimLeft(std::string_view(rest).substr(5));
    const auto afterName = rest.find_first_of(" {");
    const std::string args = afterName == std::string::npos ? std::string() : TrimLeft(rest.substr(afterName));
    const int groups = (!args.empty() && args[0] != '{') ? 1 : 2;
    int depth = 0;
    int closed = 0;
    for (std::size_t i = proc; i < limit; ++i) {
        const std::string& l = lines[i];
        for (std::size_t k = 0; k < l.size(); ++k) {
            // A backslash hides the next character, so "\{" and "\}" are not counted; a trailing
            // "\" only moves past the line's end.
            if (l[k] == '\\') {
                ++k;
                continue;
            }
            if (l[k] == '{') ++depth;
            // The depth guard ignores a "}" before any "{". Only the closing of an outer group
            // counts, and the line where the last expected group closes is returned. Braces inside
            // quotes or comments are counted too. `limit` is the next header, so a body must close
            // before it.
            if (l[k] == '}' && depth > 0 && --depth == 0 && ++closed == groups) return i;
        }
    }
    return std::nullopt;
}

}  // namespace

void registerProcedureTexts()
{
    // The static's initializer runs once, so the rows are added on the first call only.
    static const bool done = [] {
        texts::add(texts::Family::Controller, kRows);
        return true;
    }();
    (void)done;
}

// nullopt when the file cannot be read.
std::optional<std::string> ReadLocalFile(const std::string& path) { return ReadWholeFile(path); }

Lines InputProcedureBlock(std::string_view procedure, std::string_view input, bool active)
{
    const std::string f(procedure), x(input);
    // The block starts with an empty line, which FindProcedureBlock later takes as part of it, and
    // a "# Name" header that it matches. DI_Nb is a 1-based bit number: Nb 3 gives Mask 1 << 2 =
    // 4. With active, a set bit returns $DI_Sense_x and a clear bit returns 1 ^ sense; without it
    // the bit test is inverted. A read error adds 215 to tcl_argv(0) and returns it.
    return Lines{
        "",
        "# Name : " + f,
        active ? "# Functions : return 1 If " + x + " is active else return 0"
               : "# Functions : return 0 If " + x + " is active else return 1",
        "# Parameters :  none",
        "",
        "proc " + f + " {}\\",
        "    {",
        "    global SocketID",
        "    global tcl_argv",
        "    global DI_" + x,
        "    global DI_Nb_" + x,
        "    global DI_Sense_" + x,
        "",
        "    set DigitalValue 0",
        "    set Mask [expr 1 << [expr $DI_Nb_" + x + " -1]]",
        "    set ErrorCode [catch \"GPIODigitalGet $SocketID $DI_" + x + " DigitalValue\"]",
        "    if {$ErrorCode != 0} \\",
        "        {",
        "        DisplayErrorAndClose $SocketID $ErrorCode  \"GPIODigitalGet (" + x + ")\"",
        "        set tcl_argv(0) [expr $tcl_argv(0) + 215]",
        "        return $tcl_argv(0)",
        "        }",
        active ? "    if {($DigitalValue  & $Mask) != 0 }\\" : "    if {($DigitalValue  & $Mask) == 0 }\\",
        "        {",
        "        #Test \"" + x + "\" is false",
        "        return $DI_Sense_" + x,
        "        }\\",
        "    else \\",
        "        {",
        "        #Test \"" + x + "\" is true",
        "        return [expr 1 ^ $DI_Sense_" + x + "]",
        "        }",
        "    }",
    };
}

Lines OutputProcedureBlock(std::string_view procedure, std::string_view output, bool activate)
{
    const std::string f(procedure), x(output);
    Lines out{
        "",
        "# Name : " + f,
        "# Functions : activate" + x,
        "# Parameters :  none",
        "",
        "proc " + f + " {}\\",
        "    {",
        "    global SocketID",
        "    global tcl_argv",
        "    global DO_" + x,
        "    global DO_Nb_" + x,
        "    global Close_Delay_" + x,
        "    global DO_Sense_" + x,
        "",
        "    set Mask [expr 1 << [expr $DO_Nb_" + x + " -1]]",
    };
    // Activate writes sense << (Nb-1); deactivate writes (1 ^ sense) << (Nb-1). With Nb 2 and
    // sense 1 that is 2 and 0. A write error adds 216; on success the procedure waits
    // $Close_Delay_x through TCL "after".
    if (activate) {
        out.push_back("    set Digital_Value [expr $DO_Sense_" + x + " << [expr $DO_Nb_" + x + " -1]]");
    } else {
        out.push_back("    set Digital_Value [expr 1 ^ $DO_Sense_" + x + "]");
        out.push_back("    set Digital_Value [expr $Digital_Value << [expr $DO_Nb_" + x + " -1]]");
    }
    // The literals are wrapped in std::string so every element of the braced list has the same
    // type and the initializer list can be deduced.
    for (std::string l : {
             "    set ErrorCode [catch \"GPIODigitalSet $SocketID $DO_" + x + "  $Mask $Digital_Value \"]",
             std::string("    if {$ErrorCode != 0} \\"),
             std::string("        {"),
             "        DisplayErrorAndClose $SocketID $ErrorCode  \"GPIODigitalSet (" + x + ")\"",
             std::string("        set tcl_argv(0) [expr $tcl_argv(0) + 216]"),
             std::string("        return $tcl_argv(0)"),
             std::string("        }"),
             "     after $Close_Delay_" + x,
             std::string("    }"),
         })
        out.push_back(std::move(l));
    return out;
}

std::vector<std::string> FunctionNames(std::string_view text)
{
    std::vector<std::string> out;
    // The name is the text after "proc " up to the first "{", so "proc Foo {}\" gives "Foo " with
    // its trailing blank; nameTaken and ListBox3DblClick strip it.
    for (const std::string& line : SplitTextLines(text)) {
        if (!isProcLine(line)) continue;
        std::string name = TrimLeft(line).substr(5);
        if (const auto brace = name.find('{'); brace != std::string::npos) name.erase(brace);
        out.push_back(name);
    }
    return out;
}

ProcedureIo ParseProcedureIo(std::string_view text)
{
    ProcedureIo io;
    // The whole file in upper case, searched for the companion lines of each name.
    const std::string all = Upper(text);
    for (const std::string& raw : SplitTextLines(text)) {
        const std::string line = TrimLeft(raw);
        const std::string up = Upper(line);
        // Example: "set DI_Start 5" with "set DI_Nb_Start 3" and "set DI_Sense_Start 0" anywhere
        // in the file lists input "Start". The name keeps the file's case, while every check on it
        // ignores case.
        const bool in = up.rfind("SET DI_", 0) == 0;
        const bool out = up.rfind("SET DO_", 0) == 0;
        if (!in && !out) continue;
        // "SET DI_" and "SET DO_" are seven characters long, so the name starts right after the
        // prefix.
        std::string name = line.substr(7);
        if (const auto blank = name.find_first_of(" \t"); blank != std::string::npos) name.erase(blank);
        const std::string upName = Upper(name);
        // Keeps the helper variables DI_Nb_x and DI_Sense_x out of the lists themselves.
        if (upName.find("NB_") != std::string::npos || upName.find("SENSE_") != std::string::npos) continue;
        if (!IsTclName(name)) continue;
        const std::string kind = in ? "SET DI_" : "SET DO_";
        if (all.find(kind + "NB_" + upName) == std::string::npos ||
            all.find(kind + "SENSE_" + upName) == std::string::npos)
            continue;
        auto& list = in ? io.inputs : io.outputs;
        bool seen = false;
        for (const auto& n : list) seen = seen || n == name;
        // A name set more than once is listed once; outputCloseDelay gets one flag for each listed
        // output, in the same order.
        if (seen) continue;
        list.push_back(name);
        if (out) io.outputCloseDelay.push_back(all.find("SET CLOSE_DELAY_" + upName) != std::string::npos);
    }
    return io;
}

std::optional<BlockRange> FindProcedureBlock(const Lines& lines, std::string_view nameView)
{
    // The header is matched ignoring case and surrounding blanks; an empty name finds nothing.
    const std::string name = Upper(Trim(nameView));
    if (name.empty()) return std::nullopt;
    std::size_t h = 0;
    while (h < lines.size() && !(isHeader(lines[h]) && Upper(headerName(lines[h])) == name)) ++h;
    if (h == lines.size()) return std::nullopt;
    std::size_t next = h + 1;
    while (next < lines.size() && !isHeader(lines[next])) ++next;
    BlockRange r;
    // The empty line before the header, which InputProcedureBlock writes, is removed together with
    // the block.
    r.first = (h > 0 && Trim(lines[h - 1]).empty()) ? h - 1 : h;
    std::optional<std::size_t> end;
    // Example: lines "", "# Name : A", ..., "proc A {}\", "    {", ..., "    }", "", "# Name : B"
    // give first 0 and last at "    }", so the blank line before B stays.
    for (std::size_t i = h + 1; i < next && !end; ++i)
        if (isProcLine(lines[i])) end = bodyEnd(lines, i, next);
    if (end) {
        r.last = *end;
    } else {
        // No closed procedure body: up to the next block, whose leading empty line stays.
        r.last = next - 1;
        // Without a closed body the block runs up to the next header, but an empty line just
        // before it is left as that block's leading line; `r.last > h` keeps the range from ending
        // before the header.
        if (next < lines.size() && r.last > h && Trim(lines[r.last]).empty()) --r.last;
    }
    return r;
}

std::string AppendLines(std::string_view text, const Lines& block)
{
    // The file's own line end is reused: "\r\n" if it appears anywhere, otherwise "\n".
    const std::string eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    std::string out(text);
    // A last line without a line end gets one, so the block starts on a new line; an empty text
    // becomes the block alone.
    if (!out.empty() && out.back() != '\n') out += eol;
    for (const auto& l : block) out += l + eol;
    return out;
}

// The range is inclusive; every other line keeps its original bytes and line end.
std::string RemoveLines(std::string_view text, BlockRange range)
{
    const auto raw = rawLines(text);
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (i < range.first || i > range.last) out += raw[i];
    return out;
}

// ----- TFsupprime ----------------------------------------------------------------------------

TFsupprime::TFsupprime(QWidget* parent) : QDialog(parent)
{
    setObjectName("Fsupprime");
    setWindowTitle(QString::fromUtf8("Supprimer une partie du fichier"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QString::fromUtf8("Voulez-Vous supprimer cette partie du fichier ?"), this);
    label->setObjectName("Label1");
    layout->addWidget(label);
    mMemo = new QPlainTextEdit(this);
    mMemo->setObjectName("Memo1");
    mMemo->setReadOnly(true);
    mMemo->setFont(CodeFont());
    layout->addWidget(mMemo);
    auto* buttons = new QHBoxLayout;
    auto* yes = new QPushButton(QString::fromUtf8("Yes"), this);
    yes->setObjectName("BitBtn1");
    auto* no = new QPushButton(QString::fromUtf8("No"), this);
    no->setObjectName("BitBtn2");
    buttons->addWidget(yes);
    buttons->addWidget(no);
    layout->addLayout(buttons);
    connect(yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(no, &QPushButton::clicked, this, &QDialog::reject);
    RememberWindowPosition(this, false);
    RegisterTranslatedWindow(texts::Family::Controller, this);
}

bool TFsupprime::Ask(const Lines& block)
{
    QStringList lines;
    for (const auto& l : block) lines << QString::fromStdString(l);
    // Shows the block and blocks in exec(); true only for Yes.
    mMemo->setPlainText(lines.join('\n'));
    return exec() == QDialog::Accepted;
}

// ----- TFProcedures --------------------------------------------------------------------------

TFProcedures::TFProcedures(QWidget* parent, link::Controller& controller) : QDialog(parent), mController(controller)
{
    registerProcedureTexts();
    setObjectName("FProcedures");
    setWindowTitle(QString::fromUtf8("\"procedures.inc\" automatic create"));
    auto* layout = new QVBoxLayout(this);
    auto* lists = new QHBoxLayout;
    // Each column adds a caption and a list, storing the list through the member pointer passed by
    // reference.
    auto column = [&](const char* caption, const char* name, QListWidget*& list) {
        auto* box = new QVBoxLayout;
        box->addWidget(new QLabel(QString::fromUtf8(caption), this));
        list = new QListWidget(this);
        list->setObjectName(name);
        box->addWidget(list);
        lists->addLayout(box);
    };
    column("Inputs", "ListBox1", mInputs);
    column("Outputs", "ListBox2", mOutputs);
    column("Functions", "ListBox3", mFunctions);
    layout->addLayout(lists);
    mLabel1 = new QLabel(QString::fromUtf8("File \"procedures.inc\" not found"), this);
    mLabel1->setObjectName("Label1");
    mLabel2 = new QLabel(QString::fromUtf8("File \"IO.inc\" not found"), this);
    mLabel2->setObjectName("Label2");
    layout->addWidget(mLabel1);
    layout->addWidget(mLabel2);
    auto* close = new QPushButton(QString::fromUtf8("Close"), this);
    close->setObjectName("BitBtn1");
    layout->addWidget(close);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(mInputs, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* i) { ListBox1DblClick(mInputs->row(i)); });
    connect(mOutputs, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* i) { ListBox2DblClick(mOutputs->row(i)); });
    connect(mFunctions, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* i) { ListBox3DblClick(mFunctions->row(i)); });
    mSupprime = new TFsupprime(this);
    // Deletion asks through `mConfirm`, which by default opens this TFsupprime.
    mConfirm = [this](const Lines& block) { return mSupprime->Ask(block); };
    RememberWindowPosition(this, false);
    RegisterTranslatedWindow(texts::Family::Controller, this);
}

bool TFProcedures::procedureFileMissing() const { return !mLabel1->isHidden(); }
bool TFProcedures::ioFileMissing() const { return !mLabel2->isHidden(); }

void TFProcedures::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // An exception from filling the lists is shown as a message instead of leaving the event
    // handler.
    try {
        FormShow();
    } catch (const std::exception& e) {
        ShowMsg(e.what());
    }
}

// Shared by fetch and upload: a failure text is shown and `done` is skipped; `done` runs only when
// the step reports no failure.
void TFProcedures::runStep(std::function<void(linkui::SessionWork&)> work, std::function<void()> done)
{
    ++mTasks;
    mSteps.post(std::move(work), [this, done](const std::string& failure) {
        --mTasks;
        if (!failure.empty()) ShowMsg(failure);
        else if (done) done();
    });
}

void TFProcedures::FormShow()
{
    auto& c = mController.state();
    const std::string dir = c.ProgramDir;
    mInputs->clear();
    mOutputs->clear();
    mFunctions->clear();
    mOutputCloseDelay.clear();
    // The "not found" label and the Unknown state stay until the fetch completes, so a change
    // started meanwhile is refused.
    mLabel1->show();
    mIncState = IncState::Unknown;
    struct Fetched {
        IncState inc = IncState::Unknown;
        bool io = false;
    };
    auto out = std::make_shared<Fetched>();
    runStep(
        [out, dir, scripts = c.RemoteScriptsDir](linkui::SessionWork& s) {
            // Procedure.INC: fetched, or known to be absent (then a new file starts empty).
            if (s.changeDir(scripts, dir)) {
                bool listed = false;
                // Procedure.INC must be listed under exactly this name, unlike IO.INC below.
                for (const auto& n : s.listing()) listed = listed || n == kProcedureFile;
                if (listed && s.getFile(kProcedureFile, kProcedureFile, true)) {
                    out->inc = IncState::Fetched;
                } else if (!listed && s.copiesFiles()) {
                    out->inc = IncState::Absent;
                    s.disconnect();
                } else {
                    s.disconnect();
                }
            } else {
                s.disconnect();
            }
            // IO.INC, looked up without regard to case.
            if (s.changeDir(scripts, dir)) {
                std::string remoteName;
                for (const auto& n : s.listing())
                    if (Upper(n) == kIoFile) remoteName = n;
                if (!remoteName.empty()) out->io = s.getFile(remoteName, kIoFile, true);
            }
            if (!out->io) s.disconnect();
        },
        [this, out, dir] {
            // Runs on the GUI thread once the step is done.
            mIncState = out->inc;
            if (mIncState == IncState::Fetched) {
                mLabel1->hide();
                if (auto textIn = ReadLocalFile(dir + kProcedureFile))
                    for (const auto& n : FunctionNames(*textIn)) mFunctions->addItem(QString::fromStdString(n));
            }
            mLabel2->setVisible(!out->io);
            if (!out->io) return;
            if (auto io = ReadLocalFile(dir + kIoFile)) {
                const ProcedureIo lists = ParseProcedureIo(*io);
                for (const auto& n : lists.inputs) mInputs->addItem(QString::fromStdString(n));
                for (const auto& n : lists.outputs) mOutputs->addItem(QString::fromStdString(n));
                // The flags stay parallel to the rows of mOutputs because both come from the same
                // lists in the same order.
                mOutputCloseDelay = lists.outputCloseDelay;
            }
        });
}

void TFProcedures::ListBox1DblClick(int row)
{
    if (row < 0 || row >= mInputs->count()) return;
    newProcedure(mInputs->item(row)->text().toStdString(), true);
}

void TFProcedures::ListBox2DblClick(int row)
{
    if (row < 0 || row >= mOutputs->count()) return;
    const auto r = static_cast<std::size_t>(row);
    // A row without a flag counts as having its close delay, so no question is asked for it.
    newProcedure(mOutputs->item(row)->text().toStdString(), false,
                 r >= mOutputCloseDelay.size() || mOutputCloseDelay[r]);
}

bool TFProcedures::nameTaken(const std::string& name) const
{
    // Names read from the file keep a trailing blank: compare without it.
    for (int i = 0; i < mFunctions->count(); ++i)
        if (Upper(Trim(mFunctions->item(i)->text().toStdString())) == Upper(name)) return true;
    return false;
}

void TFProcedures::newProcedure(const std::string& x, bool input, bool closeDelay)
{
    // The output procedure waits $Close_Delay_<x> after switching: say so before it is made.
    if (!closeDelay) {
        std::string ask = text("stringprocnoclosedelay");
        if (const auto at = ask.find("%s"); at != std::string::npos) ask.replace(at, 2, x);
        // Any answer other than Yes cancels.
        if (MsgDialog(ask, 3, MbYes | MbNo) != MrYes) return;
    }
    bool first = false;
    std::string proposed;
    if (input) {
        const std::string ask = text("stringprocfunctiontrue") + " " + x;
        // Two questions: Yes to the first builds the active or activate variant (`first`); No
        // falls through to the second; No again cancels.
        if (MsgDialog(ask + text("stringprocisactive"), 3, MbYes | MbNo) == MrYes) {
            first = true;
            proposed = x + "_is_active";
        } else if (MsgDialog(ask + text("stringprocisinactive"), 3, MbYes | MbNo) == MrYes) {
            proposed = x + "_is_not_active";
        } else {
            return;
        }
    } else {
        if (MsgDialog(text("stringprocactivate") + " " + x, 3, MbYes | MbNo) == MrYes) {
            first = true;
            proposed = "Activate_" + x;
        } else if (MsgDialog(text("stringprocdisactivate") + "  " + x, 3, MbYes | MbNo) == MrYes) {
            proposed = "Desactivate_" + x;
        } else {
            return;
        }
    }
    std::string f = proposed;
    // The user may edit the proposed name; Cancel ends here.
    if (!InputQueryDialog(text("stringproccreate"), text("stringprocfunctionname"), f)) return;
    f = Trim(f);
    if (!IsTclName(f)) {
        ShowMsg(text("stringprocbadname") + " " + f);
        return;
    }
    if (nameTaken(f)) {
        ShowMsg(f + text("stringprocexists"));
        return;
    }
    const std::string path = mController.state().ProgramDir + kProcedureFile;
    std::string before;
    bool existed = false;
    // Fetched: the current local copy is extended. Unknown: nothing is changed. Absent: the new
    // file starts empty, but an old local copy is kept as `before` so a failed upload puts it
    // back.
    if (mIncState == IncState::Fetched) {
        auto current = ReadLocalFile(path);
        if (!current) {
            ShowMsg(text("stringprocnotfetched"));
            return;
        }
        before = *current;
        existed = true;
    } else if (mIncState == IncState::Unknown) {
        ShowMsg(text("stringprocnotfetched"));
        return;
    } else if (auto stale = ReadLocalFile(path)) {
        // The controller has none: the old local copy is kept as the file's previous state.
        before = *stale;
        existed = true;
    }
    const Lines block = input ? InputProcedureBlock(f, x, first) : OutputProcedureBlock(f, x, first);
    const std::string base = mIncState == IncState::Fetched ? before : std::string();
    // The list and state are updated only after the upload succeeds.
    commit(before, existed, AppendLines(base, block), [this, f] {
        mIncState = IncState::Fetched;
        mLabel1->hide();
        mFunctions->addItem(QString::fromStdString(f));
    });
}

void TFProcedures::ListBox3DblClick(int row)
{
    if (row < 0 || row >= mFunctions->count()) return;
    // RemoveBlanks drops the trailing blank FunctionNames keeps.
    const std::string name = RemoveBlanks(mFunctions->item(row)->text().toStdString());
    const std::string dir = mController.state().ProgramDir;
    auto current = ReadLocalFile(dir + kProcedureFile);
    // Without a readable local copy the double-click does nothing, not even a message.
    if (!current) return;
    if (mIncState != IncState::Fetched) {
        ShowMsg(text("stringprocnotfetched"));
        return;
    }
    const Lines lines = SplitTextLines(*current);
    const auto range = FindProcedureBlock(lines, name);
    if (!range) {
        ShowMsg(text("stringprocnoblock") + " " + name);
        return;
    }
    // The confirmation shows exactly the lines that RemoveLines will drop, range ends included.
    const Lines shown(lines.begin() + static_cast<std::ptrdiff_t>(range->first),
                      lines.begin() + static_cast<std::ptrdiff_t>(range->last) + 1);
    if (!mConfirm || !mConfirm(shown)) return;
    // The file as it was goes to Procedure.OLD; Procedure.INC is never missing meanwhile.
    std::string error;
    // The backup is written before anything changes; if it fails, Procedure.INC is left as it is.
    if (!WriteFileAtomic(dir + kProcedureOldFile, *current, &error)) {
        ShowMsg(text("stringproclocalfailed") + " " + kProcedureOldFile + " : " + error);
        return;
    }
    // The item is looked up again by its text when the upload completes, because FormShow may have
    // refilled the list meanwhile.
    const QString shownName = mFunctions->item(row)->text();
    commit(*current, true, RemoveLines(*current, *range), [this, shownName] {
        const auto found = mFunctions->findItems(shownName, Qt::MatchExactly);
        // takeItem only detaches the item; delete frees it.
        if (!found.isEmpty()) delete mFunctions->takeItem(mFunctions->row(found.first()));
    });
}

void TFProcedures::commit(const std::string& before, bool existedBefore, const std::string& after,
                          std::function<void()> then)
{
    auto& c = mController.state();
    const std::string path = c.ProgramDir + kProcedureFile;
    std::string error;
    // The local write comes first; if it fails nothing is uploaded.
    if (!WriteFileAtomic(path, after, &error)) {
        ShowMsg(text("stringproclocalfailed") + " " + kProcedureFile + " : " + error);
        return;
    }
    auto sent = std::make_shared<bool>(false);
    runStep(
        [sent, scripts = c.RemoteScriptsDir, program = c.ProgramDir](linkui::SessionWork& s) {
            *sent = s.changeDir(scripts, program) && s.putFile(kProcedureFile, kProcedureFile, true);
            if (!*sent) s.disconnect();
        },
        [sent, path, before, existedBefore, then] {
            if (*sent) {
                if (then) then();
                return;
            }
            // The local copy goes back to what the controller still holds.
            if (existedBefore) {
                // The write's result is not checked here; the message below is shown either way.
                WriteFileAtomic(path, before);
            } else {
                std::error_code ignored;
                // The file did not exist before this commit, so the new local copy is deleted; a
                // failure to delete is ignored.
                std::filesystem::remove(path, ignored);
            }
            ShowMsg(text("stringprocuploadfailed"));
        });
}

}  // namespace mvx::tclbench
