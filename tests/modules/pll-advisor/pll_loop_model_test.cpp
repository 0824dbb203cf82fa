#include "modules/pll-advisor/pll_loop_model.hpp"
#include "support/param_names.hpp"

#include "support/exception_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qorvex {
namespace {

using Vec = std::vector<double>;

struct DelayCase {
  std::uint64_t exponent;
  std::size_t samples;
};
void PrintTo(const DelayCase& c, std::ostream* os) { test::printFields(c, os); }

class PllDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(PllDelay, IsCeil25OverRatePlusTwoSamples) {
  const auto m = buildPllLoopModel(-180.0, 0.0, 0.0, 1, 20000.0, GetParam().exponent);
  const std::size_t n = GetParam().samples;
  EXPECT_DOUBLE_EQ(m.sampleRate, 14062500.0 / std::ldexp(1.0, static_cast<int>(GetParam().exponent)));
  ASSERT_EQ(m.delay.numerator.size(), n + 1);
  Vec num(n + 1, 0.0);
  num.back() = 1.0;
  Vec den(n + 1, 0.0);
  den.front() = 1.0;
  EXPECT_EQ(m.delay.numerator, num);
  EXPECT_EQ(m.delay.denominator, den);
  EXPECT_DOUBLE_EQ(m.delay.samplingTime, 1.0 / m.sampleRate);
}

INSTANTIATE_TEST_SUITE_P(Exponents, PllDelay,
                         ::testing::Values(DelayCase{0, 27}, DelayCase{1, 15}, DelayCase{2, 9}, DelayCase{3, 6},
                                           DelayCase{4, 4}, DelayCase{5, 3}, DelayCase{6, 3}, DelayCase{7, 3}),
                         [](const auto& info) { return "Exponent" + std::to_string(info.param.exponent); });

struct ControllerCase {
  const char* name;
  double kp, ki, kd;
  std::uint64_t exponent;
  Vec num, den;
};
void PrintTo(const ControllerCase& c, std::ostream* os) { test::printFields(c, os); }

class PllController : public ::testing::TestWithParam<ControllerCase> {};

TEST_P(PllController, HasTheFormOfItsNonZeroGains) {
  const auto& c = GetParam();
  const auto m = buildPllLoopModel(c.kp, c.ki, c.kd, 1, 20000.0, c.exponent);
  ASSERT_EQ(m.controller.numerator.size(), c.num.size());
  for (std::size_t i = 0; i < c.num.size(); ++i) EXPECT_DOUBLE_EQ(m.controller.numerator[i], c.num[i]) << i;
  EXPECT_EQ(m.controller.denominator, c.den);
}

// R = 2^exponent: I = ki R, D = kd / R.
INSTANTIATE_TEST_SUITE_P(
    Forms, PllController,
    ::testing::Values(ControllerCase{"P", 3.0, 0.0, 0.0, 2, {3.0}, {1.0}},
                      ControllerCase{"PD", 3.0, 0.0, 8.0, 2, {3.0 + 2.0, -2.0}, {1.0, 0.0}},
                      ControllerCase{"PI", 3.0, 0.5, 0.0, 2, {3.0 + 2.0, -3.0}, {1.0, -1.0}},
                      ControllerCase{"PID", 3.0, 0.5, 8.0, 2, {3.0 + 2.0 + 2.0, -3.0 - 4.0, 2.0}, {1.0, -1.0, 0.0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PllPolynomials, MultiplyConvolves) {
  const double c = 0.3;
  const auto r = polyMultiply({1.0, -c}, {1.0, -c});
  ASSERT_EQ(r.size(), 3u);
  EXPECT_DOUBLE_EQ(r[0], 1.0);
  EXPECT_DOUBLE_EQ(r[1], -2.0 * c);
  EXPECT_DOUBLE_EQ(r[2], c * c);
  EXPECT_EQ(polyMultiply({1.0, 2.0, 3.0}, {2.0}), (Vec{2.0, 4.0, 6.0}));
}

TEST(PllPolynomials, DemodulatorFilterOfOrderNHasNPlusOneCoefficients) {
  for (std::uint64_t order : {0u, 1u, 3u, 8u}) {
    const auto m = buildPllLoopModel(-180.0, 0.0, 0.0, order, 20000.0, 0);
    EXPECT_EQ(m.demodFilter.numerator.size(), order + 1) << order;
    EXPECT_EQ(m.demodFilter.denominator.size(), order + 1) << order;
  }
}

TEST(PllPolynomials, NormalizeDropsPositionsZeroInBoth) {
  DiscreteTransferFunction a{{0.0, 1.0, 0.0}, {0.0, 2.0, 0.0}, 1.0};
  normalizeTransferFunction(a);
  EXPECT_EQ(a.numerator, Vec{1.0});
  EXPECT_EQ(a.denominator, Vec{2.0});
  DiscreteTransferFunction b{{0.0, 1.0}, {1.0, 0.0}, 1.0};
  normalizeTransferFunction(b);
  EXPECT_EQ(b.numerator, (Vec{0.0, 1.0}));
  EXPECT_EQ(b.denominator, (Vec{1.0, 0.0}));
}

TEST(PllPolynomials, CloseLoopAddsNumeratorToDenominator) {
  DiscreteTransferFunction l{{0.0, 0.5}, {1.0, -1.0}, 1.0};
  closeLoop(l);
  EXPECT_EQ(l.numerator, (Vec{0.0, 0.5}));
  EXPECT_EQ(l.denominator, (Vec{1.0, -0.5}));
}

TEST(PllPolynomials, EvaluateMatchesTheDirectSum) {
  const Vec b{0.0, 0.2, 0.1, 0.0};
  const Vec a{1.0, -0.5, 0.25, 0.0};
  const std::complex<double> z = std::polar(1.0, 0.3);
  std::complex<double> n = 0.0;
  std::complex<double> d = 0.0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    n += b[i] * std::pow(z, -static_cast<double>(i));
    d += a[i] * std::pow(z, -static_cast<double>(i));
  }
  const auto v = evaluateTransferFunction(b, a, z);
  EXPECT_NEAR(std::abs(v - n / d), 0.0, 1e-14);
  EXPECT_EQ(evaluateTransferFunction({0.0, 0.0}, a, z), std::complex<double>(0.0, 0.0));
}

// First-order low pass b0 / (1 - c z^-1): its crossing of a threshold is known
// in closed form.
struct LowPass {
  double fs = 1000000.0;
  double c = 0.99;
  DiscreteTransferFunction tf{{1.0 - c, 0.0}, {1.0, -c}, 1.0 / fs};
  double crossing(double threshold) const {
    const double b0 = 1.0 - c;
    const double cosW = (1.0 + c * c - b0 * b0 / (threshold * threshold)) / (2.0 * c);
    return std::acos(cosW) * fs / (2.0 * std::numbers::pi);
  }
};

TEST(PllCrossing, BandwidthLiesJustAboveTheExactCrossing) {
  const LowPass lp;
  const double exact = lp.crossing(pllThreshold3dB);
  const double found = findBandwidth(lp.tf, pllThreshold3dB);
  EXPECT_GE(found, exact);
  EXPECT_LE(found, exact + 1.2e-4);
}

TEST(PllCrossing, ScanEnds) {
  // Never below the threshold: the upper end of the last pass.
  const DiscreteTransferFunction one{{1.0}, {1.0}, 1e-6};
  EXPECT_NEAR(findBandwidth(one, 0.5), 1000001.1111, 1e-3);
  // Already below at the lowest frequency.
  const DiscreteTransferFunction small{{0.1}, {1.0}, 1e-6};
  EXPECT_EQ(findBandwidth(small, 0.5), 1e-4);
  // A closed loop of L = 1 has |T| = 0.5 everywhere.
  const ResponseFactors unity{{&one, 1}};
  EXPECT_EQ(findClosedLoopCrossing(unity, 0.6), 1e-4);
  EXPECT_NEAR(findClosedLoopCrossing(unity, 0.4), 1000001.1111, 1e-3);
}

TEST(PllCrossing, ClosedLoopOfFactorsMatchesTheClosedLoopRecord) {
  // Proportional only: with an integrator in the controller too, the record's
  // polynomials cancel to rounding noise near z = 1.
  const auto m = buildPllLoopModel(-180.0, 0.0, 0.0, 2, 20000.0, 1);
  const double viaFactors = findClosedLoopCrossing(m.loopFactors(2), pllThreshold3dB);
  const double viaRecord = findBandwidth(m.closedLoop, pllThreshold3dB);
  EXPECT_NEAR(viaFactors, viaRecord, 2e-4);
}

TEST(PllPhaseMargin, IsTheLoopPhasePlus180AtTheClosedLoopCrossing) {
  const auto m = buildPllLoopModel(-180.0, 0.0, 0.0, 1, 20000.0, 0);
  const auto factors = m.loopFactors(1);
  const auto r = phaseMarginOf(factors);
  ASSERT_TRUE(r.valid);
  ASSERT_EQ(r.margins.size(), 1u);
  double mag = 0.0;
  double phase = 0.0;
  factorProductAt(factors, r.frequencies[0], mag, phase);
  const double wrapped = std::remainder(phase / std::numbers::pi * 180.0 + 180.0, 360.0);
  EXPECT_NEAR(r.margins[0], wrapped == 180.0 ? -180.0 : wrapped, 1e-9);
  EXPECT_GE(r.margins[0], -180.0);
  EXPECT_LT(r.margins[0], 180.0);
  EXPECT_EQ(r.frequencies[0], findClosedLoopCrossing(factors, 1.0));
}

TEST(PllLoopModel, IllegalOrderThrows) {
  EXPECT_EQ(test::messageOf([] { buildPllLoopModel(1.0, 0.0, 0.0, 9, 20000.0, 0); }),
            "Illegal order for demodulator.");
}

}  // namespace
}  // namespace qorvex
