#include "modules/pid-advisor/nelder_mead.hpp"
#include "support/param_names.hpp"

#include "support/exception_text.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qorvex {
namespace {

using Vec = std::vector<double>;
constexpr double tol = 2.220446049250313e-8;

double quadratic(const Vec& x) { return (x[0] - 1.0) * (x[0] - 1.0) + 3.0 * (x[1] + 2.0) * (x[1] + 2.0); }
double rosenbrock(const Vec& x) {
  return 100.0 * (x[1] - x[0] * x[0]) * (x[1] - x[0] * x[0]) + (1.0 - x[0]) * (1.0 - x[0]);
}

struct SearchCase {
  const char* name;
  double (*cost)(const Vec&);
  Vec x0;
  Vec minimum;
  double accuracy;
};
void PrintTo(const SearchCase& c, std::ostream* os) { test::printFields(c, os); }

class NelderMeadFinds : public ::testing::TestWithParam<SearchCase> {};

TEST_P(NelderMeadFinds, TheKnownMinimum) {
  const auto& c = GetParam();
  const Vec x = nelderMead(c.cost, c.x0, tol, {}, 100000, nullptr);
  ASSERT_EQ(x.size(), c.minimum.size());
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], c.minimum[i], c.accuracy) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Costs, NelderMeadFinds,
    ::testing::Values(SearchCase{"Quadratic", quadratic, {3.0, 4.0}, {1.0, -2.0}, 1e-4},
                      SearchCase{"Rosenbrock", rosenbrock, {-1.2, 1.0}, {1.0, 1.0}, 1e-3},
                      // Fault: a zero start coordinate stayed 0 in every vertex.
                      SearchCase{"ZeroStartCoordinate", quadratic, {0.0, 4.0}, {1.0, -2.0}, 1e-4},
                      SearchCase{"AllZeroStart", quadratic, {0.0, 0.0}, {1.0, -2.0}, 1e-4}),
    [](const auto& info) { return std::string(info.param.name); });

// Fault: a NaN cost was compared as it stands and could be taken as best.
TEST(NelderMead, NonFiniteCostsCountAsInfinite) {
  // Undefined left of x = 0.5; minimum at 1.
  const auto cost = [](const Vec& x) {
    return x[0] < 0.5 ? std::numeric_limits<double>::quiet_NaN() : (x[0] - 1.0) * (x[0] - 1.0);
  };
  const Vec x = nelderMead(cost, {2.0}, tol, {}, 100000, nullptr);
  EXPECT_NEAR(x[0], 1.0, 1e-4);
  // A start simplex reaching into the NaN region.
  const Vec y = nelderMead(cost, {0.6}, tol, {{0.4}, {0.6}}, 100000, nullptr);
  EXPECT_NEAR(y[0], 1.0, 1e-4);
}

TEST(NelderMead, AllStartCostsNonFiniteFailTheSearch) {
  const auto cost = [](const Vec&) { return std::numeric_limits<double>::quiet_NaN(); };
  EXPECT_NE(test::messageOf([&] { nelderMead(cost, {1.0, 2.0}, tol, {}, 100, nullptr); }), test::kNoException);
}

TEST(NelderMead, IterationLimitZeroReturnsTheFirstStartVertex) {
  test::LogCapture log(static_cast<int>(logging::Severity::warning));
  int evaluations = 0;
  const auto cost = [&](const Vec& x) {
    ++evaluations;
    return quadratic(x);
  };
  const Vec x = nelderMead(cost, {2.0, 4.0}, tol, {}, 0, nullptr);
  EXPECT_EQ(x, (Vec{2.1, 4.0}));
  EXPECT_EQ(evaluations, 0);
  EXPECT_TRUE(log.contains("Iteration limit achieves, result may not be optimal."));
}

TEST(NelderMead, ProgressRisesToOne) {
  std::vector<double> reported;
  nelderMead(quadratic, {3.0, 4.0}, tol, {}, 100000, [&](double p) { reported.push_back(p); });
  ASSERT_FALSE(reported.empty());
  for (std::size_t i = 1; i < reported.size(); ++i) EXPECT_GE(reported[i], reported[i - 1]);
  EXPECT_LE(reported.back(), 1.0);
  EXPECT_GT(reported.back(), 0.9);
}

}  // namespace
}  // namespace qorvex
