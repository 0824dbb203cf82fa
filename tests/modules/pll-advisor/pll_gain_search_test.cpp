#include "modules/pll-advisor/pll_gain_search.hpp"
#include "support/param_names.hpp"

#include "modules/pll-advisor/pll_loop_model.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qorvex {
namespace {

struct BandwidthCase {
  const char* name;
  double target;
  std::int64_t order;
  double demodBandwidth;
};
void PrintTo(const BandwidthCase& c, std::ostream* os) { test::printFields(c, os); }

class PllDemodBandwidth : public ::testing::TestWithParam<BandwidthCase> {};

TEST_P(PllDemodBandwidth, FollowsTheOrdersTable) {
  const auto& c = GetParam();
  EXPECT_NEAR(advisedDemodBandwidth(c.target, c.order), c.demodBandwidth, 1e-9 * c.demodBandwidth);
}

// Expected values from the table rows by hand: q(t) = c2 t^2 + c1 t + c0, x 1.02.
INSTANTIATE_TEST_SUITE_P(
    Rows, PllDemodBandwidth,
    ::testing::Values(
        BandwidthCase{"Order1Row3", 10000.0, 1, 17367.758484},
        BandwidthCase{"AboveTheTableUsesTheLastRowsUpperEnd", 100000.0, 1,
                      (0.005325029 * 65439.58 * 65439.58 - 600.3738 * 65439.58 + 17290350.0) * 1.02},
        BandwidthCase{"Order8TargetBetweenRows", 50.0, 8, (-4.217902e-06 * 2500.0 + 2.264001 * 50.0 + 1.477881) * 1.02},
        BandwidthCase{"IllegalOrderUsesOrder1", 10000.0, 9, 17367.758484},
        BandwidthCase{"FirstRowIsLinear", 100.0, 1, 142.1575 * 1.02}),
    [](const auto& info) { return std::string(info.param.name); });

struct RateCase {
  const char* name;
  double demodBandwidth;
  std::uint64_t exponent;
};
void PrintTo(const RateCase& c, std::ostream* os) { test::printFields(c, os); }

class PllRateExponent : public ::testing::TestWithParam<RateCase> {};

TEST_P(PllRateExponent, IsTheFastestRateNotAbove256TimesTheBandwidth) {
  EXPECT_EQ(advisedRateExponent(GetParam().demodBandwidth), GetParam().exponent);
}

INSTANTIATE_TEST_SUITE_P(Limits, PllRateExponent,
                         ::testing::Values(RateCase{"Wide", 54931.640625, 0}, RateCase{"JustBelowWide", 54931.6, 1},
                                           RateCase{"TenKilohertzTarget", 17367.758484, 2},
                                           RateCase{"SlowestLimit", 429.1534423828125, 7},
                                           RateCase{"BelowSlowest", 100.0, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PllGainSearch, TenKilohertzOrderOne) {
  PllGains g;
  g.targetBandwidth = 10000.0;
  g.filterOrder = 1;
  searchPllGains(g);
  EXPECT_NEAR(g.demodBandwidth, 17367.758484, 1e-6);
  EXPECT_EQ(g.rateExponent, 2u);
  EXPECT_EQ(g.sampleRate, 3515625.0);
  EXPECT_EQ(g.kd, 0.0);
  EXPECT_NE(g.kp, 1.0);
  EXPECT_NE(g.ki, 0.0);
  // The advised loop reaches about the target and is stable by its margin.
  const auto m = buildPllLoopModel(g.kp, g.ki, 0.0, 1, g.demodBandwidth, g.rateExponent);
  const auto factors = m.loopFactors(1);
  const double bw = findClosedLoopCrossing(factors, pllThreshold3dB);
  EXPECT_NEAR(bw, 10000.0, 2000.0);
  EXPECT_GT(phaseMarginOf(factors).margins.back(), 55.0);
}

TEST(PllGainSearch, IllegalOrderWarnsAndUsesOrderOne) {
  for (const std::int64_t order : {0, 9}) {
    test::LogCapture log(static_cast<int>(logging::Severity::warning));
    PllGains g;
    g.filterOrder = order;
    searchPllGains(g);
    EXPECT_EQ(g.filterOrder, 1);
    EXPECT_TRUE(log.contains("Illegal demodulator order " + std::to_string(order) + ".")) << log.text();
  }
}

}  // namespace
}  // namespace qorvex
