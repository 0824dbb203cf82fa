#include "qxControlSystems/stability_margins.hpp"
#include "support/log_capture.hpp"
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
  return TransferFn(std::move(num), std::move(den), TransferFnProperties(ts, delay, "", "", ""));
}
TransferFn lagPower(double gain, std::uint64_t order) {
  TransferFn t = tf({1}, {1, 1});
  t.power(order);
  for (auto& c : t.numerator) c *= gain;
  return t;
}

TEST(AllMargins, FirstOrderLagHasNoCrossing) {
  const auto m = allMargins(tf({1}, {1, 1}));
  EXPECT_TRUE(m.stable);
  EXPECT_TRUE(m.gainMargins.empty());
  EXPECT_TRUE(m.phaseMargins.empty());
  const auto one = margin(tf({1}, {1, 1}));
  EXPECT_EQ(one.gainMargins, Vec{kInf});
  EXPECT_EQ(one.phaseMargins, Vec{kInf});
  EXPECT_TRUE(std::isnan(one.gainMarginFrequencies.at(0)));
  EXPECT_TRUE(std::isnan(one.phaseMarginFrequencies.at(0)));
}

struct LagCase {
  std::string name;
  double gain;
  bool stable;
};
void PrintTo(const LagCase& c, std::ostream* os) { qorvex::test::printFields(c, os); }
class ThirdOrderLag : public ::testing::TestWithParam<LagCase> {};
// K / (s + 1)^3: phase -180 degrees at sqrt(3) where |G| = K / 8; |G| = 1
// where (w^2 + 1)^3 = K^2, with phase margin 180 - 3 atan(w) degrees.
TEST_P(ThirdOrderLag, MarginsMatchClosedForm) {
  const double K = GetParam().gain;
  const auto m = allMargins(lagPower(K, 3));
  EXPECT_EQ(m.stable, GetParam().stable);
  ASSERT_EQ(m.gainMargins.size(), 1u);
  EXPECT_NEAR(m.gainMargins[0], 8 / K, 1e-12);
  EXPECT_NEAR(m.gainMarginFrequencies[0], std::sqrt(3.0), 1e-12);
  ASSERT_EQ(m.phaseMargins.size(), 1u);
  const double wc = std::sqrt(std::pow(K * K, 1.0 / 3) - 1);
  EXPECT_NEAR(m.phaseMarginFrequencies[0], wc, 1e-12);
  EXPECT_NEAR(m.phaseMargins[0], 180 - 3 * std::atan(wc) * 180 / M_PI, 1e-9);
  const auto one = margin(lagPower(K, 3));
  EXPECT_EQ(one.gainMargins, m.gainMargins);
  EXPECT_EQ(one.phaseMargins, m.phaseMargins);
}
INSTANTIATE_TEST_SUITE_P(Cases, ThirdOrderLag,
                         ::testing::Values(LagCase{"GainTwoStable", 2, true}, LagCase{"GainTenUnstable", 10, false}),
                         [](const auto& info) { return info.param.name; });

struct BandwidthCase {
  std::string name;
  TransferFn system;
  bool inHz;
  double want;  // NaN for "NaN"
};
void PrintTo(const BandwidthCase& c, std::ostream* os) { qorvex::test::printFields(c, os); }
class Bandwidth : public ::testing::TestWithParam<BandwidthCase> {};
TEST_P(Bandwidth, MatchesClosedForm) {
  const double b = bandwidth(GetParam().system, GetParam().inHz);
  if (std::isnan(GetParam().want))
    EXPECT_TRUE(std::isnan(b));
  else if (std::isinf(GetParam().want))
    EXPECT_EQ(b, GetParam().want);
  else
    EXPECT_NEAR(b, GetParam().want, 1e-12);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, Bandwidth,
    ::testing::Values(BandwidthCase{"FirstOrderLag", tf({1}, {1, 1}), false, std::sqrt(std::pow(10, 0.3) - 1)},
                      BandwidthCase{"FirstOrderLagHz", tf({1}, {1, 1}), true,
                                    std::sqrt(std::pow(10, 0.3) - 1) / (2 * M_PI)},
                      BandwidthCase{"IntegratorNaN", tf({1}, {1, 0}), false, std::nan("")},
                      BandwidthCase{"HighPassInfinite", tf({1, 0}, {1, 1}), false, kInf},
                      BandwidthCase{"ConstantNoCrossing", tf({5}, {1}), false, kInf}),
    [](const auto& info) { return info.param.name; });

// A delay of 0.5 s is replaced by an order-4 Pade approximant: the phase
// crossover of 1/(s+1) e^(-0.5 s) solves atan(w) + 0.5 w = pi.
TEST(AllMargins, DelayedLagUsesPadeApproximant) {
  const auto m = allMargins(tf({4}, {1, 1}, 0, 0.5));
  ASSERT_FALSE(m.gainMargins.empty());
  double w = 3;
  for (int i = 0; i < 50; ++i) w -= (std::atan(w) + 0.5 * w - M_PI) / (1 / (1 + w * w) + 0.5);
  // The approximant adds phase crossovers far above; the first is in the band.
  std::size_t i = 0;
  while (i + 1 < m.gainMarginFrequencies.size() && m.gainMarginFrequencies[i] > 2 * w) ++i;
  EXPECT_NEAR(m.gainMarginFrequencies[i], w, 1e-3);
  EXPECT_NEAR(m.gainMargins[i], std::sqrt(1 + w * w) / 4, 1e-3);
}

// When the root finder gives up, the crossings it did not deliver used to be
// reported as absent: "stable" and "no crossing". Now the analyses refuse.
struct FailureCase {
  std::string name;
  TransferFn system;
};
void PrintTo(const FailureCase& c, std::ostream* os) { qorvex::test::printFields(c, os); }
class MarginsRootFailure : public ::testing::TestWithParam<FailureCase> {};
TEST_P(MarginsRootFailure, AnalysesThrow) {
  test::LogCapture log(6);
  const auto& G = GetParam().system;
  const std::function<void()> calls[] = {[&] { allMargins(G); }, [&] { margin(G); },
                                         [&] { bandwidth(G, false); }};
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const QXException& e) {
      EXPECT_EQ(e.code(), 0x8000);
      EXPECT_NE(std::string(e.what()).find("root finding failed"), std::string::npos) << e.what();
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, MarginsRootFailure,
                         ::testing::Values(FailureCase{"DegreeAbove100", lagPower(2, 60)},
                                           FailureCase{"NaNCoefficient", tf({1}, {1, std::nan(""), 1, 1})},
                                           FailureCase{"DiscreteDegreeAbove100",
                                                       tf({1}, Vec(70, 0.01), 0.1)}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
