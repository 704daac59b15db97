/*
 * Reads a G-code text into a list of meant elements, then walks a simulator's executed segments
 * against that list. MeantPath splits each line into letter and number words with read. It keeps
 * the current position, the absolute or relative mode and the tool state of the last motion, and
 * appends straight or arc elements. lineAt and arcAt place a point against one element as a
 * distance and a length along it. CompareWithExecuted keeps one cursor over the filtered pieces
 * across all elements, so pieces are used in element order and none may be left over. Arc
 * placement carries a running turn angle from point to point, so arcAt calls are chained start,
 * middle, end.
 */
#include "outcomepath.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace mvx::test {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kClosed = 0.001;  // an arc's end this near its start closes the circle
// The discontinuity angle of the settings the suite runs with: joints that turn by less stay
// in a run, whose rows pass them without stopping.
constexpr double kBlendAngle = 2.0 * kPi / 180.0;

// Euclidean distance over all three axes.
double norm(const Point& a, const Point& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Fixed six-decimal form for failure messages, e.g. (1.500000, 2.000000, 0.000000).
std::string text(const Point& p)
{
    std::ostringstream s;
    s.precision(6);
    s << std::fixed << "(" << p[0] << ", " << p[1] << ", " << p[2] << ")";
    return s.str();
}

// Into (-pi, pi].
double wrap(double a)
{
    while (a > kPi) a -= 2 * kPi;
    while (a <= -kPi) a += 2 * kPi;
    return a;
}

// One line's words: the letter and the number after it.
struct Words {
    // The first value wins when a letter repeats: "X1 X2" gives 1; nullopt when the letter is
    // absent.
    std::optional<double> Of(char letter) const
    {
        for (const auto& [l, v] : Items)
            if (l == letter) return v;
        return std::nullopt;
    }
    std::vector<std::pair<char, double>> Items;
};

Words read(std::string line, int number)
{
    // Comments in parentheses go; blanks do not separate anything.
    std::string clean;
    // depth counts nesting, so "(a (b) c)" goes whole; a stray ')' is held at zero instead of
    // going negative.
    int depth = 0;
    for (char c : line) {
        if (c == '(') ++depth;
        else if (c == ')') depth = std::max(0, depth - 1);
        else if (depth == 0 && !std::isspace(static_cast<unsigned char>(c))) clean += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    Words w;
    std::size_t i = 0;
    while (i < clean.size()) {
        const char letter = clean[i++];
        if (!std::isalpha(static_cast<unsigned char>(letter)))
            throw std::runtime_error("line " + std::to_string(number) + ": cannot read \"" + line + "\"");
        const std::size_t from = i;
        while (i < clean.size() && !std::isalpha(static_cast<unsigned char>(clean[i]))) ++i;
        const std::string number_text = clean.substr(from, i - from);
        char* end = nullptr;
        const double v = std::strtod(number_text.c_str(), &end);
        if (number_text.empty() || end != number_text.c_str() + number_text.size())
            throw std::runtime_error("line " + std::to_string(number) + ": cannot read \"" + line + "\"");
        // The line-number word is dropped, so "N10 G1 X5" starts with G.
        if (letter != 'N') w.Items.emplace_back(letter, v);
    }
    return w;
}

}  // namespace

// A straight's length is its chord; an arc's is a helix length from the turned arc Radius*|Sweep|
// and the climb Dz, e.g. radius 1, sweep -pi, Dz 0 gives pi.
double MeantElement::Length() const
{
    if (!Arc) return norm(Start, End);
    return std::hypot(Radius * Sweep, Dz);
}

// Only a line's first word decides what it does: a G code acts by its number, a line starting with
// X, Y or Z moves, and any other line is skipped even if it carries axes.
std::vector<MeantElement> MeantPath(const std::string& program, const Point& start, MeantOptions options)
{
    std::vector<MeantElement> out;
    Point at = start;
    bool relative = false;
    bool cutting = false;  // the last motion was a cut: a bare coordinate line cuts too
    std::istringstream in(program);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const Words w = read(line, number);
        if (w.Items.empty()) continue;
        const char first = w.Items.front().first;
        const int code = static_cast<int>(std::lround(w.Items.front().second));
        // Axes not given keep the current value; in relative mode given values are offsets, e.g.
        // at (5,5,0) with G91, "X2" gives (7,5,0).
        auto target = [&] {
            Point t = at;
            const char axes[3] = {'X', 'Y', 'Z'};
            for (std::size_t a = 0; a < 3; ++a)
                if (auto v = w.Of(axes[a])) t[a] = relative ? at[a] + *v : *v;
            return t;
        };
        // A move of no length adds no element, but the position still follows it.
        auto straight = [&](const Point& to, bool tool) {
            if (norm(at, to) > 0.0) out.push_back({false, tool, number, at, to});
            at = to;
        };
        if (first == 'G') {
            switch (code) {
            case 0: straight(target(), false); cutting = false; break;
            case 1: straight(target(), true); cutting = true; break;
            case 2:
            case 3: {
                MeantElement e;
                e.Arc = true;
                e.ToolOn = true;
                e.Line = number;
                e.Start = at;
                Point to = target();
                e.Centre = {at[0] + w.Of('I').value_or(0.0), at[1] + w.Of('J').value_or(0.0), at[2]};
                e.Radius = std::hypot(at[0] - e.Centre[0], at[1] - e.Centre[1]);
                const double a0 = std::atan2(at[1] - e.Centre[1], at[0] - e.Centre[0]);
                const double a1 = std::atan2(to[1] - e.Centre[1], to[0] - e.Centre[0]);
                // Closure is judged on X and Y only, so a full turn that climbs in Z is still a
                // whole circle.
                const bool closed = std::fabs(to[0] - at[0]) <= kClosed && std::fabs(to[1] - at[1]) <= kClosed;
                double sweep = a1 - a0;
                // G2 turns clockwise, so the sweep is pushed negative: start angle 0 and end angle
                // pi/2 give pi/2 - 2pi = -3pi/2. Closed ends are set to exactly one whole turn.
                if (code == 2) {
                    while (sweep >= 0.0) sweep -= 2 * kPi;
                    if (closed) sweep = -2 * kPi;
                } else {
                    while (sweep <= 0.0) sweep += 2 * kPi;
                    if (closed) sweep = 2 * kPi;
                }
                e.Sweep = sweep;
                // With the arc's Z dropped, `at` keeps the start height, so following lines
                // without Z stay there too.
                if (options.FlatArcs) to[2] = at[2];
                e.Dz = to[2] - at[2];
                e.End = to;
                if (e.Radius > 0.0) out.push_back(e);
                at = to;
                cutting = true;
                break;
            }
            // G28 goes straight to the origin whatever its axis words and the G91 mode.
            case 28: straight({0.0, 0.0, 0.0}, false); cutting = false; break;
            // G53 only restores absolute coordinates here.
            case 53:
            case 90: relative = false; break;
            case 91: relative = true; break;
            default: break;  // dwells and codes that make no motion
            }
        } else if (first == 'X' || first == 'Y' || first == 'Z') {
            // A bare coordinate line repeats the last motion's tool state; after an arc it is a
            // straight cut, not another arc.
            straight(target(), cutting);
        }
    }
    return out;
}

namespace {

// Where a point lies against an element: its distance from it, and how far along it is (in
// length, from the start; for an arc from `fromAngle` onwards, `fromAlong` being that far).
struct Place {
    double Distance = 0.0;
    // Not clamped: it may be negative or exceed the element's length, which the caller uses to
    // catch pieces past either end.
    double Along = 0.0;
};

// along is the projection on the unit direction, left unclamped; the distance is to the nearest
// point of the segment. E.g. (0,0,0)->(10,0,0) with p (12,1,0): along 12, nearest (10,0,0),
// distance about 2.236. MeantPath never emits a zero-length straight, so l is never 0.
Place lineAt(const MeantElement& e, const Point& p)
{
    const double l = norm(e.Start, e.End);
    Point d{e.End[0] - e.Start[0], e.End[1] - e.Start[1], e.End[2] - e.Start[2]};
    double along = 0.0;
    for (std::size_t a = 0; a < 3; ++a) along += (p[a] - e.Start[a]) * d[a] / l;
    const double t = std::clamp(along, 0.0, l);
    Point q{};
    for (std::size_t a = 0; a < 3; ++a) q[a] = e.Start[a] + d[a] * t / l;
    return {norm(p, q), along};
}

// Arcs: `turned` is how far the arc has turned (radians, >= 0) at the reference point `ref`;
// the place of `p` is found from the angle between them, so whole turns are counted.
Place arcAt(const MeantElement& e, const Point& ref, double turned, const Point& p, double& turnedAtP)
{
    // dir turns the signed angle step into progress along the arc's own direction.
    const double dir = e.Sweep >= 0.0 ? 1.0 : -1.0;
    const double aRef = std::atan2(ref[1] - e.Centre[1], ref[0] - e.Centre[0]);
    const double aP = std::atan2(p[1] - e.Centre[1], p[0] - e.Centre[0]);
    // The step from ref to p is the shortest angle, so successive points must lie under half a
    // turn apart. E.g. clockwise, turned 0, p at -pi/2 from ref: turnedAtP = pi/2, a quarter of a
    // full circle.
    turnedAtP = turned + dir * wrap(aP - aRef);
    const double share = turnedAtP / std::fabs(e.Sweep);
    // Z is interpolated by the clamped share, so points past either end are measured against the
    // end heights.
    const double z = e.Start[2] + e.Dz * std::clamp(share, 0.0, 1.0);
    const double radial = std::hypot(p[0] - e.Centre[0], p[1] - e.Centre[1]) - e.Radius;
    return {std::hypot(radial, p[2] - z), share * e.Length()};
}

}  // namespace

// Pieces of other groups, home searches and pieces of no length are set aside first. Each element
// then takes pieces until its uncovered length is within the tolerance. So an element no longer
// than the tolerance takes no piece.
Outcome CompareWithExecuted(const std::vector<MeantElement>& meant, const std::vector<KvxPathSegment>& executed,
                            const std::string& group, bool (*toolOn)(const std::map<std::string, std::uint32_t>&),
                            double tolerance)
{
    struct Piece {
        Point Start, Mid, End;
        bool ToolStart, ToolEnd;
        std::string Kind;
        int Row;
    };
    std::vector<Piece> pieces;
    // Missing coordinates become 0 and extra ones are ignored; a two-axis group's points get Z 0.
    auto point = [](const std::vector<double>& v) {
        Point p{0.0, 0.0, 0.0};
        for (std::size_t a = 0; a < 3 && a < v.size(); ++a) p[a] = v[a];
        return p;
    };
    for (const KvxPathSegment& s : executed) {
        if (s.group != group || s.kind == "home") continue;
        Piece p{point(s.start), point(s.mid), point(s.end), toolOn(s.outputs), toolOn(s.outputsEnd), s.kind, s.row};
        if (norm(p.Start, p.End) <= 1e-9) continue;  // no motion
        pieces.push_back(p);
    }
    auto describe = [](const Piece& p) {
        return p.Kind + (p.Kind == "pvt" ? " row " + std::to_string(p.Row) : std::string()) + " " + text(p.Start) +
               " -> " + text(p.End) + (p.ToolStart ? " tool on" : " tool off");
    };
    auto name = [](const MeantElement& e) {
        return std::string(e.Arc ? "arc" : "straight move") + " of line " + std::to_string(e.Line) + " " + text(e.Start) +
               " -> " + text(e.End) + (e.ToolOn ? " (a cut, tool on)" : " (a travel, tool off)");
    };

    // The cursor is shared by all elements, so a piece is checked only against the element being
    // covered and never spans two.
    std::size_t k = 0;
    for (const MeantElement& e : meant) {
        double along = 0.0;     // covered so far
        double turned = 0.0;    // arcs: radians turned so far
        Point ref = e.Start;    // arcs: the point `turned` belongs to
        const double length = e.Length();
        // E.g. length 10, tolerance 0.001: coverage of 9.9995 ends the element.
        while (length - along > tolerance) {
            if (k >= pieces.size())
                return {false, "the machine stopped before the end of the " + name(e) + ": it covered " +
                                   std::to_string(along) + " of " + std::to_string(length)};
            const Piece& p = pieces[k];
            Place s, m, n;
            double turnedS = 0.0, turnedM = 0.0, turnedN = 0.0;
            if (e.Arc) {
                s = arcAt(e, ref, turned, p.Start, turnedS);
                m = arcAt(e, p.Start, turnedS, p.Mid, turnedM);
                n = arcAt(e, p.Mid, turnedM, p.End, turnedN);
            } else {
                s = lineAt(e, p.Start);
                m = lineAt(e, p.Mid);
                n = lineAt(e, p.End);
            }
            // Between two rows the controller interpolates: on an arc its way may cut inside
            // the curve as far as the chord between the rows' ends; where a run goes on through
            // a joint that turns by less than the discontinuity angle, it rounds the joint.
            const double chord = norm(p.Start, p.End);
            // The allowance for rounding a joint grows with the chord: a chord of 10 gives
            // 10*tan(2°)/4, about 0.087.
            double inside = p.Kind == "pvt" ? chord * std::tan(kBlendAngle) / 4.0 : 0.0;
            if (e.Arc && e.Radius > 0.0) {
                const double half = std::min(chord / (2.0 * e.Radius), 1.0);
                // The sagitta of the chord: radius 5 and chord 6 give half 0.6, sqrt(0.64) = 0.8,
                // so 1. half is capped at 1, so a chord past the diameter allows the whole radius.
                inside += e.Radius * (1.0 - std::sqrt(1.0 - half * half));
            }
            // Only the middle gets the allowance; start and end must be within the tolerance.
            const double worst = std::max({s.Distance, m.Distance - inside, n.Distance});
            // Each piece must start where coverage reached, must not end behind it, and must not
            // end past the element's end.
            if (worst > tolerance || std::fabs(s.Along - along) > tolerance || n.Along < along - tolerance ||
                n.Along > length + tolerance)
                return {false, "the machine made " + describe(p) + " where the G-code means the " + name(e) +
                                   " (off it by " + std::to_string(worst) + ", from " + std::to_string(s.Along) +
                                   " to " + std::to_string(n.Along) + " along it, " + std::to_string(along) +
                                   " covered before)"};
            if (p.ToolStart != e.ToolOn || p.ToolEnd != e.ToolOn)
                return {false, "the tool was " + std::string(p.ToolStart ? "on" : "off") + " during " + describe(p) +
                                   ", part of the " + name(e)};
            // The maximum keeps coverage from going back when a piece ends slightly behind it.
            along = std::max(along, n.Along);
            if (e.Arc) {
                // The next piece's start is placed from this piece's end, chaining the turn count
                // past whole turns.
                turned = turnedN;
                ref = p.End;
            }
            ++k;
        }
    }
    // Any piece left after every element is motion the G-code does not mean.
    if (k < pieces.size())
        return {false, "the machine made " + describe(pieces[k]) + " after the whole path the G-code means (" +
                           std::to_string(pieces.size() - k) + " pieces in all)"};
    return {true, {}};
}

}  // namespace mvx::test
