/*
 * Computes an amplitude spectrum by summing the discrete Fourier transform bin by bin, and moves
 * chart points in and out of it. SpectrumSourceOf copies a series' points and colour,
 * ComputeSpectrum runs AmplitudeSpectrum on that copy, and ShowSpectrum replaces a series' points
 * with the frequency and magnitude pairs.
 */
#include "fourier.h"

#include <QLineSeries>
#include <QPen>

#include <cmath>
#include <numbers>

namespace mvx::maint {

Complex ComplexMake(double re, double im) noexcept { return {re, im}; }
double ComplexAbs(Complex z) noexcept { return std::sqrt(z.re * z.re + z.im * z.im); }
Complex ComplexAdd(Complex a, Complex b) noexcept { return {a.re + b.re, a.im + b.im}; }
Complex ComplexMul(Complex a, Complex b) noexcept
{
    return {a.re * b.re - a.im * b.im, b.re * a.im + a.re * b.im};
}
Complex ComplexExp(Complex z) noexcept
{
    // Euler's formula: e^re · (cos im + i·sin im).
    const double e = std::exp(z.re);
    return {e * std::cos(z.im), e * std::sin(z.im)};
}

Complex DftBin(std::span<const Complex> samples, int m, int sampleCount)
{
    Complex sum = ComplexMake(0.0, 0.0);
    if (sampleCount <= 0) return sum;
    const int n = std::min<int>(sampleCount, static_cast<int>(samples.size()));
    // The angle uses m - 1, so m = 1 is the zero-frequency term. With a count of 8 and m = 3, each
    // successive sample turns by -2π·2/8 = -π/2.
    const double w = -2.0 * std::numbers::pi * static_cast<double>(m - 1) / static_cast<double>(sampleCount);
    for (int k = 0; k < n; ++k)
        sum = ComplexAdd(sum, ComplexMul(samples[k], ComplexExp(ComplexMake(0.0, w * k))));
    return sum;
}

std::vector<SpectrumPoint> AmplitudeSpectrum(std::span<const double> x, std::span<const double> y,
                                             const SpectrumProgress& progress, int* transformLength)
{
    std::vector<SpectrumPoint> out;
    if (transformLength) *transformLength = 0;
    std::size_t n = std::min(x.size(), y.size());
    if (n < static_cast<std::size_t>(kSpectrumMinSamples)) return out;
    // A longer series is cut to its first kSpectrumMaxSamples pairs.
    if (n > static_cast<std::size_t>(kSpectrumMaxSamples)) n = kSpectrumMaxSamples;

    const double dt = std::fabs(x[1] - x[0]);
    // Equal first abscissae would put every bin at an infinite frequency.
    if (!(dt > 0.0) || !std::isfinite(dt)) return out;

    // The mean is taken over all n pairs, including an odd last one that the transform leaves out.
    double mean = 0.0;
    for (std::size_t k = 0; k < n; ++k) mean += y[k];
    mean /= static_cast<double>(n);

    const int half = static_cast<int>(n / 2);
    const int count = 2 * half;
    std::vector<Complex> samples(count);
    for (int k = 0; k < count; ++k) samples[k] = ComplexMake(y[k] - mean, 0.0);

    int bins = half;
    // Bins are limited to frequencies below SpectrumMaxFrequency when 1/(2·dt) is higher. With dt
    // = 1e-5 and half = 500, 0.1·500 gives 50 bins, the last at 49/(1000·1e-5) = 4900 Hz.
    if (1.0 / (2.0 * dt) > SpectrumMaxFrequency)
        bins = static_cast<int>(std::nearbyint(2.0 * dt * SpectrumMaxFrequency * half));  // half to even
    if (bins < 1) return out;
    if (bins > half) bins = half;
    // The length is reported only once at least one bin will be computed; every earlier return
    // leaves it at 0.
    if (transformLength) *transformLength = count;

    out.reserve(bins);
    for (int m = 1; m <= bins; ++m) {
        // Dividing by half turns a sine of amplitude A, whose bin magnitude is A·count/2, back
        // into A.
        double magnitude = ComplexAbs(DftBin(samples, m, count)) / half;
        if (!std::isfinite(magnitude)) magnitude = 0.0;  // a sample that is not a number
        out.push_back({(m - 1) / (count * dt), magnitude});
        // Progress is asked after bins 50, 100 and so on; a false answer keeps the bins computed
        // so far.
        if (progress && m % 50 == 0 && !progress(out)) break;
    }
    return out;
}

SpectrumSource SpectrumSourceOf(const QLineSeries& source)
{
    SpectrumSource in;
    const QList<QPointF> points = source.points();
    in.x.resize(static_cast<std::size_t>(points.size()));
    in.y.resize(static_cast<std::size_t>(points.size()));
    for (qsizetype i = 0; i < points.size(); ++i) {
        in.x[static_cast<std::size_t>(i)] = points[i].x();
        in.y[static_cast<std::size_t>(i)] = points[i].y();
    }
    in.colour = source.color();
    return in;
}

ComputedSpectrum ComputeSpectrum(const SpectrumSource& source)
{
    ComputedSpectrum out;
    out.points = AmplitudeSpectrum(source.x, source.y, {}, &out.length);
    out.colour = source.colour;
    return out;
}

void ShowSpectrum(const ComputedSpectrum& spectrum, QLineSeries& target)
{
    target.clear();
    target.setColor(spectrum.colour);
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(spectrum.points.size()));
    for (const SpectrumPoint& p : spectrum.points) points.append(QPointF(p.frequency, p.magnitude));
    target.replace(points);
}

}  // namespace mvx::maint
