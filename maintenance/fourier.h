#pragma once
// Amplitude spectrum of equally spaced samples by a direct discrete Fourier transform, and the
// chart helper that fills a spectrum series from a time series.
//
// The computation runs in a task: the source is copied off its chart series on the GUI thread,
// the spectrum computed on a worker, and shown on the GUI thread again.

#include <QColor>

#include <functional>
#include <span>
#include <vector>

class QLineSeries;

namespace mvx::maint {

struct Complex {
    double re = 0.0;
    double im = 0.0;
};

Complex ComplexMake(double re, double im) noexcept;
double ComplexAbs(Complex z) noexcept;
Complex ComplexAdd(Complex a, Complex b) noexcept;
Complex ComplexMul(Complex a, Complex b) noexcept;
Complex ComplexExp(Complex z) noexcept;

// No frequency above this is computed when the sampling step would allow more.
inline constexpr double SpectrumMaxFrequency = 5000.0;
// Samples transformed at most; a longer series is cut to its first samples.
inline constexpr int kSpectrumMaxSamples = 32000;
// Fewer samples than this give no spectrum.
inline constexpr int kSpectrumMinSamples = 10;

// Coefficient m (1-based; m = 1 is the mean term) of the transform of the first `sampleCount`
// samples.
Complex DftBin(std::span<const Complex> samples, int m, int sampleCount);

struct SpectrumPoint {
    double frequency = 0.0;  // Hz
    double magnitude = 0.0;
};

// Called after every 50th bin; returning false abandons the transform (the bins so far stay).
using SpectrumProgress = std::function<bool(const std::vector<SpectrumPoint>& done)>;

// Spectrum of the samples (x, y): the mean is removed, an odd last sample is left out, the step
// is |x[1] - x[0]|. Empty when there are fewer than 10 samples or the step is zero or not a
// number. `transformLength` (optional) receives the even number of samples transformed.
std::vector<SpectrumPoint> AmplitudeSpectrum(std::span<const double> x, std::span<const double> y,
                                             const SpectrumProgress& progress = {},
                                             int* transformLength = nullptr);

// The points of a chart series and its line colour (GUI thread).
struct SpectrumSource {
    std::vector<double> x, y;
    QColor colour;
};
SpectrumSource SpectrumSourceOf(const QLineSeries& source);

// The spectrum of a source (any thread) and the number of samples transformed (0 when none).
struct ComputedSpectrum {
    std::vector<SpectrumPoint> points;
    int length = 0;
    QColor colour;
};
ComputedSpectrum ComputeSpectrum(const SpectrumSource& source);

// Clears `target`, gives it the source's line colour and fills it with the spectrum (GUI thread).
void ShowSpectrum(const ComputedSpectrum& spectrum, QLineSeries& target);

}  // namespace mvx::maint
