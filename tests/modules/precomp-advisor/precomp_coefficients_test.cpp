#include "modules/precomp-advisor/precomp_coefficients.hpp"
#include "support/param_names.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qorvex::precomp {
namespace {

constexpr double fs = 2.4e9;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct QuantizeCase {
  std::string name;
  double value;
  double expected;
};
void PrintTo(const QuantizeCase& c, std::ostream* os) { test::printFields(c, os); }

class QuantizeCoefficient : public ::testing::TestWithParam<QuantizeCase> {};

TEST_P(QuantizeCoefficient, GivesTheNearestHardwareValue) {
  EXPECT_EQ(quantizeCoefficient(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, QuantizeCoefficient,
    ::testing::Values(QuantizeCase{"half", 0.5, 0.5}, QuantizeCase{"one", 1.0, 131071.0 / 131072.0},
                      QuantizeCase{"two", 2.0, 131071.0 / 131072.0},
                      QuantizeCase{"sixteenth", 0.0625, 131071.0 / std::ldexp(1.0, 21)},
                      QuantizeCase{"minusOne", -1.0, -1.0}, QuantizeCase{"nano", 1e-9, std::ldexp(1.0, -29)},
                      QuantizeCase{"zero", 0.0, 0.0}, QuantizeCase{"notANumber", nan, -1.0},
                      // Exponents and mantissas limited before any integer conversion.
                      QuantizeCase{"plusInfinity", inf, 131071.0 / 131072.0},
                      QuantizeCase{"minusInfinity", -inf, -1.0}, QuantizeCase{"huge", 1e300, 131071.0 / 131072.0},
                      QuantizeCase{"denormal", 5e-324, 0.0}),
    [](const auto& info) { return info.param.name; });

TEST(SampleCount, RoundsHalvesAwayFromZeroAndStaysInRange) {
  EXPECT_EQ(sampleCount(2.5, 248), 3u);
  EXPECT_EQ(sampleCount(12.0000001, 248), 12u);
  EXPECT_EQ(sampleCount(1e30, 248), 248u);
  EXPECT_EQ(sampleCount(inf, 248), 248u);
  EXPECT_EQ(sampleCount(-3, 248), 0u);
  EXPECT_EQ(sampleCount(nan, 248), 0u);
}

struct BounceCase {
  std::string name;
  double delay;
  double expectedSamples;
};
void PrintTo(const BounceCase& c, std::ostream* os) { test::printFields(c, os); }

class BounceSnapping : public ::testing::TestWithParam<BounceCase> {};

TEST_P(BounceSnapping, KeepsWholeSamplesUpTo248) {
  EXPECT_DOUBLE_EQ(snapBounceDelay(fs, GetParam().delay), GetParam().expectedSamples / fs);
}

INSTANTIATE_TEST_SUITE_P(Delays, BounceSnapping,
                         ::testing::Values(BounceCase{"defaultDelay", 5e-9, 12}, BounceCase{"sevenNanoseconds", 7e-9, 17},
                                           BounceCase{"oneMicrosecond", 1e-6, 248},
                                           BounceCase{"infinite", inf, 248}, BounceCase{"notANumber", nan, 0},
                                           BounceCase{"zero", 0, 0}),
                         [](const auto& info) { return info.param.name; });

TEST(HighpassSnapping, RoundsTheTimeConstantToTheCoefficientGrid) {
  EXPECT_NEAR(snapHighpassTimeConstant(fs, 1e-6), 1.00000095e-6, 1e-14);
  // The smallest and largest representable time constants hold.
  EXPECT_NEAR(snapHighpassTimeConstant(fs, 0), 2.083e-10, 1e-13);
  EXPECT_NEAR(snapHighpassTimeConstant(fs, 1e9), 268440000.0 / fs, 1e-3 * 268440000.0 / fs);
}

TEST(ExponentialSnapping, RateThatRoundsToZeroTakesOneSixteenth) {
  const auto coefficients = exponentialCoefficients(fs, 100, 0.1);
  EXPECT_EQ(coefficients.rate, 1.0 / 16.0);
  const auto snapped = snapExponential(fs, 100, 0.1);
  EXPECT_NEAR(snapped.timeConstant, 5.9e-9, 0.05e-9);
  EXPECT_NEAR(snapped.amplitude, 0.0938, 1e-4);
}

TEST(ExponentialSnapping, NegativeAmplitudeSaturatesTheGain) {
  EXPECT_EQ(exponentialCoefficients(fs, 1e-6, -0.5).gain, -1.0);
  EXPECT_NEAR(snapExponential(fs, 1e-6, -0.5).amplitude, -0.4998, 1e-4);
}

TEST(ExponentialSnapping, NotANumberAmplitudeCountsAsZero) {
  const auto withNan = exponentialCoefficients(fs, 1e-6, nan);
  const auto withZero = exponentialCoefficients(fs, 1e-6, 0);
  EXPECT_EQ(withNan.rate, withZero.rate);
  EXPECT_EQ(withNan.gain, withZero.gain);
}

TEST(FirCoefficients, AreHeldAndRoundedToFortyValues) {
  const auto q = quantizeFirCoefficients({5, 1e-6, nan, -7, 0.3});
  ASSERT_EQ(q.size(), 40u);
  EXPECT_EQ(q[0], 4.0);
  EXPECT_EQ(q[1], 0.0);
  EXPECT_EQ(q[2], 0.0);
  EXPECT_EQ(q[3], -4.0);
  EXPECT_EQ(q[4], std::round(0.3 * 32768) / 32768);
  for (std::size_t i = 5; i < q.size(); ++i) EXPECT_EQ(q[i], 0.0);
  EXPECT_EQ(quantizeFirCoefficients(std::vector<double>(50, 0.5)).size(), 40u);
}

TEST(FirCoefficients, GiveSeventyTwoTapsTheLaterOnesDoubled) {
  std::vector<double> c(40);
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<double>(i);
  const auto taps = firTaps(c);
  ASSERT_EQ(taps.size(), 72u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(taps[i], static_cast<double>(i));
  for (std::size_t i = 8; i < 40; ++i) {
    EXPECT_EQ(taps[8 + 2 * (i - 8)], static_cast<double>(i));
    EXPECT_EQ(taps[9 + 2 * (i - 8)], static_cast<double>(i));
  }
}

}  // namespace
}  // namespace qorvex::precomp
