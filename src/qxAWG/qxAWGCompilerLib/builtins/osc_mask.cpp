#include "qxAWG/qxAWGCompilerLib/builtins/osc_mask.hpp"

namespace qorvex::awg {

bool oscMaskInCoreGroup(std::uint32_t mask, bool pell, std::uint64_t coreCount, std::uint64_t awgIndex) {
  const std::uint32_t oscillators = pell ? 16 : 4;
  const std::uint32_t all = (1u << oscillators) - 1;
  if (mask > all) return false;
  if (coreCount != 1 && coreCount != 2 && coreCount != 4) return false;
  const std::uint64_t groups = 4 / coreCount;  // core groups of this layout
  if (coreCount != 4 && awgIndex >= groups) return false;
  if (coreCount == 4) return true;
  const std::uint32_t perGroup = oscillators / static_cast<std::uint32_t>(groups);
  const std::uint32_t allowed = ((1u << perGroup) - 1) << (perGroup * awgIndex);
  return (mask & ~allowed & all) == 0;
}

}  // namespace qorvex::awg
