#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "support/log_capture.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qorvex {
namespace {

using DemodNode = qxData<CoreDemodSample>;

// A demodulator source with one chunk; x of every sample is its timestamp.
std::shared_ptr<DemodNode> source(const std::vector<std::uint64_t>& stamps, std::uint64_t spacing = 0) {
  auto node = std::make_shared<DemodNode>(true);
  node->resize(1);
  auto& chunk = *node->chunks.back();
  for (std::uint64_t ts : stamps) {
    auto s = CoreDemodSample::makeDefault();
    s.timestamp = ts;
    s.x = static_cast<double>(ts);
    s.dio = static_cast<std::uint32_t>(ts);
    chunk.data.push_back(s);
  }
  chunk.mindelta = spacing;
  if (!stamps.empty()) chunk.lastTimestamp = stamps.back();
  return node;
}

std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t to, std::uint64_t step) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t t = from; t < to; t += step) out.push_back(t);
  return out;
}

struct Grid {
  DemodNode target{true};
  GridFillState state;
  bool fill(const std::shared_ptr<DemodNode>& src, std::uint64_t start, std::uint64_t step, std::uint64_t cols,
            std::int32_t mode = 1, std::int32_t operation = 0, bool newChunk = false, std::uint64_t row = 0,
            std::uint64_t rows = 1, std::int32_t direction = 0) {
    return target.makeDataChunkResampled(*src, state, start, step, 9, cols, mode, operation, newChunk, row, rows,
                                         direction);
  }
  const CoreDemodSample& cell(std::size_t e) const { return target.chunks.back()->data.at(e); }
};

TEST(ResampleGrid, FirstCallMakesTheGridChunk) {
  Grid g;
  const auto src = source(range(0, 100, 10));
  EXPECT_TRUE(g.fill(src, 1000, 10, 4));  // entirely after the data
  ASSERT_EQ(g.target.chunkCount(), 1u);
  EXPECT_EQ(g.target.chunks.back()->data.size(), 4u);
  EXPECT_TRUE(std::isnan(g.cell(0).x));
  EXPECT_EQ(g.target.chunks.back()->trigger, 9u);
  EXPECT_EQ(g.state.cellCounts, std::vector<std::uint32_t>(4, 0));
  EXPECT_EQ(g.state.rowValues.size(), 1u);
}

TEST(ResampleGrid, UltraFastPathAssignsSamplesOnTheGrid) {
  test::LogCapture log(3);
  Grid g;
  const auto src = source(range(0, 100, 10), 10);
  g.fill(src, 20, 10, 5);
  EXPECT_TRUE(log.contains("Ultra fast grid assignment possible"));
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(g.cell(k).x, 20.0 + 10.0 * k);
  EXPECT_EQ(g.state.maxCount, 1u);
}

TEST(ResampleGrid, FourSamplesPerStepAreAveragedOverTheWindow) {
  Grid g;
  const auto src = source(range(0, 400, 10));
  g.fill(src, 40, 40, 3);
  EXPECT_DOUBLE_EQ(g.cell(0).x, 45.0);
  EXPECT_DOUBLE_EQ(g.cell(1).x, 85.0);
  EXPECT_DOUBLE_EQ(g.cell(2).x, 125.0);
  EXPECT_EQ(g.cell(0).timestamp, 40u);
  EXPECT_EQ(g.cell(0).dio, 40u);  // from the first joined sample
}

TEST(ResampleGrid, NearestTakesTheEarlierSampleOnATieAndLinearInterpolates) {
  const auto src = source(range(0, 1000, 100));
  Grid nearest;
  nearest.fill(src, 50, 100, 3, 1);
  EXPECT_EQ(nearest.cell(0).x, 0.0);
  EXPECT_EQ(nearest.cell(0).timestamp, 50u);
  Grid linear;
  linear.fill(src, 50, 100, 3, 2);
  EXPECT_DOUBLE_EQ(linear.cell(0).x, 50.0);
  EXPECT_DOUBLE_EQ(linear.cell(2).x, 250.0);
  EXPECT_EQ(linear.cell(0).dio, 0u);  // from the earlier sample
}

TEST(ResampleGrid, IntegersInterpolateRoundingHalfAwayFromZero) {
  qxData<CoreInteger> src(true);
  src.resize(1);
  src.chunks.back()->data = {CoreInteger{0, 0}, CoreInteger{30, 3}, CoreInteger{60, 0}};
  qxData<CoreInteger> target(true);
  GridFillState state;
  target.makeDataChunkResampled(src, state, 10, 5, 0, 9, 2, 0, false, 0, 1, 0);
  const auto& cells = target.chunks.back()->data;
  EXPECT_EQ(cells[0].value, 1);  // one third of 0..3
  EXPECT_EQ(cells[1].value, 2);  // halfway, 1.5 rounded away from zero
  EXPECT_EQ(cells[7].value, 1);  // halfway down from 3 to 0
  EXPECT_EQ(cells[0].timestamp, 10u);
}

TEST(ResampleGrid, HolesInTheSourceStayUnwritten) {
  Grid g;
  const auto src = source({0, 10, 20, 30, 100, 110, 120});
  g.fill(src, 5, 10, 12, 1);
  EXPECT_FALSE(std::isnan(g.cell(0).x));
  EXPECT_FALSE(std::isnan(g.cell(2).x));
  EXPECT_TRUE(std::isnan(g.cell(4).x));
  EXPECT_TRUE(std::isnan(g.cell(8).x));
  EXPECT_EQ(g.state.cellCounts[5], 0u);
  EXPECT_TRUE(std::isnan(g.cell(9).x));
  EXPECT_EQ(g.cell(10).x, 100.0);  // 105, between 100 and 110
}

TEST(ResampleGrid, DirectionsPlaceColumns) {
  const auto src = source(range(0, 100, 10), 10);
  Grid reverse;
  reverse.fill(src, 0, 10, 4, 1, 0, false, 0, 1, 1);
  EXPECT_EQ(reverse.cell(3).x, 0.0);
  EXPECT_EQ(reverse.cell(0).x, 30.0);
  Grid bidirectional;
  for (std::uint64_t row = 0; row < 3; ++row) bidirectional.fill(src, 0, 10, 4, 1, 0, false, row, 3, 2);
  EXPECT_EQ(bidirectional.cell(0).x, 0.0);      // row 0 forward
  EXPECT_EQ(bidirectional.cell(4 + 3).x, 0.0);  // row 1 reversed
  EXPECT_EQ(bidirectional.cell(8).x, 0.0);      // row 2 forward
  EXPECT_EQ(bidirectional.target.chunkCount(), 1u);
}

TEST(ResampleGrid, RepetitionsAverageIntoTheCells) {
  Grid g;
  for (double x : {1.0, 2.0, 6.0}) {
    auto src = source({100});
    src->chunks.back()->data[0].x = x;
    src->chunks.back()->data[0].dio = static_cast<std::uint32_t>(x);
    src->chunks.back()->mindelta = 10;
    g.fill(src, 100, 10, 1, 1, 1);
  }
  EXPECT_DOUBLE_EQ(g.cell(0).x, 3.0);
  EXPECT_EQ(g.cell(0).dio, 1u);
  EXPECT_EQ(g.state.cellCounts[0], 3u);
  EXPECT_EQ(g.state.maxCount, 3u);
  EXPECT_EQ(g.target.chunkCount(), 1u);
}

TEST(ResampleGrid, NewGridOnRequestOrSizeChange) {
  Grid g;
  const auto src = source(range(0, 100, 10), 10);
  EXPECT_TRUE(g.fill(src, 0, 10, 4));
  EXPECT_FALSE(g.fill(src, 0, 10, 4));
  EXPECT_TRUE(g.fill(src, 0, 10, 5));
  EXPECT_TRUE(g.fill(src, 0, 10, 5, 1, 0, true));
  EXPECT_EQ(g.target.chunkCount(), 3u);
  EXPECT_EQ(g.state.cellCounts[0], 1u);
}

TEST(ResampleGrid, SourceWithoutChunksFailsAfterPreparingTheGrid) {
  Grid g;
  auto empty = std::make_shared<DemodNode>(true);
  try {
    g.fill(empty, 0, 10, 4);
    FAIL();
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "Accessing last data chunk on empty data.");
  }
  EXPECT_EQ(g.target.chunkCount(), 1u);
  EXPECT_EQ(g.state.cellCounts.size(), 4u);
}

TEST(ResampleGrid, ByteArraysAndInvalidGridsDoNothing) {
  qxData<std::string> bytes(false);
  GridFillState state;
  EXPECT_FALSE(bytes.makeDataChunkResampled(bytes, state, 0, 1, 0, 1, 1, 0, true, 0, 1, 0));
  EXPECT_TRUE(bytes.empty());
  Grid g;
  const auto src = source({0, 10});
  EXPECT_FALSE(g.fill(src, 0, 0, 4));
  EXPECT_FALSE(g.fill(src, 0, 10, 4, 1, 0, false, 3, 2));
  EXPECT_TRUE(g.target.empty());
}

}  // namespace
}  // namespace qorvex
