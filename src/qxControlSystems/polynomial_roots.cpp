#include "qxControlSystems/polynomial_roots.hpp"

#include "utils/exception/qx_exception.hpp"

#include <string>

namespace qorvex::control {

namespace {
// Roots found and the degree they were asked for (after leading zeros).
std::pair<std::vector<Complex>, int> rootsOf(const std::vector<double>& coefficients) {
  std::vector<double> p = coefficients;
  stripLeadingZeros(p);
  if (p.size() < 2) return {{}, 0};
  const int asked = static_cast<int>(p.size()) - 1;
  int d = asked;
  std::vector<double> re(static_cast<std::size_t>(d), 0.0);
  std::vector<double> im(static_cast<std::size_t>(d), 0.0);
  findPolynomialRoots(p.data(), &d, re.data(), im.data());
  std::vector<Complex> roots;
  for (int i = 0; i < d; ++i) roots.emplace_back(re[static_cast<std::size_t>(i)], im[static_cast<std::size_t>(i)]);
  return {std::move(roots), asked};
}
}  // namespace

std::vector<Complex> polynomialRoots(const std::vector<double>& coefficients) {
  return rootsOf(coefficients).first;
}

std::vector<Complex> allPolynomialRoots(const std::vector<double>& coefficients) {
  auto [roots, asked] = rootsOf(coefficients);
  if (static_cast<int>(roots.size()) != asked)
    QX_THROW(QXException("Polynomial root finding failed: " + std::to_string(roots.size()) + " of " +
                         std::to_string(asked) + " roots found."));
  return std::move(roots);
}

}  // namespace qorvex::control
