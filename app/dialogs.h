#pragma once
// Shared dialogs and waits. Everything here runs on the GUI thread; the waits dispatch events,
// so handlers must expect to be re-entered while a wait is running.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QPoint>

class QWidget;

namespace mvx {

// Button mask bits and the result codes of the message box.
enum MsgButton : std::uint16_t {
    MbYes = 1, MbNo = 2, MbOk = 4, MbCancel = 8, MbNone = 16, MbRetry = 32, MbIgnore = 64, MbAll = 128
};
enum MsgResult : std::uint16_t {
    MrOk = 1, MrCancel = 3, MrRetry = 4, MrIgnore = 5, MrYes = 6, MrNo = 7, MrAll = 8
};

// Every call shows its own modal box, so a nested call never returns a stale answer.
// "§" is a line break. An empty text returns 1 at once.
std::uint16_t MsgDialog(const std::string& text, int kind, std::uint16_t mask, int helpContext = 0);
void ShowMsg(const std::string& text);
// Not modal: returns 1 by itself after `timeoutMs` (0: waits for a button).
std::uint16_t MsgDialogTimed(const std::string& text, int kind, std::uint16_t mask, unsigned timeoutMs,
                             int helpContext = 0);
void MsgDialogTimedOk(const std::string& text, unsigned timeoutMs);
// The edited text is handed back in `value` whether accepted or not.
bool InputQueryDialog(const std::string& caption, const std::string& prompt, std::string& value);

// The message box and the input query are built anew for each call (a nested call never gets a
// stale answer); their captions come from two hidden windows, "Fdialogmsg" and "Fquery", that
// the controller-side language files translate. Creates and registers them once.
void RegisterSharedDialogWindows();

// The stay-on-top notice (no wait). Empty text hides it.
void ShowNotice(const std::string& text);

// Tests and unattended runs replace the interactive boxes: the handler gets the text (with "§"
// already turned into line breaks) and the mask, and returns the button's result code.
using MessageBoxHandler = std::function<std::uint16_t(const std::string& text, std::uint16_t mask)>;
void SetMessageBoxHandler(MessageBoxHandler handler);
using InputQueryHandler = std::function<bool(const std::string& caption, const std::string& prompt, std::string& value)>;
void SetInputQueryHandler(InputQueryHandler handler);

// Opens a document with its associated program; failures are ignored.
void OpenDocument(const std::string& path);

// Where a window opens when nothing is remembered: centred over the window it belongs to (its
// parent, else the active window), or centred on the screen.
enum class DefaultPlace { OverParent, ScreenCentre };

// Window-position rule: restores "top"/"left" (and "height"/"width" when `resizable`) from the
// settings section named after the window's objectName when it is first shown, and writes them
// back when it hides. With one screen, a negative value becomes 0 and one beyond the screen half
// of it. Nothing remembered: the window opens at `place`. Either way it is then moved, where
// needed, so that all of it (title bar included) is on a screen. The place remembered is that of
// the window's inside, which it is restored by: a frame that the window manager adds after the
// window shows never makes it creep. A window registered twice keeps its first registration.
void RememberWindowPosition(QWidget* window, bool resizable, DefaultPlace place = DefaultPlace::OverParent);
// The rule itself, for one coordinate.
int FitToSingleScreen(int value, int screenExtent);
// Puts a window that is being shown at `at` (the top-left of its inside, as remembered; the
// one-screen rule applied) or, with nothing remembered, at `place`; then on a screen, whole.
void PlaceWindow(QWidget* window, std::optional<QPoint> at, DefaultPlace place = DefaultPlace::OverParent);
// What RememberWindowPosition keeps of a window: its inside's place and size.
struct WindowGeometry;
WindowGeometry RememberedGeometry(const QWidget* window);

// Enter never presses a button of `window`: none of its push buttons is the default or an
// auto-default one, now and at every showing (a focused auto-default button would become the
// default, and Enter in any field would press it). For windows whose buttons move the machine,
// kill, reboot, run code or change the controller's files: such a button is pressed by the
// mouse, by Space while it has the focus, or by its own shortcut. Buttons of other windows
// parented to `window` keep theirs.
void NoDefaultButtons(QWidget* window);

}  // namespace mvx
