#pragma once
// What a G-code program means for the machine, and whether what the machine did is that.
//
// MeantPath reads a program the way a machine reads standard G-code, on its own (it shares no
// code with the program under test): from a start position, absolute (G90, G53) or relative
// (G91) coordinates, an axis a line does not give stays where it is, G0 and G28 travel with the
// tool off, G1, G2, G3 and bare coordinate lines in a cut cut with the tool on, G2/G3 are arcs
// about the centre at offset I J from their start whose Z, when given, climbs along the turn,
// and an arc whose end meets its start (within the coordinates' precision, 0.001) is a whole
// circle. Dwells, feeds and M codes make no motion.
//
// CompareWithExecuted walks the executed path (the simulator's record) along the meant path:
// every piece must lie on the element it belongs to (its start and its end within the
// tolerance; its middle too, where the controller's way between two PVT rows may cut inside an
// arc by as much as the chord between them, and round a joint that turns by less than the
// discontinuity angle (2 degrees)), go forward along it, run with the
// tool as the element says, and together they must cover every element to its end, with
// nothing moved besides.

#include "tests/support/kvxsim_fixture.h"

#include <array>
#include <string>
#include <vector>

namespace mvx::test {

using Point = std::array<double, 3>;

struct MeantElement {
    bool Arc = false;
    bool ToolOn = false;
    int Line = 0;  // 1-based G-code line
    Point Start{};
    Point End{};
    // Arcs: centre (at the start's Z), radius, sweep in radians (negative clockwise), climb.
    Point Centre{};
    double Radius = 0.0;
    double Sweep = 0.0;
    double Dz = 0.0;

    double Length() const;
};

struct MeantOptions {
    // The SCT list has no Z for arcs: an arc stays at the Z it starts from, and Z stays there
    // until a line gives it again.
    bool FlatArcs = false;
};

// The elements of `program` (lines separated by "\n") from `start`; moves of no length are left
// out. Throws std::runtime_error on a line it cannot read.
std::vector<MeantElement> MeantPath(const std::string& program, const Point& start, MeantOptions options = {});

struct Outcome {
    bool Matches = false;
    std::string Why;  // the first difference, for a failing test
};

// Compares the executed pieces of `group` (home searches and pieces of no length left out) with
// `meant`. `toolOn` tells the tool's state from a set of digital outputs.
Outcome CompareWithExecuted(const std::vector<MeantElement>& meant, const std::vector<KvxPathSegment>& executed,
                            const std::string& group, bool (*toolOn)(const std::map<std::string, std::uint32_t>&),
                            double tolerance = 1e-3);

}  // namespace mvx::test
