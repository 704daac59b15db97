/*
 * Two maintenance pages. The first has two table grids: one holds the controller's global text
 * array and the other its double array. Each Read or Write button runs one background task on one
 * connection through RunAction, and a completion callback then fills the grid and enables the
 * buttons again. mBusy keeps two tasks from overlapping. The second page shows a web view at the
 * controller's address, which it creates on the first navigation. mWhy and mTarget record the last
 * request so the end of a load can report the matching message, and the shared gPageLoaded flag
 * stops later automatic opens once any load has succeeded.
 */
#include "page_globalarray.h"

#include "link/api.h"
#include "link/socketpool.h"
#include "link/linkstate.h"
#include "link/controller.h"
#include "pagecalls.h"
#include "base/numtext.h"
#include "base/texts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace mvx::maint {

namespace {

// Built-in texts, looked up by key through Text and added once to the controller family by
// registerGlobalArrayTexts; the %s entries take the argument that the Text calls pass, here an
// entry number or a reason.
constexpr std::array<texts::Builtin, 12> kTexts{{
    {"Stringvalue", "Value"},
    {"stringcannotopen", "Cannot open"},
    {"stringpasrafraichir", "vous ne pouvez pas rafraichir cette page"},
    {"stringpaselementsuivant", "Pas d'élément suivant"},
    {"stringpaselementprecedent", "Pas d'élément précédent"},
    {"stringgaentry", "Entrée %s :"},
    {"stringgatoolong", "Texte de plus de 255 caractères, rien n'est envoyé : entrée %s"},
    {"stringganotnumber", "Valeur incorrecte, rien n'est envoyé : entrée %s"},
    {"stringgazero", "Entrée %s : ce n'est pas un nombre, 0 est écrit :"},
    {"stringgabadchar", "Texte refusé, rien n'est envoyé : entrée %s ne peut contenir ni virgule, ni parenthèse fermante, ni fin de ligne :"},
    {"stringgastopped", "Lecture ou écriture arrêtée à l'entrée %s : le contrôleur ne répond plus"},
    {"stringnosandbox", "Navigateur intégré lancé sans son bac à sable (sandbox) : %s"},
}};

// Process-wide and shared by every SitePage: it becomes true after the first successful load, from
// then on TabSheet4Show opens nothing by itself, and only resetLoadedForTests clears it.
std::atomic<bool> gPageLoaded{false};

// Formats an entry or row index for the log texts and the grid's first column.
QString number(int i) { return QString::number(i); }

// Logs a failed call with its entry; true when the controller stopped answering.
bool logFailure(const TaskLog& out, int code, int entry)
{
    // The logged line is the entry label with its number, followed by the error text for the code.
    out.log(Text("stringgaentry", number(entry)) + QLatin1Char(' ') + out.errorText(code));
    // An unreadable value is that entry's; a reply that did not come says the link is gone.
    return code != api::kErrorReplyBad && api::IsLinkFailure(code);
}

}  // namespace

// Both page constructors call this so the texts exist before any Text lookup; the function-local
// static runs its initializer only once, so repeated calls do nothing.
void registerGlobalArrayTexts()
{
    // A function-local static is initialized once even when two threads arrive together, so the
    // texts are never added twice.
    static const bool done = [] {
        texts::add(texts::Family::Controller, kTexts);
        return true;
    }();
    (void)done;
}

// Builds two side-by-side columns and wires their four buttons; the grids get their index and
// value items at once, before any click can reach them.
GlobalArrayPage::GlobalArrayPage(MaintenanceContext& context, QWidget* parent) : MaintenancePage(context, parent)
{
    registerGlobalArrayTexts();
    auto* top = new QHBoxLayout(this);
    // Makes a caption, a two-column grid with the given row count, and a Read/Write pair; every
    // button also goes into mButtons so setBusy can disable all four together.
    auto makeColumn = [&](const char* label, const char* gridName, int rows, const char* readName,
                          const char* writeName, QTableWidget*& grid) {
        auto* box = new QVBoxLayout;
        box->addWidget(new QLabel(QString::fromUtf8(label), this));
        grid = new QTableWidget(rows, 2, this);
        grid->setObjectName(gridName);
        grid->verticalHeader()->hide();
        box->addWidget(grid, 1);
        auto* buttons = new QHBoxLayout;
        auto* read = new QPushButton(QStringLiteral("Read"), this);
        read->setObjectName(readName);
        auto* write = new QPushButton(QStringLiteral("Write"), this);
        write->setObjectName(writeName);
        buttons->addWidget(read);
        buttons->addWidget(write);
        box->addLayout(buttons);
        top->addLayout(box);
        mButtons.push_back(read);
        mButtons.push_back(write);
        return std::pair{read, write};
    };
    // The text array gets kTextArraySize rows and the double array gets kNumberArraySize rows; the
    // loops in the click handlers use the same constants, so every row they touch exists.
    auto [b4, b5] = makeColumn("Global Array", "StringGrid2", kTextArraySize, "Button4", "Button5", mStringGrid2);
    auto [b8, b10] = makeColumn("Double Global Array", "StringGrid3", kNumberArraySize, "Button8", "Button10",
                                mStringGrid3);
    connect(b4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(b5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(b8, &QPushButton::clicked, this, [this] { Button8Click(); });
    connect(b10, &QPushButton::clicked, this, [this] { Button10Click(); });
    // This has to run here: the click handlers call item(i, 1) without a null check, and this call
    // is what creates those items.
    TSGAShow();
}

// Column 0 holds the read-only index and column 1 holds the value. Items are created only where
// missing, so a second call keeps the values already typed and only resets the index texts.
void GlobalArrayPage::fillNumbers(QTableWidget* grid, int rows)
{
    grid->setColumnWidth(0, 50);
    grid->setColumnWidth(1, 350);
    grid->setHorizontalHeaderLabels({QStringLiteral("N"), Text("Stringvalue")});
    for (int i = 0; i < rows; ++i) {
        QTableWidgetItem* n = grid->item(i, 0);
        if (!n) {
            n = new QTableWidgetItem;
            n->setFlags(n->flags() & ~Qt::ItemIsEditable);
            grid->setItem(i, 0, n);
        }
        n->setText(number(i));
        if (!grid->item(i, 1)) grid->setItem(i, 1, new QTableWidgetItem);
    }
}

void GlobalArrayPage::TSGAShow()
{
    fillNumbers(mStringGrid2, kTextArraySize);
    fillNumbers(mStringGrid3, kNumberArraySize);
}

// mBusy and the disabled buttons together keep a second read or write from starting while a task
// still uses the connection.
void GlobalArrayPage::setBusy(bool busy)
{
    mBusy = busy;
    for (QPushButton* b : mButtons) b->setEnabled(!busy);
}

// Every entry is asked for in turn, all in one task; a failed read leaves its row as it was (it
// never shows the previous entry's value), and a controller that stops answering ends the run.
void GlobalArrayPage::Button4Click()
{
    // The button should already be disabled, but a click that still gets through while a task runs
    // is dropped here.
    if (mBusy) return;
    setBusy(true);
    RunAction(
        context(), this,
        [](const TaskLog& out) {
            // One slot per entry: a slot stays empty when its read failed, and the completion
            // leaves that row untouched.
            std::vector<std::optional<std::string>> read(kTextArraySize);
            WithConnection(out, 1.0, [&](int socket) {
                for (int i = 0; i < kTextArraySize; ++i) {
                    std::string value;
                    // Only a failure that logFailure treats as a lost link ends the loop; an
                    // unreadable value is logged and the next entry is still asked for.
                    const int code = api::GlobalArrayGet(socket, i, value);
                    if (code == 0)
                        read[i] = std::move(value);
                    else if (logFailure(out, code, i)) {
                        out.log(Text("stringgastopped", number(i)));
                        break;
                    }
                }
            });
            return read;
        },
        [this](const std::vector<std::optional<std::string>>& read) {
            // The size check guards against a vector shorter than the grid, for example when no
            // connection was made and the vector came back unfilled.
            for (int i = 0; i < kTextArraySize && i < static_cast<int>(read.size()); ++i)
                if (read[i]) mStringGrid2->item(i, 1)->setText(QString::fromStdString(*read[i]));
            // The buttons come back only once the grid shows what was read.
            setBusy(false);
        });
}

void GlobalArrayPage::Button5Click()
{
    if (mBusy) return;
    // Nothing is sent when one text would be cut or would change the request: the array is
    // written whole or not at all, and the message says which entry and why.
    std::vector<std::string> values(kTextArraySize);
    for (int i = 0; i < kTextArraySize; ++i) {
        // toStdString yields UTF-8, so size() counts bytes: accented letters count twice against
        // kTextArrayEntryMax.
        values[i] = mStringGrid2->item(i, 1)->text().toStdString();
        if (values[i].size() > static_cast<std::size_t>(kTextArrayEntryMax)) {
            context().log(Text("stringgatoolong", number(i)));
            return;
        }
        // A comma, a closing parenthesis, a carriage return or a line feed anywhere in an entry
        // refuses the whole array, and the logged line shows the offending text.
        if (values[i].find_first_of(",)\r\n") != std::string::npos) {
            context().log(Text("stringgabadchar", number(i)) + QLatin1Char(' ') + mStringGrid2->item(i, 1)->text());
            return;
        }
    }
    setBusy(true);
    RunAction(
        context(), this,
        [values = std::move(values)](const TaskLog& out) {
            WithConnection(out, 1.0, [&](int socket) {
                for (int i = 0; i < kTextArraySize; ++i) {
                    const int code = api::GlobalArraySet(socket, i, values[i]);
                    // A failure that is not a lost link is logged and the remaining entries are
                    // still sent; after a stop, the entries before it stay written.
                    if (code != 0 && logFailure(out, code, i)) {
                        out.log(Text("stringgastopped", number(i)));
                        break;
                    }
                }
            });
        },
        [this] { setBusy(false); });
}

// Reads the double array the same way Button4Click reads the text array, with one optional per row
// so a failed read keeps that row's text.
void GlobalArrayPage::Button8Click()
{
    if (mBusy) return;
    setBusy(true);
    RunAction(
        context(), this,
        [](const TaskLog& out) {
            std::vector<std::optional<double>> read(kNumberArraySize);
            WithConnection(out, 1.0, [&](int socket) {
                for (int i = 0; i < kNumberArraySize; ++i) {
                    double value = 0.0;
                    const int code = api::DoubleGlobalArrayGet(socket, i, value);
                    if (code == 0)
                        read[i] = value;
                    else if (logFailure(out, code, i)) {
                        out.log(Text("stringgastopped", number(i)));
                        break;
                    }
                }
            });
            return read;
        },
        [this](const std::vector<std::optional<double>>& read) {
            for (int i = 0; i < kNumberArraySize && i < static_cast<int>(read.size()); ++i)
                if (read[i]) mStringGrid3->item(i, 1)->setText(QString::fromStdString(num::general(*read[i])));
            setBusy(false);
        });
}

// Parses every row first, then writes the whole double array in one task; a bad row never stops
// the write, it only becomes 0.
void GlobalArrayPage::Button10Click()
{
    if (mBusy) return;
    // An empty row is 0, and so is a row that is not a number; each of those is named in the
    // log pane.
    std::vector<double> values(kNumberArraySize, 0.0);
    for (int i = 0; i < kNumberArraySize; ++i) {
        // Leading and trailing spaces are dropped before parsing, so a row holding only spaces
        // counts as empty and is sent as 0 without a message.
        const QString text = mStringGrid3->item(i, 1)->text().trimmed();
        if (text.isEmpty()) continue;
        const std::optional<double> v = num::parseStrict(text.toStdString());
        // A result that is infinity or NaN is handled like text that is no number: for example
        // "abc" in row 2 logs entry 2 and sends 0 for it.
        if (!v || !std::isfinite(*v)) {
            context().log(Text("stringgazero", number(i)) + QLatin1Char(' ') + text);
            continue;
        }
        values[i] = *v;
    }
    setBusy(true);
    RunAction(
        context(), this,
        [values = std::move(values)](const TaskLog& out) {
            WithConnection(out, 1.0, [&](int socket) {
                for (int i = 0; i < kNumberArraySize; ++i) {
                    // The values that are sent include the zeros that stand for empty and rejected
                    // rows.
                    const int code = api::DoubleGlobalArraySet(socket, i, values[i]);
                    if (code != 0 && logFailure(out, code, i)) {
                        out.log(Text("stringgastopped", number(i)));
                        break;
                    }
                }
            });
        },
        [this] { setBusy(false); });
}

// ---- "Site" ----

bool SitePage::pageLoadedOnce() { return gPageLoaded.load(); }
// Clears the shared flag so the next show of a page opens the controller's address again.
void SitePage::resetLoadedForTests() { gPageLoaded.store(false); }

// Builds the address bar, the navigation buttons, an empty area for the browser and a status bar;
// no browser is made here, only in ensureBrowser on the first navigation.
SitePage::SitePage(MaintenanceContext& context, QWidget* parent) : MaintenancePage(context, parent)
{
    registerGlobalArrayTexts();
    auto* top = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Adresse :"), this));
    mEdit143 = new QLineEdit(this);
    mEdit143->setObjectName("Edit143");
    bar->addWidget(mEdit143, 1);
    auto* refresh = new QPushButton(QStringLiteral("Actualiser"), this);
    refresh->setObjectName("Button74");
    auto* back = new QPushButton(QStringLiteral("<<"), this);
    back->setObjectName("Buttonprecedent");
    auto* forward = new QPushButton(QStringLiteral(">>"), this);
    forward->setObjectName("Buttonsuivant");
    bar->addWidget(refresh);
    bar->addWidget(back);
    bar->addWidget(forward);
    top->addLayout(bar);
    mBrowserArea = new QVBoxLayout;
    top->addLayout(mBrowserArea, 1);
    mStatusBar1 = new QStatusBar(this);
    mStatusBar1->setObjectName("StatusBar1");
    mStatusBar1->setSizeGripEnabled(false);
    top->addWidget(mStatusBar1);

    // Pressing Enter in the address field opens what it holds, even in simulation.
    connect(mEdit143, &QLineEdit::returnPressed, this, [this] { Edit143KeyPress(); });
    connect(refresh, &QPushButton::clicked, this, [this] { Button74Click(); });
    connect(back, &QPushButton::clicked, this, [this] { ButtonprecedentClick(); });
    connect(forward, &QPushButton::clicked, this, [this] { ButtonsuivantClick(); });
}

// Returns the existing view or makes one. On failure mWebBrowser1 stays null, so the next
// navigation tries again.
WebView* SitePage::ensureBrowser()
{
    if (mWebBrowser1) return mWebBrowser1;
    // The browser engine's sandbox cannot run for the root user: without this no page would
    // ever show there. Pages then run with the program's rights, which the user is told.
    QString why;
    // A variable already set by the user is left alone and only reported.
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        why = "QTWEBENGINE_DISABLE_SANDBOX";
    else if (::geteuid() == 0) {
        // Set in the process environment before MakeWebView, so it is in place when the engine
        // starts.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        why = "root";
    }
    if (!why.isEmpty()) {
        const QString line = Text("stringnosandbox", why);
        context().log(line);
        // The same line also goes to standard error, so it is seen even when the log pane is not.
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }
    QString error;
    // The error text filled in by MakeWebView goes to the log pane, and navigate then shows its
    // own cannot-open status.
    mWebBrowser1 = MakeWebView(this, error);
    if (!mWebBrowser1) {
        context().log(error);
        return nullptr;
    }
    mWebBrowser1->widget()->setObjectName("WebBrowser1");
    mBrowserArea->addWidget(mWebBrowser1->widget());
    // The engine's start, finish and title events reach the page's handlers through these
    // callbacks.
    mWebBrowser1->LoadStarted = [this] { WebBrowser1DownloadBegin(); };
    mWebBrowser1->LoadFinished = [this](bool ok) { WebBrowser1DownloadComplete(ok); };
    mWebBrowser1->TitleChanged = [this](const QString& title) { WebBrowser1TitleChange(title); };
    return mWebBrowser1;
}

QString SitePage::statusText() const { return mStatusBar1->currentMessage(); }

void SitePage::setStatus(const QString& text) { mStatusBar1->showMessage(text); }

// Opens the controller's address only while no page has ever loaded and no load is running, so
// showing the tab again does not reload or leave a page the user moved to.
void SitePage::TabSheet4Show()
{
    if (gPageLoaded.load() || mLoading) return;
    // The field always shows the controller's address, even when nothing is opened.
    const QString address = QString::fromStdString(context().controller().state().ControllerIp);
    mEdit143->setText(address);
    // In simulation the controller's address is only shown; Enter opens it.
    if (context().controller().state().ControllerUsable.load() == 0) return;
    navigate(QUrl::fromUserInput(address));
}

// fromUserInput turns a bare host such as "controller" into an http address, and navigate then
// checks the scheme.
void SitePage::Edit143KeyPress() { navigate(QUrl::fromUserInput(mEdit143->text().trimmed())); }

void SitePage::Button74Click()
{
    // With no browser yet, or nothing ever loaded, there is nothing to reload, and the user is
    // told so.
    if (!mWebBrowser1 || mWebBrowser1->url().isEmpty()) {
        setStatus(Text("stringpasrafraichir"));
        return;
    }
    // mWhy chooses the failure message in WebBrowser1DownloadComplete, and mTarget supplies the
    // host shown in WebBrowser1DownloadBegin.
    mWhy = Why::Refresh;
    mTarget = mWebBrowser1->url();
    mLoading = true;
    mWebBrowser1->reload();
}

void SitePage::ButtonsuivantClick()
{
    // The button does nothing but show a message when there is no history ahead.
    if (!mWebBrowser1 || !mWebBrowser1->canGoForward()) {
        setStatus(Text("stringpaselementsuivant"));
        return;
    }
    mWhy = Why::Forward;
    // The target is taken before going forward so the start-of-load status can name its host.
    mTarget = mWebBrowser1->forwardUrl();
    mLoading = true;
    mWebBrowser1->forward();
}

void SitePage::ButtonprecedentClick()
{
    // The button does nothing but show a message when there is no history behind.
    if (!mWebBrowser1 || !mWebBrowser1->canGoBack()) {
        setStatus(Text("stringpaselementprecedent"));
        return;
    }
    mWhy = Why::Back;
    mTarget = mWebBrowser1->backUrl();
    mLoading = true;
    mWebBrowser1->back();
}

void SitePage::navigate(const QUrl& url)
{
    // Only web addresses: a typed "file:" or other scheme is not opened.
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        // The status quotes the address field, which TabSheet4Show also filled, rather than the
        // parsed address.
        setStatus(Text("stringcannotopen") + QLatin1Char(' ') + mEdit143->text());
        return;
    }
    // Recorded before the browser is made so a failed load reports an open and names this address.
    mWhy = Why::Open;
    mTarget = url;
    WebView* browser = ensureBrowser();
    if (!browser) {
        // Here the view could not be made; the reason is already in the log.
        setStatus(Text("stringcannotopen") + QLatin1Char(' ') + url.toString());
        return;
    }
    // Set here, not at the engine's start signal, so a second show meanwhile opens nothing.
    mLoading = true;
    browser->load(url);
}

// A new load clears the failure of the last one so title changes can show again; the status names
// the host being opened.
void SitePage::WebBrowser1DownloadBegin()
{
    mLoading = true;
    mFailed = false;
    setStatus(QStringLiteral("Open ") + mTarget.host());
}

// Ends the load in both cases; on failure the message depends on what started it, for example a
// failed Back shows the no-previous-element text.
void SitePage::WebBrowser1DownloadComplete(bool ok)
{
    mLoading = false;
    if (!ok) {
        mFailed = true;
        switch (mWhy) {
        case Why::Refresh: setStatus(Text("stringpasrafraichir")); break;
        case Why::Forward: setStatus(Text("stringpaselementsuivant")); break;
        case Why::Back: setStatus(Text("stringpaselementprecedent")); break;
        case Why::Open: setStatus(Text("stringcannotopen") + QLatin1Char(' ') + mTarget.toString()); break;
        }
        return;
    }
    // Only a successful load sets the shared flag that stops automatic opens.
    gPageLoaded.store(true);
    setStatus(QStringLiteral("End"));
    // The field shows where the view ended up, which can differ from what was typed after a
    // redirect or a history step.
    mEdit143->setText(mWebBrowser1->url().toString());
    // The title may have come before the end of the load: the page's title is what stays.
    const QString title = mWebBrowser1->title();
    if (!title.isEmpty()) setStatus(title);
}

// Ignored during a load, so the open-host status stays until the end, and after a failed load, so
// its message stays.
void SitePage::WebBrowser1TitleChange(const QString& title)
{
    if (mFailed || mLoading) return;
    setStatus(title);
    mEdit143->setText(mWebBrowser1->url().toString());
}

}  // namespace mvx::maint
