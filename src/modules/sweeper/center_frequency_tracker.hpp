#pragma once
// The synthesizer centre frequency in force at the current grid point of a
// Brisk sweep, followed from the points' node settings.
#include <limits>
#include <string>

#include "modules/sweeper/brisk_sweeper_parameters.hpp"

namespace qorvex {

class CenterFrequencyTracker {
public:
  CenterFrequencyTracker(const ConstBriskSweeperParameters& view, BriskSweeperParameters& parameters);

  // NaN until a point sets it; 0 on the baseband path.
  double centerFrequency() const noexcept { return centerFrequency_; }

private:
  void onGridPointIndex(std::uint64_t index);

  const ConstBriskSweeperParameters& view_;
  double centerFrequency_ = std::numeric_limits<double>::quiet_NaN();
  ScopedSubscription connection_;
};

// Throws QXAPIException "The BRISKLI sweeper only supports demodulator data."
// unless the path is a demodulator sample path.
void checkSupportedNode(const std::string& path);

}  // namespace qorvex
