#include "qxControlSystems/frequency_response.hpp"

#include "utils/clock/numeric.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qorvex::control {

namespace {
constexpr double kTwoPi = 6.283185307179586;
const Complex kInfinity(std::numeric_limits<double>::infinity(), 0.0);

Complex horner(const std::vector<double>& poly, Complex x) {
  Complex value(poly.front(), 0.0);
  for (std::size_t i = 1; i < poly.size(); ++i) value = value * x + poly[i];
  return value;
}

Complex responsePoint(const TransferFn& tf, double w, bool inHz) {
  const double c = inHz ? kTwoPi : 1.0;
  if (tf.properties.samplingTime == 0.0) return {0.0, c * w};
  return std::exp(Complex(0.0, c * w * tf.properties.samplingTime));
}
}  // namespace

Complex evaluateRational(const std::vector<double>& numerator, const std::vector<double>& denominator, Complex x) {
  if (allNear(numerator, 0.0)) return {0.0, 0.0};
  if (allNear(denominator, 0.0)) return kInfinity;
  const Complex den = horner(denominator, x);
  if (doubleEquals(den.real(), 0.0) && doubleEquals(den.imag(), 0.0)) return kInfinity;
  return horner(numerator, x) / den;
}

Complex evaluateAt(const TransferFn& tf, Complex x) {
  Complex factor;
  if (tf.properties.samplingTime == 0.0) {
    factor = std::exp(-tf.properties.delay * x);
  } else {
    if (doubleEquals(x.real(), 0.0) && doubleEquals(x.imag(), 0.0)) return kInfinity;
    factor = std::pow(x, -tf.properties.delay);
  }
  return factor * evaluateRational(tf.numerator, tf.denominator, x);
}

std::vector<Complex> freqResp(const TransferFn& tf, const std::vector<double>& frequencies, bool inHz) {
  std::vector<Complex> out;
  out.reserve(frequencies.size());
  for (double w : frequencies) out.push_back(evaluateAt(tf, responsePoint(tf, w, inHz)));
  return out;
}

std::pair<std::vector<double>, std::vector<double>> bode(const TransferFn& tf, const std::vector<double>& frequencies,
                                                         bool inHz) {
  std::pair<std::vector<double>, std::vector<double>> out;
  out.first.reserve(frequencies.size());
  out.second.reserve(frequencies.size());
  for (const Complex& v : freqResp(tf, frequencies, inHz)) {
    out.first.push_back(std::hypot(v.real(), v.imag()));
    out.second.push_back(std::atan2(v.imag(), v.real()));
  }
  return out;
}

double dcGain(const TransferFn& tf) {
  std::vector<double> num = tf.numerator;
  std::vector<double> den = tf.denominator;
  const auto trailingZeros = [](const std::vector<double>& v) {
    std::size_t n = 0;
    while (n < v.size() && doubleEquals(v[v.size() - 1 - n], 0.0)) ++n;
    return n;
  };
  const std::size_t common = std::min(trailingZeros(num), trailingZeros(den));
  num.resize(num.size() - common);
  den.resize(den.size() - common);
  const Complex x(tf.properties.samplingTime == 0.0 ? 0.0 : 1.0, 0.0);
  return evaluateRational(num, den, x).real();
}

}  // namespace qorvex::control
