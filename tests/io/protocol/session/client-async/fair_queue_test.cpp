// The per-path fair queue: rotation over the paths with data, waiting polls,
// byte limits, trimming by time, and values the poll filler refuses.
#include "io/protocol/session/client-async/fair_queue.hpp"

#include "io/protocol/session/client-async/annotated_value_builder.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>
#include <kj/async-io.h>

#include <cstring>
#include <memory>

namespace qorvex {
namespace {

using namespace std::chrono_literals;
using test::AnnotatedValues;
using utils::ts::ExceptionOr;

class FairQueueTest : public ::testing::Test {
protected:
  ~FairQueueTest() noexcept override { queue.reset(); }

  // Fills the event from the queue; the wait is bounded against a hang, with
  // room for a busy machine (filling one event may take 262,144 values).
  ExceptionOr<void> poll(std::chrono::milliseconds timeout = 0ms) {
    return io.provider->getTimer().timeoutAfter(60 * kj::SECONDS, queue->populate(*event, timeout)).wait(io.waitScope);
  }
  std::string polledPath(std::chrono::milliseconds timeout = 0ms) {
    ExceptionOr<void> result = poll(timeout);
    result.unwrap();
    return event->path;
  }
  template <typename T>
  T at(std::size_t offset) const {
    T value;
    std::memcpy(&value, event->data + offset, sizeof(T));
    return value;
  }
  void makeQueue(std::uint64_t limit) { queue = std::make_unique<FairQueue>(io.provider->getTimer(), limit); }

  kj::AsyncIoContext io = kj::setupAsyncIo();
  std::unique_ptr<FairQueue> queue =
      std::make_unique<FairQueue>(io.provider->getTimer(), FairQueue::kBrokerBytesPerPath);
  std::unique_ptr<QXEvent> event = std::make_unique<QXEvent>();
  AnnotatedValues values;
};

TEST_F(FairQueueTest, PathsAreServedInRotationByTheirText) {
  for (int i = 0; i < 3; ++i) {
    queue->push(values.text("/dev1/b", i, "b"));
    queue->push(values.text("/dev1/a", i, "a"));
  }
  EXPECT_EQ(polledPath(), "/DEV1/A");
  EXPECT_EQ(polledPath(), "/DEV1/B");
  queue->push(values.text("/dev1/aa", 0, "aa"));
  EXPECT_EQ(polledPath(), "/DEV1/A");
  EXPECT_EQ(polledPath(), "/DEV1/AA");
  EXPECT_EQ(polledPath(), "/DEV1/B");
  EXPECT_EQ(polledPath(), "/DEV1/A");
  EXPECT_EQ(polledPath(), "/DEV1/B");
  EXPECT_EQ(polledPath(), "");
  EXPECT_EQ(event->valueType, 0u);
}

TEST_F(FairQueueTest, AWaitingPollTakesALaterPushAtOnce) {
  auto pushLater = kj::evalLater([this] { queue->push(values.number("/dev1/x", 4, 2.5)); }).eagerlyEvaluate(nullptr);
  EXPECT_EQ(polledPath(60000ms), "/DEV1/X");
  EXPECT_EQ(event->count, 1u);
  EXPECT_EQ(at<double>(8), 2.5);
}

TEST_F(FairQueueTest, NothingQueuedEndsEmptyAndSuccessful) {
  std::memcpy(event->path, "/OLD", 5);
  event->valueType = 32;
  ExceptionOr<void> result = poll(100ms);
  EXPECT_TRUE(result.hasValue());
  EXPECT_EQ(event->valueType, 0u);
  EXPECT_EQ(event->count, 0u);
  EXPECT_STREQ(event->path, "");
}

TEST_F(FairQueueTest, ThreeHundredThousandDoublesInTwoEvents) {
  for (int i = 0; i < 300000; ++i) queue->push(values.number("/dev1/d", static_cast<std::uint64_t>(i), i * 0.5));
  EXPECT_EQ(polledPath(), "/DEV1/D");
  EXPECT_EQ(event->count, 262144u);
  EXPECT_EQ(at<double>(16 * 262143 + 8), 262143 * 0.5);
  EXPECT_EQ(polledPath(), "/DEV1/D");
  EXPECT_EQ(event->count, 37856u);
  EXPECT_EQ(at<std::uint64_t>(0), 262144u);
}

TEST_F(FairQueueTest, ByteLimitDropsTheOldestAndRefusesOversizedValues) {
  const std::vector<std::uint8_t> kilobyte(1000);
  makeQueue(3500);
  for (int i = 0; i < 5; ++i) {
    queue->push(values.vector("/dev1/v", static_cast<std::uint64_t>(i), 0, kilobyte));
    auto& pathQueue = *queue->index().getOrCreate("/dev1/v").first.value();
    EXPECT_LE(pathQueue.bytesHeld(), 3500u);
  }
  auto& pathQueue = *queue->index().getOrCreate("/dev1/v").first.value();
  ASSERT_EQ(pathQueue.values().size(), 3u);
  EXPECT_EQ(pathQueue.values().front().timestamp(), 2u);
  queue->push(values.vector("/dev1/big", 0, 0, std::vector<std::uint8_t>(4000)));
  EXPECT_TRUE(queue->index().getOrCreate("/dev1/big").first.value()->empty());
  EXPECT_EQ(polledPath(), "/DEV1/V");  // the offered big path is skipped
}

TEST_F(FairQueueTest, DropOlderThanKeepsEqualTimestampsAndRefusesOlderLater) {
  for (std::uint64_t t : {5, 10, 15}) queue->push(values.number("/dev1/t", t, 1));
  auto& pathQueue = *queue->index().getOrCreate("/dev1/t").first.value();
  pathQueue.dropOlderThan(10);
  ASSERT_EQ(pathQueue.values().size(), 2u);
  EXPECT_EQ(pathQueue.values().front().timestamp(), 10u);
  queue->push(values.number("/dev1/t", 7, 1));
  EXPECT_EQ(pathQueue.values().size(), 2u);
}

TEST_F(FairQueueTest, ALongVectorIsDeliveredOverSeveralPollsBetweenOtherPaths) {
  queue->push(values.vector("/dev1/a", 1, 0, std::vector<std::uint8_t>(10000000)));
  queue->push(values.text("/dev1/b", 1, "one"));
  queue->push(values.text("/dev1/b", 2, "two"));
  EXPECT_EQ(polledPath(), "/DEV1/A");
  EXPECT_EQ(at<std::uint32_t>(12), 0u);
  EXPECT_EQ(polledPath(), "/DEV1/B");
  EXPECT_EQ(polledPath(), "/DEV1/A");
  EXPECT_EQ(at<std::uint32_t>(12), 1u);
  EXPECT_EQ(polledPath(), "/DEV1/B");
  EXPECT_EQ(polledPath(), "/DEV1/A");
  EXPECT_EQ(at<std::uint32_t>(12), 2u);
  EXPECT_EQ(at<std::uint32_t>(32), 1612000u);
  EXPECT_EQ(polledPath(), "");
}

TEST_F(FairQueueTest, AValueAtAnInteriorNodeOfEarlierPathsGetsItsOwnQueue) {
  queue->push(values.number("/dev1/demods/0/rate", 1, 1));
  EXPECT_NO_THROW(queue->push(values.number("/dev1/demods", 2, 2)));
  EXPECT_NO_THROW(queue->push(values.number("/", 3, 3)));  // no level: dropped
  EXPECT_EQ(polledPath(), "/DEV1/DEMODS");
  EXPECT_EQ(polledPath(), "/DEV1/DEMODS/0/RATE");
  EXPECT_EQ(polledPath(), "");
}

TEST_F(FairQueueTest, ARefusedValueFailsOnePollAndTheValuesBehindItFlow) {
  queue->push(values.vector("/dev1/v", 1, 9, {1, 2, 3, 4}));
  queue->push(values.vector("/dev1/v", 2, 0, {5, 6}));
  ExceptionOr<void> failed = poll();
  ASSERT_TRUE(failed.hasException());
  EXPECT_THROW(failed.unwrap(), ApiInternalException);
  EXPECT_EQ(polledPath(), "/DEV1/V");
  EXPECT_EQ(at<std::uint64_t>(0), 2u);
  EXPECT_EQ(polledPath(), "");
}

TEST_F(FairQueueTest, AnotherMemberEndsTheEventAndIsRefusedAsForeignToItsPath) {
  queue->push(values.number("/dev1/m", 1, 1.5));
  queue->push(values.number("/dev1/m", 2, 2.5));
  queue->push(values.complex("/dev1/m", 3, {7, 8}));
  queue->push(values.text("/dev1/m", 4, "text"));
  queue->push(values.number("/dev1/m", 5, 3.5));
  EXPECT_EQ(polledPath(), "/DEV1/M");
  EXPECT_EQ(event->valueType, QX_VALUE_TYPE_DOUBLE_TS);
  EXPECT_EQ(event->count, 2u);
  // A path keeps the type it delivered first: values of another type are
  // corrupted data; the first refusal fails one poll, later ones go quietly
  // and the stream goes on.
  EXPECT_THROW(polledPath(), QXException);
  EXPECT_EQ(polledPath(), "/DEV1/M");
  EXPECT_EQ(event->valueType, QX_VALUE_TYPE_DOUBLE_TS);
  EXPECT_EQ(event->count, 1u);
  EXPECT_EQ(at<double>(8), 3.5);
  // On paths of their own they are laid out as their type.
  queue->push(values.complex("/dev1/c", 6, {7, 8}));
  EXPECT_EQ(polledPath(), "/DEV1/C");
  EXPECT_EQ(event->valueType, QX_VALUE_TYPE_COMPLEX_TS);
  EXPECT_EQ(event->count, 1u);
  EXPECT_EQ(at<double>(16), 8.0);
  queue->push(values.text("/dev1/t", 7, "text"));
  EXPECT_EQ(polledPath(), "/DEV1/T");
  EXPECT_EQ(event->valueType, QX_VALUE_TYPE_BYTE_ARRAY_TS);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(event->data + 12)), "text");
}

TEST(StreamValues, PayloadSizesAndAMissingValue) {
  AnnotatedValues values;
  EXPECT_EQ(StreamValueView(values.text("/a", 0, "0123456789")).payloadSize(), 10u);
  EXPECT_EQ(StreamValueView(values.complex("/a", 0, {1, 2})).payloadSize(), 16u);
  EXPECT_EQ(StreamValueView(values.vector("/a", 0, 5, std::vector<std::uint8_t>(2000))).payloadSize(), 2000u);
  EXPECT_TRUE(StreamValueView(values.withoutValue("/a")).fullyDelivered());
  EXPECT_THROW(StreamValueView(values.unknownMember("/a", 5)).payloadSize(), QXException);
}

TEST(StreamValues, AnOwnedCopyOutlivesItsMessage) {
  std::unique_ptr<OwnedStreamValue> copy;
  {
    AnnotatedValues values;
    copy = std::make_unique<OwnedStreamValue>(values.text("/dev1/s", 42, "kept"));
  }
  EXPECT_EQ(std::string(copy->reader().getValue().getString().cStr()), "kept");
  EXPECT_EQ(copy->timestamp(), 42u);
}

}  // namespace
}  // namespace qorvex
