#include "modules/sweeper/briskli_node_data_processor.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

// Vectors of `count` samples (x = 1, y = 0) every 10 ticks from `start`.
BriskDemodulatorVectorData vector(std::uint64_t start, std::size_t count) {
  std::vector<BriskSamplePair> pairs(count, BriskSamplePair{1, 0});
  auto bytes = std::make_shared<ByteBuffer>(count * sizeof(BriskSamplePair));
  std::memcpy(bytes->data(), pairs.data(), bytes->size());
  BriskDemodulatorVectorData v;
  v.setData(bytes);
  v.decodedHeader().timestamp = start;
  v.decodedHeader().dt = 10;
  v.decodedHeader().scaling = 1.0;
  return v;
}

class BriskliProcessorTest : public ::testing::Test {
protected:
  BriskliProcessorTest() {
    view.timebase = 1e-3;  // 1 ms per tick
    view.averagingSamples = 4;
    view.averagingTime = 0;
    view.averagingTc = 0;
    parameters.effectiveSettlingTime.set(0.05);  // 50 ticks
    parameters.demodulatorSettings.set({{DemodKey{DeviceSerial(8u), 0}, {1e-3, 100, 4}}});
    processor.output().connect(data_stream::makeSink<PathStatistics>([this](PathStatistics s) {
      sent.push_back(std::move(s));
    }));
    parameters.gridPointIndex.set(0);
  }

  void deliver(std::vector<BriskDemodulatorVectorData> vectors) {
    detail::NodeDataHolder<BriskDemodulatorVectorData> data("/dev8/demods/0/sample", std::move(vectors));
    processor.deliver(data);
  }

  ConstBriskSweeperParameters view;
  BriskSweeperParameters parameters;
  BriskliNodeDataProcessor processor{"/dev8/demods/0/sample", view, parameters};
  std::vector<PathStatistics> sent;
};

TEST_F(BriskliProcessorTest, DropsTheSettlingTimeAndEmitsOnceEnoughSamplesAreIn) {
  deliver({vector(1000, 2)});  // sets the settling end to 1050
  deliver({vector(1040, 1), vector(1060, 3)});  // starts inside the settling time: dropped whole
  EXPECT_TRUE(sent.empty());
  deliver({vector(1050, 3)});
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(parameters.measurementStartTimestamp.get(), 1050u);
  EXPECT_EQ(parameters.dataTimestamp.get(), 1070u);
  deliver({vector(1080, 1)});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, NodePath("/dev8/demods/0/sample"));
  EXPECT_EQ(sent[0].second.get<BriskDemodStatistics>().x.count, 4u);
  // Further data of the point send the grown statistics again.
  deliver({vector(1090, 1)});
  EXPECT_EQ(sent.size(), 2u);
}

TEST_F(BriskliProcessorTest, ANewPointStartsFresh) {
  deliver({vector(2000, 2)});
  parameters.gridPointIndex.set(1);
  deliver({vector(3000, 10)});  // settling end 3050: dropped
  EXPECT_TRUE(sent.empty());
}

TEST_F(BriskliProcessorTest, TheAveragingTimeMustBeCovered) {
  view.averagingTime = 0.1;  // 100 ticks
  parameters.effectiveSettlingTime.set(0);
  parameters.gridPointIndex.set(1);
  deliver({vector(5000, 5)});  // covers 40 ticks
  EXPECT_TRUE(sent.empty());
  deliver({vector(5050, 6)});  // up to 5100
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(BriskliProcessorTest, OtherDataKindsAreRefused) {
  detail::NodeDataHolder<CoreDemodSample> data("/dev8/demods/0/sample", {CoreDemodSample::makeDefault()});
  try {
    processor.deliver(data);
    FAIL();
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "Unsupported data format in the BRISKLI sweeper.");
  }
}

}  // namespace
}  // namespace qorvex
