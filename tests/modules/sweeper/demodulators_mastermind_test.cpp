#include "modules/sweeper/demodulators_mastermind.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/waves/demodulator_filter.hpp"
#include "sim_session_fixture.hpp"
#include "simserver/sim_server.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

// Demodulator 0 of a simulated Varn lock-in: order 3, time constant 10 ms.
class MastermindTest : public ::testing::Test {
protected:
  MastermindTest() {
    server = test::startSimServer(0, {simserver::makeDevice("VarnLI", "dev2345")});
    session = test::connectSession(*server);
    demodulators = std::make_unique<DemodulatorsMastermind>(*session, view, parameters);
    settling = std::make_unique<SettlingTimeMastermind>(parameters);
    settingsSignals = parameters.demodulatorSettings.connect([this](const DemodulatorSettingsMap&) { ++published; });
  }
  ~MastermindTest() override { session->disconnect(); }

  double deviceTc() { return session->getDouble(NodePath("/dev2345/demods/0/timeconstant")); }
  const DemodulatorSettings& settings() { return parameters.demodulatorSettings.get().at(key); }
  void useGrid(const SweepGrid& grid) {
    view.grid = grid;
    view.gridSettings = makeGridSettings(grid, "oscs/0/freq", rfBandTable());
  }

  const DemodKey key{DeviceSerial(2345u), 0};
  std::unique_ptr<simserver::SimServer> server;
  std::unique_ptr<ClientSession> session;
  ConstBriskSweeperParameters view;
  BriskSweeperParameters parameters;
  std::unique_ptr<DemodulatorsMastermind> demodulators;
  std::unique_ptr<SettlingTimeMastermind> settling;
  ScopedSubscription settingsSignals;
  int published = 0;
};

TEST_F(MastermindTest, ManualModeReadsTheDeviceBackAtThePassStart) {
  demodulators->setMode(0);
  demodulators->addDemodulator(key.device, key.index);
  EXPECT_TRUE(parameters.demodulatorSettings.get().empty());
  parameters.gridPointIndex.set(0);
  EXPECT_DOUBLE_EQ(settings().timeconstant, 0.01);
  EXPECT_EQ(settings().order, 3);
  EXPECT_DOUBLE_EQ(settings().bandwidth, tcToBandwidthNep(DemodulatorFilter{3}, 0.01));
  EXPECT_DOUBLE_EQ(deviceTc(), 0.01);
  EXPECT_FALSE(demodulators->setBandwidth(5));
  const double expected = settlingTimeFactor(DemodulatorFilter{3}, 0.01) * 0.01;
  EXPECT_DOUBLE_EQ(parameters.effectiveSettlingTime.get(), expected);
  settling->setSettlingTime(10);
  EXPECT_DOUBLE_EQ(parameters.effectiveSettlingTime.get(), 10.0);
}

TEST_F(MastermindTest, FixedModeWritesTheTimeConstantOfTheBandwidth) {
  demodulators->addDemodulator(key.device, key.index);
  demodulators->setMode(1);
  const double tc = tcToBandwidthNep(DemodulatorFilter{3}, 100);
  EXPECT_DOUBLE_EQ(settings().timeconstant, tc);
  EXPECT_NEAR(deviceTc(), tc, 1e-12);
  EXPECT_TRUE(demodulators->setBandwidth(50));
  EXPECT_DOUBLE_EQ(settings().bandwidth, 50);
  EXPECT_TRUE(demodulators->setOrder(4));
  EXPECT_EQ(session->getInt(NodePath("/dev2345/demods/0/order")), 4);
  EXPECT_DOUBLE_EQ(settings().timeconstant, tcToBandwidthNep(DemodulatorFilter{4}, 50));
}

TEST_F(MastermindTest, AutomaticModeFollowsTheOmegaRuleAndTheSpacing) {
  demodulators->addDemodulator(key.device, key.index);
  useGrid({1e3, 2e3, 4e3});
  EXPECT_TRUE(demodulators->setOmegaSuppression(60));
  parameters.gridPointIndex.set(0);
  const double omegaTc = omegaSuppressionTimeConstant(60, 3, 1e3);
  EXPECT_NEAR(settings().timeconstant, omegaTc, 1e-15);
  EXPECT_NEAR(deviceTc(), omegaTc, 1e-12);
  // Overlapping neighbours limit the bandwidth to half their distance.
  EXPECT_TRUE(demodulators->setOmegaSuppression(1));
  parameters.gridPointIndex.set(1);
  EXPECT_DOUBLE_EQ(settings().bandwidth, 500.0);
  EXPECT_NEAR(settings().timeconstant, tcToBandwidthNep(DemodulatorFilter{3}, 500.0), 1e-15);
}

TEST_F(MastermindTest, AutomaticModeKeepsTheDeviceTimeConstantAtZeroFrequency) {
  demodulators->addDemodulator(key.device, key.index);
  useGrid({0, 1e3});
  parameters.gridPointIndex.set(0);
  EXPECT_DOUBLE_EQ(settings().timeconstant, 0.01);
}

TEST_F(MastermindTest, UnchangedSettingsAreNotPublishedAgain) {
  demodulators->setMode(0);
  demodulators->addDemodulator(key.device, key.index);
  parameters.gridPointIndex.set(0);
  const int after = published;
  parameters.gridPointIndex.forget();
  parameters.gridPointIndex.set(0);
  EXPECT_EQ(published, after);
}

TEST_F(MastermindTest, UnknownModesAreRefusedAndTheModeStays) {
  try {
    demodulators->setMode(3);
    FAIL();
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Unsupported bandwidth mode.");
  }
  EXPECT_TRUE(demodulators->setMaxBandwidth(10));
}

TEST_F(MastermindTest, IntegerGridSettingsOfTheOscillatorCountAsNumbers) {
  const GridSettings settings{{GridSetting{"oscs/0/freq", std::int64_t{2000}}}, {GridSetting{"oscs/0/freq", 3000.0}}};
  const std::vector<DemodFrequency> frequencies = demodulatorFrequencies(key, settings, DeviceType(), *session);
  ASSERT_EQ(frequencies.size(), 2u);
  EXPECT_EQ(frequencies[0].oscillator, 2000.0);
  EXPECT_EQ(frequencies[1].oscillator, 3000.0);
}

// Grid settings hold integers or doubles; the conversion refuses any other
// kind of value by the node's path rather than with a bare variant error.
TEST(SettingNumber, ConvertsNumbersAndRefusesOtherKindsByPath) {
  using Value = std::variant<std::int64_t, double, std::string>;
  EXPECT_EQ(settingNumber("/dev8/oscs/0/freq", Value{std::int64_t{7}}), 7.0);
  EXPECT_EQ(settingNumber("/dev8/oscs/0/freq", Value{2.5}), 2.5);
  try {
    settingNumber("/dev8/oscs/0/freq", Value{std::string("fast")});
    ADD_FAILURE() << "a text was taken for a number";
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "The setting of /dev8/oscs/0/freq is not a number.");
  }
}

TEST(Observable, SignalsChangesInGroupOrder) {
  Observable<std::uint64_t> value;
  std::vector<int> calls;
  auto late = value.connect([&](const std::uint64_t&) { calls.push_back(1); }, 1);
  auto early = value.connect([&](const std::uint64_t&) { calls.push_back(0); }, 0);
  value.set(3);
  value.set(3);
  EXPECT_EQ(calls, (std::vector<int>{0, 1}));
  value.forget();
  value.set(3);
  EXPECT_EQ(calls.size(), 4u);
  Observable<double, FloatingEqual> nan;
  int nanCalls = 0;
  auto c = nan.connect([&](const double&) { ++nanCalls; });
  nan.set(std::nan(""));
  nan.set(std::nan(""));
  EXPECT_EQ(nanCalls, 2);
}

}  // namespace
}  // namespace qorvex
