#include "modules/sweeper/sweeper.hpp"

#include <gtest/gtest.h>

#include <boost/algorithm/string/predicate.hpp>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/waves/core_sweeper_wave.hpp"
#include "sim_session_fixture.hpp"
#include "simserver/sim_server.hpp"
#include "support/param_names.hpp"
#include "support/temp_dir.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/node_path.hpp"

namespace qorvex {
namespace {

using namespace std::chrono_literals;

struct ImpedanceCase {
  std::int64_t mode;  // 0 four-terminal (limits from the device), 1 two-terminal
  double start;
  double stop;
  std::vector<double> floors;  // range floors written, in order
  // The device publishes its two-terminal limits; without them the standard ones apply.
  bool twoTerminalLimits = false;
};
void PrintTo(const ImpedanceCase& c, std::ostream* os) { test::printFields(c, os); }

// A fast frequency sweep of a Pell lock-in's impedance unit in automatic range mode.
class GeneralSweepImpedanceTest : public ::testing::Test, protected test::SimSweeperRig {
protected:
  explicit GeneralSweepImpedanceTest(bool twoTerminalLimits = false) {
    simserver::DeviceSpec pell = simserver::makeDevice("PellIA", "dev3100");
    pell.twoTerminalLimits = twoTerminalLimits;
    server = test::startSimServer(20, {pell});
    device = test::connectSession(*server);
    for (const char* demod : {"0", "1"}) {
      const std::string root = std::string("/dev3100/demods/") + demod + "/";
      device->setInt(NodePath(root + "enable"), 1);
      device->setInt(NodePath(root + "oscselect"), 0);
      device->setDouble(NodePath(root + "rate"), 2000);
    }
    device->setInt(NodePath("/dev3100/imps/0/enable"), 1);
    device->setInt(NodePath("/dev3100/imps/0/auto/inputrange"), 1);
    startSweeper();
    sweeper->setString("device", "dev3100");
    sweeper->setInt("samplecount", 11);
    sweeper->setDouble("averaging/tc", 0);
    sweeper->setDouble("averaging/time", 0);
    sweeper->setInt("averaging/sample", 3);
    sweeper->setInt("bandwidthcontrol", 1);
    sweeper->setDouble("bandwidth", 200);
    sweeper->setDouble("settling/inaccuracy", 0.001);
    sweeper->subscribe("/dev3100/demods/0/sample");
    sweeper->subscribe("/dev3100/imps/0/sample");
  }
  // The last sweep the module returns for the impedance stream.
  CoreSweeperWave impedanceWave() {
    CoreNodeTree tree;
    sweeper->read(tree);
    auto& node = static_cast<qxData<CoreSweeperWave>&>(*tree.at("/dev3100/imps/0/sample"));
    return node.lastDataChunk().data.back();
  }

  // Values set on a node of the device, in arrival order.
  std::vector<double> written(const std::string& relative) {
    std::vector<double> values;
    for (const auto& e : server->journal().entries()) {
      if (!e.value.empty() && boost::algorithm::iequals(e.path, "/dev3100/" + relative)) values.push_back(std::stod(e.value));
    }
    return values;
  }
};

// The parameter comes first: the device is built with it.
class GeneralSweepImpedanceBands : public ::testing::WithParamInterface<ImpedanceCase>,
                                   public GeneralSweepImpedanceTest {
protected:
  GeneralSweepImpedanceBands() : GeneralSweepImpedanceTest(GetParam().twoTerminalLimits) {}
};

TEST_P(GeneralSweepImpedanceBands, KeepsTheAutomaticRangeFromDisturbingThePoints) {
  const ImpedanceCase& c = GetParam();
  device->setInt(NodePath("/dev3100/imps/0/mode"), c.mode);
  sweeper->setDouble("start", c.start);
  sweeper->setDouble("stop", c.stop);
  server->journal().clear();
  sweeper->execute();
  ASSERT_TRUE(waitFinished(60s));

  // The floor follows the band of the point and is written only when the band changes.
  EXPECT_EQ(written("raw/currins/0/rangestep/minrange"), c.floors);
  // Every point after the first asks both inputs for a range step.
  EXPECT_EQ(written("raw/impedance/rangesteptrigger"), std::vector<double>(10, 1.0));
  for (const char* leaf : {"raw/sigins/0/rangestep/invalidatetime", "raw/currins/0/rangestep/invalidatetime",
                           "raw/sigins/0/rangestep/minacquisitiontime", "raw/currins/0/rangestep/minacquisitiontime"}) {
    EXPECT_EQ(written(leaf), std::vector<double>{0.08}) << leaf;
  }
  // The input ranges restart once, at the first point.
  EXPECT_EQ(written("currins/0/range"), std::vector<double>{1e-6});
  EXPECT_EQ(written("raw/impedance/minmaxreset"), std::vector<double>{1});
  EXPECT_EQ(written("currins/0/autorange"), std::vector<double>{1});
  EXPECT_EQ(written("sigins/0/autorange"), std::vector<double>{1});
  // Asked twice by the plan, then again whenever 10 s of device time have passed at a point.
  const std::vector<double> suppress = written("imps/0/auto/suppress");
  EXPECT_GE(suppress.size(), 2u);
  for (double s : suppress) EXPECT_EQ(s, 1.0);

  const CoreSweeperWave wave = impedanceWave();
  const auto& grid = wave.doubleColumns().at("grid");
  ASSERT_EQ(grid.size(), 11u);
  EXPECT_NEAR(grid.front(), c.start, 1e-6);
  EXPECT_NEAR(grid.back(), c.stop, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Bands, GeneralSweepImpedanceBands,
    ::testing::Values(
        // Four-terminal limits of the device: crossing 100 kHz upwards raises the floor once.
        ImpedanceCase{0, 90e3, 110e3, {1e-5, 1e-4}},
        // Two-terminal standard limits: 2 MHz lies in the 1 mA band.
        ImpedanceCase{1, 1.9e6, 2.1e6, {1e-3}},
        // Below every limit the zero pair gives the smallest floor.
        ImpedanceCase{1, 400, 600, {1e-7}},
        // Two-terminal limits of the device (1e-4 A above 20 kHz, 1e-5 A above 2 kHz) rather than
        // the standard ones (above 50 kHz, above 1 kHz): crossing 20 kHz raises the floor once.
        ImpedanceCase{1, 15e3, 25e3, {1e-5, 1e-4}, true}), test::CaseName());

// Points below 10 Hz last long: the units are reminded every 10 s of device
// time during a point, not only when a point is set.
class GeneralSweepSuppression : public GeneralSweepImpedanceTest,
                                public ::testing::WithParamInterface<std::pair<double, double>> {};

TEST_P(GeneralSweepSuppression, RemindsTheUnitsDuringLowFrequencyPoints) {
  const auto [start, stop] = GetParam();
  sweeper->setDouble("start", start);
  sweeper->setDouble("stop", stop);
  sweeper->setInt("samplecount", 3);
  sweeper->setDouble("settling/time", 25);  // device seconds per point
  server->journal().clear();
  sweeper->execute();
  ASSERT_TRUE(waitFinished(60s));
  const std::size_t requests = written("imps/0/auto/suppress").size();
  if (stop < 10) {
    EXPECT_GE(requests, 2u + 3u * 2u);  // the plan's two, then at least two during each 25 s point
  } else {
    EXPECT_GE(requests, 2u);
    EXPECT_LE(requests, 2u + 3u);  // the plan's two, then at most one per point
  }
}

INSTANTIATE_TEST_SUITE_P(Frequencies, GeneralSweepSuppression,
                         ::testing::Values(std::make_pair(2.0, 8.0), std::make_pair(20.0, 30.0)), test::CaseName{"Hz"});

// Points far below the current demodulator's rate (rate / f of 1000 and more)
// are measured over one signal period: a wide filter, the short fixed
// settling time, and no time-constant settling. With the unit's one-period
// mode off the same points get the narrow filter their frequency asks for.
class GeneralSweepOnePeriod : public GeneralSweepImpedanceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GeneralSweepOnePeriod, PointsFarBelowTheRateAreMeasuredOverOnePeriod) {
  const bool onePeriod = GetParam();
  // The current demodulator at 20 kSa/s: 10 Hz and 20 Hz lie 1000 times below it, 30 Hz and 40 Hz do not.
  device->setDouble(NodePath("/dev3100/demods/1/rate"), 20e3);
  device->setInt(NodePath("/dev3100/imps/0/oneperiod/enable"), onePeriod ? 1 : 0);
  sweeper->setInt("bandwidthcontrol", 2);
  sweeper->setDouble("start", 10);
  sweeper->setDouble("stop", 40);
  sweeper->setInt("samplecount", 4);
  sweeper->execute();
  ASSERT_TRUE(waitFinished(60s));

  const CoreSweeperWave wave = impedanceWave();
  const auto& grid = wave.doubleColumns().at("grid");
  const auto& bandwidth = wave.doubleColumns().at("bandwidth");
  const auto& settling = wave.doubleColumns().at("settling");
  const auto& realz = wave.doubleColumns().at("realz");
  ASSERT_EQ(grid.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(grid[i], 10.0 * static_cast<double>(i + 1), 1e-9) << i;
    EXPECT_NEAR(realz[i], 50.0, 1e-9) << i;  // every point measured
  }
  // The regular points: a bandwidth well below their frequency step.
  for (std::size_t i : {2u, 3u}) {
    EXPECT_LT(bandwidth[i], 10.0) << i;
    EXPECT_NE(settling[i], 0.2) << i;
  }
  // One period needs a single sample; the other points take averaging/sample (3).
  const auto& count = wave.integerColumns().at("count");
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(count[i], onePeriod && i < 2 ? 1 : 3) << i;
  if (onePeriod) {
    EXPECT_EQ(bandwidth[0], bandwidth[1]);
    EXPECT_GT(bandwidth[0], 50.0);
    EXPECT_DOUBLE_EQ(settling[0], 0.2);
    EXPECT_DOUBLE_EQ(settling[1], 0.2);
  } else {
    EXPECT_LT(bandwidth[0], bandwidth[1]);
    EXPECT_LT(bandwidth[1], 10.0);
    EXPECT_NE(settling[0], 0.2);
  }
}

// A reverse scan turns the one-period marks with the grid, bandwidth and
// settling: otherwise the two highest frequencies would be measured over one
// sample and the two lowest would not.
TEST_F(GeneralSweepImpedanceTest, ReverseScanKeepsTheOnePeriodPointsWithTheirFrequencies) {
  device->setDouble(NodePath("/dev3100/demods/1/rate"), 20e3);
  device->setInt(NodePath("/dev3100/imps/0/oneperiod/enable"), 1);
  sweeper->setInt("bandwidthcontrol", 2);
  sweeper->setDouble("start", 10);
  sweeper->setDouble("stop", 40);
  sweeper->setInt("samplecount", 4);
  sweeper->setInt("scan", 3);
  sweeper->execute();
  ASSERT_TRUE(waitFinished(60s));
  const CoreSweeperWave wave = impedanceWave();
  const auto& grid = wave.doubleColumns().at("grid");
  const auto& count = wave.integerColumns().at("count");
  ASSERT_EQ(grid.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(count[i], grid[i] <= 20 ? 1 : 3) << grid[i];
}

INSTANTIATE_TEST_SUITE_P(Modes, GeneralSweepOnePeriod, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "OnePeriodOn" : "OnePeriodOff"); });

}  // namespace
}  // namespace qorvex
