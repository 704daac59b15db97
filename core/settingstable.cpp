/*
 * Reads and writes typed settings through IniFile. A read with a Lenient check uses IniFile's own
 * parsing and passes the current value as the default. Any other check parses the raw text
 * strictly. When that text does not parse, or falls outside the place's Min..Max range, the
 * current value is kept and a message naming it is added to `refused`, if a list is given.
 * Booleans and strings take no range check. Each write only picks IniFile's typed writer.
 */
#include "settingstable.h"

#include "base/numtext.h"


namespace mvx {

// Builds the message in the program's language: section Axes, key Speed and kept value 5 give
// "Réglage Axes/Speed : valeur incorrecte, 5 conservé".
std::string RefusedSettingText(std::string_view section, std::string_view key, const std::string& kept)
{
    return "Réglage " + std::string(section) + "/" + std::string(key) + " : valeur incorrecte, " + kept + " conservé";
}

namespace {

void refuse(const SettingPlace& p, std::vector<std::string>* refused, const std::string& kept)
{
    if (refused) refused->push_back(RefusedSettingText(p.Section, p.Key, kept));
}

template <class I>
void readInteger(const IniFile& ini, const SettingPlace& p, I& value, std::vector<std::string>* refused)
{
    if (p.Check == SettingCheck::Lenient) {
        value = static_cast<I>(ini.readInteger(p.Section, p.Key, value));
        return;
    }
    const std::optional<std::string> raw = ini.read(p.Section, p.Key);
    // A missing key is not refused: the value simply stays as it was and nothing is reported.
    if (!raw) return;
    const std::optional<long long> v = num::parseIntStrict(*raw);
    // The bounds are compared as doubles. With Min 1 and Max 10, the text "12" parses to 12 and
    // fails the range, so the old value is kept and reported. The text "abc" is refused the same
    // way.
    if (v && static_cast<double>(*v) >= p.Min && static_cast<double>(*v) <= p.Max) value = static_cast<I>(*v);
    else refuse(p, refused, num::integer(value));
}

}  // namespace

void ReadSettingValue(const IniFile& ini, const SettingPlace& p, double& value, std::vector<std::string>* refused)
{
    if (p.Check == SettingCheck::Lenient) {
        value = ini.readFloat(p.Section, p.Key, value);
        return;
    }
    const std::optional<std::string> raw = ini.read(p.Section, p.Key);
    if (!raw) return;
    const std::optional<double> v = num::parseStrict(*raw);
    // The same strict rule as for integers applies here, and the kept value in the message is
    // formatted by num::general.
    if (v && *v >= p.Min && *v <= p.Max) value = *v;
    else refuse(p, refused, num::general(value));
}

void ReadSettingValue(const IniFile& ini, const SettingPlace& p, int& value, std::vector<std::string>* refused)
{
    readInteger(ini, p, value, refused);
}

void ReadSettingValue(const IniFile& ini, const SettingPlace& p, long long& value, std::vector<std::string>* refused)
{
    readInteger(ini, p, value, refused);
}

void ReadSettingValue(const IniFile& ini, const SettingPlace& p, bool& value, std::vector<std::string>*)
{
    value = ini.readBool(p.Section, p.Key, value);
}

void ReadSettingValue(const IniFile& ini, const SettingPlace& p, std::string& value, std::vector<std::string>*)
{
    value = ini.readString(p.Section, p.Key, value);
}

bool WriteSettingValue(IniFile& ini, std::string_view section, std::string_view key, double value)
{
    return ini.writeFloat(section, key, value);
}

bool WriteSettingValue(IniFile& ini, std::string_view section, std::string_view key, int value)
{
    return ini.writeInteger(section, key, value);
}

bool WriteSettingValue(IniFile& ini, std::string_view section, std::string_view key, long long value)
{
    return ini.writeInteger(section, key, value);
}

bool WriteSettingValue(IniFile& ini, std::string_view section, std::string_view key, bool value)
{
    return ini.writeBool(section, key, value);
}

bool WriteSettingValue(IniFile& ini, std::string_view section, std::string_view key, const std::string& value)
{
    return ini.writeString(section, key, value);
}

}  // namespace mvx
