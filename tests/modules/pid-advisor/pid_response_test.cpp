#include "modules/pid-advisor/pid_response.hpp"

#include "modules/pid-advisor/pid_fit_problem.hpp"
#include "support/param_names.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace qorvex {
namespace {

PidDeviceProfile varn() {
  PidDeviceProfile profile;
  setDeviceType(profile, "VarnLI");
  return profile;
}

struct GridCase {
  std::string name;
  bool advanced;
  double freqStart, freqStop, timeStart, timeStop;  // display parameters
  double bandwidth, loopDelay, totalTimeConstant;
  double expectFreqStart, expectFreqStop, expectTimeStart, expectTimeStop;
};
void PrintTo(const GridCase& c, std::ostream* os) { test::printFields(c, os); }

struct PidGridTest : ::testing::TestWithParam<GridCase> {};

TEST_P(PidGridTest, GridEndsFollowTheRangesOrTheLoop) {
  const auto& c = GetParam();
  PidAdvisorSettings s;
  s.advancedMode = c.advanced;
  s.displayFreqStart = c.freqStart, s.displayFreqStop = c.freqStop;
  s.displayTimeStart = c.timeStart, s.displayTimeStop = c.timeStop;
  const auto grids = pidDisplayGrids(s, varn(), c.bandwidth, c.loopDelay, c.totalTimeConstant);
  ASSERT_EQ(grids.frequencies.size(), 500u);
  ASSERT_EQ(grids.times.size(), 250u);
  EXPECT_NEAR(grids.frequencies.front(), c.expectFreqStart, 1e-9 * c.expectFreqStart);
  EXPECT_NEAR(grids.frequencies.back(), c.expectFreqStop, 1e-9 * c.expectFreqStop);
  EXPECT_DOUBLE_EQ(grids.times.front(), c.expectTimeStart);
  EXPECT_NEAR(grids.times.back(), c.expectTimeStop, 1e-12 * c.expectTimeStop);
}

const double nan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Grids, PidGridTest,
    ::testing::Values(
        GridCase{"AdvancedEqualEndsWiden", true, 1000, 1000, 0, 2, 1, 0, 0, 1000, 1100, 0, 2},
        GridCase{"AdvancedReversedSwap", true, 5000, 10, 3, 1, 1, 0, 0, 10, 5000, 1, 3},
        GridCase{"NoBandwidth", false, 1, 2, 0, 1, 0.0, 1e-6, 1.0, 0.01, 600e6, 0, 20 * (10 + 1e-6) + 2e-6},
        GridCase{"NanBandwidth", false, 1, 2, 0, 1, nan, 0.0, 0.0, 0.01, 600e6, 0, 200},
        GridCase{"FromBandwidth", false, 1, 2, 0, 1, 1000.0, 1e-6, 1e-4, 1.0, 1e5, 0,
                 20 * (1.0 / (2 * std::numbers::pi * 1000.0) + 1e-6) + 2e-6},
        GridCase{"ShortestTime", false, 1, 2, 0, 1, 1e9, 0.0, 0.0, 6e6 / 1e5 * 100, 600e6, 0, 3e-5}),
    test::CaseName());

TEST(PidResponseTest, ALoopThatNeverCrossesUnityIsStableWithInfiniteMargin) {
  PidAdvisorSettings s;
  s.p = 1e-6;
  s.i = 0.0;
  s.mode = 1;
  s.targetBandwidth = std::numeric_limits<double>::infinity();
  const auto r = calculatePidResponse(varn(), s, nullptr);
  EXPECT_TRUE(std::isinf(r.phaseMargin));
  EXPECT_TRUE(std::isnan(r.phaseMarginFrequency));
  EXPECT_TRUE(r.stable);
  EXPECT_FALSE(r.targetFailed);
  EXPECT_EQ(r.stepResponse.size(), 250u);
}

TEST(PidResponseTest, PhaseMarginFrequencyIsInHertz) {
  PidAdvisorSettings s;
  s.dutSource = 1;
  s.p = 1.0;
  s.i = 10000.0;
  const auto r = calculatePidResponse(varn(), s, nullptr);
  ASSERT_TRUE(std::isfinite(r.phaseMarginFrequency));
  // |1 + 10000/(j w)| 2.48 x DUT 0.82 x demodulator 0.707 x 0.70 at 704 Hz
  // (4.4 krad/s): the loop gain crosses 1 there.
  EXPECT_GT(r.phaseMarginFrequency, 650.0);
  EXPECT_LT(r.phaseMarginFrequency, 750.0);
}

TEST(PidFitProblemTest, InfiniteTargetFitsTheLoopsOwnTimeConstant) {
  PidAdvisorSettings s;
  s.targetBandwidth = std::numeric_limits<double>::infinity();
  s.dutSource = 1;
  PidFitProblem problem(varn(), s, nullptr, true);
  ASSERT_EQ(problem.target().size(), 250u);
  EXPECT_NEAR(problem.timeStart(), 2.0 * problem.loopDelay(), 1e-18);
  EXPECT_GT(problem.timeStop(), problem.timeStart());
  // First order towards 1.
  EXPECT_NEAR(problem.target().back().second, 1.0, 1e-3);
}

TEST(PidFitProblemTest, ALoopWithAnIntegratorAimsOnePercentHighAtFirst) {
  PidAdvisorSettings s;
  s.dutSource = 4;
  s.targetBandwidth = 1000.0;
  PidFitProblem withIntegrator(varn(), s, nullptr, true);
  const auto& t = withIntegrator.target();
  ASSERT_EQ(t.size(), 250u);
  EXPECT_NEAR(t.back().second, 1.0 * (1.0 + 0.01 / 250.0), 1e-3);
  EXPECT_GT(t[200].second, 1.0);
}

TEST(PidFitProblemTest, CostIsZeroOnlyForTheTarget) {
  PidAdvisorSettings s;
  s.dutSource = 1;
  PidFitProblem problem(varn(), s, nullptr, true);
  problem.initialGuess();
  const auto& guessed = problem.settings();
  EXPECT_NE(guessed.p, 1.0);
  EXPECT_NEAR(guessed.i, 2.0 * guessed.p * guessed.effectiveTargetBandwidth, 1e-9 * std::abs(guessed.i));
  const double atGuess = problem.cost({guessed.p, guessed.i});
  EXPECT_GT(atGuess, 0.0);
  EXPECT_TRUE(std::isfinite(atGuess));
}

struct NoGainCase {
  std::string name;
  std::int64_t dutSource;
  double dutGain, dutQ;
  bool refused;
};
void PrintTo(const NoGainCase& c, std::ostream* os) { test::printFields(c, os); }

struct PidLoopWithoutGainTest : ::testing::TestWithParam<NoGainCase> {};

// Every model whose device under test passes nothing is refused; a model
// whose gain does not come from dut/gain is not.
TEST_P(PidLoopWithoutGainTest, IsRefusedBeforeTheSearch) {
  const auto& c = GetParam();
  PidAdvisorSettings s;
  s.dutSource = c.dutSource;
  s.dutGain = c.dutGain;
  s.dutQ = c.dutQ;
  s.targetBandwidth = 1000.0;
  if (!c.refused) {
    EXPECT_NO_THROW(refuseLoopWithoutGain(varn(), s));
    return;
  }
  try {
    fitPidGains(varn(), s, nullptr, true, {});
    FAIL() << "no refusal";
  } catch (const PidLoopWithoutGain& e) {
    EXPECT_NE(std::string(e.what()).find("dut/gain"), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Models, PidLoopWithoutGainTest,
    ::testing::Values(NoGainCase{"Constant", 0, 0.0, 10.0, true}, NoGainCase{"LowPass", 1, 0.0, 10.0, true},
                      NoGainCase{"SecondOrder", 2, 0.0, 10.0, true}, NoGainCase{"Vco", 5, 0.0, 10.0, true},
                      NoGainCase{"ResonatorAmplitude", 6, 0.0, 10.0, true},
                      NoGainCase{"ResonatorOfNoQ", 3, 1.0, 0.0, true},
                      NoGainCase{"ResonatorIgnoresTheGain", 3, 0.0, 10.0, false},
                      NoGainCase{"InternalPllIgnoresTheGain", 4, 0.0, 10.0, false},
                      NoGainCase{"GainBelowAnyFiniteP", 1, 1e-300, 10.0, true},
                      NoGainCase{"SmallGain", 1, 1e-3, 10.0, false}),
    test::CaseName());

}  // namespace
}  // namespace qorvex
