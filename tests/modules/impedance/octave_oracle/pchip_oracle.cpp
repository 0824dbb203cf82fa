// Evaluates the calibration interpolator for the Octave oracle. Reads cases
// from stdin, one per line: "n x0 .. x(n-1) y0 .. y(n-1) m q0 .. q(m-1)"; for
// each prints "r{k} = [...];" with the interpolated values at the queries
// (real data as complex values with imaginary part 0).
#include "modules/impedance/interpolator_complex_pchip.hpp"

#include <algorithm>
#include <iostream>
#include <vector>

int main() {
  std::size_t n = 0;
  int k = 0;
  std::cout.precision(17);
  while (std::cin >> n) {
    std::vector<double> x(n);
    std::vector<std::complex<double>> y(n);
    for (auto& v : x) std::cin >> v;
    for (auto& v : y) {
      double re = 0;
      std::cin >> re;
      v = {re, 0.0};
    }
    std::size_t m = 0;
    std::cin >> m;
    qorvex::InterpolatorComplexPchip p;
    std::cout << "r{" << ++k << "} = [";
    for (std::size_t j = 0; j < m; ++j) {
      double q = 0;
      std::cin >> q;
      // The interval holding q (the first for queries left of the data).
      std::size_t i = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), q) - x.begin());
      i = std::clamp<std::size_t>(i, 1, n - 1);
      std::cout << p.evaluate(x, y, i, q).real() << " ";
    }
    std::cout << "];\n";
  }
  return 0;
}
