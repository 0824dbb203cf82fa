#include "qxControlSystems/transfer_fn.hpp"

#include "qxControlSystems/polynomial.hpp"
#include "utils/clock/numeric.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex::control {

TransferFn::TransferFn(std::vector<double> num, std::vector<double> den, TransferFnProperties props)
    : numerator(std::move(num)), denominator(std::move(den)), properties(std::move(props)) {
  alignPolynomials(numerator, denominator);
}

TransferFn::TransferFn(const TransferFn& other)
    : numerator(other.numerator), denominator(other.denominator), properties(other.properties) {
  alignPolynomials(numerator, denominator);
}

TransferFn& TransferFn::power(std::uint64_t n) {
  if (n == 0) {
    *this = TransferFn({1.0}, {1.0},
                       TransferFnProperties(properties.samplingTime, 0.0, properties.inputName,
                                            properties.outputName, ""));
    return *this;
  }
  if (n == 1) {
    properties.name.clear();
    return *this;
  }
  TransferFn r(*this);
  const TransferFn c(*this);
  for (std::uint64_t i = 1; i < n; ++i) r = mult(r, c);
  r.properties.inputName = properties.inputName;
  r.properties.outputName = properties.outputName;
  *this = std::move(r);
  return *this;
}

void alignPolynomials(std::vector<double>& num, std::vector<double>& den) {
  const auto d = static_cast<std::int32_t>(static_cast<std::int64_t>(num.size()) -
                                           static_cast<std::int64_t>(den.size()));
  if (d > 0) den.insert(den.begin(), static_cast<std::size_t>(d), 0.0);
  if (d < 0) num.insert(num.begin(), static_cast<std::size_t>(-d), 0.0);
  std::size_t lead = 0;
  while (lead < num.size() && doubleEquals(num[lead], 0.0) && doubleEquals(den[lead], 0.0)) ++lead;
  num.erase(num.begin(), num.begin() + static_cast<std::ptrdiff_t>(lead));
  den.erase(den.begin(), den.begin() + static_cast<std::ptrdiff_t>(lead));
}

namespace {
void requireSameSamplingTime(const TransferFn& a, const TransferFn& b) {
  if (a.properties.samplingTime != b.properties.samplingTime)
    QX_THROW(QXException("Sampling times must agree."));
}
}  // namespace

TransferFn mult(const TransferFn& q, const TransferFn& p) {
  requireSameSamplingTime(q, p);
  TransferFnProperties props(q.properties.samplingTime, p.properties.delay + q.properties.delay,
                             p.properties.inputName, q.properties.outputName, "");
  if (q.isPade() && !p.isPade()) {
    props.outputName = p.properties.outputName;
  } else if (p.isPade() && !q.isPade()) {
    props.inputName = q.properties.inputName;
  }
  return TransferFn(conv(q.numerator, p.numerator), conv(q.denominator, p.denominator), std::move(props));
}

TransferFn feedback(const TransferFn& sys, const TransferFn& fb, double sign) {
  requireSameSamplingTime(sys, fb);
  auto num = conv(sys.numerator, fb.denominator);
  auto den = polyWeightedSum(1.0, conv(sys.denominator, fb.denominator), -sign, conv(sys.numerator, fb.numerator));
  if (allNear(den, 0.0))
    QX_THROW(QXException(
        "Feedback interconnection has infinite gain at all frequencies due to singular algebraic loops."));
  return TransferFn(std::move(num), std::move(den),
                    TransferFnProperties(sys.properties.samplingTime, sys.properties.delay + fb.properties.delay,
                                         sys.properties.inputName, sys.properties.outputName, ""));
}

TransferFn reciprocalArgument(const TransferFn& tf) {
  const auto shift = [](std::size_t zeros) {
    std::vector<double> v(zeros + 1, 0.0);
    v[0] = 1.0;
    return v;
  };
  std::vector<double> num(tf.numerator.rbegin(), tf.numerator.rend());
  std::vector<double> den(tf.denominator.rbegin(), tf.denominator.rend());
  const std::size_t numZeros = tf.denominator.empty() ? 0 : tf.denominator.size() - 1;
  const std::size_t denZeros = tf.numerator.empty() ? 0 : tf.numerator.size() - 1;
  return TransferFn(conv(num, shift(numZeros)), conv(den, shift(denZeros)), tf.properties);
}

}  // namespace qorvex::control
