#include "qxControlSystems/frequency_response.hpp"
#include "qxControlSystems/pade.hpp"
#include "qxControlSystems/transfer_fn.hpp"
#include "qxControlSystems/zero_pole_gain.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace qorvex;
using namespace qorvex::control;
using Vec = std::vector<double>;

namespace {
const double kInf = std::numeric_limits<double>::infinity();

TransferFn tf(Vec num, Vec den, double ts = 0.0, double delay = 0.0) {
  return TransferFn(std::move(num), std::move(den), TransferFnProperties(ts, delay, "in", "out", "blk"));
}

std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const QXException& e) {
    EXPECT_EQ(e.code(), 0x8000);
    return e.what();
  }
  return "no exception";
}

struct AlignCase {
  std::string name;
  Vec num, den, wantNum, wantDen;
};
void PrintTo(const AlignCase& c, std::ostream* os) { qorvex::test::printFields(c, os); }
class AlignPolynomials : public ::testing::TestWithParam<AlignCase> {};
TEST_P(AlignPolynomials, PadsAndDropsCommonLeadingZeros) {
  const auto& c = GetParam();
  const TransferFn t(c.num, c.den, {});
  EXPECT_EQ(t.numerator, c.wantNum);
  EXPECT_EQ(t.denominator, c.wantDen);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, AlignPolynomials,
    ::testing::Values(AlignCase{"LowerNumerator", {1}, {1, 2, 1}, {0, 0, 1}, {1, 2, 1}},
                      AlignCase{"CommonLeadingZero", {0, 0, 1}, {0, 1, 1}, {0, 1}, {1, 1}},
                      AlignCase{"AllZero", {0, 0}, {0, 0}, {}, {}},
                      AlignCase{"LowerDenominator", {1, 0, 0}, {2}, {1, 0, 0}, {0, 0, 2}}),
    [](const auto& info) { return info.param.name; });

TEST(TransferFnMult, DifferentSamplingTimesThrow) {
  EXPECT_EQ(messageOf([] { mult(tf({1}, {1, 1}), tf({1}, {1, 1}, 0.1)); }), "Sampling times must agree.");
}

TEST(TransferFnMult, DiscreteProductAddsDelaysAndKeepsPeriod) {
  const auto r = mult(tf({1}, {1, -0.5}, 0.1, 2), tf({2}, {1, 0.5}, 0.1, 3));
  EXPECT_EQ(r.properties.samplingTime, 0.1);
  EXPECT_EQ(r.properties.delay, 5);
  EXPECT_EQ(r.numerator, (Vec{0, 0, 2}));
  EXPECT_EQ(r.denominator, (Vec{1, 0, -0.25}));
  EXPECT_EQ(r.properties.name, "");
}

TEST(TransferFnMult, PadeOperandGivesNoNames) {
  const TransferFnPade delay({-1, 4}, {1, 4}, TransferFnProperties(0, 0, "pade", "pade", "pade"));
  const auto left = mult(delay, tf({1}, {1, 1}));
  EXPECT_EQ(left.properties.inputName, "in");
  EXPECT_EQ(left.properties.outputName, "out");
  const auto right = mult(TransferFn({1}, {1, 1}, TransferFnProperties(0, 0, "a", "b", "")), delay);
  EXPECT_EQ(right.properties.inputName, "a");
  EXPECT_EQ(right.properties.outputName, "b");
  const auto plain = mult(TransferFn({1}, {1, 1}, TransferFnProperties(0, 0, "a", "b", "")), tf({1}, {1, 2}));
  EXPECT_EQ(plain.properties.inputName, "in");
  EXPECT_EQ(plain.properties.outputName, "b");
}

// (z + 2)/(z + 3) at 1/z is (2z + 1)/(3z + 1), here with a common factor z.
TEST(ReciprocalArgument, ReversesCoefficients) {
  const auto r = reciprocalArgument(tf({1, 2}, {1, 3}, 0.1));
  EXPECT_EQ(r.numerator, (Vec{2, 1, 0}));
  EXPECT_EQ(r.denominator, (Vec{3, 1, 0}));
  EXPECT_EQ(r.properties.samplingTime, 0.1);
}

TEST(TransferFnFeedback, SingularAlgebraicLoopThrows) {
  EXPECT_EQ(messageOf([] { feedback(tf({1}, {1}), tf({-1}, {1}), -1); }),
            "Feedback interconnection has infinite gain at all frequencies due to singular algebraic loops.");
}

TEST(TransferFnFeedback, UnityNegativeFeedbackOfFirstOrderLag) {
  const auto r = feedback(tf({1}, {1, 1}), tf({1}, {1}));
  EXPECT_EQ(r.numerator, (Vec{0, 1}));
  EXPECT_EQ(r.denominator, (Vec{1, 2}));
}

// Closing a loop over blocks of different sampling times has no meaning; it
// used to take the forward path's period silently.
TEST(TransferFnFeedback, DifferentSamplingTimesThrow) {
  EXPECT_EQ(messageOf([] { feedback(tf({1}, {1, 1}, 0.1), tf({1}, {1})); }), "Sampling times must agree.");
}

TEST(TransferFnPower, ZeroGivesUnityWithoutDelay) {
  auto t = tf({1}, {1, 1}, 0, 0.5);
  t.power(0);
  EXPECT_EQ(t.numerator, (Vec{1}));
  EXPECT_EQ(t.denominator, (Vec{1}));
  EXPECT_EQ(t.properties.delay, 0);
  EXPECT_EQ(t.properties.inputName, "in");
  EXPECT_EQ(t.properties.name, "");
}

TEST(TransferFnPower, CubeMultipliesDelay) {
  auto t = tf({1}, {1, 1}, 0, 0.5);
  t.power(3);
  EXPECT_EQ(t.numerator, (Vec{0, 0, 0, 1}));
  EXPECT_EQ(t.denominator, (Vec{1, 3, 3, 1}));
  EXPECT_EQ(t.properties.delay, 1.5);
  EXPECT_EQ(t.properties.name, "");
  EXPECT_EQ(t.properties.outputName, "out");
}

TEST(PadeCoefficients, ZeroDelayAndSecondOrder) {
  EXPECT_EQ(padeCoefficients(0, 5), (std::pair<Vec, Vec>{{1}, {1}}));
  const double T = 0.3;
  const auto [num, den] = padeCoefficients(T, 2);
  const Vec wantNum{1, -6 / T, 12 / (T * T)}, wantDen{1, 6 / T, 12 / (T * T)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(num[i], wantNum[i], 1e-12 * std::abs(wantNum[i]));
    EXPECT_NEAR(den[i], wantDen[i], 1e-12 * std::abs(wantDen[i]));
  }
}

TEST(Pade, DiscreteDelayBecomesWholePowerOfZ) {
  const auto r = pade(tf({1}, {1, -0.5}, 0.1, 2.7));
  EXPECT_EQ(r.properties.delay, 0);
  EXPECT_EQ(r.numerator, (Vec{0, 0, 0, 1}));
  EXPECT_EQ(r.denominator, (Vec{1, -0.5, 0, 0}));
}

struct PadeOrderCase {
  std::string name;
  double delay;
  std::size_t length;
};
void PrintTo(const PadeOrderCase& c, std::ostream* os) { qorvex::test::printFields(c, os); }
class PadeOrder : public ::testing::TestWithParam<PadeOrderCase> {};
TEST_P(PadeOrder, FollowsDelay) {
  const auto r = pade(tf({1}, {1, 1}, 0, GetParam().delay));
  EXPECT_EQ(r.denominator.size(), GetParam().length);
  EXPECT_EQ(r.properties.delay, 0);
  EXPECT_EQ(r.properties.name, "blk");
}
INSTANTIATE_TEST_SUITE_P(Cases, PadeOrder,
                         ::testing::Values(PadeOrderCase{"HalfSecondOrder4", 0.5, 6},
                                           PadeOrderCase{"SevenPointTwoOrder10", 7.2, 12},
                                           PadeOrderCase{"TwentyOrder10", 20, 12},
                                           PadeOrderCase{"NegativeDropped", -1, 2}),
                         [](const auto& info) { return info.param.name; });

TEST(Evaluate, DegenerateValues) {
  EXPECT_EQ(evaluateAt(tf({1}, {1, 0.5}, 0.1), {0, 0}), Complex(kInf, 0));
  EXPECT_EQ(evaluateRational({0, 0}, {1, 2}, {3, 4}), Complex(0, 0));
  EXPECT_EQ(evaluateRational({1}, {0}, {3, 4}), Complex(kInf, 0));
}

TEST(Evaluate, BodeInHzUsesTwoPi) {
  const auto [mag, phase] = bode(tf({1}, {1, 1}), {1.0}, true);
  const Complex want = 1.0 / (Complex(0, 2 * M_PI) + 1.0);
  EXPECT_DOUBLE_EQ(mag[0], std::abs(want));
  EXPECT_DOUBLE_EQ(phase[0], std::arg(want));
}

TEST(DcGain, IntegratorAndConstant) {
  EXPECT_EQ(dcGain(tf({1, 0}, {1, 0, 0})), kInf);
  EXPECT_EQ(dcGain(tf({2}, {4})), 0.5);
}

struct LeadingCase {
  std::string name;
  Vec poly;
  double coefficient;
  std::size_t roots;
};
void PrintTo(const LeadingCase& c, std::ostream* os) { qorvex::test::printFields(c, os); }
class LeadingCoefficient : public ::testing::TestWithParam<LeadingCase> {};
TEST_P(LeadingCoefficient, IsFirstNonZero) {
  std::vector<Complex> roots;
  const double c = rootsAndLeadingCoefficient(GetParam().poly, roots);
  if (std::isnan(GetParam().coefficient))
    EXPECT_TRUE(std::isnan(c));
  else
    EXPECT_EQ(c, GetParam().coefficient);
  EXPECT_EQ(roots.size(), GetParam().roots);
}
// Without convergence (or above degree 100) the root finder returns fewer
// roots; the coefficient used to be counted back from them and came out as a
// trailing one, here 1 instead of -3.
Vec degree101() {
  Vec p(102, 0.0);
  p[0] = -3;
  p[101] = 1;
  return p;
}
INSTANTIATE_TEST_SUITE_P(Cases, LeadingCoefficient,
                         ::testing::Values(LeadingCase{"LeadingZeros", {0, 0, 2, 3}, 2, 1},
                                           LeadingCase{"Empty", {}, std::nan(""), 0},
                                           LeadingCase{"AllZero", {0, 0}, 0, 0},
                                           LeadingCase{"NoRootsReturned", degree101(), -3, 0}),
                         [](const auto& info) { return info.param.name; });

TEST(ZeroPoleGain, ZeroNumeratorGivesNothing) {
  const auto z = zeroPoleGain(tf({0, 0}, {1, 1}));
  EXPECT_TRUE(z.zeros.empty());
  EXPECT_TRUE(z.poles.empty());
  EXPECT_EQ(z.gain, 0);
}

TEST(ZeroPoleGain, GainIsRatioOfLeadingCoefficients) {
  const auto z = zeroPoleGain(tf({-2, 4}, {4, 2, 8}));
  EXPECT_EQ(z.gain, -0.5);
  ASSERT_EQ(z.zeros.size(), 1u);
  EXPECT_DOUBLE_EQ(z.zeros[0].real(), 2);
  EXPECT_EQ(z.poles.size(), 2u);
}

}  // namespace
