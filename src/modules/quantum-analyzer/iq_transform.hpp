#pragma once
// The shift, rotation and per-component scaling applied to complex results.
#include <complex>

namespace qorvex {

struct IqTransform {
  double shiftI = 0.0;
  double shiftQ = 0.0;
  double rotationDegrees = 0.0;
  double scalingI = 1.0;
  double scalingQ = 1.0;

  // Shift first, then rotate, then scale each component.
  std::complex<double> apply(std::complex<double> value) const;
};

}  // namespace qorvex
