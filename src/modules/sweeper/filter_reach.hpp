#pragma once
// What the demodulator filters can be asked for in automatic bandwidth
// control: no narrower than the hardware's longest time constant. A maximum
// bandwidth below that, or an omega suppression that no grid frequency can
// reach with it, cannot be honoured (the plan would fall back to the longest
// filter at every point, wider than asked, for hours): such requests are
// refused with the parameter and the values that work.
#include <cstdint>

#include "device/common/hw_time_constant.hpp"

namespace qorvex {

// NEP bandwidth, Hz, of a filter of `order` at the family's longest realised time constant.
double narrowestBandwidth(const HwTimeConstant& hw, std::uint64_t order);

// Throw QXAPIException naming "maxbandwidth" when it lies below `narrowest`.
void refuseMaxBandwidthBelow(double maxBandwidth, double narrowest, std::uint64_t order);

// Throw QXAPIException naming "omegasuppression" when it is above
// `reachableDb`, the most the filter damps at `highestFrequency` (the highest
// frequency the suppression applies to).
void refuseOmegaSuppressionBeyond(double suppressionDb, std::uint64_t order, double reachableDb,
                                  double highestFrequency);

}  // namespace qorvex
