#pragma once
// Advised PLL settings for a target closed-loop bandwidth and filter order:
// demodulator bandwidth, rate, P and I gains (D is always 0).
#include <cstdint>

namespace qorvex {

// The advisor's working values the search reads and writes (internal units).
struct PllGains {
  double targetBandwidth = 10000.0;
  std::int64_t filterOrder = 1;
  double demodBandwidth = 20000.0;
  double kp = 1.0;
  double ki = 0.0;
  double kd = 0.0;
  std::uint64_t rateExponent = 0;
  double sampleRate = 0.0;
};

// Reads targetBandwidth and filterOrder; an order outside 1 to 8 becomes 1
// with a warning. kp and ki keep their values where the search cannot place
// them.
void searchPllGains(PllGains& gains);

// The demodulator bandwidth the search starts from (its first stage).
double advisedDemodBandwidth(double targetBandwidth, std::int64_t order);
// The fastest rate exponent whose rate does not exceed 256 x the bandwidth.
std::uint64_t advisedRateExponent(double demodBandwidth);

}  // namespace qorvex
