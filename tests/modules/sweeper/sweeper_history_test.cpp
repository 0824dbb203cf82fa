#include "modules/sweeper/sweeper_history.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "qxInterface/qxCore/nodes/chunk_header.hpp"
#include "qxInterface/qxCore/waves/sweeper_statistics.hpp"

namespace qorvex {
namespace {

class SweeperHistoryTest : public ::testing::Test {
protected:
  SweeperHistoryTest() : history(std::make_shared<EntryNameGenerator>()) {}

  static SweepPointInfo point(std::uint64_t index, std::uint64_t count = 4) {
    SweepPointInfo info;
    info.timebase = 1e-6;
    info.gridValue = 100.0 * static_cast<double>(index + 1);
    info.bandwidth = 50;
    info.timeConstant = 1e-3;
    info.setTimestamp = 10;
    info.timestamp = 20 + index;
    info.nextTimestamp = 30 + index;
    info.pointCount = count;
    info.waveIndex = index;
    info.bandwidthControl = 1;
    info.hasPhase = true;
    return info;
  }

  static StatisticsHolder demod(double x) {
    DemodStatistics s;
    auto sample = CoreDemodSample::makeDefault();
    sample.x = x;
    sample.y = 0;
    sample.frequency = 1;
    sample.phase = 0;
    sample.auxin0 = 0;
    sample.auxin1 = 0;
    s.add(sample);
    return StatisticsHolder(std::move(s));
  }

  qxData<CoreSweeperWave>& node(const std::string& path) {
    return static_cast<qxData<CoreSweeperWave>&>(*history.nodes().at(path));
  }

  SweeperHistory history;
};

TEST_F(SweeperHistoryTest, FirstPointOpensHeaderAndWaveOfTheDemodulatorKind) {
  history.addPoint("/dev1/demods/0/sample", demod(2.0), point(1));
  auto& n = node("/dev1/demods/0/sample");
  ASSERT_EQ(n.chunkCount(), 1u);
  const auto& chunk = n.lastDataChunk();
  EXPECT_TRUE(chunk.header->isHeaderValid());
  EXPECT_FALSE(chunk.header->name.empty());
  EXPECT_EQ(chunk.header->createdtimestamp, 31u);
  EXPECT_EQ(chunk.header->bandwidth, 50.0);
  ASSERT_EQ(chunk.data.size(), 1u);
  CoreSweeperWave wave = chunk.data.back();
  EXPECT_EQ(wave.sampleformat, 1);
  EXPECT_EQ(wave.samplecount, 4u);
  EXPECT_EQ(wave.signal("grid")[1], 200.0);
  EXPECT_EQ(wave.signal("x")[1], 2.0);
  EXPECT_EQ(wave.signal("tc")[1], 1e-3);
  EXPECT_TRUE(std::isnan(wave.signal("tcmeas")[1]));
  EXPECT_TRUE(std::isnan(wave.signal("grid")[0]));
  EXPECT_EQ(wave.integerSignal("nexttimestamp")[1], 31);
  EXPECT_EQ(wave.integerSignal("count")[1], 1);
  EXPECT_EQ(n.timeBase(), 1e-6);
}

TEST_F(SweeperHistoryTest, AutomaticBandwidthLeavesTheHeaderBandwidthNaN) {
  SweepPointInfo info = point(0);
  info.bandwidthControl = 2;
  history.addPoint("/a", demod(1), info);
  EXPECT_TRUE(std::isnan(node("/a").lastDataChunk().header->bandwidth));
}

TEST_F(SweeperHistoryTest, AWaveIndexBeyondThePointCountIsRejected) {
  EXPECT_ANY_THROW(history.addPoint("/a", demod(1), point(4, 4)));
}

TEST_F(SweeperHistoryTest, NewPathsAlignWithTheChunksOfTheOthers) {
  history.addPoint("/a", demod(1), point(0));
  history.finishLastChunks();
  history.growAll();
  history.addPoint("/a", demod(1), point(0));
  history.addPoint("/b", demod(1), point(0));
  EXPECT_EQ(node("/b").chunkCount(), 2u);
  EXPECT_TRUE(node("/b").chunks.front()->data.empty());
  EXPECT_FALSE(node("/b").chunks.front()->header->isHeaderValid());
}

TEST_F(SweeperHistoryTest, FinishAndGrowOpenANewPass) {
  history.addPoint("/a", demod(1), point(0));
  const std::string firstName = node("/a").lastDataChunk().header->name;
  history.finishLastChunks();
  EXPECT_TRUE(history.allLastChunksStarted());
  history.growAll();
  EXPECT_FALSE(history.allLastChunksStarted());
  EXPECT_EQ(node("/a").chunks.front()->header->flags & 1u, 1u);
  SweepPointInfo next = point(0);
  next.nextTimestamp = 99;
  history.addPoint("/a", demod(1), next);
  EXPECT_EQ(node("/a").chunkCount(), 2u);
  EXPECT_EQ(node("/a").lastDataChunk().data.size(), 1u);
  EXPECT_EQ(node("/a").lastDataChunk().header->createdtimestamp, 99u);
  EXPECT_NE(node("/a").lastDataChunk().header->name, firstName);
}

TEST_F(SweeperHistoryTest, LimitKeepsTheNewestChunksOnceEnoughExist) {
  history.addPoint("/a", demod(1), point(0));
  for (int i = 0; i < 2; ++i) history.growAll();
  history.limitHistory(5);
  EXPECT_EQ(node("/a").chunkCount(), 3u);
  for (int i = 0; i < 4; ++i) history.growAll();
  history.limitHistory(5);
  EXPECT_EQ(node("/a").chunkCount(), 5u);
  EXPECT_TRUE(node("/a").chunks.front()->data.empty());
  history.limitHistory(0);
  EXPECT_TRUE(history.anyNodeEmpty());
}

TEST_F(SweeperHistoryTest, UnfinishedLastChunksAreCleared) {
  history.addPoint("/a", demod(1), point(0));
  history.clearUnfinishedLastChunks();
  EXPECT_TRUE(node("/a").lastDataChunk().data.empty());
  history.addPoint("/a", demod(1), point(0));
  history.finishLastChunks();
  history.clearUnfinishedLastChunks();
  EXPECT_EQ(node("/a").lastDataChunk().data.size(), 1u);
}

TEST_F(SweeperHistoryTest, MoveToHandsEverythingOverAndMayKeepTheLastChunk) {
  history.addPoint("/a", demod(1), point(0));
  history.finishLastChunks();
  history.growAll();
  history.addPoint("/a", demod(3), point(1));

  CoreNodeTree reader{{"/stale", nullptr}};
  history.moveTo(reader, true);
  ASSERT_EQ(reader.size(), 1u);
  EXPECT_EQ(reader.at("/a")->chunkCount(), 2u);
  ASSERT_EQ(node("/a").chunkCount(), 1u);
  EXPECT_EQ(node("/a").lastDataChunk().data.back().signal("x")[1], 3.0);

  CoreNodeTree second;
  history.moveTo(second, false);
  EXPECT_TRUE(history.empty());
  EXPECT_EQ(second.at("/a")->chunkCount(), 1u);
}

TEST_F(SweeperHistoryTest, PhaseIsUnwrappedInTheWaveWhenAsked) {
  SweepPointInfo info = point(0, 2);
  info.phaseUnwrap = true;
  auto at = [](double a) {
    DemodStatistics s;
    auto sample = CoreDemodSample::makeDefault();
    sample.x = std::cos(a);
    sample.y = std::sin(a);
    sample.frequency = 1;
    sample.phase = 0;
    sample.auxin0 = 0;
    sample.auxin1 = 0;
    s.add(sample);
    return StatisticsHolder(std::move(s));
  };
  history.addPoint("/a", at(3.1), info);
  info.waveIndex = 1;
  history.addPoint("/a", at(-3.1), info);
  CoreSweeperWave wave = node("/a").lastDataChunk().data.back();
  EXPECT_NEAR(wave.signal("phase")[1], 2 * 3.141592653589793 - 3.1, 1e-9);
  EXPECT_EQ(wave.flags, 1);
}

TEST_F(SweeperHistoryTest, StampLastMarksTheNodeOfThePath) {
  history.addPoint("/a", demod(1), point(0));
  history.stampLast("/a", 1234);
  history.stampLast("/missing", 1);
  EXPECT_EQ(node("/a").lastChunkTimestamp(), 1234u);
}

}  // namespace
}  // namespace qorvex
