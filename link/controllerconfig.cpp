/*
 * Reads the controller's system.ini. Its GROUPS section names the groups in use under six keys,
 * and each group's own section names that group's positioners. ParseConfigList turns each of these
 * values into a list of names. readGroups fills the four pages' combo lists and keeps a copy under
 * groupsMutex for currentGroups. The positioner helpers open the file again on every call.
 */
#include "controllerconfig.h"

#include "controller.h"

#include "link/linkstate.h"
#include "core/inifile.h"

#include <mutex>

namespace mvx::link {
namespace {

constexpr const char* kGroupKeys[] = {"SingleAxisInUse", "SpindleInUse", "XYInUse",
                                      "XYGantryInUse",   "XYZInUse",     "MultipleAxesInUse"};

// A missing key reads as "No stage", which ParseConfigList returns as an empty list.
std::string readList(const IniFile& ini, std::string_view section, std::string_view key)
{
    return ini.readString(section, key, "No stage");
}

// Adds a list to a combo box; the box shows the list's first item.
bool addList(std::vector<std::string>& box, std::string& text, const std::vector<std::string>& items)
{
    // An empty list leaves box and text untouched and returns false, so a later non-empty list on
    // the same box both extends it and replaces its text.
    if (items.empty()) return false;
    box.insert(box.end(), items.begin(), items.end());
    text = items.front();
    return true;
}

}  // namespace

std::vector<std::string> ParseConfigList(std::string_view value, ListKind kind)
{
    // Everything from the first ';' on is dropped, then trailing blanks, commas, dots and
    // semicolons. Example: "XY, Z Axis ,; spare" becomes "XY, Z Axis". For groups, where every
    // blank is removed, that gives "XY" and "ZAxis"; for positioners, where only the ends are
    // trimmed, it gives "XY" and "Z Axis".
    if (const auto semi = value.find(';'); semi != std::string_view::npos) value = value.substr(0, semi);
    while (!value.empty() && (value.back() == ' ' || value.back() == ',' || value.back() == '.' ||
                              value.back() == ';' || value.back() == '\t'))
        value.remove_suffix(1);
    std::vector<std::string> out;
    if (value.empty() || value == "No stage") return out;
    std::size_t start = 0;
    // The loop runs once more after the last comma so that the last item is read; start then
    // passes size() and the loop ends. Empty items, as in "a,,b", are dropped.
    while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string_view::npos) comma = value.size();
        std::string_view item = value.substr(start, comma - start);
        std::string name;
        if (kind == ListKind::Groups) {
            for (char c : item)
                if (c != ' ' && c != '\t') name += c;
        } else {
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
            name = item;
        }
        if (!name.empty()) out.push_back(std::move(name));
        start = comma + 1;
    }
    return out;
}
ControllerGroups Controller::readGroups(const std::string& systemIniPath)
{
    const IniFile ini(systemIniPath);
    auto list = [&](const char* key) { return ParseConfigList(readList(ini, "GROUPS", key), ListKind::Groups); };
    ControllerGroups g;
    // A page is shown when any of its lists has a name. Its text is the first name of the last
    // non-empty list, so a spindle list's first name replaces the single-axis one.
    g.singlePage = addList(g.single, g.singleText, list("SingleAxisInUse"));
    // An empty spindle list leaves the page as the single-axis list left it.
    if (addList(g.single, g.singleText, list("SpindleInUse"))) g.singlePage = true;
    g.xyPage = addList(g.xy, g.xyText, list("XYInUse"));
    if (addList(g.xy, g.xyText, list("XYGantryInUse"))) g.xyPage = true;
    g.xyzPage = addList(g.xyz, g.xyzText, list("XYZInUse"));
    g.multiplePage = addList(g.multiple, g.multipleText, list("MultipleAxesInUse"));
    std::lock_guard lock(groupsMutex());
    groups() = g;
    return g;
}

ControllerGroups Controller::currentGroups()
{
    std::lock_guard lock(groupsMutex());
    return groups();
}

std::vector<std::string> PositionerList(const std::string& systemIniPath, const std::string& group)
{
    const IniFile ini(systemIniPath);
    return ParseConfigList(ini.readString(group, "PositionerInUse", "No stage"), ListKind::Positioners);
}

int PositionerNumber(const std::string& systemIniPath, const std::string& group, int missing)
{
    const IniFile ini(systemIniPath);
    return static_cast<int>(ini.readInteger(group, "PositionerNumber", missing));
}

std::vector<std::string> AllPositionerNames(const std::string& systemIniPath)
{
    const IniFile ini(systemIniPath);
    std::vector<std::string> out;
    // Names come as "group.positioner", with groups in the order of kGroupKeys and of each key's
    // list.
    for (const char* key : kGroupKeys)
        for (const auto& group : ParseConfigList(readList(ini, "GROUPS", key), ListKind::Groups))
            for (const auto& p : ParseConfigList(ini.readString(group, "PositionerInUse", "No stage"),
                                                 ListKind::Positioners))
                out.push_back(group + "." + p);
    return out;
}

// No separator is put between ProgramDir and the file name.
std::string LocalSystemIniPath() { return CurrentController().state().ProgramDir + "system.ini"; }

}  // namespace mvx::link
