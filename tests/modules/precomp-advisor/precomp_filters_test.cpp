#include "modules/precomp-advisor/precomp_filters.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qorvex::precomp {
namespace {

constexpr double fs = 2.4e9;

std::vector<double> ramp(std::size_t n) {
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = 0.25 * static_cast<double>(i % 7) - 0.5;
  return x;
}

TEST(ApplyLinearFilter, NormalisesByTheLeadingFeedbackCoefficient) {
  std::vector<double> x{1, 0, 0, 0};
  // y = (x - 0.5 y[-1] * 2) / 2 with a = [2, 1], b = [1]: 0.5, -0.25, 0.125, -0.0625.
  applyLinearFilter({2, 1}, {1}, x);
  EXPECT_EQ(x, (std::vector<double>{0.5, -0.25, 0.125, -0.0625}));
}

TEST(ApplyLinearFilter, RunsALeadingZeroAsOne) {
  std::vector<double> x{1, 2, 3};
  applyLinearFilter({0, 0}, {1}, x);
  EXPECT_EQ(x, (std::vector<double>{1, 2, 3}));
}

TEST(Bounce, WithoutDelayScalesForwardAndDividesBackward) {
  auto forward = ramp(20);
  applyHardwareBounce(forward, fs, 0, 0.5);
  auto backward = ramp(20);
  const auto stage = bounceInverseFilter(fs, 0, 0.5, backward.size());
  applyLinearFilter(stage.numerator, stage.denominator, backward);
  const auto x = ramp(20);
  for (std::size_t i = 0; i < x.size(); ++i) {
    EXPECT_DOUBLE_EQ(forward[i], 1.5 * x[i]);
    EXPECT_DOUBLE_EQ(backward[i], x[i] / 0.5);
  }
  // With amplitude 0 the backward stage leaves the wave alone.
  auto unchanged = ramp(20);
  const auto zero = bounceInverseFilter(fs, 0, 0, unchanged.size());
  applyLinearFilter(zero.numerator, zero.denominator, unchanged);
  EXPECT_EQ(unchanged, ramp(20));
}

TEST(Bounce, EchoBeyondTheWaveNeedsNoCoefficientsBeyondIt) {
  // A delay of 1e300 s would be a numerator of 2.4e309 values.
  const auto stage = bounceInverseFilter(fs, 1e300, 0.5, 100);
  EXPECT_EQ(stage.numerator.size(), 101u);
  auto x = ramp(100);
  applyHardwareBounce(x, fs, 1e300, 0.5);
  EXPECT_EQ(x, ramp(100));
}

TEST(Fir, DefaultCoefficientsLeaveTheWaveUnchanged) {
  std::vector<double> c(40, 0.0);
  c[0] = 1.0;
  const auto stage = firFilter(c);
  auto forward = ramp(200);
  applyLinearFilter({1.0}, stage.numerator, forward);
  auto backward = ramp(200);
  applyLinearFilter(stage.numerator, stage.denominator, backward);
  EXPECT_EQ(forward, ramp(200));
  EXPECT_EQ(backward, ramp(200));
}

TEST(Highpass, ForwardAddsTheBlockwiseIntegral) {
  std::vector<double> x(16, 1.0);
  const double tau = 1e-6;
  const double k = 2 * tau * fs;
  applyHardwareHighpass(x, fs, tau);
  // The first block's sum (8) is in the running sum from sample 0 on, the second's from sample 8.
  EXPECT_DOUBLE_EQ(x[0], 1.0 + (16.0 - 1.0) / k);
  EXPECT_DOUBLE_EQ(x[8], 1.0 + (32.0 - 1.0) / k);
}

TEST(Exponential, StatesFollowTheMeansOfTheTwoBlocksBefore) {
  // A constant wave: the first two blocks see states still at 0.
  std::vector<double> x(48, 1.0);
  applyHardwareExponential(x, fs, 1e-8, 0.5);
  EXPECT_LT(x[0], 1.0);
  EXPECT_EQ(x[0], x[7]);
  // Later blocks move towards the input as the states follow it.
  EXPECT_GT(x[40], x[0]);
}

}  // namespace
}  // namespace qorvex::precomp
