#include "modules/precomp-advisor/precomp_coefficients.hpp"

#include <algorithm>
#include <cmath>

namespace qorvex::precomp {

namespace {
constexpr double kMantissaMin = -131072.0;
constexpr double kMantissaMax = 131071.0;
}  // namespace

double quantizeCoefficient(double value) {
  if (std::isnan(value)) return kMantissaMin / std::ldexp(1.0, 17);
  int exponent = 0;
  if (std::abs(value) != 0.0) {
    // Limited before the conversion: infinities and denormals stay in 0..3.
    const double e = std::trunc(std::floor(-std::log2(std::abs(value))) / 4.0);
    exponent = static_cast<int>(std::clamp(e, 0.0, 3.0));
  }
  const double scale = std::ldexp(1.0, 17 + 4 * exponent);
  const double mantissa = std::clamp(std::round(scale * value), kMantissaMin, kMantissaMax);
  return mantissa / scale;
}

std::uint64_t sampleCount(double value, double limit) {
  const double rounded = std::round(value);
  if (!(rounded > 0.0)) return 0;  // NaN too
  return static_cast<std::uint64_t>(std::min(rounded, limit));
}

ExponentialCoefficients exponentialCoefficients(double fs, double timeConstant, double amplitude) {
  const double a = std::isnan(amplitude) ? 0.0 : std::max(amplitude, -0.999999);
  const double tau = std::max(timeConstant, 1e-32);
  double alpha = std::min(0.999999, 1.0 - std::exp(-1.0 / (fs * tau * (a + 1.0))));
  // Two interleaved states of 8 samples each: the state moves every 16 samples.
  double r = -16.0 * alpha;
  if (r < -1.0) {
    r = -1.0;
    alpha = 1.0 / 16.0;
  }
  const double beta = a > 0 ? a / ((a + 1.0) - alpha) : a / ((1.0 - alpha) * (a + 1.0));
  double rate = quantizeCoefficient(r) / -16.0;
  if (rate == 0.0) rate = quantizeCoefficient(-1.0) / -16.0;
  return {rate, quantizeCoefficient(beta)};
}

ExponentialSetting snapExponential(double fs, double timeConstant, double amplitude) {
  const auto [c, g] = exponentialCoefficients(fs, timeConstant, amplitude);
  const double d = 1.0 - c;
  const double a = g >= 0 ? d * g / (1.0 - g) : d * g / (c * g + (1.0 - g));
  const double tau = -1.0 / (fs * std::log(d) * (a + 1.0));
  return {tau, a};
}

double snapHighpassTimeConstant(double fs, double timeConstant) {
  const double t = std::min(268440000.0 / fs, std::max(2.083e-10, timeConstant));
  const double q = quantizeCoefficient(1.0 / (2.0 * fs * t));
  return (1.0 / q) / (2.0 * fs);
}

double snapBounceDelay(double fs, double delay) {
  return static_cast<double>(sampleCount(delay * fs, kMaxBounceSamples)) / fs;
}

std::vector<double> quantizeFirCoefficients(std::vector<double> coefficients) {
  coefficients.resize(kFirCoefficientCount, 0.0);
  for (double& v : coefficients) {
    if (std::isnan(v)) {
      v = 0.0;
    } else if (v > 4.0) {
      v = 4.0;
    } else if (v < -4.0) {
      v = -4.0;
    } else {
      v = std::round(v * 32768.0) / 32768.0;
    }
  }
  return coefficients;
}

std::vector<double> firTaps(const std::vector<double>& coefficients) {
  std::vector<double> taps;
  taps.reserve(2 * coefficients.size());
  for (std::size_t i = 0; i < coefficients.size(); ++i) {
    taps.push_back(coefficients[i]);
    if (i >= kBlockSize) taps.push_back(coefficients[i]);
  }
  return taps;
}

}  // namespace qorvex::precomp
