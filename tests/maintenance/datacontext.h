/*
 * Implements the maintenance context in memory so page code can run in tests: log calls append to
 * lines, error texts come from the current controller, and position reading only records its
 * group, count and on/off state in public fields. Groups are empty, the positioner list is
 * whatever a test put in positioners, and status reads, reboot and program windows do nothing.
 * Settings go to an IniFile opened on the path given at construction.
 */
#pragma once
// A maintenance context for page tests: the log pane is a list of lines, error texts come from
// the controller (the simulator) over the pool, settings go to a file of the test's own.
#include "link/controller.h"
#include "core/inifile.h"
#include "link/api.h"
#include "link/socketpool.h"
#include "link/workers.h"
#include "maintenance/maintenancecontext.h"
#include "settle.h"

#include <QComboBox>
#include <QStringList>

namespace mvx::test {

class DataContext : public maint::MaintenanceContext {
public:
    link::Controller& controller() override { return link::CurrentController(); }
    explicit DataContext(const std::string& settingsPath) : mIni(settingsPath) {}
    // Tasks are ended in the body, before mIni and the other members are destroyed.
    ~DataContext() override { endTasks(); }

    void log(const QString& text) override { lines << text; }
    void clearLog() override { lines.clear(); }
    // Example: code 5 with controller text T gives "T (5)".
    QString decripte_erreur(int code) override
    {
        return QString::fromStdString(link::CurrentController().errorText(code)) + QStringLiteral(" (") + QString::number(code) +
               QLatin1Char(')');
    }
    QString GroupStatusText(int status) override { return QString::number(status); }
    // Only non-zero codes are logged; the result is true exactly when code is 0.
    bool logError(int code) override
    {
        if (code != 0) log(decripte_erreur(code));
        return code == 0;
    }
    link::ControllerGroups groups() const override { return {}; }
    // An empty positioners list leaves the box empty with no current item.
    void FillPositionerList(QComboBox* box) override
    {
        box->clear();
        for (const QString& p : positioners) box->addItem(p);
        if (box->count() > 0) box->setCurrentIndex(0);
    }
    std::string systemIniPath() const override { return {}; }
    // The name is stored before the controller is asked, so threadGroupName returns it even when
    // the controller refuses it.
    bool setThreadGroupName(const std::string& name) override
    {
        group = name;
        return link::CurrentController().setThreadGroupName(name);
    }
    std::string threadGroupName() const override { return group; }
    void readGroupStatus(const std::string&) override {}
    // Nothing reaches the controller; tests check readingGroup, readingCount and reading instead.
    void startPositionReading(const std::string& g, int count) override
    {
        readingGroup = g;
        readingCount = count;
        reading = true;
    }
    void stopPositionReading() override { reading = false; }
    void restartPositionReading(const std::string& g, int count) override { startPositionReading(g, count); }
    bool positionReadingOn() const override { return reading; }
    int controllerModel() const override { return 1; }
    IniFile& settings() override { return mIni; }
    bool rebootAvailable() const override { return false; }
    void reboot(QProgressBar*) override {}
    bool showProgramWindow(const QString&) override { return false; }

    QStringList lines;
    // Filled by the test; FillPositionerList copies it in order.
    QStringList positioners;
    std::string group;
    std::string readingGroup;
    int readingCount = 0;
    bool reading = false;

private:
    IniFile mIni;
};

}  // namespace mvx::test
