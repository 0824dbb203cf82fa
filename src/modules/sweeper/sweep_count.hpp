#pragma once
// The whole count a sweep point waits for (samples to average, device clock
// ticks to settle), from the settings that give it. A count no 64-bit device
// counter holds (a setting near the largest double) would never be reached:
// it is refused with a message naming those settings, never converted into an
// arbitrary number.
#include "utils/exception/qx_exception.hpp"

#include <cstdint>
#include <sstream>
#include <string>

namespace qorvex {

inline std::uint64_t sweepCount(double count, const char* settings) {
  // 2^63: the device's timestamps and the counters compared with them are 64-bit.
  constexpr double limit = 9223372036854775808.0;
  if (count >= 0.0 && count < limit) return static_cast<std::uint64_t>(count);
  std::ostringstream text;
  text << "The sweep cannot wait for " << count << " " << settings << " of one point: lower them.";
  QX_THROW(QXAPIException(text.str()));
}

}  // namespace qorvex
