#include "utils/clock/numeric.hpp"

#include <boost/math/special_functions/relative_difference.hpp>

#include <chrono>

namespace qorvex {

std::int64_t secondsSinceEpoch() noexcept {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool nearlyEqual(double a, double b) noexcept {
  // NaN and unequal infinities give the largest double, never <= 1.
  return boost::math::epsilon_difference(a, b) <= 1.0;
}

}  // namespace qorvex
