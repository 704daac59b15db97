#pragma once
// A test's program folder, as the start-up hands it on: the settings file opened there and the
// installed controller told the folder (and the drive stored for its disk).
#include "core/inifile.h"
#include "core/programsettings.h"
#include "core/settingsfile.h"
#include "link/controller.h"
#include "link/linkstate.h"

#include <string>

namespace mvx::test {

inline void UseProgramFolder(const std::string& dir, const std::string& exeName)
{
    OpenSettingsFile(dir, exeName);
    link::LinkState& s = link::CurrentController().state();
    s.ProgramDir = SettingsFolder();
    ProgramSettings stored;
    stored.Read(*SettingsIni());
    s.LocalDiskDrive = stored.LocalDiskDrive;
}

}  // namespace mvx::test
