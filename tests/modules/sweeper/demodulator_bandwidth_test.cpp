#include "modules/sweeper/demodulator_bandwidth.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "qxInterface/qxCore/waves/demodulator_filter.hpp"

namespace qorvex {
namespace {

TEST(BandwidthLimits, HalfTheGapUnlessANeighbourIsAlreadyNarrow) {
  const auto limits = bandwidthLimitsFromSpacing({1e6, 2e6, 4e6});
  ASSERT_EQ(limits.size(), 3u);
  EXPECT_DOUBLE_EQ(limits[0], 0.5e6);
  EXPECT_DOUBLE_EQ(limits[1], 0.5e6);
  EXPECT_DOUBLE_EQ(limits[2], 1.5e6);
}

TEST(BandwidthLimits, RepeatedFrequenciesShareOneGroupInGridOrder) {
  // Bidirectional scan: 4 2 1 2 4 as measured.
  const auto limits = bandwidthLimitsFromSpacing({4, 2, 1, 2, 4});
  EXPECT_EQ(limits, (std::vector<double>{1.5, 0.5, 0.5, 0.5, 1.5}));
  EXPECT_EQ(bandwidthLimitsFromSpacing({3, 1, 3}), (std::vector<double>{1, 1, 1}));
}

TEST(BandwidthLimits, DegenerateGrids) {
  EXPECT_TRUE(bandwidthLimitsFromSpacing({}).empty());
  EXPECT_EQ(bandwidthLimitsFromSpacing({5}), (std::vector<double>{std::numeric_limits<double>::max()}));
}

TEST(OmegaSuppression, TimeConstantOfTheSuppressionRule) {
  EXPECT_DOUBLE_EQ(omegaSuppressionTimeConstant(60, 4, 1000),
                   std::sqrt(std::pow(10.0, 1.5) - 1) / (2 * std::numbers::pi * 1000));
}

TEST(OmegaSuppression, LimitIsTheNepBandwidthOfThatTimeConstant) {
  const double tc = omegaSuppressionTimeConstant(60, 4, 1000);
  EXPECT_NEAR(omegaLimitBandwidth(60, 4, 1000) / tcToBandwidthNep(DemodulatorFilter{4}, tc), 1.0, 1e-12);
  // Suppression off: a limit far above any practical bandwidth.
  EXPECT_GT(omegaLimitBandwidth(0, 4, 1e-3), 2000.0);
}

TEST(DemodIndex, OnlySingleDigitDemodulatorSamplePaths) {
  EXPECT_EQ(demodIndexFromSamplePath("/dev8/demods/3/sample"), 3u);
  EXPECT_EQ(demodIndexFromSamplePath("/dev8/demods/12/sample"), std::nullopt);
  EXPECT_EQ(demodIndexFromSamplePath("/dev8/imps/0/sample"), std::nullopt);
}

TEST(DemodSettings, MapsCompareByKeyOrderAndNearlyEqualValues) {
  const DemodKey a{DeviceSerial(8u), 0};
  const DemodKey b{DeviceSerial(8u), 1};
  DemodulatorSettingsMap one{{a, {1e-3, 100, 4}}, {b, {2e-3, 50, 4}}};
  DemodulatorSettingsMap two = one;
  EXPECT_TRUE(sameDemodulatorSettings(one, two));
  two[b].timeconstant = std::nextafter(2e-3, 1.0);
  EXPECT_TRUE(sameDemodulatorSettings(one, two));
  two[b].order = 3;
  EXPECT_FALSE(sameDemodulatorSettings(one, two));
  two.erase(b);
  EXPECT_FALSE(sameDemodulatorSettings(one, two));
  EXPECT_TRUE(DemodKey({DeviceSerial(2u), 5}) < a);
}

TEST(Settling, LongestFilterOrTheSettlingTime) {
  const DemodulatorSettingsMap settings{{{DeviceSerial(1u), 0}, {1e-3, 0, 4}}, {{DeviceSerial(1u), 1}, {1e-2, 0, 1}}};
  const double f4 = settlingTimeFactor(DemodulatorFilter{4}, 0.01) * 1e-3;
  const double f1 = settlingTimeFactor(DemodulatorFilter{1}, 0.01) * 1e-2;
  EXPECT_DOUBLE_EQ(effectiveSettlingTime(settings, 0, 0.01), std::max(f4, f1));
  EXPECT_DOUBLE_EQ(effectiveSettlingTime(settings, 10, 0.01), 10.0);
  EXPECT_DOUBLE_EQ(effectiveSettlingTime({}, 0.5, 0.01), 0.5);
}

}  // namespace
}  // namespace qorvex
