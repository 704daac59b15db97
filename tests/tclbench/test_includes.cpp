// Include files: the settings list, the "set" lines, insertion at the caret, and the three
// dialogs against the controller simulator's script folder over FTP.

#include "link/controller.h"
#include "tclbench/includes.h"

#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "app/dialogs.h"
#include "core/inifile.h"
#include "link/transfer.h"
#include "tests/support/kvxsim_fixture.h"

#include <QTest>
#include <Qsci/qsciscintilla.h>

#include <QComboBox>
#include <QListWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace mvx;
using namespace mvx::tclbench;

namespace {

// Collects the names in parse order, so one comparison checks both which lines were taken and
// their order.
QStringList names(const std::vector<IncludeVariable>& vars)
{
    QStringList out;
    for (const auto& v : vars) out << v.name;
    return out;
}

TEST(IncludeVariables, SetLines)
{
    // Lines end in CRLF and may start with spaces or a tab. Per the checks below, "setup 3" and a
    // bare "set" give no entry, "SET" in capitals is not taken, and "set Empty" is kept with no
    // value. The comment line and "puts" are skipped.
    const auto vars = ParseIncludeVariables(QStringLiteral(
        "# speeds\r\nset Speed 10\r\n  set Accel  500\r\n\tset Gpio GPIO1.DI\r\nsetup 3\r\nset\r\nSET Upper 1\r\n"
        "set Empty\r\nputs $Speed\r\n"));
    // ASSERT ends the test when fewer than four entries came back, before vars[3] is read.
    ASSERT_EQ(names(vars), (QStringList{"Speed", "Accel", "Gpio", "Empty"}));
    EXPECT_EQ(vars[0].value, QStringLiteral("10"));
    EXPECT_EQ(vars[1].value, QStringLiteral(" 500"));  // only the first blank after the name goes
    EXPECT_EQ(vars[2].value, QStringLiteral("GPIO1.DI"));
    EXPECT_EQ(vars[3].value, QString());
}

TEST(IncludeList, AddRemoveAndRefusedNames)
{
    // SettingsIni() is shared by every test, so the section is emptied first to start from no
    // entries.
    IniFile& ini = *SettingsIni();
    ini.eraseSection("INC FILES");
    EXPECT_TRUE(AddIncludeFile(ini, QStringLiteral("IO.INC")));
    // A second add of the same name still returns true, but the list keeps one entry, as the next
    // check shows.
    EXPECT_TRUE(AddIncludeFile(ini, QStringLiteral("IO.INC")));
    EXPECT_TRUE(AddIncludeFile(ini, QStringLiteral("Procedure.INC")));
    EXPECT_EQ(IncludeFiles(ini), (QStringList{"IO.INC", "Procedure.INC"}));
    // Each include file is a key of the section, and its value is "ok".
    EXPECT_EQ(ini.readString("INC FILES", "IO.INC", ""), "ok");
    // Removing a name that is not listed returns false and leaves both entries.
    EXPECT_FALSE(RemoveIncludeFile(ini, QStringLiteral("none.inc")));
    EXPECT_EQ(IncludeFiles(ini).size(), 2);
    EXPECT_TRUE(RemoveIncludeFile(ini, QStringLiteral("IO.INC")));
    EXPECT_EQ(IncludeFiles(ini), (QStringList{"Procedure.INC"}));
    // Names that would break the settings file or leave the program folder.
    for (const char* bad : {"", "  ", "a=b.inc", "../x.inc", "sub/x.inc", "c:\\x.inc", "[x].inc", ";x.inc", "a\nb"})
        EXPECT_FALSE(AddIncludeFile(ini, QString::fromLatin1(bad))) << bad;
    // None of the refused names reached the list.
    EXPECT_EQ(IncludeFiles(ini), (QStringList{"Procedure.INC"}));
    // Emptied again so later tests that read the section find nothing left behind.
    ini.eraseSection("INC FILES");
}

TEST(IncludeInsert, AtTheCaret)
{
    QsciScintilla ed;
    ed.setText(QStringLiteral("puts "));
    // Column 5 is the end of "puts ", so the insertion appends.
    ed.setCursorPosition(0, 5);
    InsertAtCaret(&ed, QStringLiteral("$Speed"));
    EXPECT_EQ(ed.text(), QStringLiteral("puts $Speed"));
    // The caret moves past the inserted text: 5 + 6 = 11.
    EXPECT_EQ(ed.SendScintilla(QsciScintilla::SCI_GETCURRENTPOS), 11);
    ed.setCursorPosition(0, 4);
    InsertAtCaret(&ed, QStringLiteral("X"));
    // Inserting at column 4 puts the text before the space and keeps what follows the caret.
    EXPECT_EQ(ed.text(), QStringLiteral("putsX $Speed"));
}

// ---- against the simulator ----

class IncludeSim : public ::testing::Test {
protected:
    // Runs once for the whole suite. It starts the simulator with two include files of differing
    // case and one .tcl file in the scripts folder. It then points the current controller at the
    // simulator, clears its transfer fields, and only then connects.
    static void SetUpTestSuite()
    {
        test::KvxSimOptions o;
        o.files["Public/Scripts/VARS.INC"] = "set Speed 10\r\n  set Accel  500\r\n";
        o.files["Public/Scripts/io.inc"] = "set DI_Door GPIO1.DI\n";
        o.files["Public/Scripts/job.tcl"] = "puts hi\n";
        sSim = std::make_unique<test::KvxSim>(o);
        auto& c = mvx::link::CurrentController().state();
        c.ControllerIp = sSim->address();
        // Mode, flag and transfer state are reset so that connectTransfer starts from an
        // unconnected state.
        c.TransferMode = TransferNone;
        c.TransferConnected = 0;
        c.ControllerModel = ModelQ;
        link::CurrentController().transfer() = link::TransferState{};
        ASSERT_TRUE(link::CurrentController().connectTransfer(false));
    }
    static void TearDownTestSuite()
    {
        // The transfer is closed while the simulator is still alive; the simulator is destroyed
        // after.
        link::CurrentController().disconnectTransfer();
        sSim.reset();
    }
    void SetUp() override
    {
        const auto& c = mvx::link::CurrentController().state();
        // Saved because one test points RemoteScriptsDir at a missing folder; TearDown puts it
        // back.
        mScripts = c.RemoteScriptsDir;
        // Each message box text is recorded and answered with MrOk, so tests can count warnings
        // and no box waits for a user.
        SetMessageBoxHandler([this](const std::string& text, std::uint16_t) {
            mMessages.push_back(text);
            return std::uint16_t(MrOk);
        });
        SettingsIni()->eraseSection("INC FILES");
    }
    void TearDown() override
    {
        mvx::link::CurrentController().state().RemoteScriptsDir = mScripts;
        // An empty handler drops the recording lambda, which holds this fixture.
        SetMessageBoxHandler({});
        SettingsIni()->eraseSection("INC FILES");
    }
    static QStringList entries(const QComboBox* box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
        return out;
    }

    static inline std::unique_ptr<test::KvxSim> sSim;
    std::string mScripts;
    std::vector<std::string> mMessages;
};

// Runs the step the call starts and waits for its end; the result `then` got.
template <class Dialog, class Start>
bool Ended(Dialog& dlg, Start start)
{
    // Stays false when `then` is never called before the wait ends.
    bool result = false;
    start([&](bool ok) { result = ok; });
    // Waits up to 30000 ms for the dialog to report no running tasks; the expectation fails on
    // timeout.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.tasksRunning() == 0; }, 30000));
    return result;
}

TEST_F(IncludeSim, ChoiceListsTheRemoteIncludeFiles)
{
    TFchoixINC dlg(nullptr, mvx::link::CurrentController());
    EXPECT_EQ(dlg.objectName(), QStringLiteral("FchoixINC"));
    // Lists the simulator's scripts folder; job.tcl is left out because it is not an include file.
    ASSERT_TRUE(Ended(dlg, [&](auto then) { dlg.ListRemoteIncludeFiles(then); }));
    QStringList got = entries(dlg.box());
    // Sorted so the check does not depend on the order the server lists files in.
    got.sort();
    EXPECT_EQ(got, (QStringList{"VARS.INC", "io.inc"}));
    // The TCL editor stores the choice.
    dlg.box()->setCurrentIndex(static_cast<int>(entries(dlg.box()).indexOf("VARS.INC")));
    ASSERT_TRUE(AddIncludeFile(*SettingsIni(), dlg.chosenText()));

    // A typed name that would break the settings file is refused and the dialog stays open.
    dlg.open();
    dlg.box()->setEditText(QStringLiteral("a=b.inc"));
    // The refused name produces one message, and the dialog is not closed.
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(mMessages.size(), 1u);
    dlg.box()->setEditText(QStringLiteral("VARS.INC"));
    dlg.accept();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);

    // The removal dialog reads the same settings section, which holds the name stored above.
    TFchoixRetrait removal;
    removal.FillFromSettings();
    EXPECT_EQ(entries(removal.box()), (QStringList{"VARS.INC"}));
}

TEST_F(IncludeSim, UnreachableScriptFolderClosesTheChoice)
{
    // With a missing folder the listing fails. exec() then returns Rejected with no user input,
    // after one message with the exact text below.
    mvx::link::CurrentController().state().RemoteScriptsDir = "/NoSuchFolder";
    TFchoixINC dlg(nullptr, mvx::link::CurrentController());
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    ASSERT_EQ(mMessages.size(), 1u);
    EXPECT_EQ(mMessages[0], "Répertoire des scripts inaccessible");
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(IncludeSim, VariablesOfAFileAndInsertion)
{
    AddIncludeFile(*SettingsIni(), QStringLiteral("VARS.INC"));
    // GONE.INC is listed in settings but does not exist on the simulator.
    AddIncludeFile(*SettingsIni(), QStringLiteral("GONE.INC"));
    QsciScintilla ed;
    ed.setText(QStringLiteral("puts "));
    ed.setCursorPosition(0, 5);
    TFaddvariable dlg(nullptr, mvx::link::CurrentController(), &ed);
    EXPECT_EQ(dlg.objectName(), QStringLiteral("Faddvariable"));
    dlg.FillFromSettings();
    // The combo follows the settings order, not alphabetical order.
    EXPECT_EQ(entries(dlg.box()), (QStringList{"VARS.INC", "GONE.INC"}));

    // Fetches VARS.INC and parses its set lines. The list shows Accel before Speed although the
    // file has Speed first.
    ASSERT_TRUE(Ended(dlg, [&](auto then) { dlg.CBChoixINCChange(QStringLiteral("VARS.INC"), then); }));
    EXPECT_FALSE(dlg.warningShown());
    ASSERT_EQ(dlg.list()->count(), 2);
    EXPECT_EQ(dlg.list()->item(0)->text(), QStringLiteral("Accel"));
    EXPECT_EQ(dlg.list()->item(1)->text(), QStringLiteral("Speed"));
    dlg.ChooseVariable(QStringLiteral("Accel"));
    // The value keeps the one extra blank, as in the parse test.
    EXPECT_EQ(dlg.valueText(), QStringLiteral(" 500"));
    dlg.ChooseVariable(QStringLiteral("Speed"));
    EXPECT_EQ(dlg.valueText(), QStringLiteral("10"));

    // A file that cannot be fetched: warning, the list stays.
    EXPECT_FALSE(Ended(dlg, [&](auto then) { dlg.CBChoixINCChange(QStringLiteral("GONE.INC"), then); }));
    EXPECT_TRUE(dlg.warningShown());
    EXPECT_EQ(dlg.list()->count(), 2);
    // A name that would leave the program folder is never fetched.
    EXPECT_FALSE(Ended(dlg, [&](auto then) { dlg.CBChoixINCChange(QStringLiteral("../VARS.INC"), then); }));
    EXPECT_TRUE(dlg.warningShown());

    // A successful fetch clears the warning flag.
    ASSERT_TRUE(Ended(dlg, [&](auto then) { dlg.CBChoixINCChange(QStringLiteral("VARS.INC"), then); }));
    EXPECT_FALSE(dlg.warningShown());
    dlg.ChooseVariable(QStringLiteral("Speed"));
    dlg.open();
    // Inserts "$" and the chosen name at the caret and hides the dialog; the caret ends at 5 + 6 =
    // 11.
    ASSERT_TRUE(dlg.InsertValueReference());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(ed.text(), QStringLiteral("puts $Speed"));
    EXPECT_EQ(ed.SendScintilla(QsciScintilla::SCI_GETCURRENTPOS), 11);
    // Still works after the dialog is hidden, and inserts the bare name at the caret left at 11.
    ASSERT_TRUE(dlg.InsertName());
    EXPECT_EQ(ed.text(), QStringLiteral("puts $SpeedSpeed"));
}

TEST_F(IncludeSim, NoChosenNameInsertsNothing)
{
    QsciScintilla ed;
    ed.setText(QStringLiteral("x"));
    TFaddvariable dlg(nullptr, mvx::link::CurrentController(), &ed);
    ASSERT_TRUE(Ended(dlg, [&](auto then) { dlg.CBChoixINCChange(QStringLiteral("io.inc"), then); }));
    // With no current item, both insertions return false and the text stays "x".
    dlg.list()->setCurrentItem(nullptr);
    EXPECT_FALSE(dlg.InsertName());
    EXPECT_FALSE(dlg.InsertValueReference());
    EXPECT_EQ(ed.text(), QStringLiteral("x"));
}

}  // namespace
