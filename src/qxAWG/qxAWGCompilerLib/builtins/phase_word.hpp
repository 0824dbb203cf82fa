#pragma once
// Phases in degrees as the sine generators take them: a signed 23-bit word
// in which a full turn is 2^23.
#include <cstdint>
#include <optional>

namespace qorvex::awg {

// The word of a phase, reduced modulo 360 degrees first so that no phase
// overflows the conversion; none for NaN or an infinite phase.
std::optional<std::int32_t> phaseWord(double degrees);

}  // namespace qorvex::awg
