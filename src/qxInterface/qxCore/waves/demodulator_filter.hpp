#pragma once
// Model of the demodulators' low-pass filters: n identical first-order
// sections sharing one time constant.
#include <cstdint>
#include <vector>

namespace qorvex {

struct DemodulatorFilter {
  std::uint64_t order = 1;
};

// 3 dB and noise-equivalent-power factors of orders 0..8; other orders throw
// QXAPIException "Illegal order for demodulator.".
double getFactor3dB(const DemodulatorFilter& filter);
double getFactorNep(const DemodulatorFilter& filter);
// F / (2 pi max(x, 1e-15)): time constant to bandwidth and back.
double tcToBandwidth3dB(const DemodulatorFilter& filter, double x);
double tcToBandwidthNep(const DemodulatorFilter& filter, double x);
double bandwidth3dBToNep(const DemodulatorFilter& filter, double bandwidth3dB);
// Settling time in units of tc to reach `residual`; orders 0..8 (QXAPIException
// "Illegal order for demodulator." above).
double settlingTimeFactor(const DemodulatorFilter& filter, double residual);
bool exceedsFilterRatioLimit(double tc, double t);

// Magnitude response of one filter at equally spaced frequencies, recomputed
// only when a parameter changes.
class DemodFilterResponse {
public:
  void update(double timeConstant, std::uint64_t order, double frequencyStep, std::uint64_t count);
  double at(std::uint64_t i) const { return values_[i]; }
  const std::vector<double>& values() const noexcept { return values_; }

private:
  double timeConstant_ = 0.0;
  std::uint64_t order_ = 1;
  double frequencyStep_ = 1.0;
  std::uint64_t pointCount_ = 1;
  std::vector<double> values_;
};

}  // namespace qorvex
