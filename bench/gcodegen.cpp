/*
 * Generates a CAM-like G-code program that is the same for the same seed. Writer holds the tool
 * position, heading, curvature and coolant state. It emits a five-line header, then adds randomly
 * chosen blocks (arcs, corners, retracts, coolant toggles, dwells or smooth steps) until only the
 * three-line footer still fits, and then appends the footer. Each coordinate is rounded to four
 * decimals before it is both printed and stored, so the writer's state matches what a reader of
 * the program gets back. GenerateGCodeText joins the lines with LF ends.
 */
#include "gcodegen.h"

#include "base/numtext.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mvx::bench {

namespace {

constexpr double kPi = std::numbers::pi;

// splitmix64: small, fast and the same everywhere.
class Random {
public:
    // The seed is the starting state, so equal seeds give equal sequences and therefore equal
    // programs.
    explicit Random(std::uint64_t seed) : mState(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits, scaled by 2^-53, fill a double's mantissa exactly, giving a value in [0, 1)
    // that never reaches 1.
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }  // [0, 1)
    double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }
    // n must be above zero. The result lies in [0, n).
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t mState;
};

// Four decimals, and the value the program will read back.
double rounded(double v) { return std::round(v * 10000.0) / 10000.0; }
// Prints exactly four decimals, to match the rounding applied by rounded.
std::string n4(double v) { return num::fixed(v, 4); }

class Writer {
public:
    Writer(const GeneratorOptions& o, std::vector<std::string>& out) : mOptions(o), mOut(out), mRandom(o.Seed) {}

    // Exactly options.Lines lines, or the eight of header and footer when fewer are asked for.
    void Run()
    {
        // Worked case: with total 10, the header makes 5 lines, the loop runs while size + 3 < 10
        // (so up to 7 lines), and the footer brings the count to exactly 10. A total below 8 still
        // yields the 8 header and footer lines.
        const long long total = mOptions.Lines;
        const long long footer = 3;
        Emit("(MOVANTRIX bench program, seed " + num::integer(static_cast<long long>(mOptions.Seed)) + ")");
        Emit("G90");
        Emit("G0 Z5");
        Emit("G0 X0 Y0");
        Emit("G1 Z-1 F300");
        // Records the depth of the plunge just emitted.
        mZ = -1.0;
        while (static_cast<long long>(mOut.size()) + footer < total) Block(total - footer - static_cast<long long>(mOut.size()));
        Emit("G0 Z5");
        Emit("M9");
        Emit("M2");
    }

private:
    void Emit(std::string line) { mOut.push_back(std::move(line)); }

    // room is the number of lines still free before the footer. r in [0, 1000) is compared against
    // running per-mille edges. For example, with arcs at 100 and corners at 50, r 0..99 gives an
    // arc and r 100..149 a corner. Retract emits three lines, so it is allowed only when room >=
    // 3. Otherwise its share is not added, and the later ranges start lower. Every other case
    // emits one line.
    void Block(long long room)
    {
        const int r = mRandom.Below(1000);
        int edge = mOptions.ArcsPerMille;
        if (r < edge) return Arc();
        if (r < (edge += mOptions.CornersPerMille)) return Corner();
        if (room >= 3 && r < (edge += mOptions.RetractsPerMille)) return Retract();
        // Emits M8 or M9 depending on the current coolant state, then flips that state.
        if (r < (edge += mOptions.MCodesPerMille)) return Emit(mCoolant ? "M9" : "M8"), void(mCoolant = !mCoolant);
        if (r < (edge += mOptions.DwellsPerMille)) return Emit("G4 P" + n4(rounded(mRandom.Range(0.1, 1.0))));
        Smooth();
    }

    // Keeps the tool within a few hundred millimetres of the origin.
    void Steer()
    {
        // Within radius 150 the heading is left alone. Beyond it, each call turns the heading a
        // fifth of the way toward the origin.
        if (std::hypot(mX, mY) < 150.0) return;
        const double home = std::atan2(-mY, -mX);
        // remainder brings the difference into [-pi, pi], so the turn takes the short way round.
        double d = std::remainder(home - mHeading, 2.0 * kPi);
        mHeading += 0.2 * d;
    }

    void LineTo(double x, double y, const std::string& feed = {})
    {
        // The stored position is the rounded value, which is the same value that is printed.
        mX = rounded(x);
        mY = rounded(y);
        Emit("G1 X" + n4(mX) + " Y" + n4(mY) + feed);
    }

    // A short step along a curve whose curvature wanders slowly: long smooth chains.
    void Smooth()
    {
        // The curvature follows a random walk clamped to ±0.25, which produces long, gently
        // bending chains.
        mCurvature += mRandom.Range(-0.02, 0.02);
        mCurvature = std::clamp(mCurvature, -0.25, 0.25);
        const double step = mRandom.Range(0.2, 1.0);
        mHeading += mCurvature * step * 0.1;
        Steer();
        LineTo(mX + step * std::cos(mHeading), mY + step * std::sin(mHeading));
    }

    void Corner()
    {
        // Turns 0.5 to 2.6 radians, to the left or to the right with equal odds.
        const double turn = mRandom.Range(0.5, 2.6) * (mRandom.Below(2) ? 1.0 : -1.0);
        mHeading += turn;
        Steer();
        const double length = mRandom.Range(1.0, 10.0);
        LineTo(mX + length * std::cos(mHeading), mY + length * std::sin(mHeading));
    }

    void Arc()
    {
        const bool ccw = mRandom.Below(2) != 0;
        const double radius = mRandom.Range(2.0, 20.0);
        // Mostly tangent to the path, else a corner into the arc.
        double toCentre = mHeading + (ccw ? kPi / 2.0 : -kPi / 2.0);
        // Three arcs in ten get a shifted centre, so the path enters the arc at a corner instead
        // of tangentially.
        if (mRandom.Below(10) < 3) toCentre += mRandom.Range(-1.5, 1.5);
        const double cx = rounded(mX + radius * std::cos(toCentre));
        const double cy = rounded(mY + radius * std::sin(toCentre));
        const double r = std::hypot(mX - cx, mY - cy);
        const double a0 = std::atan2(mY - cy, mX - cx);
        const double sweep = mRandom.Range(0.3, 2.0) * (ccw ? 1.0 : -1.0);
        const double a1 = a0 + sweep;
        const double ex = rounded(cx + r * std::cos(a1)), ey = rounded(cy + r * std::sin(a1));
        Emit(std::string(ccw ? "G3" : "G2") + " X" + n4(ex) + " Y" + n4(ey) + " I" + n4(rounded(cx - mX)) + " J" +
             n4(rounded(cy - mY)));
        mX = ex;
        mY = ey;
        // Sets the heading to the tangent at the arc's end, so the following smooth steps continue
        // the arc.
        mHeading = a1 + (ccw ? kPi / 2.0 : -kPi / 2.0);
        Steer();
    }

    // Up, across to the next pocket, down at a new feed.
    void Retract()
    {
        static constexpr int kFeeds[] = {200, 300, 400, 600};
        Emit("G0 Z5");
        // The new pocket starts anywhere within ±100 mm of the origin, with a fresh random heading
        // and zero curvature.
        mX = rounded(mRandom.Range(-100.0, 100.0));
        mY = rounded(mRandom.Range(-100.0, 100.0));
        Emit("G0 X" + n4(mX) + " Y" + n4(mY));
        mZ = rounded(-mRandom.Range(0.5, 3.0));
        Emit("G1 Z" + n4(mZ) + " F" + num::integer(kFeeds[mRandom.Below(4)]));
        mHeading = mRandom.Range(-kPi, kPi);
        mCurvature = 0.0;
    }

    const GeneratorOptions& mOptions;
    std::vector<std::string>& mOut;
    Random mRandom;
    double mX = 0.0, mY = 0.0, mZ = 0.0;
    double mHeading = 0.0, mCurvature = 0.0;
    bool mCoolant = false;
};

}  // namespace

std::vector<std::string> GenerateGCode(const GeneratorOptions& options)
{
    std::vector<std::string> lines;
    // Reserves at least 8 lines, because Run always emits the header and footer.
    lines.reserve(static_cast<std::size_t>(std::max<long long>(options.Lines, 8)));
    Writer(options, lines).Run();
    return lines;
}

std::string GenerateGCodeText(const GeneratorOptions& options)
{
    std::string text;
    // Every line, including the last, ends with LF.
    for (const std::string& l : GenerateGCode(options)) text.append(l).push_back('\n');
    return text;
}

}  // namespace mvx::bench
