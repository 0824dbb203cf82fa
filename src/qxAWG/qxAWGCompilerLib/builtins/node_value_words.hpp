#pragma once
// User values as the register words a node or oscillator takes. A value
// that has no such word (NaN, or beyond the word's range) gives none, so
// the caller can refuse it instead of converting out of range.
#include <cstdint>
#include <optional>

namespace qorvex::awg {

// The value truncated toward zero, when it lies within signed 64 bits.
std::optional<std::int64_t> truncatedInt64(double value);

// An oscillator's frequency word: trunc(frequency x 2^48 / sample rate).
std::optional<std::int64_t> frequencyWord(double frequency, double sampleRate);

// IEEE-754 bit patterns, single precision of the value and double.
std::uint32_t floatBits(double value);
std::uint64_t doubleBits(double value);

}  // namespace qorvex::awg
