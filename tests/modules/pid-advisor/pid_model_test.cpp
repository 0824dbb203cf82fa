#include "modules/pid-advisor/pid_model.hpp"

#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace qorvex {
namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;

PidDeviceProfile profileOf(const std::string& type) {
  PidDeviceProfile profile;
  setDeviceType(profile, type);
  return profile;
}

// --- device types -----------------------------------------------------------

struct DeviceTypeCase {
  std::string name;
  std::string type;
  double dLimitClock;  // 0: the type is refused
  bool invertPhase;
};
void PrintTo(const DeviceTypeCase& c, std::ostream* os) { test::printFields(c, os); }

struct PidDeviceTypeTest : ::testing::TestWithParam<DeviceTypeCase> {};

TEST_P(PidDeviceTypeTest, LoadsTheFamilyOrRefusesTheType) {
  const auto& c = GetParam();
  PidDeviceProfile profile;
  if (c.dLimitClock == 0.0) {
    EXPECT_THROW(setDeviceType(profile, c.type), QXAPIException);
    return;
  }
  setDeviceType(profile, c.type);
  EXPECT_EQ(profile.deviceType, c.type);
  EXPECT_DOUBLE_EQ(profile.dLimitClock, c.dLimitClock);
  EXPECT_EQ(profile.invertPhase, c.invertPhase);
}

INSTANTIATE_TEST_SUITE_P(
    Types, PidDeviceTypeTest,
    ::testing::Values(DeviceTypeCase{"VarnLI", "VarnLI", 14062500.0, true},
                      DeviceTypeCase{"varnliLowerCaseRefused", "varnli", 0.0, false},
                      DeviceTypeCase{"PellLI", "PellLI", 15000000.0 / 7, true},
                      DeviceTypeCase{"TolmLI", "TolmLI", 426000.0, true},
                      DeviceTypeCase{"TolmPllAnyCase", "tolmpll", 35000000.0 / 19, false},
                      DeviceTypeCase{"DefaultIsTolm", "default", 426000.0, true},
                      DeviceTypeCase{"Unknown", "BriskLI", 0.0, false}),
    test::CaseName());

// --- blocks -----------------------------------------------------------------

// Varn: input 4 is class 1 (aux input), 5 class 2; output 2 class 1, 3 class 2,
// 5 class 3, 7 class 4.
struct BlockCase {
  std::string name;
  std::int64_t inputIndex;
  std::int64_t outputIndex;
  bool sameChannel;
  std::vector<double> inputDen;      // Input block denominator
  double inputDelay;
  bool demodIsUnity;
  double demodStageGain;             // numerator of one demodulator stage
  double outputGain;                 // Output numerator's last coefficient / its denominator's
  double outputDelay;
};
void PrintTo(const BlockCase& c, std::ostream* os) { test::printFields(c, os); }

struct PidBlockTest : ::testing::TestWithParam<BlockCase> {};

TEST_P(PidBlockTest, BuildsInputDemodulatorAndOutputByClass) {
  const auto& c = GetParam();
  const auto profile = profileOf("VarnLI");
  PidAdvisorSettings s;
  s.inputIndex = c.inputIndex;
  s.outputIndex = c.outputIndex;
  s.sameChannel = c.sameChannel;
  s.demodHarmonic = 3;
  s.demodOrder = 2;
  s.demodTimeConstant = 1e-3;
  const PidModel model(profile, s);

  const auto& input = model.block(PidModel::input);
  ASSERT_EQ(input.denominator.size(), c.inputDen.size());
  for (std::size_t k = 0; k < c.inputDen.size(); ++k) EXPECT_NEAR(input.denominator[k], c.inputDen[k], 1e-6 * std::abs(c.inputDen[k]));
  EXPECT_DOUBLE_EQ(input.properties.delay, c.inputDelay);

  const auto& demod = model.block(PidModel::demodulator);
  if (c.demodIsUnity) {
    EXPECT_EQ(demod.numerator, std::vector<double>{1.0});
    EXPECT_EQ(demod.properties.delay, 0.0);
  } else {
    // Two stages: numerator gain^2, denominator (tau s + 1)^2.
    EXPECT_NEAR(demod.numerator.back(), c.demodStageGain * c.demodStageGain, 1e-12);
    EXPECT_NEAR(demod.denominator.front(), 1e-6, 1e-18);
    EXPECT_DOUBLE_EQ(demod.properties.delay, profile.demodDelay);
  }

  const auto& output = model.block(PidModel::output);
  EXPECT_NEAR(output.numerator.back() / output.denominator.back(), c.outputGain, 1e-12);
  EXPECT_DOUBLE_EQ(output.properties.delay, c.outputDelay);
}

const double w_in = twoPi * 100000.0;

INSTANTIATE_TEST_SUITE_P(
    Classes, PidBlockTest,
    ::testing::Values(
        BlockCase{"DemodInputPlainOutput", 0, 0, false, {1.0}, 2e-7, false, std::pow(2.0, -0.25), 1.0, 2e-7},
        BlockCase{"AuxInputHasNoDemodulator", 4, 0, false, {1.0, 2 * 0.706 * w_in, w_in * w_in}, 1e-6, true, 1.0, 1.0, 2e-7},
        BlockCase{"ThetaInputUnityDemodGain", 3, 2, false, {1.0}, 2e-7, false, 1.0, 3.0, 2e-7 + 1.6e-7},
        BlockCase{"HarmonicOutputSameChannelStaysPositive", 0, 3, true, {1.0}, 2e-7, false, std::pow(2.0, -0.25), 3.0, 3.6e-7},
        BlockCase{"ThetaSameChannelInvertsOutput", 3, 3, true, {1.0}, 2e-7, false, 1.0, -3.0, 3.6e-7},
        BlockCase{"AuxOutputLowPass", 0, 5, false, {1.0}, 2e-7, false, std::pow(2.0, -0.25), 1.0, 1.1e-6},
        BlockCase{"OutputClassFour", 0, 7, false, {1.0}, 2e-7, false, std::pow(2.0, -0.25), 1.0, 2e-7}),
    test::CaseName());

TEST(PidModelTest, UnknownSelectorsFailWithTheirMessages) {
  const auto profile = profileOf("VarnLI");
  PidAdvisorSettings s;
  s.inputIndex = 42;
  try {
    PidModel model(profile, s);
    FAIL();
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Invalid or not yet supported pid input signal index 42 for device type VarnLI.");
  }
  s.inputIndex = 0;
  s.outputIndex = 4;
  try {
    PidModel model(profile, s);
    FAIL();
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Invalid or not yet supported pid output signal index 4 for device type VarnLI.");
  }
  EXPECT_THROW(PidModel(profile, PidAdvisorSettings{}).block(5), QXException);
}

TEST(PidModelTest, ControllerIsPPlusIOverSPlusFilteredD) {
  const auto profile = profileOf("VarnLI");
  PidAdvisorSettings s;
  s.p = 2.0, s.i = 300.0, s.d = 1e-4, s.rate = 1e6;
  const PidModel model(profile, s);
  const auto& pid = model.block(PidModel::pid);
  const double td = 1.0 / (twoPi * 14000000.0);  // a D-limit time constant of 0 takes the device's floor
  EXPECT_NEAR(pid.numerator[0], td * 2.0 + 1e-4, 1e-15);
  EXPECT_NEAR(pid.numerator[1], 2.0 + td * 300.0, 1e-12);
  EXPECT_EQ(pid.numerator[2], 300.0);
  EXPECT_EQ(pid.denominator, (std::vector<double>{td, 1.0, 0.0}));
  EXPECT_DOUBLE_EQ(pid.properties.delay, 0.5e-6);
}

// --- DUT sources ------------------------------------------------------------

struct DutCase {
  std::string name;
  std::int64_t source;
  std::vector<double> numerator;
  std::vector<double> denominator;
  std::uint64_t integrators;
  double addedTimeConstant;  // beyond the demodulator's
};
void PrintTo(const DutCase& c, std::ostream* os) { test::printFields(c, os); }

struct PidDutTest : ::testing::TestWithParam<DutCase> {};

TEST_P(PidDutTest, ModelsTheSourceAndItsDynamics) {
  const auto& c = GetParam();
  PidAdvisorSettings s;
  s.dutSource = c.source;
  s.dutGain = 2.0, s.dutBandwidth = 1000.0, s.dutCenterFrequency = 100000.0, s.dutQ = 10.0, s.dutDamping = 0.5;
  s.dutDelay = 1e-5;
  const PidModel model(profileOf("VarnLI"), s);
  const auto& dut = model.block(PidModel::dut);
  ASSERT_EQ(dut.numerator.size(), dut.denominator.size());
  const auto offset = dut.numerator.size() - c.numerator.size();
  for (std::size_t k = 0; k < c.numerator.size(); ++k)
    EXPECT_NEAR(dut.numerator[offset + k], c.numerator[k], 1e-9 * std::abs(c.numerator[k]) + 1e-300);
  const auto denOffset = dut.denominator.size() - c.denominator.size();
  for (std::size_t k = 0; k < c.denominator.size(); ++k)
    EXPECT_NEAR(dut.denominator[denOffset + k], c.denominator[k], 1e-9 * std::abs(c.denominator[k]));
  EXPECT_DOUBLE_EQ(dut.properties.delay, 1e-5);
  EXPECT_EQ(model.dominant().integrators, c.integrators);
  EXPECT_NEAR(model.totalTimeConstant(), 1e-4 + c.addedTimeConstant, 1e-15);
}

const double tauLp = 1.0 / (twoPi * 1000.0);
const double tauRes = 10.0 / (std::numbers::pi * 100000.0);
const double wLp = twoPi * 1000.0;

INSTANTIATE_TEST_SUITE_P(
    Sources, PidDutTest,
    ::testing::Values(DutCase{"ConstantGain", 0, {2.0}, {1.0}, 0, 0.0},
                      DutCase{"FirstOrderLowPass", 1, {2.0}, {tauLp, 1.0}, 0, tauLp},
                      DutCase{"SecondOrderLowPass", 2, {2.0 * wLp * wLp}, {1.0, wLp, wLp * wLp}, 0, 1.0 / wLp},
                      DutCase{"ResonatorPhaseInverted", 3, {-360.0 * tauRes}, {tauRes, 1.0}, 0, tauRes},
                      DutCase{"InternalPll", 4, {-360.0}, {1.0, 0.0}, 1, 0.0},
                      DutCase{"VcoNeitherAddsNorOffers", 5, {720.0}, {tauLp, 1.0, 0.0}, 1, 0.0},
                      DutCase{"ResonatorAmplitude", 6, {2.0}, {tauRes, 1.0}, 0, tauRes}),
    test::CaseName());

TEST(PidModelTest, ResonatorAmplitudeWithoutCenterUsesATinyOne) {
  PidAdvisorSettings s;
  s.dutSource = 6;
  s.dutCenterFrequency = 0.0;
  const PidModel model(profileOf("VarnLI"), s);
  EXPECT_NEAR(model.block(PidModel::dut).denominator.front(), 10.0 / (std::numbers::pi * 1e-6), 1.0);
  EXPECT_EQ(s.dutCenterFrequency, 0.0);
}

// --- paths ------------------------------------------------------------------

struct PathCase {
  std::string name;
  std::int64_t in;
  std::int64_t out;
  bool fullLoop;
  std::vector<std::size_t> forward;
  std::vector<std::size_t> feedback;
};
void PrintTo(const PathCase& c, std::ostream* os) { test::printFields(c, os); }

struct PidPathTest : ::testing::TestWithParam<PathCase> {};

// Blocks that are pure delays of distinct powers of two identify a path by
// the sum of its delays.
TEST_P(PidPathTest, ChainsTheBlocksBetweenInputAndOutput) {
  const auto& c = GetParam();
  PidDeviceProfile profile = profileOf("VarnLI");
  profile.inputDelay = 1.0;
  profile.demodDelay = 2.0;
  profile.outputDelay = 8.0;
  PidAdvisorSettings s;
  s.rate = 0.5 / 4.0;  // PID delay 4
  s.dutDelay = 16.0;
  s.tfInput = c.in;
  s.tfOutput = c.out;
  const PidModel model(profile, s);
  const auto delaysOf = [](const std::vector<std::size_t>& blocks) {
    double sum = 0.0;
    for (auto b : blocks) sum += std::ldexp(1.0, static_cast<int>(b));
    return sum;
  };
  EXPECT_EQ(model.forwardPath(c.fullLoop).properties.delay, delaysOf(c.forward));
  EXPECT_EQ(model.feedbackPath(c.fullLoop).properties.delay, delaysOf(c.feedback));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PidPathTest,
    ::testing::Values(PathCase{"FullLoopFromController", 3, 0, true, {2, 3, 4, 0, 1}, {}},
                      PathCase{"DutToDemodulator", 3, 1, false, {4, 0, 1}, {2, 3}},
                      PathCase{"InputBeforeOutput", 1, 3, false, {2, 3}, {4, 0, 1}},
                      PathCase{"SameBlockIsTheWholeLoop", 2, 2, false, {3, 4, 0, 1, 2}, {}},
                      PathCase{"ControllerLoopInUnityFeedback", 2, 1, false, {3, 4, 0, 1}, {2}}),
    test::CaseName());

}  // namespace
}  // namespace qorvex
