#include "qxAWG/qxAWGCompilerLib/builtins/node_value_words.hpp"

#include <bit>
#include <cmath>

namespace qorvex::awg {

std::optional<std::int64_t> truncatedInt64(double value) {
  const double whole = std::trunc(value);
  // -2^63 is exact in a double; 2^63 itself is already out of range. NaN fails both.
  if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return std::nullopt;
  return static_cast<std::int64_t>(whole);
}

std::optional<std::int64_t> frequencyWord(double frequency, double sampleRate) {
  return truncatedInt64(frequency * 281474976710656.0 / sampleRate);
}

std::uint32_t floatBits(double value) { return std::bit_cast<std::uint32_t>(static_cast<float>(value)); }

std::uint64_t doubleBits(double value) { return std::bit_cast<std::uint64_t>(value); }

}  // namespace qorvex::awg
