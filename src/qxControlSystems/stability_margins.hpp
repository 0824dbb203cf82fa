#pragma once
// Gain and phase margins and the bandwidth of a transfer function, from the
// exact crossover frequencies (real roots of polynomials in the frequency).
#include "qxControlSystems/polynomial.hpp"
#include "qxControlSystems/transfer_fn.hpp"

#include <vector>

namespace qorvex::control {

struct StabilityMargins {
  bool stable = true;                       // no negative phase margin
  std::vector<double> gainMargins;          // 1/|G| at the phase crossovers
  std::vector<double> phaseMargins;         // degrees, within (-180, 180]
  std::vector<double> gainMarginFrequencies;   // rad/s
  std::vector<double> phaseMarginFrequencies;  // rad/s
};

// Every margin of the open loop tf. Throws QXException when the root finder
// cannot deliver all crossover candidates.
StabilityMargins allMargins(const TransferFn& tf);
// One gain margin (closest to 1 in log2 terms) and one phase margin (smallest
// magnitude); +inf with a NaN frequency when there is none.
StabilityMargins margin(const TransferFn& tf);
// Lowest frequency where |tf| falls to 10^-0.15 of its DC gain; NaN for an
// infinite DC gain, +inf for a zero DC gain or no crossing.
double bandwidth(const TransferFn& tf, bool inHz);

// Margins at the real positive frequencies among the candidates, appended in
// two groups: margins of at least 1 first.
void gainMarginsFromCrossings(const std::vector<Complex>& candidates, const TransferFn& G,
                              std::vector<double>& gainMargins, std::vector<double>& frequencies);
void phaseMarginsFromCrossings(const std::vector<Complex>& candidates, const TransferFn& G,
                               std::vector<double>& phaseMargins, std::vector<double>& frequencies);

}  // namespace qorvex::control
