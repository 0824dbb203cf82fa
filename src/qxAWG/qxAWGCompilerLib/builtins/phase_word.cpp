#include "qxAWG/qxAWGCompilerLib/builtins/phase_word.hpp"

#include <cmath>

namespace qorvex::awg {

std::optional<std::int32_t> phaseWord(double degrees) {
  if (!std::isfinite(degrees)) return std::nullopt;
  // 2^23 / 360 in single precision, the scale the hardware was specified with.
  constexpr float scale = 23301.689453125f;
  const float product = static_cast<float>(std::fmod(degrees, 360.0)) * scale;
  std::int32_t p = static_cast<std::int32_t>(std::lround(product));
  if (p == 0x400000) return p;  // half a turn stays positive
  if (p & 0x400000) return static_cast<std::int32_t>(static_cast<std::uint32_t>(p) | 0xffc00000u);
  return p & 0x3fffff;
}

}  // namespace qorvex::awg
