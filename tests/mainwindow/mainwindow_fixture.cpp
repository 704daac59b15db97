#include "mainwindow_fixture.h"

#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "link/controller.h"
#include "tests/support/programdir.h"
#include "app/dialogs.h"
#include "core/inifile.h"

#include <QDir>
#include <QFileInfo>

#include <fstream>
#include <sstream>
#include "tests/support/stepwait.h"

namespace mvx::test {

// Binary mode keeps CRLF as it is. A file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

bool FileExists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

void MainWindowTest::SetUp()
{
    mDir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(mDir->isValid());
    mRoot = mDir->path().toStdString() + "/";
    mvx::test::UseProgramFolder(mRoot, "movantrix");
    SettingsIni()->writeString("TCP-IP", "ADR IP", "127.0.0.1");
    QDir().mkpath(QString::fromStdString(mRoot + "GCODE"));
    mvx::link::CurrentController().state().ControllerModel.store(ModelNone);
    // Every message is recorded and answered with MrOk.
    SetMessageBoxHandler([this](const std::string& text, std::uint16_t) -> std::uint16_t {
        mMessages.push_back(text);
        return MrOk;
    });
    // Prompts are recorded as "caption|prompt". Queries are answered from mAnswers in order, and
    // once the queue is empty a query counts as cancelled.
    SetInputQueryHandler([this](const std::string& caption, const std::string& prompt, std::string& value) {
        mPrompts.push_back(caption + "|" + prompt);
        if (mAnswers.empty()) return false;
        value = mAnswers.front();
        mAnswers.pop_front();
        return true;
    });
    MakeWindow();
}

void MainWindowTest::MakeWindow()
{
    // The old window is destroyed before the new one is built. The helper windows are parented to
    // the window, so they go with it.
    mWin.reset();
    mWin = std::make_unique<TFmain>();
    mWin->job().setController(&mvx::link::CurrentController());
    mIo = new TFIO(mWin.get(), mvx::link::CurrentController());
    mAxes = new TFaxes(mWin.get());
    mAbout = new TAboutBox(mWin.get());
    mWin->setHelperWindows(mIo, mAxes, mAbout, nullptr, nullptr, nullptr, nullptr);
    mWin->setSimulation(true);
    mWin->setOpenDialog([this](const std::string&, const std::string&) { return mDialogChoice; });
}

void MainWindowTest::CloseWindow()
{
    mWin->close();
    mWin.reset();
}

bool MainWindowTest::ReadThroughDialog(const std::string& path)
{
    mDialogChoice = path;
    // The job reads whatever path the replaced open dialog returns.
    return test::Read(mWin->job(), JobOrigin::User);
}

void MainWindowTest::TearDown()
{
    // The window is destroyed while the recording handlers are still installed, so any box it
    // raises while closing still reaches them.
    mWin.reset();
    SetMessageBoxHandler({});
    SetInputQueryHandler({});
}

}  // namespace mvx::test
