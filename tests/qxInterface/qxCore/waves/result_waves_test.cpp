#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "log_count.hpp"
#include "qxInterface/qxCore/waves/brisk_vector_data.hpp"
#include "qxInterface/qxCore/waves/core_advisor_wave.hpp"
#include "qxInterface/qxCore/waves/core_spectrum_wave.hpp"
#include "qxInterface/qxCore/waves/core_sweeper_wave.hpp"
#include "qxInterface/qxCore/waves/sweeper_statistics.hpp"
#include "transfer_block_builder.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

TEST(RunningStatistics, MeanPowerStddev) {
  RunningStatistics s;
  EXPECT_TRUE(std::isnan(s.mean()) && std::isnan(s.power()) && std::isnan(s.stddev()));
  s.add(2);
  EXPECT_EQ(s.mean(), 2.0);
  EXPECT_TRUE(std::isnan(s.stddev()));
  s.add(4);
  EXPECT_EQ(s.count, 2u);
  EXPECT_EQ(s.m2, 2.0);
  EXPECT_EQ(s.sumOfSquares, 20.0);
  EXPECT_EQ(s.power(), 10.0);
  EXPECT_EQ(s.stddev(), 1.4142135623730951);
  s.reset();
  EXPECT_TRUE(std::isnan(s.mean()));
  EXPECT_EQ(complexMagnitude(3, 4), 5.0);
  EXPECT_EQ(complexPhase(-1, -0.0), -M_PI);
}

TEST(CoreAdvisorWave, SizesMustAgree) {
  EXPECT_THROW(CoreAdvisorWave(0, 0, std::vector<double>(10), std::vector<double>(10), std::vector<double>(9)),
               QXAPIException);
  CoreAdvisorWave w(1, 0, std::vector<double>(10), std::vector<double>(10), std::vector<double>(10));
  EXPECT_EQ(w.samplecount, 10u);
  EXPECT_EQ(w.doubleColumns().size(), 3u);
  EXPECT_EQ(CoreAdvisorWave::defaultConstruct().doubleColumns().at("grid").size(), 0u);
}

TEST(CoreSpectrumWave, TypeAndColumns) {
  EXPECT_THROW(CoreSpectrumWave(0, 4), QXAPIException);
  CoreSpectrumWave w(1, 4);
  ASSERT_EQ(w.doubleColumns().size(), 5u);
  EXPECT_TRUE(std::isnan(w.signal("filter")[3]));
  w.resize(6);
  EXPECT_EQ(w.signal("r").size(), 6u);
}

TEST(CoreSweeperWave, ColumnsByType) {
  EXPECT_THROW(CoreSweeperWave(5, 1, 0, 0, 0), QXAPIException);
  EXPECT_EQ(CoreSweeperWave(0, 3, 0, 0, 0).doubleColumns().size(), 5u);
  EXPECT_EQ(CoreSweeperWave(1, 3, 0, 0, 0).doubleColumns().size(), 26u);
  EXPECT_EQ(CoreSweeperWave(2, 3, 0, 0, 0).integerColumns().size(), 4u);
  EXPECT_EQ(CoreSweeperWave(3, 3, 0, 0, 0).doubleColumns().count("centerfrequency"), 1u);
  EXPECT_EQ(CoreSweeperWave(4, 3, 0, 0, 0).doubleColumns().size(), 17u);
}

TEST(CoreSweeperWave, MissingSignalFallsBackAndGrows) {
  testing::LogCount log;
  CoreSweeperWave w(0, 5, 0, 0, 0);
  auto& fallback = w.signal("nothere");
  EXPECT_EQ(fallback.size(), 5u);
  EXPECT_TRUE(std::isnan(fallback[4]));
  w.samplecount = 7;
  EXPECT_EQ(w.signal("nothere").size(), 7u);
  EXPECT_EQ(w.integerSignal("nothere").size(), 7u);
  EXPECT_EQ(log.errors(), 3u);
}

TEST(CoreSweeperWave, SetPointFromDemodStatistics) {
  StatisticsHolder holder{DemodStatistics(false)};
  auto s = CoreDemodSample::makeDefault();
  s.x = 3;
  s.y = 4;
  s.frequency = 1000;
  s.phase = 0.1;
  s.auxin0 = s.auxin1 = 0;
  holder.get<DemodStatistics>().add(s);
  s.x = std::nan("");
  holder.get<DemodStatistics>().add(s);  // skipped whole
  EXPECT_EQ(holder.count(), 1u);
  EXPECT_EQ(holder.get<DemodStatistics>().frequency.count, 1u);

  CoreSweeperWave w = CoreSweeperWave::fromStatistics(holder, 2, 0, 0, 0, false);
  EXPECT_EQ(w.sampleformat, 1);
  SweepPointSettings p;
  p.bandwidth = 10;
  p.settimestamp = 77;
  w.setPoint(123, 5.0, holder, p, 1);
  EXPECT_EQ(w.timestamp, 123u);
  EXPECT_EQ(w.signal("grid")[1], 5.0);
  EXPECT_EQ(w.signal("r")[1], 5.0);
  EXPECT_EQ(w.signal("rpwr")[1], 25.0);
  EXPECT_TRUE(std::isnan(w.signal("rstddev")[1]));
  EXPECT_EQ(w.integerSignal("settimestamp")[1], 77);
  EXPECT_EQ(w.integerSignal("count")[1], 1);
  EXPECT_THROW(w.setPoint(1, 0, holder, p, 2), std::out_of_range);
}

TEST(CoreSweeperWave, BriskCenterFrequencyOnlyWhereThereIsAColumn) {
  BriskDemodulatorVectorData v;
  std::vector<std::uint8_t> header(48, 0);
  const double scaling = 0.5;
  std::memcpy(header.data() + 32, &scaling, 8);
  testing::feed(v, testing::oneBlockTransfer(2, 4, header, 0x01,
                                             testing::bytesOf(std::vector<std::int64_t>{2, 0, 0, 4})));
  StatisticsHolder holder{BriskDemodStatistics(false)};
  holder.get<BriskDemodStatistics>().add(v);
  EXPECT_EQ(holder.count(), 2u);
  EXPECT_EQ(holder.get<BriskDemodStatistics>().r.mean(), 1.5);

  SweepPointSettings p;
  p.centerfrequency = 1e6;
  CoreSweeperWave type4 = CoreSweeperWave::fromStatistics(holder, 1, 0, 0, 0, false);
  testing::LogCount log;
  type4.setPoint(1, 0, holder, p, 0);
  EXPECT_EQ(log.errors(), 1u);
  CoreSweeperWave type3 = CoreSweeperWave::fromStatistics(holder, 1, 0, 0, 0, true);
  type3.setPoint(1, 0, holder, p, 0);
  EXPECT_EQ(type3.signal("centerfrequency")[0], 1e6);
  p.centerfrequency = std::nan("");
  testing::LogCount quiet;
  type4.setPoint(1, 0, holder, p, 0);
  EXPECT_EQ(quiet.errors(), 0u);
}

TEST(CoreSweeperWave, EmptyHolderThrowsBadVariantAccess) {
  StatisticsHolder holder;
  holder.clear();
  EXPECT_THROW(CoreSweeperWave::fromStatistics(holder, 1, 0, 0, 0, false), std::bad_variant_access);
  CoreSweeperWave w(0, 1, 0, 0, 0);
  EXPECT_THROW(w.setPoint(0, 0, holder, {}, 0), std::bad_variant_access);
  EXPECT_THROW(holder.count(), std::bad_variant_access);
}

TEST(CoreSweeperWave, UnwrapPhase) {
  CoreSweeperWave w(1, 4, 0, 0, 0);
  w.signal("phase") = {3.0, -3.0, std::nan(""), -2.9};
  w.unwrapPhase("phase");
  EXPECT_EQ(w.signal("phase")[0], 3.0);
  EXPECT_DOUBLE_EQ(w.signal("phase")[1], 3.2831853071795862);
  EXPECT_TRUE(std::isnan(w.signal("phase")[2]));
  EXPECT_DOUBLE_EQ(w.signal("phase")[3], 3.3831853071795863);
}

TEST(ImpedanceStatistics, OrsFlagsAndSkipsNaN) {
  ImpedanceStatistics s(false);
  auto z = CoreImpedanceSample::makeDefault();
  z.realz = 3;
  z.imagz = 4;
  z.flags = 1;
  s.add(z);
  z.flags = 4;
  z.imagz = std::nan("");
  s.add(z);
  EXPECT_EQ(s.flags, 1u);
  EXPECT_EQ(s.absz.mean(), 5.0);
}

}  // namespace
}  // namespace qorvex
