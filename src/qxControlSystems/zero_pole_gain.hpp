#pragma once
// Zero-pole-gain form of a transfer function.
#include "qxControlSystems/polynomial.hpp"
#include "qxControlSystems/transfer_fn.hpp"

#include <vector>

namespace qorvex::control {

struct ZeroPoleGain {
  std::vector<Complex> zeros;
  std::vector<Complex> poles;
  double gain = 0.0;
};

// Fills `roots` with the polynomial's roots and returns its first non-zero
// coefficient (0 when every coefficient is 0, NaN for an empty polynomial,
// which leaves `roots` untouched).
double rootsAndLeadingCoefficient(const std::vector<double>& polynomial, std::vector<Complex>& roots);

// Gain 0 and no poles when the numerator is all zeros.
ZeroPoleGain zeroPoleGain(const TransferFn& tf);

}  // namespace qorvex::control
