#include "modules/sweeper/device_paths.hpp"

#include <gtest/gtest.h>

#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

TEST(DevicePaths, BuildsAndParsesTheMixingNodes) {
  EXPECT_EQ(rfPathPath(RfSignal::input, "1"), "sigins/1/rfpath");
  EXPECT_EQ(rfPathPath(RfSignal::output, "1"), "sigouts/1/rfpath");
  EXPECT_EQ(centerFrequencyPath("0"), "synthesizers/0/centerfreq");
  EXPECT_EQ(oscillatorFrequencyPath("2"), "oscs/2/freq");
  EXPECT_THROW(rfPathPath(static_cast<RfSignal>(2), "0"), QXException);

  EXPECT_EQ(parseOscillatorFrequencyPath("OSCS/3/FREQ"), 3u);
  EXPECT_EQ(parseCenterFrequencyPath("Synthesizers/0/centerfreq"), std::nullopt);
  EXPECT_EQ(parseCenterFrequencyPath("synthesizers/1/centerfreq"), 1u);
  EXPECT_EQ(parseRfPathPath("sigouts/2/rfpath"), 2u);
  EXPECT_EQ(parseRfPathPath("sigins/12/rfpath"), std::nullopt);
}

TEST(DevicePaths, SplitsRfFrequenciesIntoCentreAndOffset) {
  const auto pairs = splitIntoCenterAndOffset({1.5e9, 5e8}, rfBandTable());
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].centre, 1.6e9);
  EXPECT_EQ(pairs[0].offset, -1e8);
  EXPECT_EQ(pairs[1].centre, 0.0);
  EXPECT_EQ(pairs[1].offset, 5e8);
  EXPECT_THROW(splitIntoCenterAndOffset({9e9}, rfBandTable()), QXAPIException);
}

TEST(DevicePaths, BasebandGridNeverWritesTheCentreFrequency) {
  const GridSettings s =
      expandMultibandGridSettings(splitIntoCenterAndOffset({1e8, 2e8, 3e8}, rfBandTable()), "multiband/sigins/1/oscs/0");
  const std::int64_t lf = 0;
  EXPECT_EQ(s[0], (GridSettingsList{{"sigouts/1/rfpath", lf}, {"sigins/1/rfpath", lf}, {"oscs/0/freq", 1e8}}));
  EXPECT_EQ(s[1], (GridSettingsList{{"oscs/0/freq", 2e8}}));
  EXPECT_EQ(s[2], (GridSettingsList{{"oscs/0/freq", 3e8}}));
}

TEST(DevicePaths, CrossingBandsSwitchesPathsAndCentreOnlyAtCrossings) {
  const GridSettings s = expandMultibandGridSettings({{1e9, -1e8}, {1.1e9, -1e8}, {0, 5e8}, {1e9, -5e7}},
                                                     "multiband/sigins/0/oscs/0");
  const std::int64_t lf = 0;
  const std::int64_t rf = 1;
  EXPECT_EQ(s[0], (GridSettingsList{{"sigouts/0/rfpath", rf},
                                    {"sigins/0/rfpath", rf},
                                    {"synthesizers/0/centerfreq", 1e9},
                                    {"oscs/0/freq", -1e8}}));
  EXPECT_EQ(s[1], (GridSettingsList{{"synthesizers/0/centerfreq", 1.1e9}, {"oscs/0/freq", -1e8}}));
  EXPECT_EQ(s[2], (GridSettingsList{{"sigouts/0/rfpath", lf}, {"sigins/0/rfpath", lf}, {"oscs/0/freq", 5e8}}));
  EXPECT_EQ(s[3], (GridSettingsList{{"sigouts/0/rfpath", rf},
                                    {"sigins/0/rfpath", rf},
                                    {"synthesizers/0/centerfreq", 1e9},
                                    {"oscs/0/freq", -5e7}}));
}

}  // namespace
}  // namespace qorvex
