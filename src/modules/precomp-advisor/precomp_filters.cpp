#include "modules/precomp-advisor/precomp_filters.hpp"

#include "modules/precomp-advisor/precomp_coefficients.hpp"

#include <algorithm>
#include <cmath>

namespace qorvex::precomp {

void applyLinearFilter(std::vector<double> a, std::vector<double> b, std::vector<double>& x) {
  if (!a.empty() && a[0] != 1.0 && a[0] != 0.0) {
    const double a0 = a[0];
    for (double& v : a) v /= a0;
    for (double& v : b) v /= a0;
  }
  const std::size_t n = x.size();
  std::vector<double> y(n, 0.0);
  const double* xs = x.data();
  double* ys = y.data();
  for (std::size_t i = 0; i < n; ++i) {
    double acc = 0.0;
    const std::size_t nb = std::min(b.size(), i + 1);
    for (std::size_t j = 0; j < nb; ++j) acc += b[j] * xs[i - j];
    const std::size_t na = std::min(a.size(), i + 1);
    for (std::size_t j = 1; j < na; ++j) acc += -a[j] * ys[i - j];
    ys[i] = acc;
  }
  x = std::move(y);
}

void applyHardwareExponential(std::vector<double>& x, double fs, double timeConstant, double amplitude) {
  const double alpha = 1.0 - std::exp(-1.0 / (fs * timeConstant * (amplitude + 1.0)));
  const double beta = amplitude >= 0 ? amplitude / ((amplitude + 1.0) - alpha)
                                     : amplitude / ((1.0 - alpha) * (amplitude + 1.0));
  const double k = quantizeCoefficient(16.0 * alpha);
  const double g = quantizeCoefficient(beta);
  const std::size_t n = x.size();
  const std::size_t blocks = (n + kBlockSize - 1) / kBlockSize;
  // Block means of the wave as it came in.
  std::vector<double> mean(blocks, 0.0);
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t end = std::min(kBlockSize * b + kBlockSize, n);
    double sum = 0.0;
    for (std::size_t i = kBlockSize * b; i < end; ++i) sum += x[i];
    mean[b] = sum / static_cast<double>(end - kBlockSize * b);
  }
  // Two interleaved states, each moved once per 16 samples from the two
  // blocks before the current one.
  double state[2] = {0.0, 0.0};
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t b = i / kBlockSize;
    if (i % kBlockSize == 0) {
      const double m = (b >= 1 ? mean[b - 1] : 0.0) + (b >= 2 ? mean[b - 2] : 0.0);
      state[b % 2] += k * (m / 2.0 - state[b % 2]);
    }
    x[i] += g * (state[b % 2] - x[i]);
  }
}

void applyHardwareHighpass(std::vector<double>& x, double fs, double timeConstant) {
  const double k = 2.0 * timeConstant * fs;
  const std::size_t n = x.size();
  // A block-wise integral that is never reset.
  double acc = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % kBlockSize == 0) {
      const std::size_t end = std::min(i + kBlockSize, n);
      for (std::size_t j = i; j < end; ++j) acc += x[j];
    }
    x[i] += (2.0 * acc - x[i]) / k;
  }
}

void applyHardwareBounce(std::vector<double>& x, double fs, double delay, double amplitude) {
  const std::size_t d = sampleCount(delay * fs, static_cast<double>(x.size()));
  const std::vector<double> c = x;
  for (std::size_t i = d; i < x.size(); ++i) x[i] = amplitude * c[i - d] + c[i];
}

StageFilter exponentialInverseFilter(double fs, double timeConstant, double amplitude) {
  const auto [c, g] = exponentialCoefficients(fs, timeConstant, amplitude);
  return {{1.0, -(1.0 - c)}, {g * c + (1.0 - g), -(1.0 - g) * (1.0 - c)}};
}

StageFilter highpassInverseFilter(double fs, double timeConstant) {
  const double k = 2.0 * timeConstant * fs;
  return {{1.0, -1.0}, {(k + 1.0) / k, -(k - 1.0) / k}};
}

StageFilter bounceInverseFilter(double fs, double delay, double amplitude, std::size_t waveLength) {
  const std::size_t d = sampleCount(delay * fs, static_cast<double>(waveLength));
  std::vector<double> numerator(d + 1, 0.0);
  numerator[0] = 1.0;
  numerator[d] = amplitude;  // with no delay the amplitude replaces the 1
  return {{1.0}, std::move(numerator)};
}

StageFilter firFilter(const std::vector<double>& coefficients) { return {{1.0}, firTaps(coefficients)}; }

}  // namespace qorvex::precomp
