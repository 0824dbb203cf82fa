#pragma once
// Mean, mean square and sample standard deviation of a stream of values in
// constant space (Welford's update).
#include <cmath>
#include <cstdint>
#include <limits>

namespace qorvex {

struct RunningStatistics {
  std::uint64_t count = 0;
  double meanValue = 0.0;
  double m2 = 0.0;
  double sumOfSquares = 0.0;

  // Returns the new m2. NaN or infinite values are taken as they are.
  double add(double x) noexcept {
    count = count + 1;
    const double n = static_cast<double>(count);
    const double old = meanValue;
    meanValue = (x - old) / n + old;
    sumOfSquares = x * x + sumOfSquares;
    m2 = (x - meanValue) * (x - old) + m2;
    return m2;
  }
  double mean() const noexcept { return count == 0 ? std::numeric_limits<double>::quiet_NaN() : meanValue; }
  double power() const noexcept {
    return count == 0 ? std::numeric_limits<double>::quiet_NaN() : sumOfSquares / static_cast<double>(count);
  }
  double stddev() const noexcept {
    return count < 2 ? std::numeric_limits<double>::quiet_NaN() : std::sqrt(m2 / static_cast<double>(count - 1));
  }
  void reset() noexcept { *this = RunningStatistics{}; }
};

inline double complexMagnitude(double re, double im) noexcept { return std::sqrt(re * re + im * im); }
inline double complexPhase(double re, double im) noexcept { return std::atan2(im, re); }

}  // namespace qorvex
