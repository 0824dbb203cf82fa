#pragma once
// Evaluation of transfer functions at points of the complex plane and on
// frequency grids.
#include "qxControlSystems/polynomial.hpp"
#include "qxControlSystems/transfer_fn.hpp"

#include <utility>
#include <vector>

namespace qorvex::control {

// num(x) / den(x) by Horner's rule; 0 for a vanishing numerator, +inf for a
// vanishing denominator.
Complex evaluateRational(const std::vector<double>& numerator, const std::vector<double>& denominator, Complex x);
// tf(x), delay included.
Complex evaluateAt(const TransferFn& tf, Complex x);
// tf(jw) (continuous) or tf(e^(jwT)) (discrete); w in Hz when inHz.
std::vector<Complex> freqResp(const TransferFn& tf, const std::vector<double>& frequencies, bool inHz);
// Magnitudes and phases (radians, not unwrapped) at the same points.
std::pair<std::vector<double>, std::vector<double>> bode(const TransferFn& tf, const std::vector<double>& frequencies,
                                                         bool inHz);
// Gain at s = 0 (z = 1), after cancelling a common power of s (z).
double dcGain(const TransferFn& tf);

}  // namespace qorvex::control
