// Evaluates the control maths for the systems the Octave oracle script sends
// on standard input and prints the results as Octave assignments.
//
// Input records, one per line:
//   pade <T> <n>
//   sys <name> <Ts> <delay> <num> <den> <hnum> <hden> <w> <tEnd> <points>
// where every list is its length followed by its values.
#include "qxControlSystems/frequency_response.hpp"
#include "qxControlSystems/pade.hpp"
#include "qxControlSystems/polynomial_roots.hpp"
#include "qxControlSystems/stability_margins.hpp"
#include "qxControlSystems/state_space.hpp"
#include "utils/exception/qx_exception.hpp"
#include "support/octave_text.hpp"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace qorvex;
using namespace qorvex::control;
using Vec = std::vector<double>;

namespace {

std::string number(double v) { return test::octaveNumber(v); }
template <typename T>
std::string list(const std::vector<T>& values) { return test::octaveList(values); }

std::string matrix(const boost::numeric::ublas::matrix<double>& m) {
  std::string out = "zeros(" + std::to_string(m.size1()) + "," + std::to_string(m.size2()) + ")";
  if (m.size1() == 0 || m.size2() == 0) return out;
  out = "[";
  for (std::size_t i = 0; i < m.size1(); ++i) {
    for (std::size_t j = 0; j < m.size2(); ++j) out += (j ? " " : "") + number(m(i, j));
    out += i + 1 < m.size1() ? ";" : "";
  }
  return out + "]";
}

Vec readList(std::istream& in) {
  std::size_t n = 0;
  in >> n;
  Vec v(n);
  for (auto& x : v) in >> x;
  return v;
}

void printTf(const std::string& field, const TransferFn& t) {
  std::cout << field << ".num = " << list(t.numerator) << "; " << field << ".den = " << list(t.denominator) << ";\n";
}

void evaluateSystem(std::istream& in, int index) {
  std::string name;
  double Ts = 0, delay = 0, tEnd = 0;
  std::size_t points = 0;
  in >> name >> Ts >> delay;
  const Vec num = readList(in), den = readList(in), hnum = readList(in), hden = readList(in), w = readList(in);
  in >> tEnd >> points;
  const std::string r = "ours{" + std::to_string(index) + "}";
  std::cout << r << " = struct('name', '" << name << "');\n";
  TransferFn G(num, den, TransferFnProperties(Ts, delay, "", "", ""));
  if (delay > 0) {
    G = pade(G);
    printTf(r + ".pade", G);
  }
  const TransferFn H(hnum, hden, TransferFnProperties(Ts, 0, "", "", ""));
  printTf(r + ".mult", mult(G, H));
  printTf(r + ".feedback", feedback(G, H));
  TransferFn cube = G;
  printTf(r + ".power3", cube.power(3));
  std::cout << r << ".fr = " << list(freqResp(G, w, false)) << ";\n";
  const auto [mag, phase] = bode(G, w, false);
  std::cout << r << ".mag = " << list(mag) << "; " << r << ".phase = " << list(phase) << ";\n";
  std::cout << r << ".dc = " << number(dcGain(G)) << ";\n";
  std::cout << r << ".zeros = " << list(allPolynomialRoots(G.numerator)) << ";\n";
  std::cout << r << ".poles = " << list(allPolynomialRoots(G.denominator)) << ";\n";
  const StabilityMargins m = margin(G);
  std::cout << r << ".gm = " << number(m.gainMargins[0]) << "; " << r << ".wgm = " << number(m.gainMarginFrequencies[0])
            << "; " << r << ".pm = " << number(m.phaseMargins[0]) << "; " << r
            << ".wpm = " << number(m.phaseMarginFrequencies[0]) << ";\n";
  std::cout << r << ".bw = " << number(bandwidth(G, false)) << ";\n";
  if (Ts == 0 && points >= 2) {
    const StateSpace model(G);
    std::cout << r << ".A = " << matrix(model.A) << "; " << r << ".B = " << matrix(model.B) << "; " << r
              << ".C = " << matrix(model.C) << "; " << r << ".D = " << matrix(model.D) << ";\n";
    Vec t, y;
    for (const auto& [ti, yi] : integrateStateSpace(model, 0, tEnd, points, 0, nullptr)) {
      t.push_back(ti);
      y.push_back(yi);
    }
    std::cout << r << ".t = " << list(t) << "; " << r << ".y = " << list(y) << ";\n";
  }
}

}  // namespace

int main() {
  std::cout << "ours = {}; padeOurs = {};\n";
  int systems = 0, pades = 0;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream in(line);
    std::string kind;
    if (!(in >> kind)) continue;
    try {
      if (kind == "pade") {
        double T = 0;
        std::uint64_t n = 0;
        in >> T >> n;
        const auto [num, den] = padeCoefficients(T, n);
        std::cout << "padeOurs{" << ++pades << "} = struct('T', " << number(T) << ", 'n', " << n
                  << ", 'num', " << list(num) << ", 'den', " << list(den) << ");\n";
      } else if (kind == "sys") {
        evaluateSystem(in, ++systems);
      }
    } catch (const QXException& e) {
      std::cout << "error('control_oracle: " << e.what() << "');\n";
      return 1;
    }
  }
  return 0;
}
