#pragma once
// Number helpers of the wave records: tick differences and conversions.
#include <cmath>
#include <cstdint>
#include <limits>

namespace qorvex::detail {

// b - a as a signed 64-bit number.
inline std::int64_t tickDifference(std::uint64_t a, std::uint64_t b) noexcept {
  return static_cast<std::int64_t>(b - a);
}

// Truncation toward zero; out of range (and NaN) gives 0x8000000000000000.
inline std::int64_t toInt64(double value) noexcept {
  if (!(value > -9223372036854775808.0 - 1.0 && value < 9223372036854775808.0)) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return static_cast<std::int64_t>(value);
}

// Equal within one epsilon relative to the smaller magnitude (at least the
// smallest normal); infinities only with the same sign; NaN never.
inline bool nearlyEqual(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return false;
  if (std::isinf(a) || std::isinf(b)) return a == b;
  const double smaller = std::max(std::min(std::fabs(a), std::fabs(b)), std::numeric_limits<double>::min());
  return std::fabs(a - b) <= std::numeric_limits<double>::epsilon() * smaller;
}

}  // namespace qorvex::detail
