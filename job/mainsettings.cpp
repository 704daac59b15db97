/*
 * Keeps the main window's settings in one static table of rows. Each row ties a section and key to
 * a MainSettings field, with an optional strict range, and reading, writing and command-line
 * updates all go through it. Read walks the table in two parts around the 3D view's own sizes. A
 * second table holds the Setup menu's numeric items: an answer is parsed and range-checked against
 * it before it is stored and written. Mode texts map to numbers, and a helper deletes the entries
 * of an absolute folder that are not folders.
 */
#include "mainsettings.h"

#include "core/inifile.h"
#include "scene3d/view3dsettings.h"
#include "translator/machineconfig.h"
#include "base/numtext.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <numbers>

namespace mvx {

namespace {

using Row = SettingRow<MainSettings>;
using M = MainSettings;

// Takes the range from the translator's own limits for the key, so the settings file and the
// translator accept the same values for these speeds and angles.
Row translator(const char* section, const char* key, double M::*field)
{
    const SettingLimits* l = TranslatorSettingLimits(key);
    return {section, key, field, SettingCheck::Strict, l->Min, l->Max};
}

// Rows read before the 3D view's sizes, so that refusals are named in the file's usual order.
constexpr std::size_t kRowsBeforeView = 2;

// Built once on the first call, as a function-local static, and handed out by reference, so spans
// over it stay valid for the program's life. The order matters: Read splits the table after its
// first kRowsBeforeView rows.
const std::vector<Row>& rows()
{
    static const std::vector<Row> r = {
        {"PRECISION", "NB DIGIT", &M::NbDigit, SettingCheck::Strict, 0, 15},
        {"PRECISION", "NB DIGIT PVT", &M::NbDigitPvt, SettingCheck::Strict, 3, 15},
        translator("SPEED", "POSITIONNING", &M::PositioningSpeed),
        translator("SPEED", "WORKING", &M::WorkingSpeed),
        translator("TRAJECTORY", "DISCONTINUITY ANGLE MAX", &M::DiscontinuityAngleMax),
        translator("TRAJECTORY", "ACCELERATION", &M::PvtAcceleration),
        translator("TRAJECTORY", "ANGULARY STEP", &M::AngularStep),
        {"SPEED", "USE F CODES", &M::UseFCodes},
        {"HELP", "FILE", &M::HelpFile},
        {"MAIN", "MODE", &M::Mode},
        {"SIZE", "EXTENDED", &M::Extended},
        {"ENCODER", "PERIOD", &M::EncoderPeriod, SettingCheck::Strict, kMinPollPeriodMs, kMaxPollPeriodMs},
        {"DRAWING", "ERASE STEP BY STEP", &M::EraseStepByStep},
        {"TCP-IP server", "Active", &M::ServerActive},
        // The port item always wrote its section upper-cased.
        {"TCP-IP server", "PORT", &M::ServerPort, SettingCheck::Strict, 1, 65535, "TCP-IP SERVER"},
        {"TRAJECTORY", "LAST", &M::LastFile},
        {"LEFT PANEL", "WIDTH", &M::LeftPanelWidth},
        {"RIGHT PANEL", "WIDTH", &M::RightPanelWidth},
    };
    return r;
}

}  // namespace

std::span<const SettingRow<MainSettings>> MainSettingRows() { return rows(); }

std::vector<std::string> MainSettings::Read(const IniFile& ini)
{
    std::vector<std::string> refused;
    const std::span<const Row> all = rows();
    // The two PRECISION rows are read first.
    ReadSettingRows(ini, all.first(kRowsBeforeView), *this, &refused);
    // The view starts from the sizes held now, so a key missing from the file keeps them; its
    // refusals go into the same list, between those of the two table parts.
    view3d::View3DSettings view;
    view.NodeSize = NodeSize;
    view.ArrowsSize = ArrowsSize;
    view.ConeSize = ConeSize;
    view.Read(ini, &refused);
    // Copied back, so the held sizes are whatever the view's read left in it.
    NodeSize = view.NodeSize;
    ArrowsSize = view.ArrowsSize;
    ConeSize = view.ConeSize;
    ReadSettingRows(ini, all.subspan(kRowsBeforeView), *this, &refused);
    return refused;
}

// Each field is written under the key of the table row that holds it.
void MainSettings::WriteClosing(IniFile& ini) const
{
    Write(ini, &M::LeftPanelWidth);
    Write(ini, &M::RightPanelWidth);
    Write(ini, &M::HelpFile);
    Write(ini, &M::Extended);
}

bool ApplyNumericOption(IniFile* ini, MainSettings& m, std::string_view section, std::string_view key, double value)
{
    for (const Row& r : rows()) {
        // Only rows holding a double field can match, so integer keys such as PRECISION/NB DIGIT
        // give false even when section and key agree.
        const auto* field = std::get_if<double M::*>(&r.Field);
        if (!field || section != r.Section || key != r.Key) continue;
        m.*(*field) = value;
        // With no ini the value is only held in memory.
        if (ini) m.Write(*ini, *field);
        return true;
    }
    return false;
}

int ModeFromText(std::string_view text)
{
    // Anything but these two exact texts, the empty text included, counts as direct (3);
    // ModeText(3) gives "KVX DIRECT", which maps back to 3.
    if (text == "SCT") return 1;
    if (text == "TCL") return 2;
    return 3;
}

const char* ModeText(int mode)
{
    switch (mode) {
    case 1: return "SCT";
    case 2: return "TCL";
    default: return "KVX DIRECT";
    }
}

const NumericSetting kNumericSettings[8] = {
    {"Positionningspeed1", "Positionning speed", "Stringpositionspeed", "Stringnewspeed", " : ",
     &M::PositioningSpeed, nullptr, NumericKind::Positive},
    {"Workingspeed1", "Working speed", "stringworkspeed", "Stringnewspeed", " : ", &M::WorkingSpeed, nullptr,
     NumericKind::Positive},
    {"Trajectoryacceleration1", "Trajectory acceleration", "stringtrajectory", "stringacceleration", " : ",
     &M::PvtAcceleration, nullptr, NumericKind::Positive},
    {"Maxangulardiscontuinity1", "Max angular discontuinity", "stringtrajectory", "Stringmaxangdis", " : ",
     &M::DiscontinuityAngleMax, nullptr, NumericKind::Positive},
    {"Angularystep1", "Angulary step", "stringtrajectory", "stringangularstep", " : ", &M::AngularStep, nullptr,
     NumericKind::DegreesToRadians},
    {"Nbdigits1", "Nb digits", "stringprecision", "stringnbdigit", " ", nullptr, &M::NbDigit, NumericKind::Digits},
    {"NbdigitsforPVT1", "Nb digits for PVT", "stringprecision", "stringnbdigitPVT", " ", nullptr, &M::NbDigitPvt,
     NumericKind::PvtDigits},
    {"Sampleperiod1", "Sample period", "stringlecturecodeurs", "stringrefreshperiod", "", nullptr,
     &M::EncoderPeriod, NumericKind::PeriodMs},
};

// Linear search by the menu item's object name; an unknown action gives nullptr.
const NumericSetting* FindNumericSetting(std::string_view action)
{
    for (const NumericSetting& s : kNumericSettings)
        if (action == s.Action) return &s;
    return nullptr;
}

std::optional<double> CheckNumericAnswer(const NumericSetting& s, std::string_view answer)
{
    switch (s.Kind) {
    case NumericKind::Positive:
    case NumericKind::DegreesToRadians: {
        const std::optional<double> v = num::parseStrict(answer);
        // NaN fails !(v > 0.0) and infinity fails isfinite, so "0", "-2" and "inf" are all
        // refused.
        if (!v || !std::isfinite(*v) || !(*v > 0.0)) return std::nullopt;
        // The range check below applies to the converted value. An angular step answer of 5
        // becomes 5 × π / 180 ≈ 0.0873 radians before it is compared with the row found for the
        // same field.
        const double stored = s.Kind == NumericKind::DegreesToRadians ? *v * std::numbers::pi / 180.0 : *v;
        // The range the settings file accepts for the field.
        if (const Row* r = s.Real ? FindSettingRow(MainSettingRows(), s.Real) : nullptr;
            r && r->Check == SettingCheck::Strict && !(stored >= r->Min && stored <= r->Max))
            return std::nullopt;
        return stored;
    }
    case NumericKind::Digits:
    case NumericKind::PvtDigits:
    case NumericKind::PeriodMs: {
        const std::optional<long long> v = num::parseIntStrict(answer);
        if (!v) return std::nullopt;
        // These are the same bounds as the NB DIGIT, NB DIGIT PVT and ENCODER/PERIOD rows: for
        // example, 16 digits or a period of 10 ms is refused.
        if (s.Kind == NumericKind::Digits && (*v < 0 || *v > 15)) return std::nullopt;
        if (s.Kind == NumericKind::PvtDigits && (*v < 3 || *v > 15)) return std::nullopt;
        if (s.Kind == NumericKind::PeriodMs && (*v < kMinPollPeriodMs || *v > kMaxPollPeriodMs)) return std::nullopt;
        return static_cast<double>(*v);
    }
    }
    // Reached only for a Kind outside the enum's listed values.
    return std::nullopt;
}

double NumericSettingValue(const MainSettings& m, const NumericSetting& s)
{
    // The angular step is shown in degrees: the default 0.0872664626 radians gives about 5.0.
    if (s.Real) return s.Kind == NumericKind::DegreesToRadians ? m.*s.Real * 180.0 / std::numbers::pi : m.*s.Real;
    if (s.Integer) return m.*s.Integer;
    return 0.0;
}

void SetNumericSettingValue(MainSettings& m, const NumericSetting& s, double value)
{
    // Integer values come from CheckNumericAnswer as whole numbers, so the cast keeps them
    // exactly.
    if (s.Real) m.*s.Real = value;
    else if (s.Integer) m.*s.Integer = static_cast<int>(value);
}

bool WriteNumericSetting(IniFile& ini, const MainSettings& m, const NumericSetting& s)
{
    // False only when the row names no field; otherwise this returns what Write reports.
    if (s.Real) return m.Write(ini, s.Real);
    if (s.Integer) return m.Write(ini, s.Integer);
    return false;
}

void EmptyFolder(const std::string& folder)
{
    // Read as it goes: a folder of a big job's 180,000 PVT files is never listed whole.
    if (folder.empty() || folder.front() != '/') return;
    // The empty text and relative paths were turned away above, so nothing is resolved against the
    // process's current folder.
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    // Each entry is checked and removed relative to this descriptor, so its name is resolved
    // inside the opened folder.
    const int fd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        // File systems that fill d_type report "." and ".." as folders, so they are skipped here
        // with the other subfolders.
        if (e->d_type == DT_DIR) continue;
        struct stat st {};
        // Folders stay, and so does a link to one (the link is no file of this folder's).
        if ((e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) && ::fstatat(fd, e->d_name, &st, 0) == 0 &&
            S_ISDIR(st.st_mode))
            continue;
        // When d_type is unknown the entry is also checked without following links: a folder
        // itself is kept, while a link to a file or a broken link falls through and only the link
        // is unlinked, never its target.
        if (e->d_type == DT_UNKNOWN && ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            continue;
        ::unlinkat(fd, e->d_name, 0);
    }
    ::closedir(d);
}

}  // namespace mvx
