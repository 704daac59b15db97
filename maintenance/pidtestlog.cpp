/*
 * Writes and reads the text of a PID test log: a ten-line header (six "NAME : value" fields, a
 * blank, the stamp, a blank, the sample count), then one line per sample of position, setpoint,
 * current value and error, with CR LF line ends. ParsePidTestLog takes each header field from the
 * line where FormatPidTestLog writes it, so the two must change together. PidSamplesFromGathering
 * builds samples from a gathering file instead, and PidTestPoints gives how many points a test of
 * a given duration and period takes.
 */
#include "pidtestlog.h"

#include "gatheringfile.h"
#include "base/numtext.h"

#include <cmath>

namespace mvx::maint {

// Mantissa with 14 decimals and a signed exponent of at least three digits, padded on the left
// with blanks up to `width`. Example: 1234.5 gives exponent floor(log10 1234.5) = 3 and mantissa
// 1.2345, so "1.23450000000000E+003". Zero keeps exponent 0, and NaN or an infinity gives "NAN",
// "INF" or "-INF".
std::string ScientificText(double value, int width)
{
    std::string out;
    if (!std::isfinite(value)) {
        out = std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
    } else {
        int exponent = 0;
        double mantissa = value;
        if (value != 0.0) {
            // log10 near a power of ten can land one off, so the rounded mantissa text is checked
            // and the exponent moved by one; e.g. 9.999999999999999 rounds at 14 decimals to 10.0,
            // so the exponent becomes 1.
            exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
            mantissa = value / std::pow(10.0, exponent);
            std::string m = num::fixed(mantissa, 14);
            // Rounding may give 10.0...: one more in the exponent.
            if (std::fabs(num::parseLenient(m)) >= 10.0) {
                ++exponent;
                mantissa = value / std::pow(10.0, exponent);
            } else if (std::fabs(num::parseLenient(m)) < 1.0) {
                --exponent;
                mantissa = value / std::pow(10.0, exponent);
            }
        }
        out = num::fixed(mantissa, 14);
        out += exponent < 0 ? "E-" : "E+";
        std::string e = std::to_string(std::abs(exponent));
        while (e.size() < 3) e.insert(e.begin(), '0');
        out += e;
    }
    // A text already as wide as `width`, or wider, is kept as it is.
    if (static_cast<int>(out.size()) < width) out.insert(out.begin(), width - out.size(), ' ');
    return out;
}

std::string FormatPidTestLog(const PidTestLog& log)
{
    const char* eol = "\r\n";
    std::string t;
    t += "AXIS NAME : " + log.axis + eol;
    t += "START POSITION : " + log.start + eol;
    t += "PERIOD : " + log.period + eol;
    t += "SPEED : " + log.speed + eol;
    t += "DURATION : " + log.duration + eol;
    t += "LENGTH : " + log.length + eol;
    t += eol;
    t += log.stamp + eol;
    t += eol;
    t += "NB MEASURES : " + num::integer(static_cast<long long>(log.samples.size())) + eol;
    t += eol;
    for (const PidSample& s : log.samples) {
        t += num::fixed(s.x, 6) + " " + num::fixed(s.setpoint, 6) + " " + num::fixed(s.current, 6) + " " +
             ScientificText(s.error) + eol;
    }
    return t;
}

namespace {
// Splits on LF and drops one CR before it; empty lines in the middle are kept because the header
// is read by position, while a final LF adds no empty line.
std::vector<std::string> allLines(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

// The text after the first ":" and the character after it.
std::string valueAfterColon(const std::string& line)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return {};
    // "AXIS NAME : X1" gives "X1"; a colon at the very end of the line gives an empty value.
    return colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
}
}  // namespace

// Nullopt when there are fewer than ten lines or the count is not a non-negative integer. Samples
// are read until the announced count, and reading stops early at the first one that does not give
// four numbers; `complete` tells which. Example: count 5 with three readable sample lines gives
// three samples and complete == false. Lines after the announced samples are ignored.
std::optional<PidLogRead> ParsePidTestLog(std::string_view text)
{
    const std::vector<std::string> lines = allLines(text);
    if (lines.size() < 10) return std::nullopt;
    PidLogRead r;
    r.headerLines.assign(lines.begin(), lines.begin() + 10);
    std::string* fields[6] = {&r.log.axis, &r.log.start, &r.log.period, &r.log.speed, &r.log.duration, &r.log.length};
    for (int i = 0; i < 6; ++i) *fields[i] = valueAfterColon(lines[i]);
    r.log.stamp = lines[7];
    const std::optional<long long> n = num::parseIntStrict(valueAfterColon(lines[9]));
    if (!n || *n < 0) return std::nullopt;
    r.announced = static_cast<std::size_t>(*n);
    // Samples: four numbers each, blanks and line ends between them skipped.
    std::string rest;
    // Joining the lines with LF lets skip() pass line ends like blanks, so a sample's four numbers
    // may span lines.
    for (std::size_t i = 10; i < lines.size(); ++i) rest += lines[i] + "\n";
    std::size_t pos = 0;
    auto skip = [&] {
        while (pos < rest.size() && (rest[pos] == ' ' || rest[pos] == '\t' || rest[pos] == '\n')) ++pos;
    };
    while (r.log.samples.size() < r.announced) {
        double v[4];
        bool ok = true;
        for (double& x : v) {
            skip();
            std::size_t used = 0;
            x = num::parseLenient(std::string_view(rest).substr(pos), &used);
            // No number at `pos`, including the end of the text.
            if (used == 0) {
                ok = false;
                break;
            }
            pos += used;
        }
        if (!ok) break;
        r.log.samples.push_back({v[0], v[1], v[2], v[3]});
        // The rest of the sample's line is skipped.
        const std::size_t nl = rest.find('\n', pos);
        pos = nl == std::string::npos ? rest.size() : nl + 1;
    }
    r.complete = r.log.samples.size() == r.announced;
    return r;
}

// The first non-empty line holds the period and the second is skipped; samples start on the third.
// x is the line's index times the period, so a row dropped for a NaN still takes its time slot:
// with period 0.001 the fifth line gets x = 0.002. A period that is not positive or not finite is
// replaced by `fallbackPeriod`, and that is also written to `periodOut`.
std::vector<PidSample> PidSamplesFromGathering(std::string_view text, double fallbackPeriod, double* periodOut)
{
    std::vector<PidSample> out;
    const std::vector<std::string> lines = NonEmptyLines(text);
    double period = lines.empty() ? 0.0 : num::parseLenient(lines[0]);
    if (!(period > 0.0) || !std::isfinite(period)) period = fallbackPeriod;
    if (periodOut) *periodOut = period;
    if (lines.size() < 3) return out;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::vector<double> v = ReadSampleValues(lines[i], 3);
        if (std::isnan(v[0]) || std::isnan(v[1]) || std::isnan(v[2])) continue;
        out.push_back({static_cast<double>(i - 2) * period, v[0], v[1], v[2]});
    }
    return out;
}

std::optional<long long> PidTestPoints(double duration, double period)
{
    // Both ends of the test count: duration 1.0 and period 0.25 give round(4) + 1 = 5 points. A
    // quotient over 1e12 is refused so the cast to long long cannot overflow.
    if (!std::isfinite(duration) || !std::isfinite(period) || !(period > 0.0) || duration < 0.0) return std::nullopt;
    const double q = duration / period;
    if (!std::isfinite(q) || q > 1e12) return std::nullopt;
    return static_cast<long long>(std::nearbyint(q)) + 1;
}

}  // namespace mvx::maint
