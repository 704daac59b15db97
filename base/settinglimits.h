#pragma once
// The ranges the translator takes for coordinates, speeds and its numeric settings: checked where
// a setting is read (settings file, Setup menu, command line), below the translator itself.

#include <cmath>
#include <string_view>

namespace mvx {

// The largest coordinate, centre offset or speed the translator takes (a kilometre is 1e6 mm):
// beyond it, sums and squares of coordinates would no longer be exact enough to write, or finite.
inline constexpr double kMaxCoordinate = 1.0e9;

// False for NaN, infinities and magnitudes beyond kMaxCoordinate.
inline bool UsableCoordinate(double v) noexcept { return std::fabs(v) <= kMaxCoordinate; }

// The slowest speed the translator takes (settings and F words): a run's duration, length over
// speed, then stays finite for any coordinates it takes.
inline constexpr double kMinSpeed = 1.0e-6;

// Accepted range of a numeric translator setting: where a setting is read (settings file, Setup
// menu, command line) a value outside it, or one that is not a number, is refused.
struct SettingLimits {
    std::string_view Section;
    std::string_view Key;
    double Min;
    double Max;

    bool Accepts(double v) const noexcept { return v >= Min && v <= Max; }  // false for NaN
};

inline constexpr SettingLimits kTranslatorSettingLimits[] = {
    {"SPEED", "POSITIONNING", kMinSpeed, kMaxCoordinate},
    {"SPEED", "WORKING", kMinSpeed, kMaxCoordinate},
    {"TRAJECTORY", "ACCELERATION", kMinSpeed, 1.0e12},
    {"TRAJECTORY", "DISCONTINUITY ANGLE MAX", 0.0, 360.0},  // degrees
    {"TRAJECTORY", "ANGULARY STEP", 1.0e-9, 1.0e3},         // radians
};

// The limits of a settings key ("WORKING", "ANGULARY STEP"...), nullptr for another key.
inline const SettingLimits* TranslatorSettingLimits(std::string_view key) noexcept
{
    for (const SettingLimits& l : kTranslatorSettingLimits)
        if (l.Key == key) return &l;
    return nullptr;
}

}  // namespace mvx
