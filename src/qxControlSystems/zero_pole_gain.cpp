#include "qxControlSystems/zero_pole_gain.hpp"

#include "qxControlSystems/polynomial_roots.hpp"
#include "utils/clock/numeric.hpp"

#include <limits>

namespace qorvex::control {

double rootsAndLeadingCoefficient(const std::vector<double>& polynomial, std::vector<Complex>& roots) {
  if (polynomial.empty()) return std::numeric_limits<double>::quiet_NaN();
  roots = polynomialRoots(polynomial);
  // Read the coefficient itself: counting back from the roots found would pick
  // a trailing coefficient whenever the root finder gave up early.
  for (double c : polynomial)
    if (!doubleEquals(c, 0.0)) return c;
  return 0.0;
}

ZeroPoleGain zeroPoleGain(const TransferFn& tf) {
  ZeroPoleGain out;
  const double kn = rootsAndLeadingCoefficient(tf.numerator, out.zeros);
  if (doubleEquals(kn, 0.0)) return out;
  const double kd = rootsAndLeadingCoefficient(tf.denominator, out.poles);
  out.gain = kn / kd;
  return out;
}

}  // namespace qorvex::control
