#pragma once
// The program's settings file: the executable's name with ".INI" in the program folder. The
// folder itself is a value the start-up passes on; this file only knows where it opened the
// settings (the language files lie beside them).

#include <string>

namespace mvx {

class IniFile;

// The settings file; null before OpenSettingsFile.
IniFile* SettingsIni();
std::string SettingsFilePath();
// The folder the settings file was opened in, with a trailing "/" (empty before).
std::string SettingsFolder();

// Opens `programDir` + `exeName` + ".INI" (closing to others an older file they could read).
// Empty arguments: the running executable's folder and name.
void OpenSettingsFile(const std::string& programDir = {}, const std::string& exeName = {});

// The running executable's folder, with a trailing "/".
std::string ExecutableFolder();
// Executable's file name without folder (with extension, if any).
std::string ExecutableName();

}  // namespace mvx
