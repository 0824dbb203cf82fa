#include "qxInterface/qxCore/nodes/node_factory.hpp"

#include "event_builder.hpp"
#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/core_pwa_wave.hpp"
#include "qxInterface/qxCore/waves/core_scope_wave.hpp"
#include "qxInterface/qxCore/waves/core_vector_data.hpp"
#include "qxInterface/qxCore/waves/transfer_block_builder.hpp"
#include "support/log_capture.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace qorvex {
namespace {

using testing::demodEvent;
using testing::EventBuilder;
using testing::evenTimestamps;

constexpr const char* kPath = "/DEV1/DEMODS/0/SAMPLE";

std::shared_ptr<qxData<CoreDemodSample>> demodNode(bool detect, bool fill, bool throwOnLoss) {
  std::shared_ptr<qxData<CoreDemodSample>> node(
      static_cast<qxData<CoreDemodSample>*>(makeNodeWithOneChunk(QX_VALUE_TYPE_DEMOD_SAMPLE, 6).release()));
  node->setDetect(detect);
  node->setFill(fill);
  node->setThrow(throwOnLoss);
  return node;
}

std::vector<std::uint64_t> stamps(const qxData<CoreDemodSample>& node) {
  std::vector<std::uint64_t> out;
  for (const auto& s : node.chunks.back()->data) out.push_back(s.timestamp);
  return out;
}

TEST(AppendEvents, PlainAppendKeepsEverySampleAcrossGaps) {
  auto node = demodNode(false, false, true);
  node->appendData(*demodEvent(kPath, {80, 90, 100}));
  node->appendData(*demodEvent(kPath, {140, 150}));
  EXPECT_EQ(stamps(*node), (std::vector<std::uint64_t>{80, 90, 100, 140, 150}));
  EXPECT_EQ(node->path(), "/dev1/demods/0/sample");
  EXPECT_EQ(node->lastChunkTimestamp(), 150u);
  EXPECT_EQ(node->lastSample.timestamp, 150u);
  EXPECT_FALSE(node->chunks.back()->dataloss);
}

// Many small events must not copy the whole chunk on each append.
TEST(AppendEvents, SmallEventsGrowTheChunkGeometrically) {
  for (bool detect : {false, true}) {
    auto node = demodNode(detect, detect, false);
    int reallocations = 0;
    std::size_t capacity = node->chunks.back()->data.capacity();
    // One event, its timestamp rewritten: events are 4 MiB each.
    auto event = demodEvent(kPath, {1000});
    for (std::uint64_t i = 0; i < 4096; ++i) {
      event->value.demodSample[0].timeStamp = 1000 + 10 * i;
      node->appendData(*event);
      const std::size_t now = node->chunks.back()->data.capacity();
      if (now != capacity) ++reallocations;
      capacity = now;
    }
    EXPECT_EQ(node->chunks.back()->data.size(), 4096u);
    EXPECT_LE(reallocations, 16) << "detect " << detect;
  }
}

TEST(AppendEvents, FillInsertsPlaceholdersForMissingSamples) {
  auto node = demodNode(true, true, false);
  node->appendData(*demodEvent(kPath, {80, 90, 100}));
  node->appendData(*demodEvent(kPath, {140, 150}));
  EXPECT_EQ(stamps(*node), (std::vector<std::uint64_t>{80, 90, 100, 110, 120, 130, 140, 150}));
  const auto& data = node->chunks.back()->data;
  EXPECT_TRUE(std::isnan(data[3].x));
  EXPECT_EQ(data[3].dio, 0u);
  EXPECT_FALSE(std::isnan(data[6].x));
  EXPECT_TRUE(node->chunks.back()->dataloss);
  EXPECT_EQ(node->lastChunkSampleSpacing(), 10u);
}

TEST(AppendEvents, ThrowFlagRaisesAfterStoringTheData) {
  auto node = demodNode(true, true, true);
  node->appendData(*demodEvent(kPath, {80, 90, 100}));
  try {
    node->appendData(*demodEvent(kPath, {140, 150}));
    FAIL() << "no sample loss reported";
  } catch (const ApiSampleLossException& e) {
    EXPECT_NE(std::string(e.what()).find("Sample loss in '/dev1/demods/0/sample' detected."), std::string::npos);
    EXPECT_EQ(e.code(), 0x8021);
  }
  EXPECT_EQ(stamps(*node).size(), 8u);
}

TEST(AppendEvents, InvalidSpacingStopsFillingButKeepsEverySample) {
  test::LogCapture log(5);
  auto node = demodNode(true, true, false);
  node->appendData(*demodEvent(kPath, {800, 900, 1000}));
  node->appendData(*demodEvent(kPath, {1100, 1200, 1450, 1550, 1650}));
  EXPECT_EQ(stamps(*node), (std::vector<std::uint64_t>{800, 900, 1000, 1100, 1200, 1450, 1550, 1650}));
  EXPECT_TRUE(node->chunks.back()->invalidtimestamp);
  EXPECT_EQ(node->lastChunkTimestamp(), 1650u);
}

TEST(AppendEvents, FreshChunkContinuesThePreviousSpacing) {
  auto node = demodNode(true, true, false);
  node->appendData(*demodEvent(kPath, {80, 90, 100}));
  node->growBy(1);
  node->appendData(*demodEvent(kPath, {130, 140}));
  EXPECT_EQ(stamps(*node), (std::vector<std::uint64_t>{110, 120, 130, 140}));
}

// After a lending poll the values are where they were received, at any
// alignment: the node gets the same samples as from the value area.
class AppendLentValues : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AppendLentValues, GiveTheSameSamplesAsTheValueArea) {
  const auto event = demodEvent(kPath, {100, 200, 300, 500});
  std::vector<std::uint8_t> received(GetParam() + 4 * sizeof(QXDemodSample));
  std::memcpy(received.data() + GetParam(), event->data, 4 * sizeof(QXDemodSample));
  auto lent = std::make_unique<QXEvent>(*event);
  std::memset(lent->data, 0xFF, 4 * sizeof(QXDemodSample));
  lent->value.untyped = received.data() + GetParam();

  for (const bool detect : {false, true}) {
    auto fromArea = demodNode(detect, detect, false);
    auto fromBuffer = demodNode(detect, detect, false);
    fromArea->appendData(*event);
    fromBuffer->appendData(*lent);
    const auto& expected = fromArea->chunks.back()->data;
    const auto& got = fromBuffer->chunks.back()->data;
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(CoreDemodSample)), 0);
    EXPECT_EQ(stamps(*fromBuffer), stamps(*fromArea));
  }
}

INSTANTIATE_TEST_SUITE_P(Offsets, AppendLentValues, ::testing::Values(0, 1, 4, 8),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return "Offset" + std::to_string(info.param);
                         });

TEST(AppendEvents, EventsOfAnotherPathAreRefused) {
  auto node = demodNode(false, false, false);
  node->appendData(*demodEvent(kPath, {1}));
  EXPECT_THROW(node->appendData(*demodEvent("/dev1/demods/1/sample", {2})), QXException);
  EXPECT_EQ(stamps(*node), std::vector<std::uint64_t>{1});
}

TEST(AppendEvents, NodeWithoutChunkIsRefused) {
  auto node = makeEmptyNode(QX_VALUE_TYPE_DEMOD_SAMPLE, 6);
  try {
    node->appendData(*demodEvent(kPath, {1}));
    FAIL();
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "Accessing last data chunk on empty data.");
  }
}

TEST(AppendEvents, CountsBeyondTheValueAreaAreBounded) {
  test::LogCapture log(4);
  auto node = demodNode(false, false, false);
  EventBuilder b(QX_VALUE_TYPE_DEMOD_SAMPLE, kPath);
  b.count(0xFFFFFFFF);
  node->appendData(b.event());
  EXPECT_EQ(node->chunks.back()->data.size(), QX_EVENT_VALUE_AREA_SIZE / 64);
  EXPECT_TRUE(log.contains("only 65536 fit"));
}

TEST(AppendEvents, DoublesWithoutTimestampLeaveTheChunkTime) {
  auto node = makeNodeWithOneChunk(QX_VALUE_TYPE_DOUBLE, 6);
  node->setLastChunkTimestamp(7);
  EventBuilder b(QX_VALUE_TYPE_DOUBLE, "/dev1/x");
  b.record(1.5).record(2.5);
  node->appendData(b.event());
  EXPECT_EQ(node->lastChunkTimestamp(), 7u);
  EXPECT_EQ(node->lastValue(), 2.5);
  auto& typed = dynamic_cast<qxData<CoreDouble>&>(*node);
  EXPECT_EQ(typed.chunks.back()->data.front().timestamp, 0u);
}

TEST(AppendEvents, EquisampledDoublesGoThroughLossHandling) {
  auto node = makeNodeWithOneChunk(QX_VALUE_TYPE_DOUBLE_TS, 6);
  node->setEquisampled(true);
  node->setFill(true);
  EventBuilder first(QX_VALUE_TYPE_DOUBLE_TS, "/dev1/x");
  first.record(std::uint64_t{100}, 1.0).record(std::uint64_t{200}, 2.0);
  EventBuilder second(QX_VALUE_TYPE_DOUBLE_TS, "/dev1/x");
  second.record(std::uint64_t{400}, 4.0).record(std::uint64_t{500}, 5.0);
  node->appendData(first.event());
  node->appendData(second.event());
  auto& typed = dynamic_cast<qxData<CoreDouble>&>(*node);
  ASSERT_EQ(typed.chunks.back()->data.size(), 5u);
  EXPECT_EQ(typed.chunks.back()->data[2].timestamp, 300u);
  EXPECT_TRUE(std::isnan(typed.chunks.back()->data[2].value));
  EXPECT_EQ(node->lastChunkTimestamp(), 500u);
}

TEST(AppendEvents, TreeChangesWithoutTimestampCountEvents) {
  auto node = makeNodeWithOneChunk(QX_VALUE_TYPE_TREE_CHANGE_PLAIN, 6);
  EventBuilder empty(QX_VALUE_TYPE_TREE_CHANGE_PLAIN, "/zi/tree");
  node->appendData(empty.event());
  EXPECT_EQ(node->lastChunkTimestamp(), 1u);
  EventBuilder one(QX_VALUE_TYPE_TREE_CHANGE_PLAIN, "/zi/tree");
  one.record(std::uint32_t{1}, testing::FixedName<32>("dev9"));
  node->appendData(one.event());
  EXPECT_EQ(node->lastChunkTimestamp(), 2u);
  EXPECT_EQ(dynamic_cast<qxData<CoreTreeChange>&>(*node).lastSample.name, "dev9");
}

TEST(AppendEvents, TimestampGoingBackIsWarnedAndStored) {
  test::LogCapture log(4);
  auto node = makeNodeWithOneChunk(QX_VALUE_TYPE_ASYNC_REPLY, 6);
  EventBuilder a(QX_VALUE_TYPE_ASYNC_REPLY, "/dev1/x");
  a.record(std::uint64_t{0x20}, std::uint64_t{0}, std::uint16_t{1}, std::uint16_t{0}, std::uint32_t{1});
  EventBuilder b(QX_VALUE_TYPE_ASYNC_REPLY, "/dev1/x");
  b.record(std::uint64_t{0x10}, std::uint64_t{0}, std::uint16_t{1}, std::uint16_t{0}, std::uint32_t{2});
  node->appendData(a.event());
  node->appendData(b.event());
  EXPECT_EQ(node->lastChunkTimestamp(), 0x10u);
  EXPECT_TRUE(log.contains("Illegal timestamp 0x0000000000000010 < 0x0000000000000020 (last) detected."));
}

TEST(AppendEvents, ByteArraysAndStrings) {
  auto bytes = makeNodeWithOneChunk(QX_VALUE_TYPE_BYTE_ARRAY_TS, 5);
  bytes->appendData(*testing::byteArrayEvent("/dev1/x", 42, std::string("a\0b", 3)));
  auto& raw = dynamic_cast<qxData<std::string>&>(*bytes);
  EXPECT_EQ(raw.chunks.back()->data.front(), std::string("a\0b", 3));
  EXPECT_EQ(bytes->lastChunkTimestamp(), 42u);

  auto text = makeNodeWithOneChunk(QX_VALUE_TYPE_BYTE_ARRAY_TS, 6);
  text->appendData(*testing::byteArrayEvent("/dev1/x", 43, "hello"));
  auto& typed = dynamic_cast<qxData<CoreString>&>(*text);
  EXPECT_EQ(typed.lastSample.value, "hello");
  EXPECT_EQ(typed.lastSample.timestamp, 43u);

  auto plain = makeNodeWithOneChunk(QX_VALUE_TYPE_BYTE_ARRAY, 6);
  plain->appendData(*testing::byteArrayEvent("/dev1/y", "plain"));
  EXPECT_EQ(plain->lastChunkTimestamp(), 0u);
}

TEST(AppendEvents, PwaWaveIsOnePerEvent) {
  auto node = makeNodeWithOneChunk(QX_VALUE_TYPE_PWA_WAVE, 6);
  EventBuilder b(QX_VALUE_TYPE_PWA_WAVE, "/dev1/pwas/0/wave");
  b.field(0, std::uint64_t{500}).field(28, std::uint32_t{2}).field(48, 1.5).count(3);
  node->appendData(b.event());
  auto& typed = dynamic_cast<qxData<CorePwaWave>&>(*node);
  ASSERT_EQ(typed.chunks.back()->data.size(), 1u);
  EXPECT_EQ(typed.chunks.back()->data.front().bins.size(), 2u);
  EXPECT_EQ(node->lastChunkTimestamp(), 500u);
}

TEST(AppendEvents, ScopeNodesRefuseOtherValueTypes) {
  auto node = makeNodeWithOneChunk(QX_VALUE_TYPE_SCOPE_WAVE_EX, 6);
  EventBuilder b(QX_VALUE_TYPE_DOUBLE, "/dev1/scopes/0/wave");
  b.record(1.0);
  try {
    node->appendData(b.event());
    FAIL();
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Attempt to append non-scope event to scope data");
  }
  auto& typed = dynamic_cast<qxData<CoreScopeWave>&>(*node);
  EXPECT_TRUE(typed.chunks.back()->data.empty());
  EXPECT_GE(typed.chunks.back()->data.capacity(), 100u);
}

TEST(AppendEvents, VectorIsAppendedWhenItsTransferCompletes) {
  auto node = makeEmptyNode(QX_VALUE_TYPE_VECTOR_DATA, 6);
  testing::TransferBlock t = testing::oneBlockTransfer(2, 4, {}, 0, testing::bytesOf(std::vector<std::uint32_t>{1, 2, 3}), 900);
  const auto block = t.bytes();
  EventBuilder b(QX_VALUE_TYPE_VECTOR_DATA, "/dev1/awgs/0/waveform");
  b.bytes(0, block.data(), block.size()).count(1);
  node->appendData(b.event());
  auto& typed = dynamic_cast<qxData<CoreVectorData>&>(*node);
  ASSERT_EQ(typed.chunkCount(), 1u);  // made on the first completed vector
  ASSERT_EQ(typed.chunks.back()->data.size(), 1u);
  EXPECT_EQ(typed.chunks.back()->data.front().timestamp, 900u);
  EXPECT_EQ(typed.chunks.back()->data.front().elementCount(), 3u);
  EXPECT_EQ(node->lastChunkTimestamp(), 900u);
  EXPECT_EQ(typed.lastSample.timestamp, 0u);  // assembly buffer reset
}

TEST(AppendEvents, BlockOfSeveralCannotClaimTheNextBlocksBytes) {
  auto node = makeEmptyNode(QX_VALUE_TYPE_VECTOR_DATA, 6);
  std::vector<std::uint32_t> values(100, 7);  // 400 bytes: more than one record holds
  testing::TransferBlock t = testing::oneBlockTransfer(2, 4, {}, 0, testing::bytesOf(values), 900);
  const auto block = t.bytes();
  EventBuilder b(QX_VALUE_TYPE_VECTOR_DATA, "/dev1/awgs/0/waveform");
  b.bytes(0, block.data(), block.size()).count(2);
  node->appendData(b.event());
  auto& typed = dynamic_cast<qxData<CoreVectorData>&>(*node);
  for (const auto& chunk : typed.chunks)
    for (const auto& v : chunk->data) EXPECT_NE(v.elementCount(), 100u);
}

}  // namespace
}  // namespace qorvex
