#pragma once
// What makes a simulated demodulator trace look measured: white noise on the
// demodulator input and a slow drift of its gain and phase, plus a fixed
// phase of the signal path (so that Y is not zero at the resonance). All of
// it follows from a seed: the same seed gives the same samples.
#include <complex>
#include <cstdint>
#include <optional>

namespace qorvex::simserver {

struct NoiseOptions {
  // Off by default: without a seed the signal is the exact model value.
  std::optional<std::uint64_t> seed;
};

class InputNoise {
public:
  // `stream` tells the demodulators of all devices apart.
  InputNoise(std::uint64_t seed, std::uint64_t stream);

  // Gain and phase of the signal path at device time `seconds`: a fixed phase
  // and a drift of a few percent over seconds.
  std::complex<double> path(double seconds) const;
  // One noise sample (volts, complex) for the sample at `timestamp`, of a
  // stream of `rate` samples per second: white noise of a fixed density, so
  // that the low-pass filter decides how much of it remains.
  std::complex<double> noise(std::uint64_t timestamp, double rate) const;

private:
  std::uint64_t key_;
  double phase_[3];
};

}  // namespace qorvex::simserver
