#include "qxControlSystems/pade.hpp"

#include <algorithm>
#include <cmath>

namespace qorvex::control {

std::pair<std::vector<double>, std::vector<double>> padeCoefficients(double T, std::uint64_t n) {
  if (T == 0.0) return {{1.0}, {1.0}};
  std::vector<double> num(n + 1, 0.0);
  std::vector<double> den(n + 1, 0.0);
  num[n] = 1.0;
  den[n] = 1.0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const double f = static_cast<double>(n - i) * T / static_cast<double>(2 * n - i) / static_cast<double>(i + 1);
    num[n - i - 1] = -f * num[n - i];
    den[n - i - 1] = f * den[n - i];
  }
  const double lead = den[0];
  for (auto& c : num) c /= lead;
  for (auto& c : den) c /= lead;
  return {std::move(num), std::move(den)};
}

TransferFn pade(const TransferFn& sys, std::uint64_t order) {
  TransferFnProperties props = sys.properties;
  props.delay = 0.0;
  if (sys.properties.samplingTime == 0.0) {
    auto [num, den] = padeCoefficients(sys.properties.delay, order);
    const TransferFnPade approximant(std::move(num), std::move(den),
                                     TransferFnProperties(sys.properties.samplingTime, 0.0, "pade", "pade", "pade"));
    TransferFn out = mult(sys, approximant);
    out.properties = props;
    return out;
  }
  if (sys.properties.delay > 0.0) {
    // z^-k: whole samples only.
    const auto k = static_cast<std::size_t>(sys.properties.delay);
    std::vector<double> num = sys.numerator;
    std::vector<double> den = sys.denominator;
    num.insert(num.begin(), k, 0.0);
    den.insert(den.end(), k, 0.0);
    return TransferFn(std::move(num), std::move(den), std::move(props));
  }
  return sys;
}

TransferFn pade(const TransferFn& sys) {
  const double delay = sys.properties.delay;
  const std::uint64_t order =
      delay > 0.0 ? static_cast<std::uint64_t>(std::min(std::ceil(delay + 3.0), 10.0)) : 0;
  return pade(sys, order);
}

}  // namespace qorvex::control
