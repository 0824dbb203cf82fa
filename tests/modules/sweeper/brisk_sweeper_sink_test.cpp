#include "modules/sweeper/brisk_sweeper.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "device/types/device_type.hpp"
#include "support/param_names.hpp"

namespace qorvex {
namespace {

struct PointCase {
  std::string path;
  std::string deviceType;
  std::int64_t scan;
  std::uint64_t index;
  std::uint64_t waveIndex;
  std::optional<double> timeConstant;  // empty: the demodulator has no published settings
  bool hasCenterFrequency;
};

void PrintTo(const PointCase& c, std::ostream* os) {
  *os << c.path << " on " << c.deviceType << ", scan " << c.scan << ", point " << c.index;
}

class BriskSweeperSinkTest : public ::testing::TestWithParam<PointCase> {
protected:
  BriskSweeperSinkTest() {
    view.timebase = 1e-3;
    view.grid = {3e9, 1e9, 2e9};
    view.gridSettings = {{{"synthesizers/0/centerfreq", 2.9e9}, {"oscs/0/freq", 1e8}},
                         {{"sigins/0/rfpath", std::int64_t{0}}, {"oscs/0/freq", 1e9}},
                         {{"oscs/0/freq", 2e9}}};
    view.deviceType = DeviceType(makeGenericDeviceType(GetParam().deviceType, ""));
    view.scan = GetParam().scan;
    parameters.effectiveSettlingTime.set(0.0105);  // 10.5 ticks
    parameters.measurementStartTimestamp.set(1000);
    parameters.dataTimestamp.set(1500);
    parameters.demodulatorSettings.set({{DemodKey{DeviceSerial(8u), 0}, {1e-3, 100, 4}}});
    sink = std::make_unique<BriskSweeperStatisticsSink>(view, parameters, std::make_shared<EntryNameGenerator>());
    parameters.gridPointIndex.set(GetParam().index);
  }

  ConstBriskSweeperParameters view;
  BriskSweeperParameters parameters;
  std::unique_ptr<BriskSweeperStatisticsSink> sink;
};

TEST_P(BriskSweeperSinkTest, DescribesThePoint) {
  const PointCase& c = GetParam();
  const SweepPointInfo info = sink->pointInfo(c.path, StatisticsHolder(BriskDemodStatistics()));
  EXPECT_EQ(info.gridValue, view.grid[c.index]);
  EXPECT_EQ(info.waveIndex, c.waveIndex);
  EXPECT_EQ(info.timeConstant, c.timeConstant);
  if (c.timeConstant) {
    EXPECT_EQ(info.bandwidth, 100);
  } else {
    EXPECT_TRUE(std::isnan(info.bandwidth));
  }
  EXPECT_EQ(info.centerFrequency.has_value(), c.hasCenterFrequency);
  if (c.hasCenterFrequency) {
    EXPECT_EQ(*info.centerFrequency, c.index == 0 ? 2.9e9 : 0.0);
  }
  EXPECT_EQ(info.setTimestamp, 1000u);
  EXPECT_EQ(info.nextTimestamp, 1011u);  // the settling time rounded up to whole ticks
  EXPECT_EQ(info.timestamp, 1500u);
  EXPECT_EQ(info.pointCount, 3u);
  EXPECT_TRUE(info.hasPhase);
}

INSTANTIATE_TEST_SUITE_P(
    Points, BriskSweeperSinkTest,
    ::testing::Values(
        // A binary scan places each point at its sorted position.
        PointCase{"/dev8/demods/0/sample", "BriskLI", 1, 0, 2, 1e-3, true},
        PointCase{"/dev8/demods/0/sample", "BriskLI", 1, 1, 0, 1e-3, true},
        PointCase{"/dev8/demods/0/sample", "BriskLI", 0, 1, 1, 1e-3, true},
        // Demodulators without published settings, and a two-digit index that has none.
        PointCase{"/dev8/demods/1/sample", "BriskLI", 0, 1, 1, std::nullopt, true},
        PointCase{"/dev8/demods/12/sample", "BriskLI", 0, 0, 0, std::nullopt, true},
        // Only the Brisk lock-in reports a centre frequency.
        PointCase{"/dev8/demods/0/sample", "DunelLI", 0, 0, 0, 1e-3, false}), test::CaseName());

}  // namespace
}  // namespace qorvex
