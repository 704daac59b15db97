// Searching and replacing on an editor with the shared options and dialogs.

#include "tclbench/searchdialogs.h"

#include "core/settingsfile.h"
#include "app/dialogs.h"
#include "core/inifile.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>

using namespace mvx;
using namespace mvx::tclbench;

namespace {

// One search case. `from` is where the search starts and `start`/`length` are the expected match,
// in QString units.
struct FindRow {
    const char* doc;
    const char* text;
    bool caseSensitive;
    bool wholeWords;
    bool regex;
    bool backward;
    int from;
    int start;  // -1: not found
    int length;
};

TEST(FindInText, Table)
{
    // Backward, a match must end at or before `from`. From 8 it finds 4, since the match at 8 ends
    // at 11; from 2 it finds none, since "abc" at 0 ends at 3. Whole words skip "myvar" and
    // "var_x". Backward regex from 15 gives the full "345" at 12. "^" matches at line starts.
    // Matches of zero length are never reported. "été" counts é as one unit, so "té" is at 1.
    const FindRow rows[] = {
        {"abc ABC abc", "abc", false, false, false, false, 0, 0, 3},
        {"abc ABC abc", "abc", false, false, false, false, 1, 4, 3},
        {"abc ABC abc", "abc", true, false, false, false, 1, 8, 3},
        {"abc ABC abc", "abc", false, false, false, true, 11, 8, 3},
        {"abc ABC abc", "abc", false, false, false, true, 8, 4, 3},
        {"abc ABC abc", "abc", true, false, false, true, 8, 0, 3},
        {"abc ABC abc", "abc", false, false, false, true, 2, -1, 0},
        {"myvar var var2", "var", false, true, false, false, 0, 6, 3},
        {"myvar var var2", "var", false, false, false, false, 0, 2, 3},
        {"var_x var", "var", false, true, false, true, 9, 6, 3},
        {"x = 12; y = 345", "\\d+", false, false, true, false, 0, 4, 2},
        {"x = 12; y = 345", "\\d+", false, false, true, true, 15, 12, 3},
        {"a.b a+b", "a.b", false, false, false, false, 1, -1, 0},  // plain text: the dot is a dot
        {"a.b axb", "a.b", false, false, true, false, 1, 4, 3},
        {"line1\nline2", "^line", false, false, true, false, 1, 6, 4},
        {"aaa", "x*", false, false, true, false, 0, -1, 0},  // only empty matches: none
        {"aaa", "^", false, false, true, false, 0, -1, 0},
        {"été", "té", false, false, false, false, 0, 1, 2},
    };
    for (const FindRow& r : rows) {
        const QString doc = QString::fromUtf8(r.doc);
        SearchPattern p{QString::fromUtf8(r.text), r.caseSensitive, r.wholeWords, r.regex};
        // The scope 0..doc.size() covers the whole text, so only `from` limits the match.
        const auto m = FindInText(doc, r.from, 0, doc.size(), p, r.backward);
        SCOPED_TRACE(std::string(r.doc) + " / " + r.text + " from " + std::to_string(r.from));
        if (r.start < 0) {
            EXPECT_FALSE(m.has_value());
        } else {
            // ASSERT leaves the test before m is dereferenced when a row expected a match and got
            // none.
            ASSERT_TRUE(m.has_value());
            EXPECT_EQ(m->start, r.start);
            EXPECT_EQ(m->length, r.length);
        }
    }
}

TEST(FindInText, InvalidRegexIsReported)
{
    QString error;
    // The unbalanced parenthesis makes the pattern invalid; the message goes to the optional error
    // argument.
    const auto m = FindInText(QStringLiteral("abc"), 0, 0, 3, SearchPattern{QStringLiteral("(ab"), false, false, true},
                              false, &error);
    EXPECT_FALSE(m.has_value());
    EXPECT_FALSE(error.isEmpty());
}

TEST(FindInText, ScopeLimitsMatches)
{
    const QString doc = QStringLiteral("abc abc abc");
    const SearchPattern p{QStringLiteral("abc"), false, false, false};
    // From 5 in scope 5..10, the match at 8 would end at 11, past the scope, so nothing is found.
    EXPECT_FALSE(FindInText(doc, 5, 5, 10, p, false).has_value());  // the last one runs past the scope
    // The match at 0 starts before the scope 4..11, so the first match taken is at 4.
    const auto m = FindInText(doc, 0, 4, 11, p, false);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->start, 4);
}

TEST(ExpandReplacement, GroupsOnlyWithRegex)
{
    TextMatch m;
    // captures[0] is the whole match, so $1 is "Speed" and $2 is "10".
    m.captures = {QStringLiteral("Speed=10"), QStringLiteral("Speed"), QStringLiteral("10")};
    // "$$" gives a literal "$", so "$$3" becomes "$3". "$9", beyond the captures, becomes empty.
    EXPECT_EQ(ExpandReplacement(QStringLiteral("$2=$1 $$3 $9"), m, true), QStringLiteral("10=Speed $3 "));
    // A "$" not followed by a digit is kept as written.
    EXPECT_EQ(ExpandReplacement(QStringLiteral("$SocketID $1"), m, true), QStringLiteral("$SocketID Speed"));
    // Without a regex, the replacement is used as is.
    EXPECT_EQ(ExpandReplacement(QStringLiteral("$2=$1"), m, false), QStringLiteral("$2=$1"));
}

TEST(History, JoinSplitPush)
{
    QStringList entries;
    // Newest first: the repeated "abc" is not added twice.
    for (const char* t : {"abc", "abc", "def"}) PushHistory(entries, QString::fromLatin1(t));
    EXPECT_EQ(entries, (QStringList{"def", "abc"}));
    // Pushing an entry already present moves it to the front.
    PushHistory(entries, QStringLiteral("abc"));
    EXPECT_EQ(entries, (QStringList{"abc", "def"}));
    // An empty text is not pushed.
    PushHistory(entries, QString());
    EXPECT_EQ(entries.size(), 2);
    EXPECT_EQ(JoinHistory(entries), QStringLiteral("abc\r\ndef"));
    // Entries are joined with CRLF; empty pieces are dropped when splitting.
    EXPECT_EQ(SplitHistory(QStringLiteral("a\r\nb\r\n\r\nc")), (QStringList{"a", "b", "c"}));
}

// ---- dialogs ----

class SearchDialogs : public ::testing::Test {
protected:
    // Restores the default message box handler in case an earlier test left one.
    void SetUp() override { SetMessageBoxHandler({}); }
    // Types the texts and presses OK, as a user does.
    static void acceptWith(TTextSearchDialog& dlg, const QString& text)
    {
        dlg.SetFindText(text);
        dlg.accept();
    }
};

TEST_F(SearchDialogs, NamesAndCaptions)
{
    TTextSearchDialog search;
    TTextReplaceDialog replace;
    TConfirmReplaceDialog confirm;
    EXPECT_EQ(search.objectName(), QStringLiteral("TextSearchDialog"));
    EXPECT_EQ(search.windowTitle(), QStringLiteral("Search Text"));
    EXPECT_EQ(replace.objectName(), QStringLiteral("TextReplaceDialog"));
    EXPECT_EQ(replace.windowTitle(), QStringLiteral("Replace text"));
    EXPECT_EQ(confirm.objectName(), QStringLiteral("ConfirmReplaceDialog"));
    EXPECT_EQ(confirm.windowTitle(), QStringLiteral("Confirm replace"));
    EXPECT_FALSE(search.IsBackward());
    EXPECT_NE(search.findChild<QComboBox*>(QStringLiteral("cbSearchText")), nullptr);
    EXPECT_NE(replace.findChild<QComboBox*>(QStringLiteral("cbReplaceText")), nullptr);
    // Only the replace dialog has the replace combo.
    EXPECT_EQ(search.findChild<QComboBox*>(QStringLiteral("cbReplaceText")), nullptr);
}

TEST_F(SearchDialogs, HistoryNewestFirstAndTenKept)
{
    TTextSearchDialog dlg;
    acceptWith(dlg, QStringLiteral("abc"));
    acceptWith(dlg, QStringLiteral("abc"));
    acceptWith(dlg, QStringLiteral("def"));
    // The dialog's find history follows the same rules as PushHistory.
    EXPECT_EQ(dlg.GetFindHistory(), QStringLiteral("def\r\nabc"));
    acceptWith(dlg, QStringLiteral("abc"));
    EXPECT_EQ(dlg.GetFindHistory(), QStringLiteral("abc\r\ndef"));
    EXPECT_EQ(dlg.GetFindText(), QStringLiteral("abc"));

    TTextSearchDialog many;
    // Twelve accepts: only the newest kHistoryLimit are kept, from t12 down to t3.
    for (int i = 1; i <= 12; ++i) acceptWith(many, QStringLiteral("t%1").arg(i));
    const QStringList kept = SplitHistory(many.GetFindHistory());
    ASSERT_EQ(kept.size(), kHistoryLimit);
    EXPECT_EQ(kept.first(), QStringLiteral("t12"));
    EXPECT_EQ(kept.last(), QStringLiteral("t3"));
}

TEST_F(SearchDialogs, ReplaceDialogRoundTripsOptions)
{
    SearchOptions in;
    in.Backward = true;
    in.CaseSensitive = true;
    in.FromCaret = true;
    in.WholeWords = true;
    in.UseRegex = true;
    in.SearchText = QStringLiteral("x");
    in.SearchHistory = QStringLiteral("x\r\ny");
    in.ReplaceText = QStringLiteral("z");
    in.ReplaceHistory = QStringLiteral("z\r\nw");
    TTextReplaceDialog dlg;
    // accept() pushes the new replace text "q" in front of the loaded replace history. The search
    // fields and the option flags round-trip unchanged.
    dlg.LoadFrom(in);
    dlg.SetReplaceWith(QStringLiteral("q"));
    dlg.accept();
    SearchOptions out;
    dlg.StoreTo(out);
    EXPECT_TRUE(out.Backward && out.CaseSensitive && out.FromCaret && out.WholeWords && out.UseRegex);
    EXPECT_FALSE(out.SelectionOnly);
    EXPECT_EQ(out.SearchText, QStringLiteral("x"));
    EXPECT_EQ(out.SearchHistory, QStringLiteral("x\r\ny"));
    EXPECT_EQ(out.ReplaceText, QStringLiteral("q"));
    EXPECT_EQ(out.ReplaceHistory, QStringLiteral("q\r\nz\r\nw"));
}

// The rect is the editor's area on screen. matchX and matchY are the left and top of the match,
// and lineBelowY is the top of the line below it.
struct PlaceRow {
    QRect rect;
    int matchX, lineBelowY, matchY;
    int left, top;  // expected, for a dialog of 300 x 100
};

TEST_F(SearchDialogs, ConfirmPlacesNearTheMatch)
{
    TConfirmReplaceDialog dlg;
    dlg.setFixedSize(300, 100);
    // Row 1: top 224 is lineBelowY + 4. Row 2: left 599 is the rect's right, 899, minus the width
    // 300. Row 3: matchY 580 is past 100 + 600·2/3 = 500, so top is 580 − 100 − 4 = 476. Row 4:
    // the editor is narrower than the dialog, so left is 100 + (200 − 300)/2 = 50.
    const PlaceRow rows[] = {
        {QRect(100, 100, 800, 600), 200, 220, 200, 200, 224},   // upper part: below the match
        {QRect(100, 100, 800, 600), 800, 220, 200, 599, 224},   // kept inside the right edge
        {QRect(100, 100, 800, 600), 200, 600, 580, 200, 476},   // lower third: above the match
        {QRect(100, 100, 200, 600), 150, 220, 200, 50, 224},    // narrow editor: centred
    };
    for (const PlaceRow& r : rows) {
        dlg.PlaceNearMatch(r.rect, r.matchX, r.lineBelowY, r.matchY, QStringLiteral("abc"));
        EXPECT_EQ(dlg.pos(), QPoint(r.left, r.top)) << r.matchX << "," << r.lineBelowY;
    }
    EXPECT_EQ(dlg.question(), QStringLiteral("Replace this occurrence of \"abc\"?"));
    // A remembered position does not move it away from the match.
    SettingsIni()->writeInteger("ConfirmReplaceDialog", "top", 5);
    SettingsIni()->writeInteger("ConfirmReplaceDialog", "left", 5);
    dlg.PlaceNearMatch(rows[0].rect, rows[0].matchX, rows[0].lineBelowY, rows[0].matchY, QStringLiteral("abc"));
    dlg.show();
    EXPECT_EQ(dlg.pos(), QPoint(rows[0].left, rows[0].top));
    dlg.hide();
}

TEST_F(SearchDialogs, ConfirmAnswersByButton)
{
    const std::pair<const char*, ReplaceAnswer> rows[] = {
        {"btnReplace", ReplaceAnswer::Yes},
        {"btnSkip", ReplaceAnswer::No},
        {"btnCancel", ReplaceAnswer::Cancel},
        {"btnReplaceAll", ReplaceAnswer::YesToAll},
    };
    TConfirmReplaceDialog dlg;
    for (const auto& [name, expected] : rows) {
        // ask() blocks in its own event loop, so the click is queued with a zero timer to run
        // inside that loop.
        QTimer::singleShot(0, &dlg, [&dlg, name = name] {
            dlg.findChild<QPushButton*>(QString::fromLatin1(name))->click();
        });
        EXPECT_EQ(dlg.ask(), expected) << name;
    }
    // Closing without a button counts as Cancel.
    QTimer::singleShot(0, &dlg, [&dlg] { dlg.reject(); });  // Escape or the close box
    EXPECT_EQ(dlg.ask(), ReplaceAnswer::Cancel);
}

TEST_F(SearchDialogs, SharedDialogsAreMadeAgainAfterDestruction)
{
    TConfirmReplaceDialog* first = ConfirmReplaceDialog();
    ASSERT_NE(first, nullptr);
    // The shared dialog is made once and returned again until it is deleted.
    EXPECT_EQ(ConfirmReplaceDialog(), first);
    delete first;
    // After deletion, a fresh dialog is returned, not a dangling pointer.
    TConfirmReplaceDialog* second = ConfirmReplaceDialog();
    ASSERT_NE(second, nullptr);
    delete second;
}

// ---- searching an editor ----

class EditorSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        mAsked.clear();
        // Records each message box text and answers with mAnswer, which defaults to MrNo.
        SetMessageBoxHandler([this](const std::string& text, std::uint16_t) {
            mAsked.push_back(text);
            return mAnswer;
        });
    }
    void TearDown() override { SetMessageBoxHandler({}); }
    SearchOptions opts(const char* text, const char* with = "")
    {
        SearchOptions o;
        o.SearchText = QString::fromUtf8(text);
        o.ReplaceText = QString::fromUtf8(with);
        return o;
    }
    // Answers the confirmations from a list; counts the questions.
    ConfirmHandler answers(std::deque<ReplaceAnswer> list)
    {
        // The list is copied into a mutable lambda, so each question takes the next answer. Once
        // the list is empty, the answer is Cancel.
        return [this, list](QsciScintilla*, long, long) mutable {
            ++mConfirms;
            if (list.empty()) return ReplaceAnswer::Cancel;
            const ReplaceAnswer a = list.front();
            list.pop_front();
            return a;
        };
    }
    QString selected() const { return mEd.selectedText(); }
    // Scintilla positions are byte offsets in the document.
    long caret() { return mEd.SendScintilla(QsciScintilla::SCI_GETCURRENTPOS); }

    QsciScintilla mEd;
    std::vector<std::string> mAsked;
    std::uint16_t mAnswer = MrNo;
    int mConfirms = 0;
};

TEST_F(EditorSearch, ForwardAndBackwardFromCaret)
{
    mEd.setText(QStringLiteral("set a 1\nset b 2\nset c 3\n"));
    SearchOptions o = opts("set");
    // The arguments after the options are replace, backward and from-caret; the whole text
    // searched forward starts at 0.
    ASSERT_TRUE(DoSearch(&mEd, o, false, false, false).found);
    EXPECT_EQ(mEd.SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART), 0);
    // From the caret, a forward search starts at the selection's end (3), so it finds 8, then 16.
    ASSERT_TRUE(DoSearch(&mEd, o, false, false, true).found);
    EXPECT_EQ(mEd.SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART), 8);
    ASSERT_TRUE(DoSearch(&mEd, o, false, false, true).found);
    EXPECT_EQ(mEd.SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART), 16);
    // Backward from the caret starts at the selection's start (16), so it finds 8.
    ASSERT_TRUE(DoSearch(&mEd, o, false, true, true).found);
    EXPECT_EQ(mEd.SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART), 8);
    EXPECT_EQ(selected(), QStringLiteral("set"));
    // Whole text backward starts at the end.
    ASSERT_TRUE(DoSearch(&mEd, o, false, true, false).found);
    EXPECT_EQ(mEd.SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART), 16);
}

TEST_F(EditorSearch, NotFoundCollapsesTheSelection)
{
    mEd.setText(QStringLiteral("alpha beta gamma"));
    mEd.SendScintilla(QsciScintilla::SCI_SETSEL, 6UL, 10L);  // "beta"
    // A forward search that finds nothing leaves the caret at the selection's end (10).
    const SearchOutcome r = DoSearch(&mEd, opts("delta"), false, false, true);
    EXPECT_FALSE(r.found);
    EXPECT_FALSE(mEd.hasSelectedText());
    EXPECT_EQ(caret(), 10);
    mEd.SendScintilla(QsciScintilla::SCI_SETSEL, 6UL, 10L);
    // Backward, the caret goes to the selection's start (6).
    EXPECT_FALSE(DoSearch(&mEd, opts("delta"), false, true, true).found);
    EXPECT_EQ(caret(), 6);
    EXPECT_FALSE(mEd.hasSelectedText());
}

TEST_F(EditorSearch, NonAsciiTextSelectsTheRightBytes)
{
    mEd.setUtf8(true);
    mEd.setText(QStringLiteral("déjà vu: vitesse élevée"));
    // Matches are found in QString units but selected by byte position; the selected text shows
    // the two are converted correctly.
    ASSERT_TRUE(DoSearch(&mEd, opts("élevée"), false, false, false).found);
    EXPECT_EQ(selected(), QStringLiteral("élevée"));
}

TEST_F(EditorSearch, ConfirmAnswersDriveTheReplace)
{
    mEd.setText(QStringLiteral("a a a a a"));
    // Yes replaces the first, No skips the second, and YesToAll replaces the third and the rest
    // without asking: 4 replaced after 3 questions.
    SearchOutcome r = DoSearch(&mEd, opts("a", "b"), true, false, false,
                               answers({ReplaceAnswer::Yes, ReplaceAnswer::No, ReplaceAnswer::YesToAll}));
    EXPECT_EQ(r.replaced, 4);
    EXPECT_EQ(mConfirms, 3);
    EXPECT_EQ(mEd.text(), QStringLiteral("b a b b b"));

    // One by one, then the rest at once, with a replacement that holds the search text.
    mEd.setText(QStringLiteral("a a a a"));
    mConfirms = 0;
    // The search resumes after each inserted "aa", so the new "a"s are not matched again.
    r = DoSearch(&mEd, opts("a", "aa"), true, false, false,
                 answers({ReplaceAnswer::No, ReplaceAnswer::Yes, ReplaceAnswer::YesToAll}));
    EXPECT_EQ(mConfirms, 3);
    EXPECT_EQ(r.replaced, 3);
    EXPECT_EQ(mEd.text(), QStringLiteral("a aa aa aa"));

    mEd.setText(QStringLiteral("a a a"));
    mConfirms = 0;
    // Cancel stops at the second match, so only the first is replaced and the outcome is marked
    // cancelled.
    r = DoSearch(&mEd, opts("a", "b"), true, false, false, answers({ReplaceAnswer::Yes, ReplaceAnswer::Cancel}));
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.replaced, 1);
    EXPECT_EQ(mEd.text(), QStringLiteral("b a a"));
    // One undo takes the whole replace back.
    mEd.undo();
    EXPECT_EQ(mEd.text(), QStringLiteral("a a a"));
}

TEST_F(EditorSearch, ReplaceAllEnds)
{
    struct Row {
        const char* doc;
        const char* text;
        const char* with;
        bool regex;
        bool backward;
        int count;
        const char* result;
    };
    // Backward, the count and result are the same as forward. Empty regex matches replace nothing.
    // Multi-byte text is replaced whole.
    const Row rows[] = {
        {"a a a", "a", "aa", false, false, 3, "aa aa aa"},   // the replacement holds the search text
        {"a a a", "a", "aa", false, true, 3, "aa aa aa"},
        {"xax", "a", "bab", false, false, 1, "xbabx"},
        {"Speed=10 Accel=5", "(\\w+)=(\\d+)", "$2=$1", true, false, 2, "10=Speed 5=Accel"},
        {"abc", "x*", "-", true, false, 0, "abc"},            // only empty matches
        {"l1\nl2", "^", "# ", true, false, 0, "l1\nl2"},
        {"été été", "été", "summer", false, false, 2, "summer summer"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.doc);
        mEd.setText(QString::fromUtf8(r.doc));
        SearchOptions o = opts(r.text, r.with);
        o.UseRegex = r.regex;
        const SearchOutcome out = DoSearch(&mEd, o, true, r.backward, false, answers({ReplaceAnswer::YesToAll}));
        EXPECT_EQ(out.replaced, r.count);
        EXPECT_EQ(mEd.text(), QString::fromUtf8(r.result));
    }
}

TEST_F(EditorSearch, EqualReplacementIsNotAsked)
{
    mEd.setText(QStringLiteral("Abc abc"));
    SearchOptions o = opts("abc", "abc");
    // The search ignores case. "abc" already equals the replacement and is skipped without a
    // question, so only "Abc" is asked about.
    const SearchOutcome r = DoSearch(&mEd, o, true, false, false, answers({ReplaceAnswer::Yes, ReplaceAnswer::Yes}));
    EXPECT_EQ(mConfirms, 1);  // only "Abc" differs from the replacement
    EXPECT_EQ(r.replaced, 1);
    EXPECT_EQ(mEd.text(), QStringLiteral("abc abc"));
}

TEST_F(EditorSearch, SelectionOnly)
{
    mEd.setText(QStringLiteral("x1 x2 x3 x4"));
    SearchOptions o = opts("x", "y");
    o.SelectionOnly = true;
    // No selection: the question comes first; "Non" ends it.
    mAnswer = MrNo;
    // With no selection, a message asks first; MrNo ends the run as cancelled before any question
    // or change.
    SearchOutcome r = DoSearch(&mEd, o, true, false, false, answers({ReplaceAnswer::YesToAll}));
    ASSERT_EQ(mAsked.size(), 1u);
    EXPECT_EQ(mAsked[0], "The is no selection available, search whole text?");
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(mEd.text(), QStringLiteral("x1 x2 x3 x4"));
    // A selection: only its occurrences change.
    mEd.SendScintilla(QsciScintilla::SCI_SETSEL, 3UL, 8L);  // "x2 x3"
    r = DoSearch(&mEd, o, true, false, false, answers({ReplaceAnswer::YesToAll}));
    EXPECT_EQ(r.replaced, 2);
    EXPECT_EQ(mEd.text(), QStringLiteral("x1 y2 y3 x4"));
    // "Oui" searches the whole text and drops the option.
    mAsked.clear();
    mAnswer = MrYes;
    // The shared options are set too, so the check below can see the flag dropped after MrYes.
    searchOptions().SelectionOnly = true;
    mEd.SendScintilla(QsciScintilla::SCI_SETSEL, 0UL, 0L);
    r = DoSearch(&mEd, o, true, false, false, answers({ReplaceAnswer::YesToAll}));
    EXPECT_EQ(mAsked.size(), 1u);
    // The whole text now holds two x's (x1 and x4), so both are replaced.
    EXPECT_EQ(r.replaced, 2);
    EXPECT_FALSE(searchOptions().SelectionOnly);
}

TEST_F(EditorSearch, BadRegexIsReportedNotSearched)
{
    mEd.setText(QStringLiteral("abc"));
    SearchOptions o = opts("(abc");
    o.UseRegex = true;
    // The pattern is not searched; the outcome is marked invalid and one message is shown.
    const SearchOutcome r = DoSearch(&mEd, o, false, false, false);
    EXPECT_TRUE(r.invalid);
    ASSERT_EQ(mAsked.size(), 1u);
}

TEST_F(EditorSearch, EnablingFollowsTheSearchText)
{
    // searchOptions() is shared by all tests, so it is reset at the start and again at the end.
    searchOptions() = SearchOptions{};
    EXPECT_FALSE(SearchAgainEnabled());
    // Both need a search text; replacing also needs the editor to be writable.
    EXPECT_FALSE(ReplaceEnabled(&mEd));
    searchOptions().SearchText = QStringLiteral("x");
    EXPECT_TRUE(SearchAgainEnabled());
    EXPECT_TRUE(ReplaceEnabled(&mEd));
    mEd.setReadOnly(true);
    EXPECT_FALSE(ReplaceEnabled(&mEd));
    searchOptions() = SearchOptions{};
}

TEST_F(EditorSearch, ReadOnlyEditorIsNotChanged)
{
    mEd.setText(QStringLiteral("abc"));
    mEd.setReadOnly(true);
    // Even with YesToAll, a read-only editor gets no replacement and a count of 0.
    const SearchOutcome r = DoSearch(&mEd, opts("abc", "x"), true, false, false, answers({ReplaceAnswer::YesToAll}));
    EXPECT_EQ(r.replaced, 0);
    EXPECT_EQ(mEd.text(), QStringLiteral("abc"));
}

}  // namespace
