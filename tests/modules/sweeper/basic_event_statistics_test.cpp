#include "modules/sweeper/basic_event_statistics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

// A polled block of demodulator samples at the given timestamps.
class DemodBlock {
public:
  DemodBlock() : event_(std::make_unique<QXEvent>()) {
    std::memset(event_.get(), 0, sizeof(QXEvent));
    event_->valueType = 3;
  }
  DemodBlock& add(std::uint64_t t, double x, double y = 0.0) {
    QXDemodSample s{};
    s.timeStamp = t;
    s.x = x;
    s.y = y;
    s.frequency = 1000;
    std::memcpy(event_->data + event_->count * sizeof(s), &s, sizeof(s));
    ++event_->count;
    return *this;
  }
  const QXEvent& event() const { return *event_; }

private:
  std::unique_ptr<QXEvent> event_;
};

std::shared_ptr<EventStatistics> demodStatistics(bool unwrap = false) {
  return makeEventStatistics(3, 6, 0, 0, unwrap);
}

TEST(EventStatistics, SamplesAtOrBeforeTheDeadlineDoNotCount) {
  auto s = demodStatistics();
  DemodBlock early;
  early.add(90, 1).add(100, 1);
  EXPECT_FALSE(s->process(early.event(), 100, 2));
  EXPECT_EQ(s->count(), 0u);
  DemodBlock late;
  late.add(100, 1).add(101, 2);
  EXPECT_FALSE(s->process(late.event(), 100, 2));
  EXPECT_EQ(s->count(), 1u);
  EXPECT_EQ(s->lastTimestamp(), 101u);
}

TEST(EventStatistics, CompletesBeforeTheNextSampleAndRemembersWhere) {
  auto s = demodStatistics();
  DemodBlock block;
  for (std::uint64_t t = 1; t <= 5; ++t) block.add(t, static_cast<double>(t));
  EXPECT_TRUE(s->process(block.event(), 0, 3));
  EXPECT_EQ(s->eventIndex(), 3u);
  EXPECT_EQ(s->count(), 3u);
  EXPECT_DOUBLE_EQ(s->accumulator.get<DemodStatistics>().x.mean(), 2.0);
}

TEST(EventStatistics, ReachingTheCountAtTheLastSampleCompletesOnTheNextCall) {
  auto s = demodStatistics();
  DemodBlock block;
  block.add(1, 1).add(2, 1).add(3, 1);
  EXPECT_FALSE(s->process(block.event(), 0, 3));
  DemodBlock next;
  next.add(4, 1);
  s->setEventIndex(0);
  EXPECT_TRUE(s->process(next.event(), 0, 3));
  EXPECT_EQ(s->count(), 3u);
}

TEST(EventStatistics, NaNSamplesAreSkippedAndKeepTheTimestamp) {
  auto s = demodStatistics();
  DemodBlock block;
  block.add(5, 1).add(6, std::nan(""));
  EXPECT_FALSE(s->process(block.event(), 0, 10));
  EXPECT_EQ(s->count(), 1u);
  EXPECT_EQ(s->lastTimestamp(), 5u);
}

TEST(EventStatistics, PhaseUnwrapAcrossTheBoundary) {
  const double angles[] = {3.1, -3.1, -3.0};
  for (bool unwrap : {true, false}) {
    auto s = demodStatistics(unwrap);
    DemodBlock block;
    std::uint64_t t = 1;
    for (double a : angles) block.add(t++, std::cos(a), std::sin(a));
    s->process(block.event(), 0, 10);
    const double expectedSum = unwrap ? 3.1 + (2 * std::numbers::pi - 3.1) + (2 * std::numbers::pi - 3.0)
                                      : 3.1 - 3.1 - 3.0;
    EXPECT_NEAR(s->accumulator.get<DemodStatistics>().theta.mean() * 3, expectedSum, 1e-9) << unwrap;
  }
}

TEST(EventStatistics, ResetStartsAFreshPoint) {
  auto s = demodStatistics();
  DemodBlock block;
  block.add(1, 1).add(2, 1);
  s->process(block.event(), 0, 10);
  s->reset();
  EXPECT_EQ(s->count(), 0u);
}

TEST(EventStatistics, PlainValuesBorrowTheDemodulatorTimestamp) {
  auto s = makeEventStatistics(1, 6, 0, 0, false);
  auto event = std::make_unique<QXEvent>();
  std::memset(event.get(), 0, sizeof(QXEvent));
  event->valueType = 1;
  event->count = 2;
  const double values[] = {1.5, std::nan("")};
  std::memcpy(event->data, values, sizeof(values));
  EXPECT_FALSE(s->process(*event, 10, 5));
  EXPECT_EQ(s->count(), 0u);
  s->setLastTimestamp(11);
  EXPECT_FALSE(s->process(*event, 10, 5));
  EXPECT_EQ(s->count(), 1u);
}

TEST(EventStatistics, NonAveragedTypesNeverComplete) {
  auto s = makeEventStatistics(35, 6, 0, 0, false);
  DemodBlock block;
  block.add(1, 1);
  EXPECT_FALSE(s->process(block.event(), 0, 0));
  EXPECT_EQ(s->count(), 0u);
}

TEST(EventStatistics, AnotherTypeOfBlockCountsNothing) {
  auto s = makeEventStatistics(68, 6, 0, 0, false);
  DemodBlock block;
  block.add(1, 1);
  EXPECT_FALSE(s->process(block.event(), 0, 1));
  EXPECT_EQ(s->count(), 0u);
}

TEST(EventStatistics, ValueTypeTable) {
  for (std::uint32_t t : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 16u, 32u, 33u, 35u, 36u, 38u, 46u, 48u, 50u, 67u, 68u}) {
    EXPECT_NO_THROW(makeEventStatistics(t, 6, 0, 0, false)) << t;
  }
  try {
    makeEventStatistics(34, 6, 0, 0, false);
    FAIL();
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Unknown event type.");
  }
  EXPECT_EQ(makeEventStatistics(68, 6, 0, 0, false)->accumulator.kind(), 4);
  EXPECT_EQ(makeEventStatistics(5, 6, 0, 0, false)->accumulator.kind(), 3);
  EXPECT_TRUE(makeEventStatistics(3, 6, 0, 0, false)->timestampReference());
  EXPECT_FALSE(makeEventStatistics(2, 6, 0, 0, false)->timestampReference());
  auto demod = makeEventStatistics(3, 6, 2, 5, true);
  EXPECT_EQ(demod->entryIndex(), 2u);
  EXPECT_EQ(demod->channelIndex(), 5u);
}

TEST(EventStatistics, ElementIndexFromTheFourthPathPart) {
  EXPECT_EQ(elementIndexFromPath("/dev8/demods/3/sample"), 3u);
  EXPECT_EQ(elementIndexFromPath("/dev8/imps/12/sample"), 12u);
  EXPECT_EQ(elementIndexFromPath("/dev8/demods"), 0u);
  EXPECT_ANY_THROW(elementIndexFromPath("/dev8/demods/x/sample"));
}

}  // namespace
}  // namespace qorvex
