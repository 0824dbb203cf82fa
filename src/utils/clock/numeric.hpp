#pragma once
// Small numeric helpers.
#include <cstdint>

namespace qorvex {

// Truncated toward zero. Values outside the int64_t range saturate and NaN
// gives 0 (the plain conversion would be undefined there).
inline std::int64_t toInt64(double value) noexcept {
  if (!(value == value)) return 0;
  if (value >= 9223372036854775808.0) return INT64_MAX;
  if (value < -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(value);
}
// b - a.
inline std::int64_t tickDifference(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a));
}
// The system time in whole seconds since 1970-01-01 00:00 UTC.
std::int64_t secondsSinceEpoch() noexcept;
// At most one machine epsilon apart in Boost.Math's epsilon-difference sense.
bool nearlyEqual(double a, double b) noexcept;
inline bool floatEquals(float a, float b) noexcept { return a == b; }
inline bool doubleEquals(double a, double b) noexcept { return a == b; }

}  // namespace qorvex
