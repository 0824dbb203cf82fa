#include "qxControlSystems/stability_margins.hpp"

#include "qxControlSystems/frequency_response.hpp"
#include "qxControlSystems/pade.hpp"
#include "qxControlSystems/polynomial_roots.hpp"

#include <cmath>
#include <limits>

namespace qorvex::control {

namespace {
const double kMarginTolerance = std::sqrt(std::numeric_limits<double>::epsilon());
constexpr double kPi = 3.141592653589793;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The positive real frequencies among the candidates, with the points at
// which G is evaluated there.
std::vector<std::pair<double, Complex>> realFrequencies(const std::vector<Complex>& candidates, const TransferFn& G) {
  std::vector<std::pair<double, Complex>> out;
  for (const auto& c : candidates) {
    if (!(std::abs(c.imag()) < kMarginTolerance && c.real() > 0.0)) continue;
    const double w = c.real();
    const Complex x = G.properties.samplingTime == 0.0 ? Complex(0.0, w)
                                                      : std::exp(Complex(0.0, w * G.properties.samplingTime));
    out.emplace_back(w, x);
  }
  return out;
}

// Roots on the unit circle as frequencies log(z) / (j Ts).
std::vector<Complex> unitCircleFrequencies(const std::vector<double>& poly, double Ts) {
  std::vector<Complex> out;
  for (const auto& z : allPolynomialRoots(poly)) {
    if (std::abs(std::abs(z) - 1.0) < kMarginTolerance) out.push_back(std::log(z) / Complex(0.0, Ts));
  }
  return out;
}

std::vector<Complex> conjugated(std::vector<Complex> v) {
  for (auto& c : v) c = std::conj(c);
  return v;
}
}  // namespace

void gainMarginsFromCrossings(const std::vector<Complex>& candidates, const TransferFn& G,
                              std::vector<double>& gainMargins, std::vector<double>& frequencies) {
  const auto points = realFrequencies(candidates, G);
  if (points.empty()) return;
  std::vector<double> marginsA, freqA, marginsB, freqB;
  for (const auto& [w, x] : points) {
    const Complex v = evaluateAt(G, x);
    const double r = v.real();
    const double gm = 1.0 / std::hypot(v.real(), v.imag());
    if (r >= -1.0 && r < 0.0) {
      marginsA.push_back(gm);
      freqA.push_back(w);
    } else if (r < -1.0) {
      marginsB.push_back(gm);
      freqB.push_back(w);
    }
  }
  gainMargins = std::move(marginsA);
  gainMargins.insert(gainMargins.end(), marginsB.begin(), marginsB.end());
  frequencies = std::move(freqA);
  frequencies.insert(frequencies.end(), freqB.begin(), freqB.end());
}

void phaseMarginsFromCrossings(const std::vector<Complex>& candidates, const TransferFn& G,
                               std::vector<double>& phaseMargins, std::vector<double>& frequencies) {
  for (const auto& [w, x] : realFrequencies(candidates, G)) {
    const Complex v = evaluateAt(G, x);
    double p = std::atan2(v.imag(), v.real()) / kPi * 180.0 + 180.0;
    if (std::abs(p) > 180.0) p -= 360.0;
    phaseMargins.push_back(p);
    frequencies.push_back(w);
  }
}

StabilityMargins allMargins(const TransferFn& tf) {
  StabilityMargins m;
  const TransferFn G = pade(tf);
  const double Ts = tf.properties.samplingTime;
  if (Ts == 0.0) {
    const std::size_t L = G.numerator.size();
    std::vector<Complex> Nj(L), Dj(L);
    for (std::size_t i = 0; i < L; ++i) {
      const Complex jPower = std::pow(Complex(0.0, 1.0), static_cast<double>(L - 1 - i));
      Nj[i] = G.numerator[i] * jPower;
      Dj[i] = G.denominator[i] * jPower;
    }
    const auto P = imagParts(convComplex(Nj, conjugated(Dj)));
    gainMarginsFromCrossings(allPolynomialRoots(P), G, m.gainMargins, m.gainMarginFrequencies);
    const auto Q = realParts(
        polyWeightedSum(1.0, convComplex(Nj, conjugated(Nj)), -1.0, convComplex(Dj, conjugated(Dj))));
    phaseMarginsFromCrossings(allPolynomialRoots(Q), G, m.phaseMargins, m.phaseMarginFrequencies);
  } else {
    const TransferFn R = reciprocalArgument(TransferFn(G.numerator, G.denominator, tf.properties));
    const auto P = polyWeightedSum(1.0, conv(G.numerator, R.denominator), -1.0, conv(R.numerator, G.denominator));
    const auto phaseCrossings = unitCircleFrequencies(P, Ts);
    if (!phaseCrossings.empty()) gainMarginsFromCrossings(phaseCrossings, G, m.gainMargins, m.gainMarginFrequencies);
    const auto Q = polyWeightedSum(1.0, conv(G.numerator, R.numerator), -1.0, conv(G.denominator, R.denominator));
    const auto gainCrossings = unitCircleFrequencies(Q, Ts);
    if (!gainCrossings.empty()) phaseMarginsFromCrossings(gainCrossings, G, m.phaseMargins, m.phaseMarginFrequencies);
  }
  for (double p : m.phaseMargins)
    if (p < 0.0) m.stable = false;
  return m;
}

StabilityMargins margin(const TransferFn& tf) {
  const StabilityMargins all = allMargins(tf);
  StabilityMargins m;
  m.stable = all.stable;
  if (all.gainMargins.empty()) {
    m.gainMargins = {kInf};
    m.gainMarginFrequencies = {kNaN};
  } else {
    std::size_t pick = 0;
    double best = kInf;
    bool anyPositive = false;
    for (std::size_t i = 0; i < all.gainMargins.size(); ++i) {
      const double gm = all.gainMargins[i];
      if (!(gm > 0.0)) continue;
      const double distance = std::abs(std::log(gm) / std::log(2.0));
      if (!anyPositive || distance < best) {
        best = distance;
        pick = i;
        anyPositive = true;
      }
    }
    m.gainMargins = {all.gainMargins[pick]};
    m.gainMarginFrequencies = {all.gainMarginFrequencies[pick]};
  }
  if (all.phaseMargins.empty()) {
    m.phaseMargins = {kInf};
    m.phaseMarginFrequencies = {kNaN};
  } else {
    std::size_t pick = 0;
    double best = kInf;
    for (std::size_t i = 0; i < all.phaseMargins.size(); ++i) {
      if (std::abs(all.phaseMargins[i]) < best) {
        best = std::abs(all.phaseMargins[i]);
        pick = i;
      }
    }
    m.phaseMargins = {all.phaseMargins[pick]};
    m.phaseMarginFrequencies = {all.phaseMarginFrequencies[pick]};
  }
  return m;
}

double bandwidth(const TransferFn& tf, bool inHz) {
  const double dc = dcGain(tf);
  if (dc == kInf) return kNaN;
  if (std::abs(dc) < std::numeric_limits<double>::epsilon()) return kInf;
  const double d = std::pow(10.0, -0.15) * std::abs(dc);
  TransferFn scaled = tf;
  for (auto& c : scaled.numerator) c /= d;
  const StabilityMargins m = allMargins(scaled);
  if (m.phaseMarginFrequencies.empty()) return kInf;
  double lowest = m.phaseMarginFrequencies.front();
  for (double w : m.phaseMarginFrequencies)
    if (w < lowest) lowest = w;
  return inHz ? lowest / 6.283185307179586 : lowest;
}

}  // namespace qorvex::control
