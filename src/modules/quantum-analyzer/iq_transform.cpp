#include "modules/quantum-analyzer/iq_transform.hpp"

#include <cmath>
#include <numbers>

namespace qorvex {

std::complex<double> IqTransform::apply(std::complex<double> value) const {
  const double theta = rotationDegrees * std::numbers::pi / 180.0;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double x = value.real() + shiftI;
  const double y = value.imag() + shiftQ;
  return {scalingI * (x * c - y * s), scalingQ * (x * s + y * c)};
}

}  // namespace qorvex
