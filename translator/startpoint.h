#pragma once
// Where a converted job needs the group to stand when its script starts.
//
// A script does not read where the group is. The SCT script moves by relative steps chained
// from the program's origin, so a program with absolute coordinates is right only from that
// origin. The script path's first absolute move sends every axis of the group, and for an axis
// that no line has given yet that is the program's idea of where it stands, not a position the
// G-code asked for. Such a job is started only when the group stands there.

#include <array>
#include <cmath>

namespace mvx {

// Off by more than this on a required axis, the group is elsewhere: the coordinates' own
// precision, as for an arc's end point.
inline constexpr double kStartTolerance = 0.001;

struct StartRequirement {
    std::array<bool, 3> Axis{false, false, false};  // X, Y, Z: the job takes this axis' start for granted
    std::array<double, 3> At{0.0, 0.0, 0.0};        // where it takes it to be

    bool Any() const noexcept { return Axis[0] || Axis[1] || Axis[2]; }
    // True when `position` is where the job starts, on every required axis.
    bool MetBy(const std::array<double, 3>& position) const noexcept
    {
        for (std::size_t a = 0; a < 3; ++a)
            if (Axis[a] && !(std::fabs(position[a] - At[a]) <= kStartTolerance)) return false;
        return true;
    }
};

}  // namespace mvx
