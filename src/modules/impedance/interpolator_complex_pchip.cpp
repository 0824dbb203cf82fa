#include "modules/impedance/interpolator_complex_pchip.hpp"

#include <cmath>

namespace qorvex {

namespace {

using Complex = std::complex<double>;

Complex direction(Complex z) {
  const double magnitude = std::hypot(z.real(), z.imag());
  return magnitude > 2.220446049250313e-16 ? z / magnitude : Complex{};
}

// One-sided three-point end slope, kept shape-preserving.
Complex endSlope(double w0, double w1, Complex t0, Complex t1) {
  Complex d = ((2.0 * w0 + w1) * t0 - w0 * t1) / (w0 + w1);
  const Complex ud = direction(d);
  const Complex u0 = direction(t0);
  const Complex u1 = direction(t1);
  if (ud.real() != u0.real() || ud.imag() != u0.imag()) return {};
  if ((u0.real() != u1.real() || u0.imag() != u1.imag()) && std::abs(d) > std::abs(3.0 * t0)) return 3.0 * t0;
  return d;
}

}  // namespace

void InterpolatorComplexPchip::build(const std::vector<double>& x, const std::vector<Complex>& y) {
  const std::size_t n = x.size();
  if (n < 2 || y.size() < n) return;
  cubic_.assign(n - 1, {});
  quadratic_.assign(n - 1, {});
  slopes_.assign(n, {});
  std::vector<double> h(n - 1);
  std::vector<Complex> s(n - 1);
  for (std::size_t j = 0; j + 1 < n; ++j) {
    h[j] = x[j + 1] - x[j];
    s[j] = {(y[j + 1].real() - y[j].real()) / h[j], (y[j + 1].imag() - y[j].imag()) / h[j]};
  }
  if (n >= 3) {
    for (std::size_t i = 1; i + 1 < n; ++i) {
      const bool zero = (s[i - 1].real() == 0.0 && s[i - 1].imag() == 0.0) || (s[i].real() == 0.0 && s[i].imag() == 0.0);
      if (zero) continue;
      const double a = 2.0 * h[i - 1] + h[i];
      const double b = 2.0 * h[i] + h[i - 1];
      slopes_[i] = (a + b) / (a / s[i] + b / s[i - 1]);
    }
    slopes_[0] = endSlope(h[0], h[1], s[0], s[1]);
    slopes_[n - 1] = endSlope(h[n - 2], h[n - 3], s[n - 2], s[n - 3]);
  }
  for (std::size_t j = 0; j + 1 < n; ++j) {
    quadratic_[j] = (3.0 * s[j] - 2.0 * slopes_[j] - slopes_[j + 1]) / h[j];
    cubic_[j] = (slopes_[j] - 2.0 * s[j] + slopes_[j + 1]) / (h[j] * h[j]);
  }
}

Complex InterpolatorComplexPchip::evaluate(const std::vector<double>& x, const std::vector<Complex>& y, std::size_t i,
                                           double xq) {
  if (!built()) build(x, y);
  const std::size_t k = i - 1;
  const double t = xq - x[k];
  return ((cubic_[k] * t + quadratic_[k]) * t + slopes_[k]) * t + y[k];
}

}  // namespace qorvex
