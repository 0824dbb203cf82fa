#pragma once
// The number formats of the output precompensation hardware, and the rules
// that bring user settings to values the hardware can represent. Every
// float-to-integer step is limited in floating point first, so no setting
// (NaN, infinite, huge) reaches an out-of-range conversion.
#include <cstdint>
#include <vector>

namespace qorvex::precomp {

// Samples the hardware handles per clock cycle: the block size of its stages.
inline constexpr std::size_t kBlockSize = 8;
inline constexpr std::size_t kFirCoefficientCount = 40;
inline constexpr std::size_t kExponentialCount = 8;
inline constexpr double kMaxBounceSamples = 248;
inline constexpr std::int64_t kMinWaveLength = 200;
// Each set of a source setting rebuilds nine waves of this length (initial,
// forward and backward: grid, x and y) on the module's thread: a million
// samples keep that well inside a set's time-out even on a busy machine,
// where ten million took most of it.
inline constexpr std::int64_t kMaxWaveLength = 1000000;

// Nearest value m / 2^(17 + 4e) with m a signed 18-bit integer and the scale
// exponent e in 0..3 chosen by the magnitude; NaN gives -131072 / 2^17.
double quantizeCoefficient(double value);

// Round half away from zero to a whole number of samples, held in [0, limit].
std::uint64_t sampleCount(double value, double limit);

// An exponential stage as the hardware runs it: rate per sample and gain.
struct ExponentialCoefficients {
  double rate;
  double gain;
};
ExponentialCoefficients exponentialCoefficients(double fs, double timeConstant, double amplitude);

// Representable settings. The exponential one gives (time constant, amplitude).
struct ExponentialSetting {
  double timeConstant;
  double amplitude;
};
ExponentialSetting snapExponential(double fs, double timeConstant, double amplitude);
double snapHighpassTimeConstant(double fs, double timeConstant);
double snapBounceDelay(double fs, double delay);

// The coefficients cut or padded to 40, each held in [-4, 4] on a 2^-15 grid;
// NaN becomes 0.
std::vector<double> quantizeFirCoefficients(std::vector<double> coefficients);
// The first 8 coefficients once, each further one twice: 72 taps for 40.
std::vector<double> firTaps(const std::vector<double>& coefficients);

}  // namespace qorvex::precomp
