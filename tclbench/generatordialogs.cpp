/*
 * Dialogs that build TCL fragments and hand the joined lines to an insert callback: a loop, a
 * delay, an input test, an output change, a procedure call and a script call. GeneratorDialog
 * supplies the Insert and cancel buttons and grows the window about its centre as its contents
 * widen. It also runs remote file work through a queue of session steps, and each step's
 * completion updates the form afterwards. Each subclass fills its body widgets, refreshes a
 * preview whenever an input changes, and returns its lines from Build. InsertClick turns those
 * lines into an insert, or shows a message when there are none. Over FTP, the I/O definition file
 * is downloaded until one download succeeds; after that an existing local copy is reused.
 */
#include "tclbench/generatordialogs.h"

#include "link/linkstate.h"
#include "link/controller.h"
#include "app/dialogs.h"
#include "app/language.h"
#include "link/transfer.h"
#include "tclbench/procedures.h"
#include "base/texts.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace mvx::tclbench {

namespace {

// Every count spin box runs from 1 to kMaxCount.
constexpr int kMaxSpin = static_cast<int>(kMaxCount);

QSpinBox* countBox(QWidget* parent, const char* name, int value)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(1, kMaxSpin);
    box->setValue(value);
    return box;
}

QString joined(const std::optional<Lines>& lines)
{
    // An empty optional shows as an empty preview.
    if (!lines) return {};
    QStringList out;
    for (const auto& l : *lines) out << QString::fromStdString(l);
    return out.join('\n');
}

std::string str(const QString& s) { return s.toStdString(); }

// The widest the inside of a window may be: the screen's width less the window's frame, so a
// dialog never grows past the screen.
int screenRoom(const QWidget* w)
{
    const QWidget* window = w->window();
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // No frame width is counted before the window is shown.
    const int frame = window->isVisible() ? window->frameGeometry().width() - window->width() : 0;
    // At least 200 pixels; with no screen at all a fixed 1000 is used.
    return screen ? std::max(200, screen->availableGeometry().width() - frame) : 1000;
}

// The width a layout's margins take from the widgets inside it.
int marginsOf(const QLayout* layout)
{
    return layout ? layout->contentsMargins().left() + layout->contentsMargins().right() : 0;
}

// A list whose width follows its entries, so the chosen one shows whole.
QComboBox* namesBox(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

// A read-only field as wide as its text (up to the screen's room).
void fitText(QLineEdit* field)
{
    const int frame = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field) : 0;
    const QMargins m = field->textMargins();
    // 4: the field's own margins on either side of the text.
    const int needed = field->fontMetrics().horizontalAdvance(field->text()) + 2 * frame + 4 + m.left() + m.right() + 2;
    field->setMinimumWidth(std::min(needed, screenRoom(field)));
}

}  // namespace

namespace {

// One flag for the whole program run: the first of these dialogs opened over FTP refreshes the
// local copy, later ones reuse it (GUI thread only; a step gets it as a value).
bool gIoRefresh = true;

// Why a listed name cannot be inserted, shown where the fragment would be.
QString missingText(const std::vector<std::string>& missing)
{
    std::string out = texts::get("stringioincundefined");
    // The message text is followed by the names, with a space before the first and commas between,
    // as in " A, B".
    for (std::size_t i = 0; i < missing.size(); ++i) out += (i ? ", " : " ") + missing[i];
    return QString::fromStdString(out);
}

}  // namespace

// Runs inside a session step, away from the form: it downloads the I/O definition file into the
// program folder when needed and then reads the local copy. `text` and `refreshed` are outputs and
// are cleared first.
IoFetch FetchIoDefinitions(linkui::SessionWork& session, const std::string& scriptsDir, const std::string& programDir,
                           bool refresh, std::string& text, bool& refreshed)
{
    text.clear();
    refreshed = false;
    // A directory that cannot be entered ends the session and reports Unreachable.
    if (!session.changeDir(scriptsDir, programDir)) {
        session.disconnect();
        return IoFetch::Unreachable;
    }
    std::string remoteName;
    // Names are compared after upper-casing, and the remote name is kept in its own case for the
    // download; when several names match, the last one listed wins.
    for (const auto& n : session.listing())
        if (Upper(n) == kIoFile) remoteName = n;
    const std::string local = programDir + kIoFile;
    std::error_code ec;
    const bool ftp = session.mode() == TransferFtp;
    // A download happens when the file exists remotely and the mode is not FTP, a refresh is due,
    // or no local copy exists; otherwise an existing FTP local copy is reused. Without a remote
    // file, whatever local copy exists is still read.
    if (!remoteName.empty() && (!ftp || refresh || !std::filesystem::is_regular_file(local, ec))) {
        if (!session.getFile(remoteName, kIoFile, true)) {
            session.disconnect();
            return IoFetch::Unreachable;
        }
        // Only an FTP download reports `refreshed`, which lets readIo clear the run-wide flag.
        if (ftp) refreshed = true;
    }
    const auto read = ReadLocalFile(local);
    // When no local file exists even now, the result is NoLocalCopy, which is kept apart from an
    // unreachable remote side.
    if (!read) return IoFetch::NoLocalCopy;
    text = *read;
    return IoFetch::Read;
}

void GeneratorDialog::runStep(link::Controller& controller, std::function<void(linkui::SessionWork&)> work,
                              std::function<void()> done)
{
    // The step queue is created on first use and bound to this dialog. mTasks counts posted steps
    // whose completion has not arrived yet; a completion shows a non-empty failure text as a
    // message and then skips `done`.
    if (!mSteps) mSteps = std::make_unique<linkui::SessionQueue>(this, controller);
    ++mTasks;
    mSteps->post(std::move(work), [this, done](const std::string& failure) {
        --mTasks;
        if (!failure.empty()) ShowMsg(failure);
        else if (done) done();
    });
}

void GeneratorDialog::readIo(link::Controller& controller, std::function<void(const std::optional<std::string>&)> then)
{
    // Shared between the step and its completion, because the step writes results that the
    // completion reads later.
    struct Io {
        IoFetch result = IoFetch::Unreachable;
        std::string text;
        bool refreshed = false;
    };
    auto out = std::make_shared<Io>();
    const auto& c = controller.state();
    runStep(
        controller,
        [out, scripts = c.RemoteScriptsDir, program = c.ProgramDir, refresh = gIoRefresh](linkui::SessionWork& s) {
            out->result = FetchIoDefinitions(s, scripts, program, refresh, out->text, out->refreshed);
        },
        [out, then] {
            // Cleared here, on the form side, only after an FTP download actually happened, so a
            // failed first attempt leaves later dialogs still refreshing.
            if (out->refreshed) gIoRefresh = false;
            switch (out->result) {
            case IoFetch::Unreachable: then(std::nullopt); return;
            // An unreadable local copy is reported and then passed on as an empty file so the
            // lists empty out; Unreachable passes nullopt and leaves the caller's list as it was.
            case IoFetch::NoLocalCopy:
                ShowMsg(texts::get("stringioincunreadable") + " " + kIoFile);
                then(std::string());
                return;
            case IoFetch::Read: then(out->text); return;
            }
        });
}

// ----- GeneratorDialog -----------------------------------------------------------------------

GeneratorDialog::GeneratorDialog(QWidget* parent, const char* objectName, const char* caption,
                                 InsertCallback insert, const char* cancelText)
    : QDialog(parent), mInsert(std::move(insert))
{
    registerProcedureTexts();
    setObjectName(objectName);
    setWindowTitle(QString::fromUtf8(caption));
    auto* layout = new QVBoxLayout(this);
    // The dialog grows itself as its texts grow (event()), about its centre, not the layout
    // from its top-left corner.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    mBody = new QWidget(this);
    layout->addWidget(mBody);
    auto* buttons = new QHBoxLayout;
    mInsertButton = new QPushButton(QString::fromUtf8("Insert"), this);
    mInsertButton->setObjectName("BitBtn1");
    // Return in any field presses Insert.
    mInsertButton->setDefault(true);
    auto* cancel = new QPushButton(QString::fromUtf8(cancelText), this);
    cancel->setObjectName("BitBtn2");
    buttons->addWidget(mInsertButton);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(mInsertButton, &QPushButton::clicked, this, [this] { InsertClick(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    RememberWindowPosition(this, false);
    RegisterTranslatedWindow(texts::Family::Controller, this);
}

void GeneratorDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    try {
        // A failure while filling the form on show becomes a message instead of escaping the event
        // handler.
        FormShow();
    } catch (const std::exception& e) {
        ShowMsg(e.what());
    }
}

bool GeneratorDialog::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    // Only growth is handled, and only while the dialog is shown: each layout request compares the
    // size hint, capped at the screen width, with the current size.
    if (event->type() == QEvent::LayoutRequest && isVisible()) {
        const QSize wanted = sizeHint().boundedTo(QSize(screenRoom(this), QWIDGETSIZE_MAX));
        if (width() < wanted.width() || height() < wanted.height()) {
            // It grows about its centre (it stays over the window it belongs to), and stays on
            // the screen, frame included.
            const QRect inside = geometry();
            const QRect outside = frameGeometry();
            // The frame width on each side is the difference between the frame and client
            // rectangles.
            const QMargins frame(inside.left() - outside.left(), inside.top() - outside.top(),
                                 outside.right() - inside.right(), outside.bottom() - inside.bottom());
            // Example: a 300 x 200 dialog centred at (500, 400) whose hint is 400 x 200 becomes
            // 400 x 200, and its left edge moves from 350 to 300 so the centre stays put.
            QRect next(QPoint(), size().expandedTo(wanted));
            next.moveCenter(inside.center());
            QRect outer = next.marginsAdded(frame);
            // The outer rectangle is pushed back inside the available area, right and bottom
            // first, so a window larger than the screen keeps its top-left edge visible.
            if (const QScreen* sc = screen()) {
                const QRect room = sc->availableGeometry();
                if (outer.right() > room.right()) outer.moveRight(room.right());
                if (outer.bottom() > room.bottom()) outer.moveBottom(room.bottom());
                if (outer.left() < room.left()) outer.moveLeft(room.left());
                if (outer.top() < room.top()) outer.moveTop(room.top());
            }
            setGeometry(outer.marginsRemoved(frame));
        }
    }
    return handled;
}

bool GeneratorDialog::InsertClick()
{
    const auto lines = Build();
    // With no lines the dialog stays open and shows a message; otherwise the lines are joined,
    // inserted, and the dialog closes.
    if (!lines) {
        ShowMsg(texts::get("stringtclunsafe"));
        return false;
    }
    if (mInsert) mInsert(JoinLines(*lines));
    accept();
    return true;
}

// ----- TFrepeat ------------------------------------------------------------------------------

TFrepeat::TFrepeat(QWidget* parent, InsertCallback insert)
    : GeneratorDialog(parent, "Frepeat", "Repeat", std::move(insert))
{
    auto* form = new QFormLayout(body());
    mCount = countBox(this, "SpinEdit1", 2);
    mVariable = new QComboBox(this);
    mVariable->setObjectName("ComboBox1");
    mVariable->setEditable(true);
    mVariable->addItems({"  i", "  j", "  k", "  t"});
    mVariable->setCurrentIndex(0);
    mPreview = new QLabel(this);
    mPreview->setObjectName("Label3");
    form->addRow(QString::fromUtf8("N"), mCount);
    form->addRow(QString::fromUtf8("Variable"), mVariable);
    form->addRow(mPreview);
    connect(mCount, &QSpinBox::valueChanged, this, [this] { updatePreview(); });
    connect(mVariable, &QComboBox::editTextChanged, this, [this] { updatePreview(); });
    updatePreview();
}

QString TFrepeat::preview() const { return mPreview->text(); }

void TFrepeat::updatePreview()
{
    // When no loop line can be made, the preview is empty.
    const auto line = RepeatLoopLine(mCount->value(), str(mVariable->currentText()));
    mPreview->setText(line ? QString::fromStdString(*line) : QString());
}

std::optional<Lines> TFrepeat::Build() const { return RepeatLines(mCount->value(), str(mVariable->currentText())); }

// ----- TFdelay -------------------------------------------------------------------------------

TFdelay::TFdelay(QWidget* parent, link::Controller& controller, InsertCallback insert)
    : GeneratorDialog(parent, "Fdelay", "Delay", std::move(insert)), mController(controller)
{
    auto* form = new QFormLayout(body());
    mDelay = namesBox(this, "ComboBox1");
    // Starts at 100 until the I/O choices arrive.
    mDelay->setEditText("100");
    mPreview = new QLabel(this);
    mPreview->setObjectName("Label2");
    form->addRow(QString::fromUtf8("ms"), mDelay);
    form->addRow(mPreview);
    connect(mDelay, &QComboBox::editTextChanged, this, [this] { updatePreview(); });
    updatePreview();
}

void TFdelay::FormShow()
{
    readIo(mController, [this](const std::optional<std::string>& read) {
        if (!read) return;
        const std::string& io = *read;
        // The typed text is saved and put back, because clearing the list would otherwise replace
        // it.
        const QString typed = mDelay->currentText();
        mDelay->clear();
        for (const auto& d : DelayChoices(io)) mDelay->addItem(QString::fromStdString(d));
        mDelay->setEditText(typed);
    });
}

void TFdelay::updatePreview()
{
    const auto line = DelayPreview(str(mDelay->currentText()));
    mPreview->setText(line ? QString::fromStdString(*line) : QString());
    // Insert is enabled only while a preview line exists.
    insertButton()->setEnabled(line.has_value());
}

std::optional<Lines> TFdelay::Build() const { return DelayLines(str(mDelay->currentText())); }

// ----- TFtestentree --------------------------------------------------------------------------

TFtestentree::TFtestentree(QWidget* parent, link::Controller& controller, InsertCallback insert)
    : GeneratorDialog(parent, "Ftestentree", "Test input", std::move(insert)), mController(controller)
{
    auto* form = new QFormLayout(body());
    mNames = namesBox(this, "ComboBox1");
    mIncrement = countBox(this, "SpinEdit1", 6);
    mPreview = new QLabel(this);
    mPreview->setObjectName("Label1");
    form->addRow(QString::fromUtf8("Input"), mNames);
    form->addRow(QString::fromUtf8("Error"), mIncrement);
    form->addRow(mPreview);
    connect(mNames, &QComboBox::editTextChanged, this, [this] { updatePreview(); });
    connect(mIncrement, &QSpinBox::valueChanged, this, [this] { updatePreview(); });
    // Starts with an empty table, so only the placeholder shows until the fetch in FormShow
    // completes.
    SetDefinitions({});
}

void TFtestentree::FormShow()
{
    readIo(mController, [this](const std::optional<std::string>& io) {
        // When the file is unreachable, the previous list stays and only the placeholder text
        // comes back.
        if (io) SetDefinitions(*io);
        else mNames->setEditText("Variable");
    });
}

QString TFtestentree::preview() const { return mPreview->text(); }

void TFtestentree::SetDefinitions(const std::string& ioText)
{
    mTable = ParseIoDefinitions(ioText, IoKind::Inputs);
    mNames->clear();
    for (const auto& n : mTable.names) mNames->addItem(QString::fromStdString(n));
    // The placeholder is not a listed name, so Build fails and Insert stays off until a name is
    // chosen.
    mNames->setEditText("Variable");
    updatePreview();
}

std::optional<Lines> TFtestentree::Build() const
{
    // Only a listed name: its own variables, never those of an earlier choice.
    const int i = mTable.indexOf(str(mNames->currentText()));
    if (i < 0) return std::nullopt;
    const auto k = static_cast<std::size_t>(i);
    return TestInputLines(mTable.names[k], mTable.gpio[k], mTable.mask[k], mTable.sense[k], mIncrement->value());
}

void TFtestentree::updatePreview()
{
    const auto lines = Build();
    insertButton()->setEnabled(lines.has_value());
    const int i = mTable.indexOf(str(mNames->currentText()));
    const auto missing = MissingIoVariables(mTable, i, IoKind::Inputs);
    // When a listed name cannot yield lines, the preview names the missing definitions instead of
    // showing lines.
    mPreview->setText(lines || missing.empty() ? joined(lines) : missingText(missing));
}

// ----- TFChangesortie ------------------------------------------------------------------------

TFChangesortie::TFChangesortie(QWidget* parent, link::Controller& controller, InsertCallback insert)
    : GeneratorDialog(parent, "FChangesortie", "Change output", std::move(insert)), mController(controller)
{
    auto* form = new QFormLayout(body());
    mForm = form;
    mNames = namesBox(this, "ComboBox1");
    mValue = new QComboBox(this);
    mValue->setObjectName("ComboBox2");
    mValue->setEditable(true);
    mValue->addItems({"0", "1"});
    mValue->setEditText(" 1");
    mDelayChoice = new QComboBox(this);
    mDelayChoice->setObjectName("ComboBox3");
    mDelayChoice->addItems({"With", "Without"});
    mIncrement = countBox(this, "SpinEdit1", 15);
    mPreview = new QLabel(this);
    mPreview->setObjectName("Label1");
    form->addRow(QString::fromUtf8("Output"), mNames);
    form->addRow(QString::fromUtf8("Value"), mValue);
    form->addRow(QString::fromUtf8("Delay time"), mDelayChoice);
    form->addRow(QString::fromUtf8("Error"), mIncrement);
    form->addRow(mPreview);
    connect(mNames, &QComboBox::editTextChanged, this, [this] { updatePreview(); });
    connect(mValue, &QComboBox::editTextChanged, this, [this] { updatePreview(); });
    connect(mDelayChoice, &QComboBox::currentIndexChanged, this, [this] { updatePreview(); });
    connect(mIncrement, &QSpinBox::valueChanged, this, [this] { updatePreview(); });
    SetDefinitions({});
}

void TFChangesortie::FormShow()
{
    readIo(mController, [this](const std::optional<std::string>& io) {
        if (io) SetDefinitions(*io);
        else mNames->setEditText("Variable");
    });
}

QString TFChangesortie::preview() const { return mPreview->text(); }

void TFChangesortie::SetDefinitions(const std::string& ioText)
{
    mTable = ParseIoDefinitions(ioText, IoKind::Outputs);
    mNames->clear();
    for (const auto& n : mTable.names) mNames->addItem(QString::fromStdString(n));
    mNames->setEditText("Variable");
    updatePreview();
}

std::optional<Lines> TFChangesortie::Build() const
{
    const int i = mTable.indexOf(str(mNames->currentText()));
    if (i < 0) return std::nullopt;
    const auto k = static_cast<std::size_t>(i);
    return ChangeOutputLines(mTable.names[k], str(mValue->currentText()), mTable.gpio[k], mTable.mask[k],
                             mTable.sense[k], mDelayChoice->currentIndex() == 0, mIncrement->value());
}

void TFChangesortie::updatePreview()
{
    const int i = mTable.indexOf(str(mNames->currentText()));
    if (i >= 0) {
        // The value picks which delay table applies: the open delay when it reads as one, the
        // close delay otherwise.
        const bool one = OutputValueIsOne(str(mValue->currentText()));
        const auto& delays = one ? mTable.openDelay : mTable.closeDelay;
        const bool offered = delays[static_cast<std::size_t>(i)] != kNoVariable;
        // With no delay variable, the choice is forced to Without (index 1); the signal blocker
        // keeps this change from calling updatePreview again.
        if (!offered && mDelayChoice->currentIndex() != 1) {
            const QSignalBlocker block(mDelayChoice);
            mDelayChoice->setCurrentIndex(1);
        }
        // Not offered: the choice and its label are not shown at all.
        mForm->setRowVisible(mDelayChoice, offered);
    } else {
        // With no listed name, the delay row is shown again.
        mForm->setRowVisible(mDelayChoice, true);
    }
    const auto lines = Build();
    insertButton()->setEnabled(lines.has_value());
    const auto missing = MissingIoVariables(mTable, i, IoKind::Outputs);
    mPreview->setText(lines || missing.empty() ? joined(lines) : missingText(missing));
}

// ----- TFcallProcedure -----------------------------------------------------------------------

TFcallProcedure::TFcallProcedure(QWidget* parent, link::Controller& controller, InsertCallback insert)
    : GeneratorDialog(parent, "FcallProcedure", "Call procedure", std::move(insert)), mController(controller)
{
    auto* form = new QFormLayout(body());
    mNames = namesBox(this, "ComboBox1");
    mFunction = new QLineEdit(this);
    mFunction->setObjectName("Edit1");
    mFunction->setReadOnly(true);
    mComments = new QPlainTextEdit(this);
    mComments->setObjectName("Memo1");
    mComments->setReadOnly(true);
    mPreview = new QLabel(this);
    mPreview->setObjectName("Label2");
    auto* hint = new QLabel(QString::fromUtf8("File \"Procedure.inc\" not reachable"), this);
    hint->setObjectName("Label3");
    hint->setStyleSheet("color: red");
    form->addRow(QString::fromUtf8("Procedure"), mNames);
    form->addRow(QString::fromUtf8("Function"), mFunction);
    form->addRow(mComments);
    form->addRow(mPreview);
    form->addRow(hint);
    connect(mNames, &QComboBox::editTextChanged, this, [this] { updateDetails(); });
    SetProcedures({});
}

void TFcallProcedure::FormShow()
{
    auto& c = mController.state();
    // Set by the step and read by its completion.
    auto fetched = std::make_shared<bool>(false);
    runStep(
        mController,
        [fetched, scripts = c.RemoteScriptsDir, program = c.ProgramDir](linkui::SessionWork& s) {
            *fetched = s.changeDir(scripts, program) && s.getFile(kProcedureFile, kProcedureFile, true);
            // A failed step ends the session.
            if (!*fetched) s.disconnect();
        },
        [this, fetched] {
            // On failure the earlier list stays and only the placeholder text comes back.
            if (!*fetched) {
                mNames->setEditText("Procedure");
                return;
            }
            // Read from the program folder after the download; a failed read gives an empty list.
            SetProcedures(ReadLocalFile(mController.state().ProgramDir + kProcedureFile).value_or(std::string()));
        });
}

void TFcallProcedure::SetProcedures(const std::string& procedureText)
{
    mText = procedureText;
    mNames->clear();
    for (const auto& n : ProcedureEntries(mText)) mNames->addItem(QString::fromStdString(n));
    mNames->setEditText("Procedure");
    updateDetails();
}

QString TFcallProcedure::functionText() const { return mFunction->text(); }

void TFcallProcedure::updateDetails()
{
    const QString name = mNames->currentText();
    // Text that matches no entry changes only the Insert button, which then follows whether
    // earlier details exist.
    if (mNames->findText(name) < 0) {
        insertButton()->setEnabled(mInfo.has_value());
        return;
    }
    mFunction->clear();
    mComments->clear();
    mInfo = ProcedureDetails(mText, str(name));
    if (mInfo) {
        mFunction->setText(QString::fromStdString(mInfo->function));
        fitText(mFunction);
        QStringList comments;
        for (const auto& l : mInfo->comments) comments << QString::fromStdString(l);
        mComments->setPlainText(comments.join('\n'));
    }
    mPreview->setText(mInfo ? QString::fromStdString(mInfo->callLine) : QString());
    insertButton()->setEnabled(Build().has_value());
}

std::optional<Lines> TFcallProcedure::Build() const
{
    const QString name = mNames->currentText();
    // A call is built only from parsed details together with a name that is in the list.
    if (!mInfo || mNames->findText(name) < 0) return std::nullopt;
    return CallProcedureLines(str(name), mInfo->callLine);
}

// ----- TFscriptTCL ---------------------------------------------------------------------------

TFscriptTCL::TFscriptTCL(QWidget* parent, link::Controller& controller, InsertCallback insert)
    : GeneratorDialog(parent, "FscriptTCL", "Call TCL script", std::move(insert), "Abandon"), mController(controller)
{
    auto* form = new QFormLayout(body());
    mScripts = new QComboBox(this);
    mScripts->setObjectName("ComboBox1");
    mScripts->setEditable(true);
    mScripts->setEditText("Script.Tcl");
    // Neither a long script name nor the preview's long lines make the dialog wider than the
    // screen: the list and the preview show what fits.
    mScripts->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Keeps a width of 32 characters whatever the length of the names.
    mScripts->setMinimumContentsLength(32);
    mArguments = new QLineEdit(this);
    mArguments->setObjectName("Edit1");
    mIncrement = countBox(this, "SpinEdit1", 6);
    mPreview = new QLabel(this);
    mPreview->setObjectName("Label3");
    form->addRow(QString::fromUtf8("Script"), mScripts);
    form->addRow(QString::fromUtf8("Parameters"), mArguments);
    form->addRow(QString::fromUtf8("Error"), mIncrement);
    form->addRow(mPreview);
    connect(mScripts, &QComboBox::editTextChanged, this, [this] { updatePreview(); });
    connect(mArguments, &QLineEdit::textChanged, this, [this] { updatePreview(); });
    connect(mIncrement, &QSpinBox::valueChanged, this, [this] { updatePreview(); });
    // The preview is shown whole as far as the screen allows; a longer name is cut rather than
    // making the dialog wider than the screen.
    mPreview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    updatePreview();
}

void TFscriptTCL::RefreshScripts(std::function<void(bool)> then)
{
    auto& c = mController.state();
    struct Listed {
        bool entered = false;
        std::vector<std::string> names;
    };
    auto out = std::make_shared<Listed>();
    runStep(
        mController,
        [out, scripts = c.RemoteScriptsDir, program = c.ProgramDir](linkui::SessionWork& s) {
            // The directory is listed only after it has been entered; otherwise the session is
            // ended.
            out->entered = s.changeDir(scripts, program);
            if (out->entered) out->names = s.listing();
            else s.disconnect();
        },
        [this, out, then] {
            if (!out->entered) {
                // An inaccessible script directory is reported, and the callback gets false.
                ShowMsg(texts::get("StringRepScriptInaccessible"));
                if (then) then(false);
                return;
            }
            showScripts(out->names);
            if (then) then(true);
        });
}

void TFscriptTCL::showScripts(std::vector<std::string> names)
{
    auto& c = mController.state();
    // In local mode the entries of the scripts folder on disk are added to the listed names; a
    // folder error adds nothing.
    if (c.TransferMode.load() == TransferLocal) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(c.RemoteScriptsDir, ec))
            names.push_back(e.path().filename().string());
    }
    const QString typed = mScripts->currentText();
    mScripts->clear();
    for (const auto& n : names)
        if (Upper(n).find("TCL") != std::string::npos) mScripts->addItem(QString::fromStdString(n));
    // The typed text is restored after the list is rebuilt.
    mScripts->setEditText(typed);
}

void TFscriptTCL::FormShow()
{
    RefreshScripts([this](bool listed) {
        // A failed listing closes the dialog with reject.
        if (!listed) reject();
    });
}

std::optional<Lines> TFscriptTCL::Build() const
{
    return ScriptCallLines(str(mScripts->currentText()), str(mArguments->text()), mIncrement->value());
}

void TFscriptTCL::updatePreview()
{
    const auto lines = Build();
    mPreview->setText(joined(lines));
    // The preview spans the form's width.
    const int room = screenRoom(this) - marginsOf(layout()) - marginsOf(body()->layout());
    mPreview->setMinimumWidth(std::min(mPreview->sizeHint().width(), room));
}

}  // namespace mvx::tclbench
