#include "modules/pll-advisor/pll_loop_model.hpp"

#include "qxInterface/qxCore/waves/demodulator_filter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qorvex {

namespace {

using Complex = std::complex<double>;

DiscreteTransferFunction record(std::vector<double> numerator, std::vector<double> denominator, double ts) {
  return DiscreteTransferFunction{std::move(numerator), std::move(denominator), ts};
}

DiscreteTransferFunction controllerRecord(double kp, double ki, double kd, double r, double ts) {
  if (ki == 0.0 && kd == 0.0) return record({kp}, {1.0}, ts);
  if (ki == 0.0) {
    const double d = kd / r;
    return record({d + kp, -d}, {1.0, 0.0}, ts);
  }
  const double i = ki * r;
  if (kd == 0.0) return record({kp + i, -kp}, {1.0, -1.0}, ts);
  const double d = kd / r;
  return record({kp + i + d, -kp - (d + d), d}, {1.0, -1.0, 0.0}, ts);
}

Complex horner(const std::vector<double>& c, std::size_t first, std::size_t last, Complex z) {
  Complex value(0.0, 0.0);
  for (std::size_t i = first; i <= last; ++i) value = value * z + c[i];
  return value;
}

// Coarse-to-fine scan for the first frequency where magnitude(f) < threshold.
template <class Magnitude>
double scanCrossing(Magnitude&& magnitude, double threshold) {
  constexpr double floor = 1e-4;
  double lo = floor;
  double hi = 1e6;
  double step = 10.0;
  for (;;) {
    double f = hi;
    if (hi >= lo) {
      bool found = false;
      for (double g = lo; g <= hi; g += step) {
        // A non-finite magnitude never counts as below the threshold.
        if (threshold > magnitude(g)) {
          f = g;
          found = true;
          break;
        }
      }
      if (!found) f = hi;
    }
    if (std::abs(f - lo) < floor) return lo;
    const double newStep = step * 0.1;
    lo = std::max(f - step, floor);
    hi = f + newStep;
    step = newStep;
    if (!(newStep > floor)) return hi;
  }
}

// Sum of the terms, each the exact product a * b, with the rounding errors of
// the products and the additions carried along (one rounding in the end).
struct ExactSum {
  double sum = 0.0;
  double error = 0.0;
  void add(double v) {
    const double t = sum + v;
    error += std::abs(sum) >= std::abs(v) ? (sum - t) + v : (v - t) + sum;
    sum = t;
  }
  void addProduct(double a, double b) {
    const double p = a * b;
    add(p);
    add(std::fma(a, b, -p));
  }
  double value() const { return sum + error; }
};

// p(x) = sum a[i] x^i at x = e^(-j theta), rewritten around x = 1 as
// x^k sum c[m] w^m with w = 1 - x = 2 sin^2(theta / 2) + j sin(theta): the
// coefficients c are formed exactly enough that a polynomial with a root at
// or near 1 keeps its small value. Higher degrees (none in the loop's
// factors apart from pure delays) are evaluated directly.
Complex polynomialNearOne(const std::vector<double>& a, double theta) {
  const auto nonZero = [](double v) { return v != 0.0; };
  const auto first = std::find_if(a.begin(), a.end(), nonZero);
  if (first == a.end()) return {0.0, 0.0};
  const auto k = static_cast<std::size_t>(first - a.begin());
  const auto last = static_cast<std::size_t>(std::find_if(a.rbegin(), a.rend(), nonZero).base() - a.begin() - 1);
  const Complex shift = std::polar(1.0, -static_cast<double>(k) * theta);
  const std::size_t degree = last - k;
  constexpr std::size_t maxDegree = 3;
  if (degree > maxDegree) {
    const Complex x = std::polar(1.0, -theta);
    Complex value(0.0, 0.0);
    for (std::size_t i = last + 1; i-- > k;) value = value * x + a[i];
    return shift * value;
  }
  // c[m] = (-1)^m sum over i of a[k + i] * binomial(i, m).
  constexpr double binomial[maxDegree + 1][maxDegree + 1] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};
  const double half = std::sin(theta / 2.0);
  const Complex w(2.0 * half * half, std::sin(theta));
  Complex value(0.0, 0.0);
  for (std::size_t m = degree + 1; m-- > 0;) {
    ExactSum c;
    for (std::size_t i = m; i <= degree; ++i) c.addProduct(a[k + i], binomial[i][m]);
    value = value * w + (m % 2 == 0 ? c.value() : -c.value());
  }
  return shift * value;
}

double closedLoopMagnitude(const ResponseFactors& factors, double f) {
  double m = 0.0;
  double phi = 0.0;
  factorProductAt(factors, f, m, phi);
  const Complex l = std::polar(m, phi);
  const Complex t = l / (l + 1.0);
  return std::hypot(t.real(), t.imag());
}

}  // namespace

ResponseFactors PllLoopModel::plantFactors(std::uint64_t order) const {
  return {{&oscillator, 1}, {&delay, 1}, {&filterSection, order}};
}

ResponseFactors PllLoopModel::loopFactors(std::uint64_t order) const {
  auto factors = plantFactors(order);
  factors.push_back({&controller, 1});
  return factors;
}

PllLoopModel buildPllLoopModel(double kp, double ki, double kd, std::uint64_t order, double demodBandwidth,
                               std::uint64_t rateExponent) {
  // Throws for an illegal order before anything is built.
  const double tc = tcToBandwidth3dB(DemodulatorFilter{order}, demodBandwidth);
  PllLoopModel m;
  const double r = std::ldexp(1.0, static_cast<int>(rateExponent));
  m.rateExponent = rateExponent;
  m.sampleRate = pllBaseRate / r;
  const double ts = 1.0 / m.sampleRate;

  const auto n = static_cast<std::size_t>(std::ceil(25.0 / r)) + 2;
  std::vector<double> delayNum(n + 1, 0.0);
  delayNum.back() = 1.0;
  std::vector<double> delayDen(n + 1, 0.0);
  delayDen.front() = 1.0;
  m.delay = record(std::move(delayNum), std::move(delayDen), ts);

  const double c = std::exp(-1.0 / (tc * m.sampleRate));
  const double b0 = 1.0 - c;
  m.filterSection = record({b0, 0.0}, {1.0, -(1.0 - b0)}, ts);

  m.demodFilter = record({1.0}, {1.0}, ts);
  for (std::uint64_t k = 0; k < order; ++k) {
    m.demodFilter.numerator = polyMultiply(m.demodFilter.numerator, m.filterSection.numerator);
    m.demodFilter.denominator = polyMultiply(m.demodFilter.denominator, m.filterSection.denominator);
  }

  m.controller = controllerRecord(kp, ki, kd, r, ts);
  m.oscillator = record({2.0 / m.sampleRate, 0.0}, {1.0, -1.0}, ts);

  m.openLoop.samplingTime = ts;
  m.openLoop.numerator = polyMultiply(polyMultiply(m.oscillator.numerator, m.delay.numerator),
                                      polyMultiply(m.demodFilter.numerator, m.controller.numerator));
  m.openLoop.denominator = polyMultiply(polyMultiply(m.oscillator.denominator, m.delay.denominator),
                                        polyMultiply(m.demodFilter.denominator, m.controller.denominator));
  normalizeTransferFunction(m.openLoop);
  m.closedLoop = m.openLoop;
  closeLoop(m.closedLoop);
  return m;
}

std::vector<double> polyMultiply(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.empty() || y.empty()) return {};
  std::vector<double> result(x.size() + y.size() - 1, 0.0);
  for (std::size_t k = 0; k < result.size(); ++k) {
    const std::size_t jFirst = k + 1 >= y.size() ? k + 1 - y.size() : 0;
    const std::size_t jLast = std::min(k, x.size() - 1);
    for (std::size_t j = jFirst; j <= jLast; ++j) result[k] += x[j] * y[k - j];
  }
  return result;
}

void normalizeTransferFunction(DiscreteTransferFunction& tf) {
  auto& num = tf.numerator;
  auto& den = tf.denominator;
  const std::size_t size = std::min(num.size(), den.size());
  std::size_t end = size;
  while (end > 0 && num[end - 1] == 0.0 && den[end - 1] == 0.0) --end;
  std::size_t begin = 0;
  while (begin < end && num[begin] == 0.0 && den[begin] == 0.0) ++begin;
  num = std::vector<double>(num.begin() + static_cast<std::ptrdiff_t>(begin),
                            num.begin() + static_cast<std::ptrdiff_t>(end));
  den = std::vector<double>(den.begin() + static_cast<std::ptrdiff_t>(begin),
                            den.begin() + static_cast<std::ptrdiff_t>(end));
}

void closeLoop(DiscreteTransferFunction& tf) {
  const std::size_t n = std::min(tf.numerator.size(), tf.denominator.size());
  for (std::size_t i = 0; i < n; ++i) tf.denominator[i] += tf.numerator[i];
  normalizeTransferFunction(tf);
}

Complex evaluateTransferFunction(std::vector<double> numerator, std::vector<double> denominator, Complex z) {
  const auto nonZero = [](double v) { return v != 0.0; };
  const auto numFirst = std::find_if(numerator.begin(), numerator.end(), nonZero);
  if (numFirst == numerator.end()) return {0.0, 0.0};
  const auto denFirst = std::find_if(denominator.begin(), denominator.end(), nonZero);
  if (denFirst == denominator.end()) return Complex(1.0, 0.0) / Complex(0.0, 0.0);
  const auto c = static_cast<std::size_t>(std::find_if(numerator.rbegin(), numerator.rend(), nonZero).base() -
                                          numerator.begin() - 1);
  const auto d = static_cast<std::size_t>(std::find_if(denominator.rbegin(), denominator.rend(), nonZero).base() -
                                          denominator.begin() - 1);
  const Complex n = horner(numerator, static_cast<std::size_t>(numFirst - numerator.begin()), c, z);
  const Complex den = horner(denominator, static_cast<std::size_t>(denFirst - denominator.begin()), d, z);
  const double shift = static_cast<double>(d) - static_cast<double>(c);
  return (std::pow(z, shift) * n) / den;
}

std::vector<Complex> frequencyResponse(const DiscreteTransferFunction& tf, const std::vector<double>& frequencies) {
  std::vector<Complex> values;
  values.reserve(frequencies.size());
  for (const double f : frequencies) {
    const Complex z = std::exp(Complex(0.0, 2.0 * std::numbers::pi * f * tf.samplingTime));
    values.push_back(evaluateTransferFunction(tf.numerator, tf.denominator, z));
  }
  return values;
}

std::vector<Complex> closedLoopResponse(const ResponseFactors& factors, const std::vector<double>& frequencies) {
  std::vector<Complex> values;
  values.reserve(frequencies.size());
  for (const double f : frequencies) {
    Complex loop(1.0, 0.0);
    for (const auto& factor : factors) {
      const double theta = 2.0 * std::numbers::pi * f * factor.tf->samplingTime;
      const Complex h = polynomialNearOne(factor.tf->numerator, theta) / polynomialNearOne(factor.tf->denominator, theta);
      for (std::uint64_t e = 0; e < factor.exponent; ++e) loop *= h;
    }
    // 1 / (1 + 1 / L) where L is large (below the bandwidth): no overflow.
    values.push_back(std::abs(loop) > 1.0 ? 1.0 / (1.0 + 1.0 / loop) : loop / (1.0 + loop));
  }
  return values;
}

void factorProductAt(const ResponseFactors& factors, double frequency, double& magnitude, double& phase) {
  magnitude = 1.0;
  phase = 0.0;
  for (const auto& factor : factors) {
    const Complex z = std::exp(Complex(0.0, 2.0 * std::numbers::pi * frequency * factor.tf->samplingTime));
    const Complex h = evaluateTransferFunction(factor.tf->numerator, factor.tf->denominator, z);
    const auto e = static_cast<double>(factor.exponent);
    magnitude *= std::pow(std::hypot(h.real(), h.imag()), e);
    phase += std::atan2(h.imag(), h.real()) * e;
  }
}

void factorProductResponse(const ResponseFactors& factors, const std::vector<double>& frequencies,
                           std::vector<double>& magnitudes, std::vector<double>& phases) {
  magnitudes.clear();
  phases.clear();
  magnitudes.reserve(frequencies.size());
  phases.reserve(frequencies.size());
  for (const double f : frequencies) {
    double m = 0.0;
    double p = 0.0;
    factorProductAt(factors, f, m, p);
    magnitudes.push_back(m);
    phases.push_back(p);
  }
}

double findClosedLoopCrossing(const ResponseFactors& factors, double threshold) {
  return scanCrossing([&](double f) { return closedLoopMagnitude(factors, f); }, threshold);
}

double findBandwidth(const DiscreteTransferFunction& tf, double threshold) {
  return scanCrossing(
      [&](double f) {
        const Complex z = std::exp(Complex(0.0, 2.0 * std::numbers::pi * f * tf.samplingTime));
        const Complex h = evaluateTransferFunction(tf.numerator, tf.denominator, z);
        return std::hypot(h.real(), h.imag());
      },
      threshold);
}

PhaseMarginResult phaseMarginOf(const ResponseFactors& factors) {
  const double f = findClosedLoopCrossing(factors, 1.0);
  double m = 0.0;
  double phi = 0.0;
  factorProductAt(factors, f, m, phi);
  constexpr double twoPi = 2.0 * std::numbers::pi;
  phi = phi - std::floor(phi / twoPi) * twoPi;
  PhaseMarginResult result;
  result.valid = true;
  result.margins.push_back((phi - std::numbers::pi) * 180.0 / std::numbers::pi);
  result.frequencies.push_back(f);
  return result;
}

std::vector<double> magnitudeDb(const std::vector<Complex>& values) {
  std::vector<double> out;
  out.reserve(values.size());
  for (const auto& v : values) out.push_back(20.0 * std::log10(std::abs(v)));
  return out;
}

std::vector<double> phaseDegrees(const std::vector<Complex>& values) {
  std::vector<double> out;
  out.reserve(values.size());
  for (const auto& v : values) out.push_back(std::atan2(v.imag(), v.real()) / std::numbers::pi * 180.0);
  return out;
}

}  // namespace qorvex
