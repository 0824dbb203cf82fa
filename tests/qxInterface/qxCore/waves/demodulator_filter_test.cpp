#include "qxInterface/qxCore/waves/demodulator_filter.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "qxInterface/qxCore/waves/event_statistics.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

DemodulatorFilter order(std::uint64_t n) { return DemodulatorFilter{n}; }

TEST(DemodulatorFilter, BandwidthFactors) {
  EXPECT_NEAR(tcToBandwidth3dB(order(4), 0.001), 69.229, 1e-3);
  EXPECT_NEAR(tcToBandwidthNep(order(4), 0.001), 78.125, 1e-3);
  EXPECT_EQ(getFactor3dB(order(0)), 1.0);
  EXPECT_EQ(getFactorNep(order(0)), 1.0);
  EXPECT_THROW(getFactor3dB(order(9)), QXAPIException);
  EXPECT_TRUE(std::isfinite(tcToBandwidth3dB(order(1), 0.0)));
  EXPECT_NEAR(bandwidth3dBToNep(order(1), 1.0), 1.570796326794897, 1e-15);
}

TEST(DemodulatorFilter, SettlingTime) {
  EXPECT_NEAR(settlingTimeFactor(order(1), std::exp(-3.0)), 3.0, 1e-12);
  EXPECT_NEAR(settlingTimeFactor(order(4), 1e-3), 13.004, 1e-3);
  EXPECT_EQ(settlingTimeFactor(order(4), 1e-20), 39.31);
  EXPECT_EQ(settlingTimeFactor(order(4), 1.0), 3.182);
  EXPECT_THROW(settlingTimeFactor(order(9), 1e-3), QXAPIException);
}

TEST(DemodulatorFilter, RatioLimit) {
  EXPECT_TRUE(exceedsFilterRatioLimit(1e-7, 0));
  EXPECT_TRUE(exceedsFilterRatioLimit(1e-3, 1.0));
  EXPECT_FALSE(exceedsFilterRatioLimit(1e-3, 0.9995));
  EXPECT_FALSE(exceedsFilterRatioLimit(1e-3, 0.0005));
}

TEST(DemodFilterResponse, RecomputesOnlyOnChange) {
  DemodFilterResponse r;
  r.update(1e-3, 2, 10.0, 5);
  ASSERT_EQ(r.values().size(), 5u);
  EXPECT_EQ(r.at(0), 1.0);
  const double w = 2 * M_PI * 1e-3 * 30.0;
  EXPECT_NEAR(r.at(3), 1.0 / (1 + w * w), 1e-12);
  const double* before = r.values().data();
  r.update(1e-3, 2, 10.0, 5);
  EXPECT_EQ(r.values().data(), before);
  r.update(1e-3, 2, 10.0, 3);
  EXPECT_EQ(r.values().size(), 3u);
}

class NoStatistics : public detail::EventStatistics {
public:
  using EventStatistics::EventStatistics;
  void reset() override { accumulator = StatisticsHolder(); }
};

TEST(EventStatistics, FreshCountIsZero) {
  NoStatistics s(true, 2, 3, false);
  EXPECT_EQ(s.count(), 0u);
  EXPECT_EQ(s.entryIndex(), 2u);
  EXPECT_EQ(s.channelIndex(), 3u);
  EXPECT_TRUE(s.timestampReference());
  s.accumulator.clear();
  EXPECT_THROW(s.count(), std::bad_variant_access);
}

}  // namespace
}  // namespace qorvex
