// Language files fill themselves with the built-in texts, and never with another language's.
#include "core/settingsfile.h"
#include "app/dialogs.h"
#include "core/inifile.h"
#include "app/language.h"
#include "base/texts.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace mvx;

namespace {

// The fixture builds one main window named "Fw" with a caption, two buttons, an edit box, a group
// flagged as a radio group with three radio buttons, and a menu with one item and a separator, and
// opens the settings file in a temporary folder that the language files of each test are created
// in.
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps two runs of this binary from sharing a folder; within one run every
        // test reuses the same folder, which TearDown empties.
        mDir = std::filesystem::temp_directory_path() / ("mvx_lang_" + std::to_string(::getpid()));
        std::filesystem::create_directories(mDir);
        // LanguageFilePath resolves against the folder opened here, as the last check of
        // SwitchingLanguagesNeverCopiesTexts shows, and SetLanguage stores MAIN/LANGUE in this
        // settings file.
        OpenSettingsFile(mDir.string(), "movantrix");
        // "Fw" is the prefix of every key written for this window, e.g. Fw-BtnRead.
        mWin.setObjectName("Fw");
        mWin.setWindowTitle("Fenêtre");
        auto* central = new QWidget(&mWin);
        mWin.setCentralWidget(central);
        // "OK" has only two characters, so WriteBackRules expects no key for it until one is added
        // by hand.
        mOk = new QPushButton("OK", central);
        mOk->setObjectName("BtnOk");
        mRead = new QPushButton("Lire", central);
        mRead->setObjectName("BtnRead");
        mRead->setToolTip("Lire le fichier");
        // An edit box's text is treated as data: it is neither written to nor taken from the
        // language file.
        mEdit = new QLineEdit("12.5", central);
        mEdit->setObjectName("Edit1");
        mGroup = new QGroupBox("Mode", central);
        mGroup->setObjectName("RadioGroup1");
        // With this flag set, WriteBackRules expects the buttons keyed under Strings as
        // Fw-RadioGroup1-<index>.
        mGroup->setProperty("radioGroup", true);
        // Indices 0 and 1 carry one-character captions, which are expected not to be written back,
        // while index 2 ("SCT path") is.
        for (const char* t : {"0", "1", "SCT path"}) new QRadioButton(t, mGroup);
        QMenu* file = mWin.menuBar()->addMenu("Fichier");
        // Menu entries are keyed under the Menu section by the action's object name.
        file->menuAction()->setObjectName("Fichier1");
        QAction* open = file->addAction("Ouvrir");
        open->setObjectName("Ouvrir1");
        file->addSeparator();
    }
    void TearDown() override { std::filesystem::remove_all(mDir); }

    std::filesystem::path mDir;
    QMainWindow mWin;
    // The pointers refer to children of the central widget, which mWin owns and deletes.
    QPushButton* mOk = nullptr;
    QPushButton* mRead = nullptr;
    QLineEdit* mEdit = nullptr;
    QGroupBox* mGroup = nullptr;
};

}  // namespace

TEST_F(LanguageTest, WriteBackRules)
{
    // The file does not exist yet, so everything read back afterwards is what TranslateForm wrote
    // from the window's built-in texts.
    IniFile lang((mDir / "l.INI").string());
    TranslateForm(&mWin, lang);
    EXPECT_EQ(lang.readString("Caption", "Fw", ""), "Fenêtre");
    EXPECT_EQ(lang.readString("Caption", "Fw-BtnRead", ""), "Lire");
    EXPECT_FALSE(lang.valueExists("Caption", "Fw-BtnOk"));   // fewer than 3 characters
    EXPECT_FALSE(lang.valueExists("Caption", "Fw-Edit1"));   // edit boxes keep their text
    // Radio captions go to Strings rather than Caption, keyed by window, group and index.
    EXPECT_FALSE(lang.valueExists("Strings", "Fw-RadioGroup1-0"));
    EXPECT_EQ(lang.readString("Strings", "Fw-RadioGroup1-2", ""), "SCT path");
    EXPECT_EQ(lang.readString("Menu", "Fw-Fichier1", ""), "Fichier");
    EXPECT_EQ(lang.readString("Menu", "Fw-Ouvrir1", ""), "Ouvrir");
    // A tooltip is stored under Strings with "StringHint" plus the object name, without the window
    // prefix.
    EXPECT_EQ(lang.readString("Strings", "StringHintBtnRead", ""), "Lire le fichier");

    // Keys added by hand are applied, short captions included; "XXX" counts as missing.
    lang.writeString("Caption", "Fw-BtnOk", "Valider");
    // A hand-added entry for the edit box is still ignored, as the later check that it shows
    // "12.5" confirms.
    lang.writeString("Caption", "Fw-Edit1", "99");
    // "XXX" leaves the built-in text in place, and the entry is rewritten with that text on the
    // next pass.
    lang.writeString("Caption", "Fw-BtnRead", "XXX");
    // Written in lower case: the lookup ignores case, so this entry reaches the radio button at
    // index 1.
    lang.writeString("Strings", "fw-radiogroup1-1", "Un");
    TranslateForm(&mWin, lang);
    EXPECT_EQ(mOk->text(), "Valider");
    EXPECT_EQ(mEdit->text(), "12.5");
    EXPECT_EQ(mRead->text(), "Lire");
    EXPECT_EQ(lang.readString("Caption", "Fw-BtnRead", ""), "Lire");
    // findChildren returns the buttons in creation order, so index 1 is the one created with "1".
    EXPECT_EQ(mGroup->findChildren<QRadioButton*>()[1]->text(), "Un");
}

TEST_F(LanguageTest, SwitchingLanguagesNeverCopiesTexts)
{
    // Windows are registered per family; SetLanguage retranslates each registered window from its
    // family's file for the new language.
    RegisterTranslatedWindow(texts::Family::Translator, &mWin);
    QWidget console;
    console.setObjectName("Fconsole");
    console.setWindowTitle("Console");
    // The console belongs to the Controller family, whose file for a language has its own name
    // (KVX_Language_<n>.ini, checked below).
    RegisterTranslatedWindow(texts::Family::Controller, &console);
    {
        IniFile en(LanguageFilePath(texts::Family::Translator, 2));
        en.writeString("Caption", "Fw-BtnRead", "Read");
        en.writeString("Strings", "Stringline", "Row");
    }
    // Switching to 2 retranslates the registered window, reloads the texts table and records 2
    // under MAIN/LANGUE.
    SetLanguage(2);
    EXPECT_EQ(mRead->text(), "Read");
    EXPECT_EQ(texts::get("Stringline"), "Row");
    EXPECT_EQ(SettingsIni()->readInteger("MAIN", "LANGUE", 0), 2);

    // Language 3 has no file yet: it is filled with the built-in "Lire" and "Line", not with
    // language 2's "Read" and "Row", and the button returns to its built-in caption.
    SetLanguage(3);
    LoadLanguage(3);
    EXPECT_EQ(CurrentLanguage(), 3);
    IniFile third(LanguageFilePath(texts::Family::Translator, 3));
    EXPECT_EQ(third.readString("Caption", "Fw-BtnRead", ""), "Lire");
    EXPECT_EQ(third.readString("Strings", "Stringline", ""), "Line");
    EXPECT_EQ(mRead->text(), "Lire");
    // The Controller file for language 3 is created as well.
    EXPECT_TRUE(std::filesystem::exists(LanguageFilePath(texts::Family::Controller, 3)));
    EXPECT_EQ(LanguageFilePath(texts::Family::Controller, 3), (mDir / "KVX_Language_3.ini").string());
}

TEST_F(LanguageTest, MessageBoxAndQueryTakeTheirCaptionsFromTheControllerFiles)
{
    {
        // Message boxes and query dialogs take their button captions from the Controller family's
        // file.
        IniFile en(LanguageFilePath(texts::Family::Controller, 2));
        en.writeString("Caption", "Fdialogmsg-BitBtnOui", "&Yes");
        en.writeString("Caption", "Fdialogmsg-BitBtnNon", "&No");
        en.writeString("Caption", "Fquery-BitBtn2", "Cancel");
    }
    LoadLanguage(2);
    QStringList captions;
    // The modal box runs while MsgDialog waits, so the timer fires inside it; it records the
    // visible captions and answers No.
    QTimer::singleShot(50, [&] {
        QWidget* box = QApplication::activeModalWidget();
        for (auto* b : box->findChildren<QPushButton*>())
            if (!b->isHidden()) captions << b->text();
        box->findChild<QPushButton*>("BitBtnNon")->click();
    });
    EXPECT_EQ(MsgDialog("?", 0, MbYes | MbNo), MrNo);
    EXPECT_EQ(captions, (QStringList{"&Yes", "&No"}));
    QString cancel;
    QTimer::singleShot(50, [&] {
        QWidget* box = QApplication::activeModalWidget();
        cancel = box->findChild<QPushButton*>("BitBtn2")->text();
        box->findChild<QPushButton*>("BitBtn2")->click();
    });
    std::string value;
    EXPECT_FALSE(InputQueryDialog("c", "p", value));
    EXPECT_EQ(cancel, "Cancel");
    // The untranslated buttons wrote their built-in texts, the "&OK" that answers as "&Oui" too.
    IniFile en(LanguageFilePath(texts::Family::Controller, 2));
    EXPECT_EQ(en.readString("Caption", "Fdialogmsg-BitBtnAnnuler", ""), "&Annuler");
    EXPECT_EQ(en.readString("Caption", "Fdialogmsg-BitBtnOuiOK", ""), "&OK");
    // Language state is process-wide; switching back to 1 keeps language 2 from being loaded when
    // the next test starts.
    LoadLanguage(1);
}

TEST_F(LanguageTest, ADialogOfAWindowIsNotPartOfIt)
{
    // A dialog parented to a window is a window of its own: its label must not be keyed, nor
    // translated, as the window's.
    QDialog child(&mWin);
    child.setObjectName("Fchild");
    auto* inner = new QLabel("&Replace with:", &child);
    inner->setObjectName("Label2");
    auto* own = new QLabel("Oct. 2024", mWin.centralWidget());
    own->setObjectName("Label2");
    // Each slot that WindowTextSlots gives for mWin is compared with the dialog's label; on a
    // failure, the slot's key is printed.
    for (const TextSlot& s : WindowTextSlots(&mWin)) EXPECT_NE(s.object, inner) << s.key;
    IniFile lang((mDir / "l.INI").string());
    // Both labels are named Label2; each is expected under its own window's prefix, Fchild- and
    // Fw-.
    TranslateForm(&child, lang);
    TranslateForm(&mWin, lang);
    EXPECT_EQ(lang.readString("Caption", "Fw-Label2", ""), "Oct. 2024");
    EXPECT_EQ(lang.readString("Caption", "Fchild-Label2", ""), "&Replace with:");
    // Translating mWin after the dialog leaves the window's label with its own text and not with
    // the dialog's.
    EXPECT_EQ(own->text(), "Oct. 2024");
}

TEST_F(LanguageTest, UnnamedComponentsToolBarsAndFileDialogsAreTranslated)
{
    auto* named = new QLabel("Nommé", mWin.centralWidget());
    named->setObjectName("Label1");
    // With Label1 taken, the unnamed label is expected under Fw-Label2, and the unnamed button
    // under Fw-Button1.
    auto* speed = new QLabel("Vitesse", mWin.centralWidget());   // no name: the next free label name
    auto* go = new QPushButton("Démarrer", mWin.centralWidget());  // no name either
    // Toolbar actions are keyed under Menu like menu entries; the unnamed one is expected as
    // Chercher1, after its text.
    QToolBar* tools = mWin.addToolBar("tools");
    QAction* find = tools->addAction("Chercher");
    // Unlike the plain QDialog of the previous test, this file dialog is keyed as part of the
    // window, and its title is translated.
    auto* open = new QFileDialog(&mWin, "Ouvrir un fichier");
    open->setObjectName("OpenDialog1");
    IniFile lang((mDir / "l.INI").string());
    TranslateForm(&mWin, lang);
    EXPECT_EQ(lang.readString("Caption", "Fw-Label2", ""), "Vitesse");
    EXPECT_EQ(lang.readString("Caption", "Fw-Button1", ""), "Démarrer");
    EXPECT_EQ(lang.readString("Menu", "Fw-Chercher1", ""), "Chercher");
    EXPECT_EQ(lang.readString("Caption", "Fw-OpenDialog1", ""), "Ouvrir un fichier");
    lang.writeString("Caption", "Fw-Label2", "Speed");
    lang.writeString("Menu", "Fw-Chercher1", "Find");
    lang.writeString("Caption", "Fw-OpenDialog1", "Open a file");
    TranslateForm(&mWin, lang);
    EXPECT_EQ(speed->text(), "Speed");
    // Nothing was written for Button1, so the button keeps its text.
    EXPECT_EQ(go->text(), "Démarrer");
    EXPECT_EQ(find->text(), "Find");
    EXPECT_EQ(open->windowTitle(), "Open a file");
    EXPECT_EQ(named->text(), "Nommé");
}
