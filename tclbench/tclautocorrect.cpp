/*
 * Fixes the spelling of a fixed set of TCL words and turns ":=" into "=" in one line of text, and
 * applies that to the editor's caret line when the user clicks in the editor. AutoCorrectLine is a
 * pure string pass. TclAutoCorrect has the editor as its QObject parent, watches mouse presses on
 * the editor's viewport, and rewrites the caret's line by selecting it and replacing the
 * selection.
 */
#include "tclautocorrect.h"

#include <Qsci/qsciscintilla.h>

#include <QEvent>

#include <array>
#include <cctype>
#include <string_view>

namespace mvx::tclbench {

namespace {

// "SocketID" is spelt as the inserted fragments, the procedure include file and the API
// browser's calls spell the script's connection variable: TCL names are case-sensitive.
constexpr std::array<std::string_view, 17> kWords{
    "set", "if", "while", "catch", "else", "for", "eval", "then", "puts", "stdout",
    "return", "global", "socket", "code", "tcl_argv", "string", "SocketID"};

// The cast to unsigned char keeps std::isalnum defined for bytes above 127, which are negative as
// a plain char.
bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Compares ignoring ASCII case; texts of different length are never equal.
bool sameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// Each maximal run of letters, digits and '_' is a word, and a word matching an entry of kWords
// ignoring case takes that entry's spelling; all other characters are copied. For example, "SET x
// := socketid" becomes "set x = SocketID". Parts of longer words are never changed, so "settle"
// stays as it is.
std::string AutoCorrectLine(const std::string& line)
{
    std::string out;
    out.reserve(line.size());
    std::size_t i = 0;
    while (i < line.size()) {
        if (wordChar(line[i])) {
            std::size_t j = i;
            while (j < line.size() && wordChar(line[j])) ++j;
            const std::string_view word(line.data() + i, j - i);
            std::string_view replaced = word;
            // No two entries of kWords are equal ignoring case, so at most one entry matches and
            // the loop order does not matter.
            for (std::string_view w : kWords)
                if (sameNoCase(word, w)) replaced = w;
            out += replaced;
            i = j;
        } else if (line.compare(i, 2, ":=") == 0) {
            out += '=';
            i += 2;
        } else {
            out += line[i++];
        }
    }
    return out;
}

TclAutoCorrect::TclAutoCorrect(QsciScintilla* editor) : QObject(editor), mEditor(editor)
{
    editor->viewport()->installEventFilter(this);
}

bool TclAutoCorrect::eventFilter(QObject* watched, QEvent* event)
{
    // The filter runs before the viewport handles the press, so the cursor still stands where it
    // was before the click. The line being corrected is the one the user is leaving.
    if (mEnabled && event->type() == QEvent::MouseButtonPress && watched == mEditor->viewport()
        && !mEditor->isReadOnly()) {
        int line = 0, index = 0;
        mEditor->getCursorPosition(&line, &index);
        QString text = mEditor->text(line);
        QString ending;
        // Trailing line ends are cut off so they stay outside the selection and are kept as they
        // are.
        while (text.endsWith('\n') || text.endsWith('\r')) {
            ending.prepend(text.back());
            text.chop(1);
        }
        const QByteArray bytes = text.toLatin1();
        const std::string before(bytes.constData(), std::size_t(bytes.size()));
        const std::string after = AutoCorrectLine(before);
        // A line that needs no change is not touched, so a plain click never marks the text as
        // modified.
        if (after != before) {
            mEditor->setSelection(line, 0, line, int(text.size()));
            mEditor->replaceSelectedText(QString::fromLatin1(after.data(), qsizetype(after.size())));
        }
    }
    // The press is always passed on, so the click still moves the caret as usual.
    return QObject::eventFilter(watched, event);
}

}  // namespace mvx::tclbench
