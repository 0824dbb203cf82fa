#include "qxInterface/qxCore/waves/core_scope_wave.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "log_count.hpp"

namespace qorvex {
namespace {

constexpr std::size_t kArea = CoreScopeWave::kMaxEventSize;

// A value area as the event carries it, zeroed.
struct ScopeEvent {
  std::vector<std::uint8_t> area = std::vector<std::uint8_t>(kArea, 0);
  template <typename T>
  void put(std::size_t at, T v) {
    std::memcpy(area.data() + at, &v, sizeof v);
  }
  void header(std::uint64_t ts, double dt, std::uint8_t enabledMask, std::uint8_t format, std::uint32_t count) {
    put<std::uint64_t>(0, ts);
    put<double>(16, dt);
    for (int c = 0; c < 4; ++c) area[24 + c] = (enabledMask >> c) & 1;
    area[83] = format;
    put<std::uint32_t>(84, count);
  }
};

TEST(CoreScopeWave, DefaultConstruction) {
  const CoreScopeWave w = CoreScopeWave::defaultConstruct();
  EXPECT_TRUE(std::isnan(w.dt));
  EXPECT_TRUE(std::isnan(w.channelscaling[2]));
  EXPECT_TRUE(std::isnan(w.channeloffset[0]));
  EXPECT_TRUE(std::isnan(w.centerfrequency));
  EXPECT_EQ(w.totalsegments, 1u);
  EXPECT_EQ(CoreScopeWave::constructWithClockbase(2.5).clockbase, 2.5);
}

TEST(CoreScopeWave, V1EventTruncatesOversizedCount) {
  ScopeEvent e;
  e.put<double>(0, 1e-6);
  e.put<std::uint32_t>(8, 0x102);
  e.put<std::uint32_t>(16, 0xFFFF);
  e.put<std::uint32_t>(20, 0x1FFFF5);
  e.put<std::int16_t>(24, -7);
  testing::LogCount log;
  const CoreScopeWave w = CoreScopeWave::constructFromEventV1(e.area.data(), e.area.size(), true);
  EXPECT_EQ(log.errors(), 1u);
  EXPECT_EQ(w.dataInt16.size(), 0x1FFFF4u);
  EXPECT_EQ(w.dataInt16[0], -7);
  EXPECT_EQ(w.channelinput[0], 2);
  EXPECT_EQ(w.flags, 1);
  EXPECT_EQ(w.blockmarker, 1);
  EXPECT_EQ(w.channeloffset[0], 0.0);
  EXPECT_TRUE(std::isnan(w.channeloffset[1]));

  e.put<std::uint32_t>(20, 0x1FFFF4);
  testing::LogCount quiet;
  EXPECT_EQ(CoreScopeWave::constructFromEventV1(e.area.data(), e.area.size(), true).dataInt16.size(), 0x1FFFF4u);
  EXPECT_EQ(quiet.errors(), 0u);
}

TEST(CoreScopeWave, NoEnabledChannelIsOneChannel) {
  ScopeEvent e;
  e.header(10000, 1e-6, 0, 0, 1000);
  const CoreScopeWave w = CoreScopeWave::constructFromEvent(e.area.data(), e.area.size(), 1e-6, true);
  EXPECT_EQ(w.enabledchannels, 1u);
  EXPECT_EQ(w.dataInt16.size(), 1000u);
  EXPECT_EQ(w.totalsegments, 0u);
  EXPECT_EQ(w.channeloffset[3], 0.0);
  EXPECT_EQ(w.samplesPerSegment(), w.totalsamples);  // no division by zero segments
}

TEST(CoreScopeWave, TotalIsLimitedPerEventSampleType) {
  testing::LogCount log;
  ScopeEvent e;
  e.header(1, 1e-6, 0x3, 0, 0x100000);
  const CoreScopeWave a = CoreScopeWave::constructFromEvent(e.area.data(), e.area.size(), 1e-6, true);
  EXPECT_EQ(a.dataInt16.size(), 0x1FFFD0u);
  EXPECT_EQ(a.samplecount, 0x100000u);
  e.header(1, 1e-6, 0x3, 1, 0x100000);
  const CoreScopeWave b = CoreScopeWave::constructFromEvent(e.area.data(), e.area.size(), 1e-6, true);
  EXPECT_EQ(b.dataInt32.size(), 0xFFFE8u);
  EXPECT_EQ(log.warnings(), 2u);
}

TEST(CoreScopeWave, ExtendedEventNeverReadsBeyondTheArea) {
  ScopeEvent e;
  e.header(1, 1e-6, 0x1, 2, 0xFFFE8);
  e.put<std::uint32_t>(120, 4);
  e.put<double>(88, 0.25);
  const CoreScopeWave w = CoreScopeWave::constructFromEventEx(e.area.data(), e.area.size(), 1e-6, true);
  EXPECT_EQ(w.dataFloat.size(), (kArea - CoreScopeWave::kHeaderSizeEx) / 4);
  EXPECT_EQ(w.totalsegments, 4u);
  EXPECT_EQ(w.channeloffset[0], 0.25);
}

TEST(CoreScopeWave, UnknownSampleFormatStoresNothing) {
  testing::LogCount log;
  ScopeEvent e;
  e.header(1, 1e-6, 0x1, 3, 10);
  const CoreScopeWave w = CoreScopeWave::constructFromEvent(e.area.data(), e.area.size(), 1e-6, true);
  EXPECT_EQ(log.errors(), 2u);
  EXPECT_EQ(w.sampleformat, 3);
  EXPECT_TRUE(w.dataInt16.empty() && w.dataInt32.empty() && w.dataFloat.empty());
}

TEST(CoreScopeWave, FirstSampleTimestampTruncatesTicks) {
  ScopeEvent e;
  e.header(1000000, 1e-6, 0x1, 0, 100);
  const CoreScopeWave w = CoreScopeWave::constructFromEvent(e.area.data(), e.area.size(), 1 / 60e6, true);
  EXPECT_EQ(w.ticksPerSample(), 59);
  EXPECT_EQ(w.firstsampletimestamp, 1000000u - 5900u);
}

TEST(CoreScopeWave, ViewsReferToTheEventAndHeaderCopiesDropSamples) {
  ScopeEvent e;
  e.header(1, 1e-6, 0x5, 2, 4);
  for (int i = 0; i < 8; ++i) e.put<float>(88 + 4 * i, static_cast<float>(i));
  const CoreScopeWave view = CoreScopeWave::constructFromEvent(e.area.data(), e.area.size(), 1e-6, false);
  EXPECT_TRUE(view.dataFloat.empty());
  ASSERT_EQ(view.viewFloat, reinterpret_cast<const float*>(e.area.data() + 88));
  const CoreScopeWave copy = CoreScopeWave::constructFromEvent(e.area.data(), e.area.size(), 1e-6, true);
  const auto block = copy.floatChannelData(2);  // second enabled channel
  ASSERT_EQ(block.length, 4u);
  EXPECT_EQ(block.data[0], 4.0f);
  EXPECT_EQ(copy.floatChannelData(3).length, 0u);  // beyond the stored samples

  const CoreScopeWave header = CoreScopeWave::copyHeaderOnly(copy);
  EXPECT_EQ(header.byteSize(), sizeof(CoreScopeWave));
  EXPECT_EQ(header.timestamp, copy.timestamp);
  EXPECT_EQ(header.clockbase, 1e-6);
}

TEST(CoreScopeWave, ShortOrRandomEventsAreSafe) {
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    const std::size_t size = rng() % 1200;
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    const std::uint8_t* p = bytes.empty() ? nullptr : bytes.data();
    const auto a = CoreScopeWave::constructFromEventV1(p, size, true);
    const auto b = CoreScopeWave::constructFromEvent(p, size, 1e-9, true);
    const auto c = CoreScopeWave::constructFromEventEx(p, size, 1e-9, true);
    EXPECT_LE(a.dataInt16.size() * 2, size);
    EXPECT_LE(b.dataInt16.size() * 2 + b.dataInt32.size() * 4 + b.dataFloat.size() * 4, size);
    EXPECT_LE(c.dataInt16.size() * 2 + c.dataInt32.size() * 4 + c.dataFloat.size() * 4, size);
  }
}

}  // namespace
}  // namespace qorvex
