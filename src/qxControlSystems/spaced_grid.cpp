#include "qxControlSystems/spaced_grid.hpp"

#include <cmath>

namespace qorvex::control {

namespace {

// With one point the step is never used; avoids 0 / 0.
double stepOf(double lo, double hi, std::size_t n) {
  return n > 1 ? (hi - lo) / static_cast<double>(n - 1) : 0.0;
}

}  // namespace

std::vector<double> linspace(double lo, double hi, std::size_t n) {
  std::vector<double> values(n);
  const double step = stepOf(lo, hi, n);
  for (std::size_t i = 0; i < n; ++i) values[i] = lo + static_cast<double>(i) * step;
  return values;
}

std::vector<double> logspace(double lo, double hi, std::size_t n) {
  std::vector<double> values(n);
  const double step = stepOf(lo, hi, n);
  for (std::size_t i = 0; i < n; ++i) values[i] = std::pow(10.0, static_cast<double>(i) * step + lo);
  return values;
}

}  // namespace qorvex::control
