#include "modules/sweeper/center_frequency_tracker.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

TEST(CenterFrequencyTracker, FollowsTheSynthesizerAndTheBasebandSwitch) {
  ConstBriskSweeperParameters view;
  BriskSweeperParameters parameters;
  view.grid = {5e8, 1.5e9, 1.55e9, 6e8};
  view.gridSettings = makeGridSettings(view.grid, "multiband/sigins/0/oscs/0", rfBandTable());
  CenterFrequencyTracker tracker(view, parameters);
  EXPECT_TRUE(std::isnan(tracker.centerFrequency()));
  parameters.gridPointIndex.set(0);
  EXPECT_EQ(tracker.centerFrequency(), 0.0);
  parameters.gridPointIndex.set(1);
  EXPECT_EQ(tracker.centerFrequency(), 1.6e9);
  // Same band: only the oscillator moves, the centre stays.
  parameters.gridPointIndex.set(2);
  EXPECT_EQ(tracker.centerFrequency(), 1.6e9);
  parameters.gridPointIndex.set(3);
  EXPECT_EQ(tracker.centerFrequency(), 0.0);
  parameters.gridPointIndex.set(4);  // pass complete: nothing to track
  EXPECT_EQ(tracker.centerFrequency(), 0.0);
}

TEST(CenterFrequencyTracker, IntegerSettingsCountAsNumbers) {
  ConstBriskSweeperParameters view;
  BriskSweeperParameters parameters;
  view.grid = {1.5e9, 5e8};
  view.gridSettings = {{GridSetting{"synthesizers/0/centerfreq", std::int64_t{1600000000}}},
                       {GridSetting{"sigins/0/rfpath", 0.0}}};
  CenterFrequencyTracker tracker(view, parameters);
  parameters.gridPointIndex.set(0);
  EXPECT_EQ(tracker.centerFrequency(), 1.6e9);
  parameters.gridPointIndex.set(1);
  EXPECT_EQ(tracker.centerFrequency(), 0.0);
}

TEST(CenterFrequencyTracker, OnlyDemodulatorSamplesAreSupported) {
  EXPECT_NO_THROW(checkSupportedNode("/dev8/demods/0/sample"));
  EXPECT_NO_THROW(checkSupportedNode("/dev8/demods/12/sample"));
  try {
    checkSupportedNode("/dev8/imps/0/sample");
    FAIL();
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "The BRISKLI sweeper only supports demodulator data.");
  }
}

}  // namespace
}  // namespace qorvex
