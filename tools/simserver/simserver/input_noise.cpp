#include "simserver/input_noise.hpp"

#include <cmath>
#include <numbers>

namespace qorvex::simserver {
namespace {

// Noise density at the demodulator input, V/sqrt(Hz): a fraction of a
// millivolt remains behind the default filter (10 ms, third order).
constexpr double kNoiseDensity = 2e-4;
// Fixed phase of the signal path, radians.
constexpr double kPathPhase = 0.35;
// Drift: two gain terms and one phase term, amplitude and period (s).
constexpr double kGainDrift[2][2] = {{0.02, 7.3}, {0.008, 2.9}};
constexpr double kPhaseDrift[2] = {0.05, 11.0};

std::uint64_t mix(std::uint64_t x) {
  // splitmix64 finaliser: a counter-based generator, so a sample's noise
  // depends on its timestamp only, not on how the stream was cut into slices.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Near-normal deviate of unit variance from four 16-bit uniforms.
double normal(std::uint64_t bits) {
  double sum = 0;
  for (int i = 0; i < 4; ++i) sum += static_cast<double>((bits >> (16 * i)) & 0xFFFF);
  // Four uniforms on [0, 65536): mean 131070, variance 4 * 65536^2 / 12.
  return (sum - 131070.0) / (65536.0 / std::sqrt(3.0));
}

}  // namespace

InputNoise::InputNoise(std::uint64_t seed, std::uint64_t stream) : key_(mix(seed ^ mix(stream))) {
  for (int i = 0; i < 3; ++i) phase_[i] = 2 * std::numbers::pi * static_cast<double>(mix(key_ + static_cast<std::uint64_t>(i)) >> 11) * 0x1p-53;
}

std::complex<double> InputNoise::path(double seconds) const {
  constexpr double twoPi = 2 * std::numbers::pi;
  const double gain = 1.0 + kGainDrift[0][0] * std::sin(twoPi * seconds / kGainDrift[0][1] + phase_[0]) +
                      kGainDrift[1][0] * std::sin(twoPi * seconds / kGainDrift[1][1] + phase_[1]);
  const double phase = kPathPhase + kPhaseDrift[0] * std::sin(twoPi * seconds / kPhaseDrift[1] + phase_[2]);
  return std::polar(gain, phase);
}

std::complex<double> InputNoise::noise(std::uint64_t timestamp, double rate) const {
  const double sigma = kNoiseDensity * std::sqrt(rate / 2);
  const std::uint64_t h = mix(key_ ^ timestamp);
  return sigma * std::complex<double>(normal(h), normal(mix(h)));
}

}  // namespace qorvex::simserver
