// The general text editor: open, modify, save, the "modified" question, search, printing text.

#include "tclbench/textedit.h"

#include "app/dialogs.h"

#include <Qsci/qscilexer.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>


using namespace mvx;
using namespace mvx::tclbench;

namespace {

// Returns the marker text "<missing>" when the file cannot be opened, so a missing file fails the
// comparison with readable output instead of matching an expected empty content.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A failing ASSERT_TRUE here returns from this helper only, and the calling test goes on to its
// own checks.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class TextEditor : public ::testing::Test {
protected:
    // The file choosers count their calls and return the preset path, where an empty path acts as
    // a cancelled dialog. The message box handler records each text and returns mAnswer. The
    // search options are reset because they are shared and outlive each test.
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        mEdit.SetFileChoosers(
            [this](const QString&, int&) {
                ++mOpenAsked;
                return mOpenPath;
            },
            [this](const QString&, int, const QString&) {
                ++mSaveAsked;
                return mSavePath;
            });
        SetMessageBoxHandler([this](const std::string& text, std::uint16_t) {
            mMessages.push_back(text);
            return mAnswer;
        });
        searchOptions() = SearchOptions{};
    }
    // The handler captures this fixture, so it is cleared before the fixture goes away.
    void TearDown() override { SetMessageBoxHandler({}); }
    QString path(const char* name) const { return mDir.filePath(QString::fromLatin1(name)); }
    // Moves the caret to the end and then replaces the empty selection there, so the text goes in
    // as if typed and raises the modified flag. For example, "X" after "[MAIN]\r\nLANGUE=1\r\n"
    // gives "[MAIN]\r\nLANGUE=1\r\nX".
    void typeAtEnd(const char* text)
    {
        mEdit.editor()->SendScintilla(QsciScintilla::SCI_DOCUMENTEND);
        mEdit.editor()->SendScintilla(QsciScintilla::SCI_REPLACESEL, 0UL, text);
    }

    QTemporaryDir mDir;
    TFedit mEdit;
    QString mOpenPath;
    QString mSavePath;
    int mOpenAsked = 0;
    int mSaveAsked = 0;
    std::vector<std::string> mMessages;
    // The default answer to any message box is "no".
    std::uint16_t mAnswer = MrNo;
};

// The status panels are read by index: 0 is the caret position, 1 the modified state, 2 the insert
// mode, 3 the search result and 4 the file name.
TEST_F(TextEditor, WindowAndStartState)
{
    EXPECT_EQ(mEdit.objectName(), QStringLiteral("Fedit"));
    EXPECT_EQ(mEdit.windowTitle(), QStringLiteral("EDITION de FICHIERS"));
    EXPECT_FALSE(mEdit.findNextAction()->isEnabled());
    EXPECT_FALSE(mEdit.findPreviousAction()->isEnabled());
    EXPECT_EQ(mEdit.panelText(1), QStringLiteral("Not modified"));
    EXPECT_EQ(mEdit.panelText(2), QStringLiteral("Insertion"));
    // Line and column are both 1-based, each right-aligned in four characters.
    EXPECT_EQ(mEdit.panelText(0), QStringLiteral("   1:   1"));
}

TEST_F(TextEditor, OpenModifySave)
{
    const QString file = path("settings.ini");
    writeBytes(file, "[MAIN]\r\nLANGUE=1\r\n");
    mOpenPath = file;
    mEdit.FileOpen();
    EXPECT_EQ(mOpenAsked, 1);
    EXPECT_EQ(mEdit.panelText(4), QStringLiteral("settings.ini"));
    EXPECT_EQ(mEdit.panelText(1), QStringLiteral("Not modified"));
    typeAtEnd("X");
    EXPECT_EQ(mEdit.panelText(1), QStringLiteral("Modified"));
    ASSERT_TRUE(mEdit.FileSave());
    EXPECT_EQ(mSaveAsked, 0);
    EXPECT_EQ(mEdit.panelText(1), QStringLiteral("Not modified"));
    EXPECT_EQ(readBytes(file), QByteArray("[MAIN]\r\nLANGUE=1\r\nX"));  // line ends kept
    // The save goes through a rename, as the blocked-folder test shows, and must leave no
    // temporary or backup file behind.
    EXPECT_TRUE(QDir(mDir.path()).entryList({"*.tmp", "*~"}, QDir::Files).isEmpty());
}

// The byte 0xE9 alone is not valid UTF-8. The file is read as single-byte text and written back
// the same way, not re-encoded.
TEST_F(TextEditor, SingleByteFileKeepsItsBytes)
{
    const QString file = path("old.txt");
    writeBytes(file, "caf\xe9\n");
    ASSERT_TRUE(mEdit.LoadFile(file));
    EXPECT_EQ(mEdit.editor()->text(), QStringLiteral("café\n"));
    typeAtEnd("!");
    ASSERT_TRUE(mEdit.FileSave());
    EXPECT_EQ(readBytes(file), QByteArray("caf\xe9\n!"));
}

// The target folder holds a subfolder, so it cannot be replaced. The test checks that the folder
// stays, the old file keeps its bytes, the modified flag stays and exactly one failure message is
// shown.
TEST_F(TextEditor, FailedSaveKeepsTheOldFileAndTheModifiedFlag)
{
    const QString file = path("keep.txt");
    writeBytes(file, "old\n");
    ASSERT_TRUE(mEdit.LoadFile(file));
    typeAtEnd("new");
    // A folder stands where the new file should go: the rename cannot happen.
    const QString blocked = path("blocked");
    ASSERT_TRUE(QDir().mkpath(blocked + "/inside"));
    EXPECT_FALSE(mEdit.SaveToFile(blocked));
    EXPECT_TRUE(QFileInfo(blocked + "/inside").isDir());
    EXPECT_EQ(readBytes(file), QByteArray("old\n"));
    EXPECT_EQ(mEdit.panelText(1), QStringLiteral("Modified"));
    EXPECT_EQ(mMessages.size(), 1u);
    // The failed SaveToFile did not take over the file name, so FileSave writes to keep.txt
    // without asking.
    EXPECT_TRUE(mEdit.FileSave());  // the name is still the loaded file's
    EXPECT_EQ(readBytes(file), QByteArray("old\nnew"));
}

TEST_F(TextEditor, SaveIntoMissingFolderFailsAndSaysSo)
{
    mEdit.editor()->setText(QStringLiteral("text"));
    EXPECT_FALSE(mEdit.SaveToFile(path("no/such/folder/x.txt")));
    EXPECT_EQ(mMessages.size(), 1u);
}

// With no file name yet, FileSave asks for one exactly once and writes to the chosen path.
TEST_F(TextEditor, SaveWithoutNameAsksForOne)
{
    mEdit.editor()->setText(QStringLiteral("fresh"));
    mSavePath = path("fresh.txt");
    ASSERT_TRUE(mEdit.FileSave());
    EXPECT_EQ(mSaveAsked, 1);
    EXPECT_EQ(readBytes(mSavePath), QByteArray("fresh"));
}

TEST_F(TextEditor, ModifiedQuestionOnNewOpenAndClose)
{
    const std::string question = "Le fichier a été modifié souhaitez vous le sauvegarder ?";
    // The window is shown so that the close at the end can be checked through isVisible.
    mEdit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mEdit));
    mEdit.editor()->setText(QStringLiteral("draft"));
    // "Non": "Nouveau" goes on and the text is gone.
    mAnswer = MrNo;
    mEdit.FileNew();
    ASSERT_EQ(mMessages.size(), 1u);
    EXPECT_EQ(mMessages[0], question);
    EXPECT_TRUE(mEdit.editor()->text().isEmpty());
    // Not modified: no question.
    mEdit.FileNew();
    EXPECT_EQ(mMessages.size(), 1u);

    // "Oui" but the save dialog is cancelled: opening does not replace the text.
    mEdit.editor()->setText(QStringLiteral("draft 2"));
    mAnswer = MrYes;
    mSavePath.clear();
    mOpenPath = path("other.txt");
    writeBytes(mOpenPath, "other");
    mEdit.FileOpen();
    // Cancelling the save stops FileOpen before its file chooser is ever asked.
    EXPECT_EQ(mOpenAsked, 0);
    EXPECT_EQ(mEdit.editor()->text(), QStringLiteral("draft 2"));
    // "Oui" with a name: saved, then closed.
    mSavePath = path("draft.txt");
    mEdit.close();
    EXPECT_FALSE(mEdit.isVisible());
    EXPECT_EQ(readBytes(mSavePath), QByteArray("draft 2"));
}

// Closing asks about a modified text and then closes whatever came of it: with Esc after the
// save dialog was cancelled, and with "&Fermer" after the save failed (the failure was said).
TEST_F(TextEditor, ClosingProceedsWhateverTheAnswer)
{
    // Each pass shows the window again and types fresh text, so both ways of closing meet a
    // modified editor.
    for (const bool escape : {true, false}) {
        mEdit.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mEdit));
        mEdit.editor()->setFocus();
        QTest::keyClicks(mEdit.editor(), "typed");
        mMessages.clear();
        mAnswer = MrYes;
        mSavePath = escape ? QString() : path("missing/folder/x.txt");
        if (escape) {
            // Escape is sent to the status bar found by its object name.
            QTest::keyClick(mEdit.findChild<QStatusBar*>("StatusBar1"), Qt::Key_Escape);
        } else {
            for (QAction* a : mEdit.findChildren<QAction*>())
                if (a->objectName() == "Fermer1") a->trigger();
        }
        EXPECT_FALSE(mEdit.isVisible()) << escape;
        // With Escape only the question is shown. With the save into a missing folder, the
        // question is followed by the failure message.
        ASSERT_EQ(mMessages.size(), escape ? 1u : 2u) << escape;
        EXPECT_EQ(mMessages[0], "Le fichier a \xc3\xa9t\xc3\xa9 modifi\xc3\xa9 souhaitez vous le sauvegarder ?");
        // Closing does not clear the editor, so the typed text stays in it.
        EXPECT_TRUE(mEdit.editor()->text().contains("typed"));
    }
}

// A file opened with "&Ouvrir" is highlighted: comment lines, numbers, strings and symbols each in
// their own style, words in the default one.
TEST_F(TextEditor, OpenedFileIsHighlighted)
{
    mOpenPath = path("part.nc");
    writeBytes(mOpenPath, "; roughing\nG1 X10.5 (\"tool\")\n");
    mEdit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mEdit));
    for (QAction* a : mEdit.findChildren<QAction*>())
        if (a->objectName() == "Ouvrir1") a->trigger();
    QsciScintilla* ed = mEdit.editor();
    ASSERT_EQ(ed->text(), QStringLiteral("; roughing\nG1 X10.5 (\"tool\")\n"));
    ASSERT_NE(ed->lexer(), nullptr);
    // Forces styling of the whole text before style numbers are read.
    ed->recolor();
    auto styleAt = [ed](int pos) { return int(ed->SendScintilla(QsciScintilla::SCI_GETSTYLEAT, static_cast<unsigned long>(pos))); };
    // The first line "; roughing\n" is 11 characters long, so offset 11 is the "G". From there, +5
    // is the "0" of X10.5, +9 is "(", and +11 is the "t" inside the quotes. Offset 2 is the "r" of
    // the comment.
    const int second = 11;  // "G1 X10.5 (\"tool\")"
    const int comment = styleAt(2);
    const int word = styleAt(second);
    const int number = styleAt(second + 5);
    const int symbol = styleAt(second + 9);
    const int string = styleAt(second + 11);
    EXPECT_EQ(styleAt(second + 1), number);  // the "1" of G1
    const std::set<int> styles{comment, word, number, symbol, string};
    EXPECT_EQ(styles.size(), 5u);
    // Plain words keep style 0, the lexer's default.
    EXPECT_EQ(word, 0);
    EXPECT_NE(ed->lexer()->color(comment), ed->lexer()->color(word));
    EXPECT_NE(ed->lexer()->color(number), ed->lexer()->color(word));
    mEdit.hide();
}

// FileNew forgets the loaded file's name (panel 4 empty), so the next FileSave must ask, and a
// cancelled name writes nothing.
TEST_F(TextEditor, NewTextIsNeverSavedOverTheLastFile)
{
    const QString file = path("first.txt");
    writeBytes(file, "first");
    ASSERT_TRUE(mEdit.LoadFile(file));
    mEdit.FileNew();
    EXPECT_TRUE(mEdit.panelText(4).isEmpty());
    mEdit.editor()->setText(QStringLiteral("second"));
    mSavePath.clear();  // the user cancels the name
    EXPECT_FALSE(mEdit.FileSave());
    EXPECT_EQ(mSaveAsked, 1);
    EXPECT_EQ(readBytes(file), QByteArray("first"));
}

TEST_F(TextEditor, ShowingClearsTheModifiedFlag)
{
    // setText marks the text modified, and showing the window clears that mark.
    mEdit.editor()->setText(QStringLiteral("loaded by the TCL editor"));
    mEdit.show();
    EXPECT_EQ(mEdit.panelText(1), QStringLiteral("Not modified"));
    mEdit.hide();
}

TEST_F(TextEditor, InsertKeyTogglesThePanel)
{
    mEdit.show();
    mEdit.editor()->setFocus();
    // Insert switches to overwrite mode, and a second press switches back.
    QTest::keyClick(mEdit.editor(), Qt::Key_Insert);
    EXPECT_EQ(mEdit.panelText(2), QStringLiteral("Replacement"));
    QTest::keyClick(mEdit.editor(), Qt::Key_Insert);
    EXPECT_EQ(mEdit.panelText(2), QStringLiteral("Insertion"));
    mEdit.hide();
}

// In "one two one two", "two" starts at offsets 4 and 12. SearchAgain(false) goes forward from the
// current match and SearchAgain(true) goes backward.
TEST_F(TextEditor, SearchThroughTheDialogAndAgain)
{
    mEdit.editor()->setText(QStringLiteral("one two one two"));
    // The dialog is modal: answer it once it is up.
    QTimer::singleShot(0, [] {
        TTextSearchDialog* dlg = TextSearchDialog();
        dlg->SetFindText(QStringLiteral("two"));
        dlg->accept();
    });
    mEdit.RunSearchDialog(false);
    EXPECT_EQ(searchOptions().SearchText, QStringLiteral("two"));
    EXPECT_EQ(searchOptions().SearchHistory, QStringLiteral("two"));
    EXPECT_EQ(mEdit.editor()->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART), 4);
    mEdit.SearchAgain(false);
    EXPECT_EQ(mEdit.editor()->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART), 12);
    mEdit.SearchAgain(true);
    EXPECT_EQ(mEdit.editor()->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART), 4);
    EXPECT_TRUE(mEdit.panelText(3).isEmpty());
    // A text that does not occur.
    searchOptions().SearchText = QStringLiteral("three");
    mEdit.SearchAgain(false);
    EXPECT_EQ(mEdit.panelText(3), QStringLiteral("Text not found"));
    EXPECT_FALSE(mEdit.editor()->hasSelectedText());
    // After a failed search the selection is dropped and the caret stays at 7, the end of the last
    // match "two" at 4..7.
    EXPECT_EQ(mEdit.editor()->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS), 7);
    // Cancel runs nothing.
    QTimer::singleShot(0, [] { TextSearchDialog()->reject(); });
    mEdit.RunSearchDialog(false);
    EXPECT_EQ(searchOptions().SearchText, QStringLiteral("three"));
}

// With TextAtCaret set, the dialog is offered the word under the caret, or a one-line selection,
// in place of the stored search text.
TEST_F(TextEditor, TextAtCaretFillsTheDialog)
{
    mEdit.editor()->setText(QStringLiteral("alpha beta\ngamma"));
    searchOptions().TextAtCaret = true;
    searchOptions().SearchText = QStringLiteral("old");
    QString offered;
    auto answer = [&offered] {
        TTextSearchDialog* dlg = TextSearchDialog();
        offered = dlg->GetFindText();
        dlg->reject();
    };
    // Column 7 falls inside "beta", which starts at column 6.
    mEdit.editor()->setCursorPosition(0, 7);  // inside "beta"
    QTimer::singleShot(0, answer);
    mEdit.RunSearchDialog(false);
    EXPECT_EQ(offered, QStringLiteral("beta"));
    mEdit.editor()->setSelection(0, 0, 0, 5);  // "alpha", on one line
    QTimer::singleShot(0, answer);
    mEdit.RunSearchDialog(false);
    EXPECT_EQ(offered, QStringLiteral("alpha"));
    EXPECT_EQ(searchOptions().SearchText, QStringLiteral("old"));  // cancelled: nothing stored
}

// Asking for the selection only while nothing is selected raises a question first. Answering "no"
// replaces nothing, but the replacement text from the accepted dialog is still stored.
TEST_F(TextEditor, ReplaceWithSelectionOnlyAsksFirst)
{
    mEdit.editor()->setText(QStringLiteral("a b a"));
    mAnswer = MrNo;
    QTimer::singleShot(0, [] {
        TTextReplaceDialog* dlg = TextReplaceDialog();
        dlg->SetFindText(QStringLiteral("a"));
        dlg->SetReplaceWith(QStringLiteral("c"));
        dlg->SetSelectionOnly(true);
        dlg->accept();
    });
    // The confirm handler would accept every match, so an unchanged text shows the replace never
    // ran.
    mEdit.SetConfirmHandler([](QsciScintilla*, long, long) { return ReplaceAnswer::YesToAll; });
    mEdit.RunSearchDialog(true);
    ASSERT_EQ(mMessages.size(), 1u);
    EXPECT_EQ(mMessages[0], "The is no selection available, search whole text?");
    EXPECT_EQ(mEdit.editor()->text(), QStringLiteral("a b a"));
    EXPECT_EQ(searchOptions().ReplaceText, QStringLiteral("c"));
}

TEST_F(TextEditor, PrintDocumentHoldsTheText)
{
    mEdit.editor()->setText(QStringLiteral("G1 X10\r\nG1 Y20\r\n"));
    const auto doc = mEdit.BuildPrintDocument();
    EXPECT_EQ(doc->toPlainText(), QStringLiteral("G1 X10\nG1 Y20\n"));
    // The trailing line break leaves an empty last block, so two lines give three blocks.
    EXPECT_EQ(doc->blockCount(), 3);
}

// The input alternates label and pattern. Each pair becomes "label (pattern)" and the pairs are
// joined by ";;". The space at the end of "Ini files " is kept, which gives two spaces.
TEST(TextEditorFilters, PairsBecomeQtFilters)
{
    EXPECT_EQ(QtFilterFromPairs(QStringLiteral("All|*.*|Ini files |*.ini")),
              QStringLiteral("All (*.*);;Ini files  (*.ini)"));
}

}  // namespace
