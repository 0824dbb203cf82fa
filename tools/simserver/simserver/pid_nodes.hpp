#pragma once
// The PID controllers (devices with the PID option) and PLL settings of a
// simulated device, and the error signal a PID streams: a bowl of its gains
// with a known minimum, so that a tuner can be checked against it.
#include <cstdint>

#include "simserver/device_catalog.hpp"
#include "simserver/node_tree.hpp"

namespace qorvex::simserver {

inline constexpr int kPidCount = 4;
inline constexpr int kPllCount = 2;

// pids/N/{input, output, inputchannel, outputchannel, p, i, d,
// dlimittimeconstant, rate, center, range, limitlower, limitupper,
// demod/{order, timeconstant, harmonic}, stream/{rate, error}} for N < 4 on
// devices with the PID option; plls/N/{autotimeconstant, autopid, p, i, d,
// timeconstant, order, harmonic} for N < 2 on every device.
void addPidNodes(NodeTree& tree, const DeviceSpec& device);

// The error bowl. With u = p - 2, v = (i - 2000) / 1000, w = (d - 1e-4) / 1e-4,
// z = (dlimittimeconstant - 1e-5) / 1e-5 and r2 = u^2 + v^2 + w^2 + z^2:
// mean = r2 + 1e-6 and s = 0.2 * mean; the samples alternate mean + s (even
// sample index) and mean - s. Terms a tuner leaves alone add a constant.
struct PidErrorBowl {
  double mean;
  double spread;
};
PidErrorBowl pidErrorBowl(double p, double i, double d, double dLimitTimeConstant);
// What a tuner measures over an even number of samples: variance^2 + mean^2.
double pidErrorCost(double p, double i, double d, double dLimitTimeConstant);

}  // namespace qorvex::simserver
