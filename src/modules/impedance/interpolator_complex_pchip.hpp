#pragma once
// Shape-preserving piecewise cubic Hermite interpolation of complex values
// over real abscissas; real and imaginary parts share the slope formulas.
// The interpolator keeps only its coefficients: every call passes the
// abscissas and values, and the first evaluation builds it.
#include <complex>
#include <cstddef>
#include <vector>

namespace qorvex {

class InterpolatorComplexBase {
public:
  virtual ~InterpolatorComplexBase() = default;
  // The value at `xq` of the cubic of the interval from x[i-1] to x[i]
  // (i counts from 1; no clamping, xq may lie outside the interval).
  virtual std::complex<double> evaluate(const std::vector<double>& x, const std::vector<std::complex<double>>& y,
                                        std::size_t i, double xq) = 0;
};

class InterpolatorComplexPchip final : public InterpolatorComplexBase {
public:
  std::complex<double> evaluate(const std::vector<double>& x, const std::vector<std::complex<double>>& y,
                                std::size_t i, double xq) override;
  // Builds the coefficients; fewer than two abscissas build nothing.
  void build(const std::vector<double>& x, const std::vector<std::complex<double>>& y);
  bool built() const noexcept { return !cubic_.empty(); }
  const std::vector<std::complex<double>>& slopes() const noexcept { return slopes_; }

private:
  std::vector<std::complex<double>> cubic_;
  std::vector<std::complex<double>> quadratic_;
  std::vector<std::complex<double>> slopes_;
};

}  // namespace qorvex
