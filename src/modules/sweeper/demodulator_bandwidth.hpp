#pragma once
// Bandwidth and settling rules of the swept demodulators: the key and
// settings published per demodulator, the omega-suppression limits, the
// per-point bandwidth limits from the grid spacing, and the settling time of
// a set of filters.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/types/device_serial.hpp"

namespace qorvex {

struct DemodKey {
  DeviceSerial device;
  std::uint64_t index = 0;

  friend bool operator==(const DemodKey& a, const DemodKey& b) noexcept {
    return a.device == b.device && a.index == b.index;
  }
  friend auto operator<=>(const DemodKey& a, const DemodKey& b) noexcept {
    if (auto c = a.device <=> b.device; c != 0) return c;
    return a.index <=> b.index;
  }
};

struct DemodulatorSettings {
  double timeconstant = 0.0;  // s
  double bandwidth = 0.0;     // Hz, noise-equivalent power
  std::int64_t order = 0;
};
using DemodulatorSettingsMap = std::map<DemodKey, DemodulatorSettings>;

// Same size, same keys and orders, time constants and bandwidths nearly equal.
bool sameDemodulatorSettings(const DemodulatorSettingsMap& a, const DemodulatorSettingsMap& b);

// The demodulator (0..9) of "/devN/demods/D/sample".
std::optional<std::uint64_t> demodIndexFromSamplePath(const std::string& path);

// Time constant whose filter of `order` damps a component at `frequency` by
// `suppressionDb`: sqrt(10^(dB / (10 order)) - 1) / (2 pi f).
double omegaSuppressionTimeConstant(double suppressionDb, std::int64_t order, double frequency);
// Largest NEP bandwidth that still damps a component at `frequency` by
// `suppressionDb` (1e9 times the frequency scale when suppression is off).
double omegaLimitBandwidth(double suppressionDb, std::uint64_t order, double frequency);
// The inverses: the most damping, dB, of a component at `frequency` by a
// filter of `order` with time constant at most `timeConstant` (the first
// rule), or NEP bandwidth at least `bandwidth` (the second).
double largestSuppressionWithin(double timeConstant, std::int64_t order, double frequency);
double largestSuppressionAbove(double bandwidth, std::uint64_t order, double frequency);

// Per grid point, half the distance to the nearest distinct neighbour, a
// neighbour already held narrow leaving the rest of the gap to this side.
// One point: the largest double; none: empty.
std::vector<double> bandwidthLimitsFromSpacing(const std::vector<double>& frequencies);

// max(settlingTime, max over the demodulators of settlingTimeFactor(order,
// inaccuracy) * timeconstant).
double effectiveSettlingTime(const DemodulatorSettingsMap& settings, double settlingTime, double inaccuracy);

}  // namespace qorvex
