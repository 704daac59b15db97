/*
 * Shows the controller's stages.ini as a tree of categories and a grid of parameters by stage,
 * edits it locally and sends it back. fetchAndBuild can first fetch the file in a background task;
 * it then loads mIni from the local copy and calls buildTree. buildTree fills the tree from the
 * raw text and the grid's header row from the stages StagesFile lists, and rebuildRows adds one
 * row for each key of each expanded category. Grid edits go straight into mIni through StagesFile,
 * while the fetch, the upload and the stage-database download run through RunAction with the
 * controller state copied beforehand. mFilling keeps the grid and tree signals from reacting while
 * the page fills itself.
 */
#include "page_stages.h"

#include "link/linkstate.h"
#include "link/controller.h"
#include "app/dialogs.h"
#include "core/inifile.h"
#include "consolesettings.h"
#include "link/transfer.h"
#include "pagecalls.h"
#include "base/numtext.h"
#include "base/texts.h"
#include "base/wholefile.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <fstream>
#include <optional>
#include <sstream>

namespace mvx::maint {

namespace {

// Built-in texts for this page, added once to the Controller family by registerStagesTexts; Text's
// second argument replaces %s.
constexpr std::array<texts::Builtin, 8> kTexts{{
    {"Stringrelirestageini", "Relire le fichier \"stages.ini\" depuis le contrôleur ?"},
    {"stringsavestages", "Enregistrer le fichier \"stage.ini\" dans l'KVX?"},
    {"stringstagesfetchfailed", "\"stages.ini\" n'a pas pu être lu sur le contrôleur : copie locale utilisée"},
    {"stringstagesuploadfailed", "\"stages.ini\" n'a pas pu être envoyé au contrôleur"},
    {"stringstagesuploaded", "\"stages.ini\" envoyé au contrôleur"},
    {"stringstagedbfailed", "\"StageDataBase.txt\" n'a pas pu être lu sur le contrôleur"},
    {"stringstagepresent", "La platine %s est déjà dans \"stages.ini\""},
    {"stringstagewritefailed", "Impossible d'écrire \"stages.ini\" : %s"},
}};

// In simulation the controller is never contacted.
bool controllerUsable(link::Controller& controller) { return controller.state().ControllerUsable.load() != 0; }

// Both callers ignore the result and parse whatever text holds afterwards.
bool readWhole(const std::string& path, std::string& out) { return ReadWholeFile(path, out); }

}  // namespace

void registerStagesTexts()
{
    // A function-local static initialiser runs exactly once, on the first call, even when several
    // threads call at the same time.
    static const bool done = [] {
        texts::add(texts::Family::Controller, kTexts);
        return true;
    }();
    (void)done;
}

StagesPage::StagesPage(MaintenanceContext& context, QWidget* parent) : MaintenancePage(context, parent)
{
    // Registered before this page looks up any text.
    registerStagesTexts();
    auto* top = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    mTreeView1 = new QTreeWidget(this);
    mTreeView1->setObjectName("TreeView1");
    mTreeView1->setHeaderHidden(true);
    body->addWidget(mTreeView1, 1);
    // The grid starts as one cell; buildTree sizes it once a file has been loaded.
    mStringGrid4 = new QTableWidget(1, 1, this);
    mStringGrid4->setObjectName("StringGrid4");
    mStringGrid4->verticalHeader()->hide();
    mStringGrid4->horizontalHeader()->hide();
    // Interactive columns can be resized by the user; saveSettings stores those widths.
    mStringGrid4->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    body->addWidget(mStringGrid4, 3);
    top->addLayout(body, 1);
    auto* bottom = new QHBoxLayout;
    mEdit102 = new QLineEdit(this);
    mEdit102->setObjectName("Edit102");
    mEdit102->setReadOnly(true);
    bottom->addWidget(mEdit102, 1);
    auto* add = new QPushButton(QStringLiteral("Ajouter une platine"), this);
    add->setObjectName("Button11");
    auto* save = new QPushButton(QStringLiteral("Enregistrer"), this);
    save->setObjectName("Button12");
    mComboBox14 = new QComboBox(this);
    mComboBox14->setObjectName("ComboBox14");
    mComboBox14->setEditable(true);
    // Stays hidden until showStageDatabase fills it.
    mComboBox14->hide();
    bottom->addWidget(add);
    bottom->addWidget(mComboBox14);
    bottom->addWidget(save);
    top->addLayout(bottom);

    // Expanding, collapsing or moving in the tree all rebuild the grid rows, which list only the
    // keys of expanded categories.
    connect(mTreeView1, &QTreeWidget::itemExpanded, this, [this] { TreeView1Expanded(); });
    connect(mTreeView1, &QTreeWidget::itemCollapsed, this, [this] { TreeView1Expanded(); });
    connect(mTreeView1, &QTreeWidget::currentItemChanged, this, [this] { TreeView1Expanded(); });
    connect(mStringGrid4, &QTableWidget::currentCellChanged, this,
            [this](int row, int column) { StringGrid4SelectCell(row, column); });
    // cellChanged also fires when the page fills cells itself; StringGrid4SetEditText ignores it
    // while mFilling is set.
    connect(mStringGrid4, &QTableWidget::cellChanged, this,
            [this](int row, int column) { StringGrid4SetEditText(row, column); });
    connect(add, &QPushButton::clicked, this, [this] { Button11Click(); });
    connect(save, &QPushButton::clicked, this, [this] { Button12Click(); });
    connect(mComboBox14, &QComboBox::textActivated, this, [this] { ComboBox14Change(); });
}

StagesPage::~StagesPage() = default;

// The file name is appended directly to ProgramDir, with no separator added.
std::string StagesPage::localPath() { return context().controller().state().ProgramDir + "stages.ini"; }

void StagesPage::TabSheet3Show()
{
    // Set first, so that saveSettings writes column widths from now on.
    mShownOnce = true;
    fetchAndBuild(true);
}

void StagesPage::fetchAndBuild(bool ask)
{
    // Column 0 holds the parameter names.
    mStringGrid4->setColumnWidth(0, 150);
    if (ask && MsgDialog(Text("Stringrelirestageini").toStdString(), 3, MbYes | MbNo) == MrYes) {
        // The copy is fetched by a task; the tree is built from it when it has come (or not).
        const bool usable = controllerUsable(context().controller());
        // The controller state is read here and copied, so the task lambda uses only these copies.
        const std::string remote = context().controller().state().RemoteConfigDir;
        const std::string folder = context().controller().state().ProgramDir;
        RunAction(
            context(), this,
            [usable, remote, folder](const TaskLog& out) {
                // When the controller is not usable, neither changeDir nor getFile is called and
                // the fetch counts as failed.
                const bool ok = usable && out.controller().changeDir(remote, folder) &&
                                out.controller().getFile("stages.ini", "stages.ini", true);
                if (!ok) out.log(Text("stringstagesfetchfailed"));
            },
            [this] {
                // mIni is recreated only after the task, so it reads the file the task may have
                // just replaced.
                mIni = std::make_unique<IniFile>(localPath());
                buildTree();
            });
        return;
    }
    // Without a fetch (No answered, or ask false) the existing local copy is loaded.
    mIni = std::make_unique<IniFile>(localPath());
    buildTree();
}

void StagesPage::buildTree()
{
    // Stays set while the tree and grid are refilled, so their signals do nothing.
    mFilling = true;
    mTreeView1->clear();
    std::string text;
    // The tree comes from the raw text and the columns from mIni; both read the same local file.
    readWhole(localPath(), text);
    for (const StageCategory& c : ParseStageCategories(text)) {
        auto* node = new QTreeWidgetItem(mTreeView1, {QString::fromStdString(c.name)});
        for (const std::string& k : c.keys) new QTreeWidgetItem(node, {QString::fromStdString(k)});
    }
    mStages = StagesFile(*mIni).stages();
    mStringGrid4->setRowCount(2);
    // One column per stage after column 0: for example, two stages give columns 0 to 2.
    mStringGrid4->setColumnCount(static_cast<int>(mStages.size()) + 1);
    mStringGrid4->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Parameters")));
    IniFile& settings = context().settings();
    for (std::size_t i = 0; i < mStages.size(); ++i) {
        const int col = static_cast<int>(i) + 1;
        auto* header = new QTableWidgetItem(QString::fromStdString(mStages[i]));
        header->setFlags(header->flags() & ~Qt::ItemIsEditable);
        mStringGrid4->setItem(0, col, header);
        // Widths come from the application settings, 100 when none is stored.
        mStringGrid4->setColumnWidth(col, ReadStageColumnWidth(settings, col, 100));
    }
    mFilling = false;
    // mFilling is cleared first because rebuildRows sets and clears it itself.
    rebuildRows();
}

void StagesPage::rebuildRows()
{
    mFilling = true;
    // Grid row r shows mRowKeys[r - 1]; the selection and edit handlers rely on that offset.
    mRowKeys.clear();
    StagesFile file(*mIni);
    for (int t = 0; t < mTreeView1->topLevelItemCount(); ++t) {
        QTreeWidgetItem* cat = mTreeView1->topLevelItem(t);
        if (!cat->isExpanded()) continue;
        // Keys follow tree order: expanded categories with 3 and 2 keys give rows 1 to 5.
        for (int c = 0; c < cat->childCount(); ++c) mRowKeys.push_back(cat->child(c)->text(0).toStdString());
    }
    // With nothing expanded the grid keeps its header row and one empty row.
    mStringGrid4->setRowCount(std::max<int>(2, static_cast<int>(mRowKeys.size()) + 1));
    // Every non-header cell first gets a fresh item, so text from the previous layout is cleared
    // and item(row, col) is never null for the handlers.
    for (int r = 1; r < mStringGrid4->rowCount(); ++r)
        for (int col = 0; col < mStringGrid4->columnCount(); ++col) mStringGrid4->setItem(r, col, new QTableWidgetItem);
    for (std::size_t r = 0; r < mRowKeys.size(); ++r) {
        const int row = static_cast<int>(r) + 1;
        auto* name = new QTableWidgetItem(QString::fromStdString(mRowKeys[r]));
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        mStringGrid4->setItem(row, 0, name);
        for (std::size_t s = 0; s < mStages.size(); ++s) {
            // Cells show StageCellText of the raw value; the field below the grid shows the raw
            // text itself.
            const std::string shown = StageCellText(file.raw(mStages[s], mRowKeys[r]));
            mStringGrid4->setItem(row, static_cast<int>(s) + 1, new QTableWidgetItem(QString::fromStdString(shown)));
        }
    }
    // With nothing expanded, the single placeholder row is made read-only.
    if (mRowKeys.empty())
        for (int col = 0; col < mStringGrid4->columnCount(); ++col)
            if (auto* it = mStringGrid4->item(1, col)) it->setFlags(it->flags() & ~Qt::ItemIsEditable);
    mFilling = false;
}

void StagesPage::TreeView1Expanded()
{
    // Ignored before the first file is loaded and while the page fills the tree itself.
    if (!mFilling && mIni) rebuildRows();
}

void StagesPage::StringGrid4SelectCell(int row, int column)
{
    // Row and column 0 hold names and headers; the upper bounds reject the placeholder row when no
    // keys are listed.
    if (!mIni || row < 1 || column < 1 || row > static_cast<int>(mRowKeys.size()) ||
        column > static_cast<int>(mStages.size()))
        return;
    const std::optional<std::string> raw = StagesFile(*mIni).raw(mStages[column - 1], mRowKeys[row - 1]);
    // A key missing from this stage's section is shown as "***".
    mEdit102->setText(raw ? QString::fromStdString(*raw) : QStringLiteral("***"));
}

void StagesPage::StringGrid4SetEditText(int row, int column)
{
    if (mFilling || !mIni || row < 1 || column < 1 || row > static_cast<int>(mRowKeys.size()) ||
        column > static_cast<int>(mStages.size()))
        return;
    // The item exists because rebuildRows created one for every cell.
    const QString typed = mStringGrid4->item(row, column)->text();
    // A line break or a ";" typed into a value would change the file's structure.
    if (typed.contains(QLatin1Char('\n')) || typed.contains(QLatin1Char('\r'))) return;
    StagesFile file(*mIni);
    // The value goes into mIni through StagesFile; nothing reaches the controller until
    // Button12Click.
    if (!file.setValue(mStages[column - 1], mRowKeys[row - 1], typed.toStdString()))
        context().log(Text("stringstagewritefailed", QString::fromStdString(mIni->lastError())));
    // Re-selecting refreshes the raw field, so it shows what is now stored.
    StringGrid4SelectCell(row, column);
}

bool StagesPage::Button12Click()
{
    // Answering No returns false with nothing sent.
    if (MsgDialog(Text("stringsavestages").toStdString(), 3, MbYes | MbNo) != MrYes) return false;
    const bool usable = controllerUsable(context().controller());
    const std::string remote = context().controller().state().RemoteConfigDir;
    const std::string folder = context().controller().state().ProgramDir;
    RunAction(
        context(), this,
        [usable, remote, folder](const TaskLog& out) {
            // putFile runs only after changeDir succeeds; both are skipped when the controller is
            // not usable.
            const bool ok = usable && out.controller().changeDir(remote, folder) &&
                            out.controller().putFile("stages.ini", "stages.ini", true);
            out.log(Text(ok ? "stringstagesuploaded" : "stringstagesuploadfailed"));
        },
        [] {});
    return true;
}

void StagesPage::Button11Click()
{
    const bool usable = controllerUsable(context().controller());
    const std::string remote = context().controller().state().RemoteConfigDir;
    const std::string folder = context().controller().state().ProgramDir;
    RunAction(
        context(), this,
        [usable, remote, folder](const TaskLog& out) -> std::optional<std::string> {
            const bool ok = usable && out.controller().changeDir(remote, folder) &&
                            out.controller().getFile("StageDataBase.txt", "StageDataBase.txt", true);
            if (!ok) {
                out.log(Text("stringstagedbfailed"));
                return std::nullopt;
            }
            std::string text;
            // Read on the task side, from the folder the file was fetched into.
            readWhole(folder + "StageDataBase.txt", text);
            return text;
        },
        [this](const std::optional<std::string>& text) {
            // Only a successful fetch opens the stage choice.
            if (text) showStageDatabase(*text);
        });
}

void StagesPage::showStageDatabase(const std::string& text)
{
    mComboBox14->clear();
    for (const std::string& n : StageSectionNames(text)) mComboBox14->addItem(QString::fromStdString(n));
    // With no item selected, "SELECT" is only edit text, so the prompt can never be picked as a
    // stage.
    mComboBox14->setCurrentIndex(-1);
    mComboBox14->setEditText(QStringLiteral("SELECT"));
    mComboBox14->show();
}

void StagesPage::ComboBox14Change()
{
    // Typed text that matches no entry is ignored and the combo stays open.
    const QString name = mComboBox14->currentText();
    if (mComboBox14->findText(name) < 0) return;  // only a stage of the list
    std::string error;
    // Works only on local files, the downloaded database and the local stages.ini; the controller
    // is not contacted.
    const AppendResult r = AppendStageFromDatabase(context().controller().state().ProgramDir + "StageDataBase.txt", localPath(),
                                                   name.toStdString(), &error);
    // AlreadyPresent and the two failures are logged; any other result passes silently.
    if (r == AppendResult::AlreadyPresent) context().log(Text("stringstagepresent", name));
    if (r == AppendResult::WriteFailed || r == AppendResult::ReadFailed)
        context().log(Text("stringstagewritefailed", QString::fromStdString(error)));
    mComboBox14->hide();
    // Re-reading the controller's file here would drop the stage just appended: the local copy is shown.
    fetchAndBuild(false);
}

// Leaving the page stores the column widths in the application settings.
void StagesPage::TabSheet3Hide() { saveSettings(context().settings()); }

void StagesPage::saveSettings(IniFile& settings)
{
    // Before the page has been shown the grid holds only its initial column, so nothing is
    // written.
    if (!mShownOnce) return;
    for (int col = 0; col < mStringGrid4->columnCount(); ++col)
        WriteStageColumnWidth(settings, col, mStringGrid4->columnWidth(col));
}

}  // namespace mvx::maint
