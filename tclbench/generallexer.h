#pragma once
// The general text editor's highlighter, for any text file (settings, data, G-code, scripts):
// comment lines (";" or "#" first, or "//" on), numbers, double-quoted strings and symbols.
// Styles a line at a time from the bytes of the document. GUI thread only.

#include <Qsci/qscilexercustom.h>

namespace mvx::tclbench {

class GeneralLexer : public QsciLexerCustom {
    Q_OBJECT
public:
    enum Style { Default = 0, Comment = 1, Number = 2, String = 3, Symbol = 4 };

    explicit GeneralLexer(QObject* parent = nullptr);
    const char* language() const override { return "General"; }
    QString description(int style) const override;
    void styleText(int start, int end) override;
};

}  // namespace mvx::tclbench
