#pragma once
// Centred moving average over complex values, with shortened symmetric
// windows at both edges so that the first and last points stay as they are.
#include "logging/logger.hpp"

#include <complex>
#include <cstddef>
#include <vector>

namespace qorvex {

class MovingAverageFilter {
public:
  // `order` is the (odd) window length; `after` = (order - 1) / 2 points
  // follow the centre and `before` = (order + 1) / 2 leave the running sum.
  MovingAverageFilter(int order, int after, int before) : order_(order), after_(after), before_(before) {}

  void apply(const std::vector<std::complex<double>>& x, std::vector<std::complex<double>>& y) const {
    const std::size_t n = x.size();
    if (order_ <= 0 || n < static_cast<std::size_t>(order_)) {
      QX_LOG(error) << "Filter: Vector x is smaller than the order of Moving Average Filter.";
      y = x;
      return;
    }
    if (y.size() != 0 && y.size() != n) QX_LOG(warning) << "Filter: y.size != x.size. Will resize y to x.size.";
    y.assign(n, {});
    const auto before = static_cast<std::size_t>(before_);
    const auto after = static_cast<std::size_t>(after_);
    double re = 0.0;
    double im = 0.0;
    const auto add = [&](const std::complex<double>& v) { re += v.real(); im += v.imag(); };
    const auto sub = [&](const std::complex<double>& v) { re -= v.real(); im -= v.imag(); };
    for (std::size_t i = 0; i < n; ++i) {
      if (i == 0) {
        y[0] = x[0];
        re = x[0].real();
        im = x[0].imag();
      } else if (i < before) {
        add(x[2 * i - 1]);
        add(x[2 * i]);
        const double w = static_cast<double>(2 * i + 1);
        y[i] = {re / w, im / w};
      } else if (i + after < n) {
        add(x[i + after]);
        sub(x[i - before]);
        y[i] = {re / order_, im / order_};
      } else if (i == n - 1) {
        y[i] = x[i];
      } else {
        sub(x[2 * i - n - 1]);
        sub(x[2 * i - n]);
        const double w = static_cast<double>(2 * (n - i) - 1);
        y[i] = {re / w, im / w};
      }
    }
  }

private:
  int order_;
  int after_;
  int before_;
};

}  // namespace qorvex
