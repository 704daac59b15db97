/*
 * Provides the shared message box, input query and stay-on-top notice, and the rule that stores
 * and restores window positions in the settings file. Each box or query is built anew for every
 * call. Its button captions are copied, by object name, from one of two hidden template dialogs
 * that the language code registers and translates, with built-in captions as the fallback.
 * Handlers set with SetMessageBoxHandler or SetInputQueryHandler are consulted first and use no
 * widgets at all; without them, calls made off the GUI thread return 0 or false at once. Placement
 * runs through a PositionKeeper event filter: the first Show reads the stored geometry, fits the
 * window to its screen and places it, and every Hide writes the geometry back.
 */
#include "dialogs.h"

#include "appearance.h"
#include "core/settingsfile.h"
#include "core/inifile.h"
#include "language.h"
#include "core/windowgeometry.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>


namespace mvx {
namespace {

// Replacements used by tests and unattended runs; once set, they answer every box or query without
// creating a widget.
MessageBoxHandler gMsgHandler;
InputQueryHandler gQueryHandler;

bool onGuiThread()
{
    // This is also false while no application object exists, so nothing is built before
    // QApplication is created.
    return qApp && QThread::currentThread() == qApp->thread();
}

// Turns every two-byte UTF-8 section sign into CRLF. The scan goes byte by byte, so other
// multi-byte sequences pass through unchanged: "a§b" (4 bytes) becomes "a\r\nb".
std::string sectionToBreaks(std::string text)
{
    std::string out;
    out.reserve(text.size());
    const std::string mark = "\xC2\xA7";  // "§" in UTF-8
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, mark.size(), mark) == 0) {
            out += "\r\n";
            i += mark.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// One message-box button: the mask bit that shows it, its built-in caption, the object name under
// which the template holds its translated caption, and the code returned when it is pressed.
struct ButtonDef {
    std::uint16_t bit;  // 0: no mask bit shows it
    const char* caption;
    const char* name;
    std::uint16_t result;
};
// Layout order of the visible buttons; "&Annuler" always comes last. "&OK" answers as "&Oui"
// and no mask bit shows it.
constexpr ButtonDef kButtons[] = {
    {MbOk, "&Ok", "BitBtnOk", MrOk},          {MbYes, "&Oui", "BitBtnOui", MrYes},
    {MbAll, "&Tout", "BitBtnTout", MrAll},    {MbRetry, "&Retenter", "BitBtnRetenter", MrRetry},
    {MbIgnore, "&Ignorer", "BitBtnIgnorer", MrIgnore}, {MbNo, "&Non", "BitBtnNon", MrNo},
    {MbCancel, "&Annuler", "BitBtnAnnuler", MrCancel}, {0, "&OK", "BitBtnOuiOK", MrYes},
};

// The custom hint combined with only the title hint leaves the title bar without close, minimise
// or maximise buttons, and the window stays above the others.
constexpr Qt::WindowFlags kToolFlags = Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                                       Qt::WindowTitleHint;

// Guarded pointers become null if a template is deleted, so the getters build it again on their
// next call.
QPointer<QDialog> gMessageTemplate;
QPointer<QDialog> gQueryTemplate;

// The hidden windows whose translated captions every box and query takes.
QDialog* messageTemplate()
{
    // The template is created once, has no parent and is never shown. It holds every button of
    // kButtons, so each caption can be translated under its object name. Its title is the
    // executable's name.
    if (!gMessageTemplate) {
        gMessageTemplate = new QDialog(nullptr, kToolFlags);
        gMessageTemplate->setObjectName("Fdialogmsg");
        gMessageTemplate->setWindowTitle(QString::fromStdString(ExecutableName()));
        auto* memo = new QPlainTextEdit(gMessageTemplate);
        memo->setObjectName("Memo1");
        for (const ButtonDef& b : kButtons) {
            auto* button = new QPushButton(QString::fromUtf8(b.caption), gMessageTemplate);
            button->setObjectName(b.name);
        }
    }
    return gMessageTemplate;
}

QDialog* queryTemplate()
{
    if (!gQueryTemplate) {
        gQueryTemplate = new QDialog(nullptr, kToolFlags);
        gQueryTemplate->setObjectName("Fquery");
        gQueryTemplate->setWindowTitle("Query");
        (new QLabel(gQueryTemplate))->setObjectName("Label1");
        (new QLineEdit(gQueryTemplate))->setObjectName("Edit1");
        (new QPushButton("OK", gQueryTemplate))->setObjectName("BitBtn1");
        (new QPushButton("Annuler", gQueryTemplate))->setObjectName("BitBtn2");
    }
    return gQueryTemplate;
}

// Returns the template's caption for the button with this object name, else the built-in caption.
// A null template also gives the built-in one.
QString templateText(QDialog* from, const char* name, const char* fallback)
{
    if (from)
        if (auto* b = from->findChild<QPushButton*>(name)) return b->text();
    return QString::fromUtf8(fallback);
}

// A fixed-size modal box built for one call: read-only text, then every button of kButtons, each
// shown only when its mask bit is set.
class MessageBoxWindow : public QDialog {
public:
    MessageBoxWindow(const std::string& text, std::uint16_t mask, QWidget* parent = nullptr) : QDialog(parent)
    {
        QDialog* source = messageTemplate();
        setObjectName("Fdialogmsg");
        setWindowTitle(source->windowTitle());
        setWindowFlags(kToolFlags);
        mText = new QPlainTextEdit(this);
        mText->setObjectName("Memo1");
        mText->setReadOnly(true);
        mText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // The CRLF pairs made by sectionToBreaks become single newlines, so the line count below
        // matches the lines shown.
        mText->setPlainText(QString::fromStdString(text).replace("\r\n", "\n"));
        int visible = 0;
        for (const ButtonDef& b : kButtons)
            if (b.bit && (mask & b.bit)) ++visible;
        const int lines = static_cast<int>(mText->toPlainText().count('\n')) + 1;
        // The height grows 14 pixels per line: one line gives 101, three lines give 129.
        int height = 14 * lines + 87;
        if (height < 100) height = 115;
        // More than three visible buttons need the wide box. Three buttons end at 288 pixels and
        // fit within 319; a fourth ends at 384.
        const int width = visible > 3 ? 590 : 319;
        setFixedSize(width, height);
        mText->setGeometry(6, 6, width - 12, height - 46);
        int place = 0;
        for (const ButtonDef& b : kButtons) {
            // Every button is created and connected, whether visible or not; the hidden ones are
            // left out of the layout below.
            auto* button = new QPushButton(templateText(source, b.name, b.caption), this);
            button->setObjectName(b.name);
            const std::uint16_t result = b.result;
            // A click stores the button's code and accepts the box. Closing it any other way, such
            // as with Escape, leaves mResult at 0.
            connect(button, &QPushButton::clicked, this, [this, result] {
                mResult = result;
                accept();
            });
            if (!b.bit || !(mask & b.bit)) {
                button->hide();
                continue;
            }
            // Visible buttons go left to right in kButtons order, 96 pixels apart and 34 pixels
            // above the bottom edge.
            button->setGeometry(6 + 96 * place++, height - 34, 90, 26);
        }
        // Every box shares one remembered position, kept under the object name "Fdialogmsg".
        RememberWindowPosition(this, false);
    }
    std::uint16_t result() const { return mResult; }

private:
    QPlainTextEdit* mText = nullptr;
    std::uint16_t mResult = 0;
};

QPointer<QDialog> gNotice;

}  // namespace

namespace {

// Only buttons whose top-level window is this one change; buttons in dialogs parented to it keep
// their settings.
void clearDefaultButtons(QWidget* window)
{
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        if (b->window() != window) continue;
        b->setAutoDefault(false);
        b->setDefault(false);
    }
}

// A dialog picks its default button as it is shown, after its show event: buttons added since
// the last showing are cleared first.
class NoDefaultFilter : public QObject {
public:
    // The filter is parented to the window, so it is deleted together with the window.
    explicit NoDefaultFilter(QWidget* window) : QObject(window), mWindow(window) {}
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // The buttons are cleared again at every Show, before the dialog picks its default button.
        // Returning false lets the event go on.
        if (watched == mWindow && e->type() == QEvent::Show) clearDefaultButtons(mWindow);
        return false;
    }

private:
    QWidget* mWindow;
};

}  // namespace

void NoDefaultButtons(QWidget* window)
{
    if (!window) return;
    clearDefaultButtons(window);
    // The property marks a window that already has the filter: a second call clears the buttons
    // again but adds no second filter.
    if (window->property("noDefaultButtons").toBool()) return;
    window->setProperty("noDefaultButtons", true);
    window->installEventFilter(new NoDefaultFilter(window));
}

void SetMessageBoxHandler(MessageBoxHandler handler) { gMsgHandler = std::move(handler); }
void SetInputQueryHandler(InputQueryHandler handler) { gQueryHandler = std::move(handler); }

std::uint16_t MsgDialog(const std::string& textIn, int, std::uint16_t mask, int)
{
    // An empty text shows nothing and answers OK.
    if (textIn.empty()) return MrOk;
    std::string text = sectionToBreaks(textIn);
    // Drops one trailing LF and then one trailing CR, so a text that ends in "§" has no empty last
    // line.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (gMsgHandler) return gMsgHandler(text, mask);
    // Off the GUI thread, with no handler set, no box is shown and the answer is 0, which matches
    // no result code.
    if (!onGuiThread()) return 0;
    MessageBoxWindow box(text, mask);
    box.exec();
    return box.result();
}

void ShowMsg(const std::string& text) { MsgDialog(text, 0, MbOk); }

// Unlike MsgDialog, an empty text here still goes to the handler or the box, and trailing breaks
// are kept.
std::uint16_t MsgDialogTimed(const std::string& textIn, int, std::uint16_t mask, unsigned timeoutMs, int)
{
    const std::string text = sectionToBreaks(textIn);
    if (gMsgHandler) return gMsgHandler(text, mask);
    if (!onGuiThread()) return 0;
    MessageBoxWindow box(text, mask);
    // A local event loop takes the place of exec: the box is shown non-modal, and both a button
    // and the timer can end the wait.
    QEventLoop loop;
    // finished is emitted when a button accepts the box, which ends the loop with the box's own
    // result.
    QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);  // a coarse timer may close the box up to 5 % early
    std::uint16_t result = 0;
    if (timeoutMs > 0) {
        // On timeout the answer becomes MrOk and the box is only hidden. It is destroyed when the
        // function returns.
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            result = MrOk;
            box.hide();
            loop.quit();
        });
        timer.start(static_cast<int>(timeoutMs));
    }
    box.show();
    loop.exec();
    // A timeout answer wins. Otherwise the pressed button's code is returned, or 0 if the box was
    // closed some other way.
    return result ? result : box.result();
}

void MsgDialogTimedOk(const std::string& text, unsigned timeoutMs) { MsgDialogTimed(text, 0, MbOk, timeoutMs); }

bool InputQueryDialog(const std::string& caption, const std::string& prompt, std::string& value)
{
    if (gQueryHandler) return gQueryHandler(caption, prompt, value);
    if (!onGuiThread()) return false;
    QDialog* source = queryTemplate();
    QDialog dlg;
    dlg.setObjectName("Fquery");
    dlg.setWindowTitle(QString::fromStdString(caption));
    dlg.setWindowFlags(kToolFlags);
    const QString promptText = QString::fromStdString(prompt);
    // For display, the prompt's section signs become line breaks; promptText keeps the signs so
    // that the lines can be counted.
    auto* label = new QLabel(QString::fromStdString(sectionToBreaks(prompt)).replace("\r\n", "\n"), &dlg);
    label->setObjectName("Label1");
    auto* edit = new QLineEdit(QString::fromStdString(value), &dlg);
    edit->setObjectName("Edit1");
    auto* ok = new QPushButton(templateText(source, "BitBtn1", "OK"), &dlg);
    ok->setObjectName("BitBtn1");
    auto* cancel = new QPushButton(templateText(source, "BitBtn2", "Annuler"), &dlg);
    cancel->setObjectName("BitBtn2");
    // Sizes: the edit grows with the value, the window with the prompt's width and lines.
    const int lines = 1 + static_cast<int>(promptText.count(QChar(0x00A7)));
    // The edit takes 6 pixels per UTF-16 unit of the value, plus 10, and never less than 100: a
    // 20-character value gives 130.
    const int editWidth = std::max(100, 6 * static_cast<int>(QString::fromStdString(value).size()) + 10);
    const int labelWidth = label->sizeHint().width();
    // The label area is at least 300 pixels wide. The edit starts 15 pixels before the end of that
    // area.
    const int room = std::max(300, labelWidth + 40);
    const int width = editWidth + room;
    const int height = 12 * lines + 110;
    dlg.setFixedSize(width, height);
    label->setGeometry(8, 14, labelWidth, label->sizeHint().height());
    edit->setGeometry(room - 15, 10, editWidth, edit->sizeHint().height());
    ok->setGeometry(width / 2 - 95, height - 38, 90, 26);
    cancel->setGeometry(width / 2 + 5, height - 38, 90, 26);
    QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    // Pressing Enter in the edit accepts the dialog just as OK does.
    QObject::connect(edit, &QLineEdit::returnPressed, &dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    RememberWindowPosition(&dlg, false);
    edit->setFocus();
    const bool accepted = dlg.exec() == QDialog::Accepted;
    // The edited text is handed back even after Cancel; the return value tells the caller which
    // button closed the dialog.
    value = edit->text().toStdString();
    return accepted;
}

void RegisterSharedDialogWindows()
{
    // No widget may be created without an application object.
    if (!qApp) return;
    // Both templates belong to the controller family, so the controller's language file supplies
    // the box and query captions.
    RegisterTranslatedWindow(texts::Family::Controller, queryTemplate());
    RegisterTranslatedWindow(texts::Family::Controller, messageTemplate());
}

void ShowNotice(const std::string& text)
{
    // Off the GUI thread the call does nothing, not even hide.
    if (!onGuiThread()) return;
    if (text.empty()) {
        if (gNotice) gNotice->hide();
        return;
    }
    if (!gNotice) {
        // The notice is built once and reused. Unlike the boxes it uses a layout, so the centred
        // label fills the window.
        gNotice = new QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
        gNotice->setObjectName("Fmessage");
        gNotice->setWindowTitle("Message");
        auto* layout = new QVBoxLayout(gNotice);
        auto* label = new QLabel(gNotice);
        label->setObjectName("Label1");
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
        RememberWindowPosition(gNotice, false);
    }
    gNotice->findChild<QLabel*>("Label1")->setText(QString::fromStdString(text));
    // Painted when the loop next runs: the caller's wait, which goes off the GUI thread, lets it.
    gNotice->show();
}

void OpenDocument(const std::string& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

// The one-screen rule for a single coordinate. With an extent of 1920: -50 gives 0, 2500 gives 960
// and 800 stays 800.
int FitToSingleScreen(int value, int extent)
{
    if (value < 0) return 0;
    if (value > extent) return extent / 2;
    return value;
}

namespace {

// The frame the window manager put around the window; before it has done so, a usual title bar
// and border.
QMargins frameOf(const QWidget* w)
{
    const QRect inside = w->geometry();
    const QRect outside = w->frameGeometry();
    const QMargins known(inside.left() - outside.left(), inside.top() - outside.top(),
                         outside.right() - inside.right(), outside.bottom() - inside.bottom());
    // A positive top or left margin means the window manager has framed the window; otherwise the
    // header's allowances are used.
    if (known.top() > 0 || known.left() > 0) return known;
    return QMargins(kBorderAllowance, kTitleBarAllowance, kBorderAllowance, kBorderAllowance);
}

QScreen* screenFor(const QWidget* w, QPoint inside)
{
    // Tries, in order, the screen under the window's centre at the new place, the screen under its
    // top-left, the window's current screen and the primary screen.
    if (QScreen* s = QGuiApplication::screenAt(inside + QPoint(w->width() / 2, w->height() / 2))) return s;
    if (QScreen* s = QGuiApplication::screenAt(inside)) return s;
    if (QScreen* s = w->screen()) return s;
    return QGuiApplication::primaryScreen();
}

// The inside's top-left that keeps the whole window, frame included, on its screen.
QPoint onScreen(const QWidget* w, QPoint inside)
{
    QScreen* screen = screenFor(w, inside);
    if (!screen) return inside;
    const QRect free = screen->availableGeometry();
    const QMargins f = frameOf(w);
    // If the window is larger than the free area, high falls below low and the window is aligned
    // to the low edge, which keeps the title bar on screen.
    auto fit = [](int at, int low, int high) { return high < low ? low : std::clamp(at, low, high); };
    // A free area from 0 to 1919, frame sides of 8 and a width of 800 give x between 8 and 1112,
    // so x 1500 becomes 1112.
    return QPoint(fit(inside.x(), free.left() + f.left(), free.right() + 1 - f.right() - w->width()),
                  fit(inside.y(), free.top() + f.top(), free.bottom() + 1 - f.bottom() - w->height()));
}

QPoint defaultPlace(const QWidget* w, DefaultPlace place)
{
    QRect over;
    if (place == DefaultPlace::OverParent) {
        // The window it belongs to, else the one the user is working in.
        const QWidget* owner = w->parentWidget() ? w->parentWidget()->window() : nullptr;
        if (!owner || !owner->isVisible()) owner = QApplication::activeWindow();
        // A window never counts as its own owner, and an owner that is not shown is ignored.
        if (owner && owner != w && owner->isVisible()) over = owner->frameGeometry();
    }
    if (over.isEmpty())
        if (QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen()) over = s->availableGeometry();
    // Centres the window's inside on the owner's frame or on the free screen area. An owner frame
    // at (100,100) of 800x600 and a 400x300 window give (299,249).
    return over.center() - QPoint(w->width() / 2, w->height() / 2);
}

}  // namespace

void PlaceWindow(QWidget* window, std::optional<QPoint> at, DefaultPlace place)
{
    if (!window) return;
    QPoint inside;
    if (at) {
        inside = *at;
        const auto screens = QGuiApplication::screens();
        // The one-screen rule applies only with exactly one screen. With several screens, the
        // stored position is kept and only onScreen corrects it.
        if (screens.size() == 1) {
            const QRect g = screens.front()->geometry();
            inside = QPoint(FitToSingleScreen(inside.x(), g.width()), FitToSingleScreen(inside.y(), g.height()));
        }
    } else {
        inside = defaultPlace(window, place);
    }
    // The inside's place, as it is remembered: a frame added later leaves it where it is.
    window->setGeometry(QRect(onScreen(window, inside), window->size()));
}

WindowGeometry RememberedGeometry(const QWidget* window)
{
    const QRect g = window->geometry();
    return WindowGeometry{g.top(), g.left(), g.height(), g.width()};
}

namespace {

// An event filter owned by its window. It places the window at the first Show only, and after that
// saves the geometry at every Hide.
class PositionKeeper : public QObject {
public:
    PositionKeeper(QWidget* w, bool resizable, DefaultPlace place)
        : QObject(w), mWindow(w), mResizable(resizable), mPlace(place)
    {
        // RememberWindowPosition finds an existing keeper among the window's children by this
        // object name.
        setObjectName("mvxPositionKeeper");
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != mWindow) return false;
        // Any exception from reading or writing the settings is swallowed, and the event always
        // goes on to the window.
        try {
            if (e->type() == QEvent::Show && !mPlaced) restore();
            else if (e->type() == QEvent::Hide) save();
        } catch (...) {
            // A position that cannot be read or written: the window stays where it is.
        }
        return false;
    }

private:
    void restore()
    {
        // The flag is set first, so a restore that throws is not tried again and later Hides still
        // save.
        mPlaced = true;
        IniFile* ini = SettingsIni();
        std::optional<QPoint> at;
        if (ini) {
            const std::string sec = mWindow->objectName().toStdString();
            WindowGeometry stored = RememberedGeometry(mWindow);
            stored.Read(*ini, sec, mResizable);
            // The stored size is applied only to resizable windows, and only when both dimensions
            // are positive.
            if (mResizable && stored.Width > 0 && stored.Height > 0) mWindow->resize(stored.Width, stored.Height);
            // A position counts as remembered if either key exists; otherwise at stays empty and
            // the default place is used.
            if (ini->valueExists(sec, "top") || ini->valueExists(sec, "left")) at = QPoint(stored.Left, stored.Top);
        }
        // The size is fitted before the window is placed, so onScreen works with the final size.
        FitWindowToScreen(mWindow);
        PlaceWindow(mWindow, at, mPlace);
    }
    void save()
    {
        IniFile* ini = SettingsIni();
        // Nothing is written for a window that is hidden before it was ever placed, so the stored
        // position is left as it is.
        if (!ini || !mPlaced) return;
        RememberedGeometry(mWindow).Write(*ini, mWindow->objectName().toStdString(), mResizable);
    }

    QWidget* mWindow;
    bool mResizable;
    DefaultPlace mPlace;
    bool mPlaced = false;
};

}  // namespace

void RememberWindowPosition(QWidget* window, bool resizable, DefaultPlace place)
{
    if (!window) return;
    // One keeper per window: a second one would write the position twice.
    if (window->findChild<QObject*>("mvxPositionKeeper", Qt::FindDirectChildrenOnly)) return;
    window->installEventFilter(new PositionKeeper(window, resizable, place));
}

}  // namespace mvx
