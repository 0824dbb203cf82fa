#include "qxInterface/qxCore/waves/missing_sample_handler.hpp"

#include <gtest/gtest.h>

#include "log_count.hpp"
#include "qxInterface/qxCore/waves/poll_flags.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

const std::string kPath = "/dev1234/demods/0/sample";

std::unique_ptr<NodeData> demodSamples(std::vector<std::uint64_t> timestamps) {
  std::vector<CoreDemodSample> values(timestamps.size());
  for (std::size_t i = 0; i < values.size(); ++i) values[i].timestamp = timestamps[i];
  return std::make_unique<detail::NodeDataHolder<CoreDemodSample>>(kPath, std::move(values));
}

TEST(MissingSampleHandler, FillIsWarnedOncePerCallAndDetectionRuns) {
  MissingSampleHandler handler;
  for (std::uint64_t call = 0; call < 2; ++call) {
    testing::LogCount log;
    auto data = demodSamples({100 + 300 * call, 200 + 300 * call, 300 + 300 * call});
    const SampleLossState& state = handler.process(*data, kPollFlagDetect | kPollFlagFill);
    EXPECT_EQ(log.warnings(), 1u);
    EXPECT_FALSE(state.fill);
    EXPECT_EQ(state.mindelta, 100u);
  }
}

TEST(MissingSampleHandler, LossIsRaisedOnceAndAgainOnlyForNewLoss) {
  MissingSampleHandler handler;
  handler.process(*demodSamples({100, 200, 400, 500}), kPollFlagDetect);  // loss recorded, not raised
  const auto raises = [&](std::vector<std::uint64_t> timestamps) {
    try {
      handler.process(*demodSamples(std::move(timestamps)), kPollFlagDetect | kPollFlagThrow);
      return false;
    } catch (const ApiSampleLossException& e) {
      EXPECT_EQ(e.code(), 0x8021);
      EXPECT_NE(std::string(e.what()).find("Sample loss in '" + kPath + "' detected."), std::string::npos);
      return true;
    }
  };
  EXPECT_TRUE(raises({600}));
  EXPECT_FALSE(raises({700}));  // the same loss, flagged still
  EXPECT_TRUE(raises({900, 1000}));  // a new gap
  EXPECT_FALSE(raises({1100}));
  handler.removePaths({kPath, "/not/there"});
  EXPECT_NO_THROW(handler.process(*demodSamples({1200}), kPollFlagDetect | kPollFlagThrow));
}

TEST(MissingSampleHandler, WithoutDetectOnlyTheLastTimestampMoves) {
  MissingSampleHandler handler;
  EXPECT_EQ(handler.process(*demodSamples({100, 900}), 0).lastTimestamp, 900u);
  std::vector<CoreVectorData> vectors(2);
  vectors[1].timestamp = 1234;
  detail::NodeDataHolder<CoreVectorData> holder("/dev1/vec", std::move(vectors));
  EXPECT_EQ(handler.process(holder, kPollFlagDetect).lastTimestamp, 1234u);
  EXPECT_EQ(handler.size(), 2u);
  handler.clear();
  EXPECT_EQ(handler.size(), 0u);
}

TEST(MissingSampleHandler, EventsPassUnchecked) {
  MissingSampleHandler handler;
  struct Null final : NodeData {
    Null() : NodeData("/dev1/x") {}
    void accept(NodeDataVisitor&) override {}
  } data;
  const SampleLossState& state = handler.process(data, kPollFlagDetect | kPollFlagThrow);
  EXPECT_TRUE(state.detect && state.throwOnLoss);
  EXPECT_FALSE(state.dataloss);
}

}  // namespace
}  // namespace qorvex
