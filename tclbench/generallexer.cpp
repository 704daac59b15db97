/*
 * Syntax highlighter for plain text files that styles whole lines from the raw bytes of the
 * document. styleText first moves the requested range back to the start of its first line. It then
 * walks each line once and emits contiguous runs through setStyling, giving each byte one style in
 * order. The styles cover whole comment lines, "//" tails, quoted strings, numbers, words and
 * symbols.
 */
#include "generallexer.h"

#include <Qsci/qsciscintilla.h>

#include <QColor>
#include <QFont>

#include <algorithm>

namespace mvx::tclbench {

namespace {

// Bytes from 0x80 up count as word bytes, so a multi-byte UTF-8 character is never split between
// styles; (c | 0x20) folds upper-case letters onto lower case for the range test.
bool wordByte(unsigned char c) { return c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

GeneralLexer::GeneralLexer(QObject* parent) : QsciLexerCustom(parent)
{
    // Default keeps the lexer's default colour, and each other style gets its own.
    setColor(Qt::darkGreen, Comment);
    setColor(Qt::red, Number);
    setColor(QColor(128, 0, 128), String);
    setColor(Qt::darkBlue, Symbol);
}

QString GeneralLexer::description(int style) const
{
    switch (style) {
    case Default: return QStringLiteral("Default");
    case Comment: return QStringLiteral("Comment");
    case Number: return QStringLiteral("Number");
    case String: return QStringLiteral("String");
    case Symbol: return QStringLiteral("Symbol");
    default: return {};
    }
}

void GeneralLexer::styleText(int start, int end)
{
    QsciScintilla* ed = editor();
    if (!ed || end <= start) return;
    // From the start of the first line touched: each line is styled whole.
    const long line = ed->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, static_cast<unsigned long>(start));
    start = static_cast<int>(ed->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line)));
    const QByteArray text = ed->bytes(start, end);
    // The copy may carry the text range's terminating zero: style the range only.
    const int n = std::min(static_cast<int>(text.size()), end - start);
    startStyling(start);
    // Zero-length runs are skipped. setStyling advances the styling position, so runs must come in
    // byte order and cover the range without gaps.
    auto run = [&](int length, int style) {
        if (length > 0) setStyling(length, style);
    };
    int i = 0;
    while (i < n) {
        // One line: [i, eol) then its line end.
        int eol = i;
        while (eol < n && text[eol] != '\n' && text[eol] != '\r') ++eol;
        int first = i;
        while (first < eol && (text[first] == ' ' || text[first] == '\t')) ++first;
        // A line whose first non-blank byte is ";" or "#" is a comment from there on, and the
        // indentation before it stays Default.
        if (first < eol && (text[first] == ';' || text[first] == '#')) {
            run(first - i, Default);
            run(eol - first, Comment);
        } else {
            int k = i;
            while (k < eol) {
                const auto c = static_cast<unsigned char>(text[k]);
                int to = k + 1;
                int style = Default;
                // "//" anywhere outside a string makes the rest of the line a comment.
                if (c == '/' && k + 1 < eol && text[k + 1] == '/') {
                    to = eol;
                    style = Comment;
                } else if (c == '"') {
                    while (to < eol && text[to] != '"') ++to;
                    if (to < eol) ++to;
                    style = String;
                } else if (digit(c)) {
                    while (to < eol && (digit(static_cast<unsigned char>(text[to])) || text[to] == '.')) ++to;
                    style = Number;
                } else if (wordByte(c)) {
                    // A word keeps its digits ("G1", "X10" are words here only up to the digits).
                    while (to < eol && wordByte(static_cast<unsigned char>(text[to])) &&
                           !digit(static_cast<unsigned char>(text[to])))
                        ++to;
                } else if (c != ' ' && c != '\t') {
                    // Any other non-blank byte is a one-byte Symbol run, and blanks stay Default.
                    style = Symbol;
                }
                run(to - k, style);
                k = to;
            }
        }
        // Line-end bytes, several in a row included, are styled Default together.
        int next = eol;
        while (next < n && (text[next] == '\n' || text[next] == '\r')) ++next;
        run(next - eol, Default);
        i = next;
    }
}

}  // namespace mvx::tclbench
