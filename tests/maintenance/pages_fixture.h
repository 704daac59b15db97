/*
 * Gives page tests a maintenance context on the real link and one shared simulator. PagesTest
 * starts the simulator once per model with kSystemIni and the StagesIni text, points the
 * controller state at it, writes the same system.ini locally and opens the socket pool; SetUp
 * resets the simulator and collects message boxes into boxes. PagesContext borrows a pool socket
 * for each direct API call and posts group status reads as tasks whose results fan out to every
 * registered page. Position reading runs in the controller's workers while a 200 ms timer hands
 * the shared positions to the page given to show; callsOf parses the simulator's request log for
 * assertions.
 */
#pragma once
// The pages under test live in a small window of their own, with a context that does what the
// maintenance window does for them (log pane, error texts, status rule fan-out, position
// reader) on the real link to one simulator per test binary.

#include "link/controller.h"
#include "maintenance/maintenancecontext.h"
#include "core/settingsfile.h"
#include "link/linkstate.h"
#include "app/dialogs.h"
#include "core/inifile.h"
#include "link/api.h"
#include "link/apitable.h"
#include "link/controllerconfig.h"
#include "link/linktexts.h"
#include "link/socketpool.h"
#include "link/workers.h"
#include "base/numtext.h"
#include "tests/support/kvxsim_fixture.h"
#include "settle.h"

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace mvx::test {

// Page tests fill pages and read lines directly; the context does not own the pages.
class PagesContext : public maint::MaintenanceContext {
public:
    link::Controller& controller() override { return link::CurrentController(); }
    PagesContext()
    {
        mTimer.setInterval(200);
        // Ticks do nothing until show has named a page; mCount is kept between 1 and 8 by
        // startPositionReading, so at most eight positions are read.
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            if (!mShown) return;
            link::PositionsShared& rec = link::CurrentController().positions();
            std::vector<double> p;
            for (int i = 0; i < mCount; ++i) p.push_back(rec.CurrentPositions[i].load());
            mShown->positionsChanged(p);
        });
        // The file sits under the controller's ProgramDir, the folder the test binary set up at
        // start.
        mIni = std::make_unique<IniFile>(mvx::link::CurrentController().state().ProgramDir + "pages_test.ini");
    }
    ~PagesContext() override
    {
        // Tasks are ended first, then the reading flag is cleared and the timer stopped.
        endTasks();
        stopPositionReading();
    }
    // The page actions posted have all ended and reported.
    bool idle()
    {
        // The first check avoids delivering posted events while work still runs; the second
        // catches an end that posted a new task, e.g. a status read whose end starts another read.
        if (tasksPending() > 0) return false;
        QCoreApplication::sendPostedEvents();
        return tasksPending() == 0;
    }

    void log(const QString& text) override { lines.push_back(text.toStdString()); }
    void clearLog() override { lines.clear(); }
    QString decripte_erreur(int code) override
    {
        std::string text;
        const int s = link::GetSocket(1);
        if (s >= 0) {
            api::ErrorStringGet(s, code, text);
            link::ReleaseSocket(s);
        }
        // When no socket is free or the controller gives no text, the result is "code N", e.g.
        // "code 17".
        return QString::fromStdString(text.empty() ? "code " + std::to_string(code) : text);
    }
    QString GroupStatusText(int status) override
    {
        std::string text = "Probleme de connection";
        const int s = link::GetSocket(1);
        if (s >= 0) {
            // A failing call resets the text to the fallback instead of keeping whatever it left
            // behind.
            if (api::GroupStatusStringGet(s, status, text) != 0) text = "Probleme de connection";
            link::ReleaseSocket(s);
        }
        return QString::fromStdString(text);
    }
    bool logError(int code) override
    {
        if (code != 0) log(decripte_erreur(code));
        return code == 0;
    }
    // Read from the local system.ini, which StartSim writes with kSystemIni, so the groups match
    // the simulator's.
    link::ControllerGroups groups() const override { return link::CurrentController().readGroups(systemIniPath()); }
    void FillPositionerList(QComboBox* box) override
    {
        box->clear();
        for (const std::string& n : link::AllPositionerNames(systemIniPath())) box->addItem(QString::fromStdString(n));
        if (box->count() > 0) box->setCurrentIndex(0);
    }
    std::string systemIniPath() const override { return link::LocalSystemIniPath(); }
    bool setThreadGroupName(const std::string& name) override
    {
        // The controller decides which names are too long; a refused name is logged and not
        // stored.
        if (link::CurrentController().setThreadGroupName(name)) return true;
        log(QString::fromStdString("too long: " + name));
        return false;
    }
    std::string threadGroupName() const override { return link::CurrentController().threadGroupName(); }
    void readGroupStatus(const std::string& group) override
    {
        struct Read {
            std::optional<int> status;
            QString error;
        };
        // group is captured by value because the task outlives this call. status stays empty when
        // no socket was free or the call failed; error is set only on a failing code. The end
        // lambda logs any error and then gives every registered page the same result, empty or
        // not.
        tasks().post(
            &mGuard,
            [this, group] {
                Read r;
                const int s = link::GetSocket(1);
                if (s >= 0) {
                    int v = 0;
                    const int code = api::GroupStatusGet(s, group, v);
                    link::ReleaseSocket(s);
                    if (code == 0)
                        r.status = v;
                    else
                        r.error = decripte_erreur(code);
                }
                return r;
            },
            [this, group](const Read& r) {
                if (!r.error.isEmpty()) log(r.error);
                for (maint::MaintenancePage* p : pages) p->groupStatusChanged(group, r.status);
            });
    }
    void startPositionReading(const std::string& group, int count) override
    {
        // Stopping and joining first lets a running reader end before the group name and count
        // change.
        stopPositionReading();
        link::CurrentController().joinWorkers(true);
        link::CurrentController().setThreadGroupName(group);
        // Example: a count of 0 becomes 1 and 12 becomes 8.
        mCount = std::clamp(count, 1, 8);
        link::CurrentController().positions().PositionReadCount.store(mCount);
        mvx::link::CurrentController().state().PositionReadingOn.store(1);
        link::CurrentController().startPositions();
        mTimer.start();
    }
    void stopPositionReading() override
    {
        // Only the flag and the timer are touched; TearDown and StopSim join the workers.
        mvx::link::CurrentController().state().PositionReadingOn.store(0);
        mTimer.stop();
    }
    // A restart is a full start, which already stops the previous reading.
    void restartPositionReading(const std::string& group, int count) override { startPositionReading(group, count); }
    bool positionReadingOn() const override { return mvx::link::CurrentController().state().PositionReadingOn.load() != 0; }
    int controllerModel() const override { return mvx::link::CurrentController().state().ControllerModel.load(); }
    IniFile& settings() override { return *mIni; }
    bool rebootAvailable() const override { return false; }
    void reboot(QProgressBar*) override {}
    bool showProgramWindow(const QString&) override { return false; }

    // The page that receives the position display.
    void show(maint::MaintenancePage* page)
    {
        // The page is set before pageShown so timer ticks reach it; Settle then waits for the work
        // pageShown posted and its ends.
        mShown = page;
        page->pageShown();
        Settle(*this);
    }
    bool logged(const std::string& part) const
    {
        // Substring match, e.g. "too long" finds "too long: GROUP9".
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    std::vector<std::string> lines;
    std::vector<maint::MaintenancePage*> pages;

private:
    QTimer mTimer;
    // Tasks posted from this context are tied to this object.
    QObject mGuard;  // the owner of the context's own tasks
    maint::MaintenancePage* mShown = nullptr;
    int mCount = 1;
    std::unique_ptr<IniFile> mIni;
};

// The configuration of the simulator: the default groups plus an XYZ group, and one corrector
// type per stage so every corrector kind has a positioner.
inline const char* kSystemIni = R"([GENERAL]
BootScriptFileName =
BootScriptArguments =

[GROUPS]
SingleAxisInUse = GROUP3 ; one rotary axis
SpindleInUse = No stage
XYInUse = GROUP2
XYGantryInUse = No stage
XYZInUse = GROUP4
MultipleAxesInUse = GROUP1

[GROUP1]
PositionerNumber = 3
PositionerInUse = X, Y, Z
[GROUP1.X]
PlugNumber = 1
StageName = S_DUAL
[GROUP1.Y]
PlugNumber = 2
StageName = S_PI
[GROUP1.Z]
PlugNumber = 3
StageName = S_VEL

[GROUP2]
PositionerNumber = 2
PositionerInUse = X, Y
[GROUP2.X]
PlugNumber = 4
StageName = S_VEL
[GROUP2.Y]
PlugNumber = 5
StageName = S_VEL

[GROUP3]
PositionerNumber = 1
PositionerInUse = T
[GROUP3.T]
PlugNumber = 6
StageName = S_ACC

[GROUP4]
PositionerNumber = 3
PositionerInUse = X, Y, Z
[GROUP4.X]
PlugNumber = 7
StageName = S_VEL
[GROUP4.Y]
PlugNumber = 8
StageName = S_VEL
[GROUP4.Z]
PlugNumber = 9
StageName = S_VEL
)";

// Builds one section for each stage name used in kSystemIni, all with the same motion limits and
// gains and differing only in CorrectorType, e.g. "[S_PI]" with "CorrectorType =
// PositionerCorrectorPIPosition".
inline std::string StagesIni()
{
    std::string out;
    const char* stages[][2] = {{"S_DUAL", "PositionerCorrectorPIDDualFFVoltage"},
                               {"S_PI", "PositionerCorrectorPIPosition"},
                               {"S_VEL", "PositionerCorrectorPIDFFVelocity"},
                               {"S_ACC", "PositionerCorrectorPIDFFAcceleration"}};
    for (const auto& s : stages) {
        out += std::string("[") + s[0] + "]\nMaximumVelocity = 300\nMaximumAcceleration = 2500\nVelocity = 50\n"
               "Acceleration = 400\nMinimumJerkTime = 0.005\nMaximumJerkTime = 0.05\n"
               "MinimumTargetPosition = -1000\nMaximumTargetPosition = 1000\nHomePreset = 0\n"
               "CorrectorType = " + s[1] + "\nKP = 100\nKI = 10\nKD = 0\n\n";
    }
    return out;
}

class PagesTest : public ::testing::Test {
protected:
    // Suites start model "Q" unless they call StartSim with another model.
    static void SetUpTestSuite() { StartSim("Q", ModelQ); }
    // One simulator serves every suite of the binary; a suite that needs another model replaces it.
    static void StartSim(const std::string& model, int modelCode)
    {
        // The model code is stored before the reuse check, so it follows the latest request even
        // when the running simulator is kept.
        mvx::link::CurrentController().state().ControllerModel.store(modelCode);
        // The same model keeps the running simulator; a different one stops it and starts a new
        // one.
        if (sSim && sModel == model) return;
        StopSim();
        link::registerTexts();
        api::InstallSocketApi();
        KvxSimOptions o;
        o.model = model;
        o.files = {{"Config/system.ini", kSystemIni}, {"Config/stages.ini", StagesIni()}};
        sSim = new KvxSim(o);
        sModel = model;
        mvx::link::CurrentController().state().ControllerIp = sSim->address();
        mvx::link::CurrentController().state().ControllerUsable.store(1);
        mvx::link::CurrentController().state().ExtraTimeoutMs.store(0);
        // Local readers such as groups and FillPositionerList see the same configuration as the
        // simulator.
        std::ofstream(link::LocalSystemIniPath()) << kSystemIni;
        // A failing assertion returns from StartSim with the simulator already created and
        // recorded.
        ASSERT_TRUE(link::CurrentController().openPool());
    }
public:
    // The order matters: reading stops and the workers are joined before the pool closes, and the
    // link is marked unusable before the simulator is deleted.
    static void StopSim()
    {
        if (!sSim) return;
        mvx::link::CurrentController().state().PositionReadingOn.store(0);
        link::CurrentController().joinWorkers(true);
        link::CurrentController().closePool();
        mvx::link::CurrentController().state().ControllerUsable.store(0);
        delete sSim;
        sSim = nullptr;
    }

protected:
    void SetUp() override
    {
        mvx::link::CurrentController().state().Debug.store(false);
        // Every box is recorded and answered with MrOk, so no dialog waits for a user.
        SetMessageBoxHandler([this](const std::string& text, std::uint16_t) {
            boxes.push_back(text);
            return std::uint16_t(MrOk);
        });
        // Each test starts with no faults, the configuration reloaded and an empty request log.
        sim().clearFaults();
        sim().reloadConfiguration();
        sim().clearRequestLog();
    }
    void TearDown() override
    {
        sim().clearFaults();
        mvx::link::CurrentController().state().PositionReadingOn.store(0);
        link::CurrentController().joinWorkers(true);
        // The handler captures this, so it is removed before the fixture goes away.
        SetMessageBoxHandler(nullptr);
    }

    static KvxSim& sim() { return *sSim; }

    // The arguments of each request named `name`, in order (split on ",", blanks trimmed).
    static std::vector<std::vector<std::string>> callsOf(const std::string& name)
    {
        std::vector<std::vector<std::string>> out;
        for (const KvxRequest& r : sim().requestLog()) {
            // Only a name at the start followed by "(" matches, so "GroupStatusGet" does not pick
            // up "GroupStatusStringGet" requests.
            if (r.text.rfind(name + "(", 0) != 0) continue;
            const auto open = r.text.find('(');
            const auto close = r.text.rfind(')');
            // Example: "GPIODigitalSet(GPIO3.DO, 255, 33)" gives {"GPIO3.DO", "255", "33"}; empty
            // parentheses give one empty argument.
            std::string inner = r.text.substr(open + 1, close - open - 1);
            std::vector<std::string> args;
            std::size_t start = 0;
            while (true) {
                const auto comma = inner.find(',', start);
                std::string a = inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                while (!a.empty() && a.front() == ' ') a.erase(a.begin());
                while (!a.empty() && a.back() == ' ') a.pop_back();
                args.push_back(a);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
            out.push_back(args);
        }
        return out;
    }
    // Text that does not parse yields -999999.0, so a comparison against an expected value fails.
    static double number(const std::string& text) { return num::parseStrict(text).value_or(-999999.0); }

    // Waits with events until `done` or `ms` pass.
    template <class F>
    static bool waitFor(F done, int ms = 5000)
    {
        // Events are processed between polls; the result is done's last value, false on timeout.
        return QTest::qWaitFor(done, ms);
    }

    // Shared by every suite in the binary; the page test binary's global environment calls StopSim
    // once all tests have run.
    static inline KvxSim* sSim = nullptr;
    static inline std::string sModel;
    std::vector<std::string> boxes;
};

}  // namespace mvx::test
