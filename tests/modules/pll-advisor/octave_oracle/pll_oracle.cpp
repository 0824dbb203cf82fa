// Prints, as Octave assignments, the PLL model and the results of a gain
// search followed by the response calculation, for each order and target
// bandwidth read from stdin ("case <order> <target>").
#include "modules/pll-advisor/pll_gain_search.hpp"
#include "modules/pll-advisor/pll_loop_model.hpp"
#include "qxControlSystems/spaced_grid.hpp"

#include "support/octave_text.hpp"

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace qorvex;

std::string number(double v) { return test::octaveNumber(v); }
std::string list(const std::vector<double>& v) { return test::octaveList(v); }

void evaluate(std::int64_t order, double target, int index) {
  PllGains g;
  g.targetBandwidth = target;
  g.filterOrder = order;
  searchPllGains(g);
  const auto o = static_cast<std::uint64_t>(g.filterOrder);
  const auto m = buildPllLoopModel(g.kp, g.ki, g.kd, o, g.demodBandwidth, g.rateExponent);
  const auto grid = control::logspace(std::log10(0.1), std::log10(200000.0), 250);
  const auto t = frequencyResponse(m.closedLoop, grid);
  std::vector<double> re, im;
  for (const auto& v : t) {
    re.push_back(v.real());
    im.push_back(v.imag());
  }
  const auto factors = m.loopFactors(o);
  const auto pm = phaseMarginOf(factors);
  const std::string r = "ours{" + std::to_string(index) + "}";
  std::cout << r << " = struct();\n"
            << r << ".order = " << o << "; " << r << ".target = " << number(target) << "; " << r
            << ".Ts = " << number(m.delay.samplingTime) << ";\n"
            << r << ".kp = " << number(g.kp) << "; " << r << ".ki = " << number(g.ki) << "; " << r
            << ".demodbw = " << number(g.demodBandwidth) << "; " << r << ".exponent = " << g.rateExponent << ";\n"
            << r << ".osc = {" << list(m.oscillator.numerator) << ", " << list(m.oscillator.denominator) << "};\n"
            << r << ".delay = {" << list(m.delay.numerator) << ", " << list(m.delay.denominator) << "};\n"
            << r << ".section = {" << list(m.filterSection.numerator) << ", " << list(m.filterSection.denominator)
            << "};\n"
            << r << ".ctrl = {" << list(m.controller.numerator) << ", " << list(m.controller.denominator) << "};\n"
            << r << ".closed = {" << list(m.closedLoop.numerator) << ", " << list(m.closedLoop.denominator)
            << "};\n"
            << r << ".grid = " << list(grid) << "; " << r << ".re = " << list(re) << "; " << r << ".im = " << list(im)
            << ";\n"
            << r << ".pllbw = " << number(findClosedLoopCrossing(factors, pllThreshold3dB)) << "; " << r
            << ".pm = " << number(pm.margins.back()) << "; " << r << ".pmfreq = " << number(pm.frequencies.back())
            << ";\n";
}

}  // namespace

int main() {
  std::cout << "ours = {};\n";
  int index = 0;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream in(line);
    std::string kind;
    std::int64_t order = 0;
    double target = 0;
    if (in >> kind >> order >> target && kind == "case") evaluate(order, target, ++index);
  }
  return 0;
}
