#pragma once
// The response calculation of the PLL advisor: closed-loop Bode response on
// a fixed grid, bandwidth, phase margin and the stability verdict.
#include "modules/pll-advisor/pll_gain_search.hpp"

#include <vector>

namespace qorvex {

struct PllResponse {
  std::vector<double> frequencies;  // 250 points, 0.1 Hz to 200 kHz, even in log10
  std::vector<double> real;
  std::vector<double> imag;
  double bandwidth = 0.0;
  double phaseMargin = 0.0;
  double phaseMarginFrequency = 0.0;
  bool stable = false;
};

// Throws QXAPIException "Illegal order for demodulator." for an order above 8
// (or negative).
PllResponse calculatePllResponse(const PllGains& gains, double stablePhaseMargin);

}  // namespace qorvex
