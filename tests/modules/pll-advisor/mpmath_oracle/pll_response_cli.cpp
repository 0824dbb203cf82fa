// Prints, one JSON object a line, the PLL loop the gain search chose for each
// "case <order> <target bandwidth>" line of stdin: its factors' coefficients,
// the frequencies, and the closed loop there by the advisor's route and by
// the closed-loop polynomial, for an extended-precision reference to judge.
#include "modules/pll-advisor/pll_gain_search.hpp"
#include "modules/pll-advisor/pll_loop_model.hpp"
#include "qxControlSystems/spaced_grid.hpp"

#include <boost/json.hpp>

#include <cmath>
#include <complex>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace qorvex;

boost::json::array numbers(const std::vector<double>& values) { return boost::json::array(values.begin(), values.end()); }

boost::json::array pairs(const std::vector<std::complex<double>>& values) {
  boost::json::array out;
  for (const auto& v : values) out.push_back(boost::json::array{v.real(), v.imag()});
  return out;
}

void evaluate(std::int64_t order, double target) {
  PllGains g;
  g.targetBandwidth = target;
  g.filterOrder = order;
  searchPllGains(g);
  const auto o = static_cast<std::uint64_t>(g.filterOrder);
  const auto model = buildPllLoopModel(g.kp, g.ki, g.kd, o, g.demodBandwidth, g.rateExponent);
  // The advisor's grid and the lowest decades, down to where T is 1.
  std::vector<double> grid = control::logspace(-4.0, -1.0, 4);
  for (const double f : control::logspace(std::log10(0.1), std::log10(200000.0), 250)) grid.push_back(f);
  const auto factors = model.loopFactors(o);
  boost::json::array described;
  for (const auto& f : factors)
    described.push_back(boost::json::object{
        {"num", numbers(f.tf->numerator)}, {"den", numbers(f.tf->denominator)}, {"exp", f.exponent}});
  boost::json::object out{{"order", o},
                          {"target", target},
                          {"ts", model.delay.samplingTime},
                          {"factors", std::move(described)},
                          {"f", numbers(grid)},
                          {"ours", pairs(closedLoopResponse(factors, grid))},
                          {"polynomial", pairs(frequencyResponse(model.closedLoop, grid))}};
  std::cout << boost::json::serialize(out) << "\n";
}

}  // namespace

int main() {
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream in(line);
    std::string kind;
    std::int64_t order = 0;
    double target = 0;
    if (in >> kind >> order >> target && kind == "case") evaluate(order, target);
  }
  return 0;
}
