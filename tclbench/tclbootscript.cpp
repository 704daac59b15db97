/*
 * Sets the controller's boot script keys by checking the name and arguments, downloading
 * system.ini under a temporary ".part" name, and writing the two keys into that copy. The copy
 * then becomes the local system.ini and is uploaded. Each step must succeed before the next one
 * starts, and on the first failure SetBootScript returns false with a message in `error`.
 */
#include "tclbootscript.h"

#include "core/inifile.h"
#include "linkui/sessionwork.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

namespace mvx::tclbench {

namespace {
constexpr const char* kSystemIni = "system.ini";
}

bool WriteBootKeys(const std::string& iniPath, const std::string& scriptName, const std::string& arguments,
                   std::string* error)
{
    IniFile ini(iniPath);
    if (!ini.writeString("GENERAL", "BootScriptFileName", scriptName)
        || !ini.writeString("GENERAL", "BootScriptArguments", arguments)) {
        if (error) *error = ini.lastError();
        return false;
    }
    return true;
}

std::string BootKeyProblem(const std::string& scriptName, const std::string& arguments)
{
    // An empty name or a name made only of spaces is refused. The two texts are then checked for
    // line ends, and the name for the characters "[]=;".
    if (scriptName.find_first_not_of(' ') == std::string::npos) return "no script name";
    for (const std::string* s : {&scriptName, &arguments})
        if (s->find_first_of("\r\n") != std::string::npos) return "a line end in \"" + *s + "\"";
    if (scriptName.find_first_of("[]=;") != std::string::npos) return "\"" + scriptName + "\" is not a file name";
    return {};
}

bool SetBootScript(linkui::SessionWork& session, const std::string& localDir, const std::string& configDir,
                   const std::string& scriptName, const std::string& arguments, std::string& error)
{
    error = BootKeyProblem(scriptName, arguments);
    if (!error.empty()) return false;
    const std::string local = localDir + kSystemIni;
    const std::string part = local + ".part";
    std::error_code ec;
    // A ".part" file left behind by an earlier failed run is removed first, so the is_regular_file
    // check below can only succeed after a fresh download.
    std::filesystem::remove(part, ec);
    if (!session.changeDir(configDir, localDir)) {
        error = "cannot open " + configDir;
        return false;
    }
    // A 200 ms pause between opening the folder and starting the download.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Downloaded under a name of its own, so a stale local system.ini can never be sent back.
    if (!session.getFile(kSystemIni, std::string(kSystemIni) + ".part", false)
        || !std::filesystem::is_regular_file(part, ec)) {
        error = "cannot download " + configDir + "/" + kSystemIni;
        return false;
    }
    if (!IniFile(part).sectionExists("GENERAL")) {
        std::filesystem::remove(part, ec);
        error = std::string(kSystemIni) + " has no GENERAL section";
        return false;
    }
    // On this failure the ".part" file is left in place. The next call removes it at its start.
    if (!WriteBootKeys(part, scriptName, arguments, &error)) return false;
    // The local system.ini is replaced only by a copy that was downloaded, has a GENERAL section
    // and holds the new keys.
    std::filesystem::rename(part, local, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    // The configuration folder is opened again before the upload.
    if (!session.changeDir(configDir, localDir)) {
        error = "cannot open " + configDir;
        return false;
    }
    if (!session.putFile(kSystemIni, kSystemIni, true)) {
        error = "cannot upload " + std::string(kSystemIni);
        return false;
    }
    return true;
}

}  // namespace mvx::tclbench
