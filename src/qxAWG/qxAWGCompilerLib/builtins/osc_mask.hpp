#pragma once
// Which oscillators a program compiled for one core group may address.
#include <cstdint>

namespace qorvex::awg {

// True when the mask (bit k: oscillator k) touches only oscillators of core
// group awgIndex among coreCount groups: 16 oscillators with the Pell
// option (4 per group on one core), 4 without (1 per group). A group layout
// other than 1, 2 or 4 cores, or an index outside it, allows nothing.
bool oscMaskInCoreGroup(std::uint32_t mask, bool pell, std::uint64_t coreCount, std::uint64_t awgIndex);

}  // namespace qorvex::awg
