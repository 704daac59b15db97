/*
 * Wraps angles into [-pi, pi] and gives a vector's direction, with fmod folding any number of
 * turns in one step.
 */
#include "geomutil.h"

#include <cmath>

namespace mvx::geom {

double WrapAngle(double angle) noexcept
{
    if (std::isnan(angle)) return angle;
    if (std::isinf(angle)) return std::nan("");
    constexpr double kTwoPi = 2.0 * kPi;
    if (angle > kPi) {
        const double d = std::fmod(angle - kPi, kTwoPi);  // [0, 2pi)
        return d == 0.0 ? kPi : d - kPi;
    }
    if (angle < -kPi) {
        const double d = std::fmod(angle + kPi, kTwoPi);  // (-2pi, 0]
        return d == 0.0 ? -kPi : d + kPi;
    }
    return angle;
}

double WrapAngleBounded(double angle) noexcept
{
    if (std::fabs(angle) > 10000000.0) return angle;
    return WrapAngle(angle);
}

double AngleOfVector(double x, double y) noexcept
{
    double a;
    if (x != 0.0) {
        a = std::atan(y / x);
    } else {
        a = y < 0.0 ? -kPi / 2.0 : (y > 0.0 ? kPi / 2.0 : 0.0);
    }
    // atan only covers (-pi/2, pi/2); adding pi for x < 0 covers the left half, for example (-1,
    // 0) gives atan(0) + pi = pi.
    if (x < 0.0) a += kPi;
    return WrapAngle(a);
}

}  // namespace mvx::geom
