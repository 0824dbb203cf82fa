// A node with a sample sink gives the sink, in order, the samples its chunk
// would have held (placeholders of missing samples included), and keeps the
// chunk's state as a node without one does.
#include "qxInterface/qxCore/nodes/sample_sink.hpp"

#include "event_builder.hpp"
#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/node_factory.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "support/log_capture.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qorvex {
namespace {

using testing::demodEvent;

constexpr const char* kPath = "/DEV1/DEMODS/0/SAMPLE";

// Keeps what it is given, with room for `room` samples in all.
class CollectingSink final : public SampleSink<CoreDemodSample> {
public:
  explicit CollectingSink(std::size_t room) : room(room) {}
  bool makeRoom(std::size_t count) noexcept override { return samples.size() + count <= room; }
  void appendRecords(const std::uint8_t* records, std::size_t count) noexcept override {
    for (std::size_t i = 0; i < count; ++i) {
      CoreDemodSample s;
      std::memcpy(&s, records + i * sizeof(CoreDemodSample), sizeof(s));
      samples.push_back(s);
    }
  }
  void appendSample(const CoreDemodSample& sample) noexcept override { samples.push_back(sample); }

  std::size_t room;
  std::vector<CoreDemodSample> samples;
};

std::shared_ptr<qxData<CoreDemodSample>> demodNode(int flags) {
  std::shared_ptr<qxData<CoreDemodSample>> node(
      static_cast<qxData<CoreDemodSample>*>(makeNodeWithOneChunk(QX_VALUE_TYPE_DEMOD_SAMPLE, 6).release()));
  node->setFill((flags & 1) != 0);
  node->setDetect((flags & 8) != 0);
  node->setThrow((flags & 4) != 0);
  return node;
}

// The event's records moved to `offset` bytes into a buffer of their own, as
// a lending poll leaves them (at any alignment).
struct LentEvent {
  LentEvent(const QXEvent& event, std::size_t offset)
      : bytes(offset + event.count * sizeof(QXDemodSample)), event(std::make_unique<QXEvent>(event)) {
    std::memcpy(bytes.data() + offset, event.data, event.count * sizeof(QXDemodSample));
    std::memset(this->event->data, 0xFF, event.count * sizeof(QXDemodSample));
    this->event->value.untyped = bytes.data() + offset;
  }
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<QXEvent> event;
};

bool sameSamples(const std::vector<CoreDemodSample>& a, const std::vector<CoreDemodSample>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(CoreDemodSample)) == 0;
}

void expectSameState(const qxData<CoreDemodSample>& got, const qxData<CoreDemodSample>& want) {
  const auto &a = *got.chunks.back(), &b = *want.chunks.back();
  EXPECT_EQ(std::memcmp(&got.lastSample, &want.lastSample, sizeof(CoreDemodSample)), 0);
  EXPECT_EQ(a.lastTimestamp, b.lastTimestamp);
  EXPECT_EQ(a.dataloss, b.dataloss);
  EXPECT_EQ(a.invalidtimestamp, b.invalidtimestamp);
  EXPECT_EQ(got.lastChunkSampleSpacing(), want.lastChunkSampleSpacing());
}

struct SinkCase {
  std::string name;
  int flags;
  std::vector<std::vector<std::uint64_t>> events;
};

void PrintTo(const SinkCase& c, std::ostream* os) { *os << c.name; }

class SampleSinkOfNode : public ::testing::TestWithParam<std::tuple<SinkCase, std::size_t>> {};

TEST_P(SampleSinkOfNode, TakesWhatTheChunkWouldHold) {
  test::LogCapture log(5);
  const auto& [c, offset] = GetParam();
  auto plain = demodNode(c.flags), sinked = demodNode(c.flags);
  CollectingSink sink(std::numeric_limits<std::size_t>::max());
  sinked->sampleSink = &sink;
  for (const auto& stamps : c.events) {
    const auto event = demodEvent(kPath, stamps);
    const LentEvent lent(*event, offset);
    plain->appendData(*lent.event);
    sinked->appendData(*lent.event);
  }
  EXPECT_TRUE(sameSamples(sink.samples, plain->chunks.back()->data));
  EXPECT_TRUE(sinked->chunks.back()->data.empty());
  expectSameState(*sinked, *plain);
}

const SinkCase kSinkCases[] = {
    {"Plain", 0, {{80, 90, 100}, {140, 150}, {160}}},
    {"DetectOnly", 8, {{80, 90, 100}, {140, 150}}},
    {"FillAfterGap", 9, {{80, 90, 100}, {140, 150}, {160, 190}}},
    {"FillWithinOneEvent", 9, {{80, 90, 130, 140, 170}}},
    {"InvalidSpacingKeepsEverySample", 9, {{800, 900, 1000}, {1100, 1200, 1450, 1550, 1650}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SampleSinkOfNode,
                         ::testing::Combine(::testing::ValuesIn(kSinkCases), ::testing::Values(0, 1, 8)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "Offset" + std::to_string(std::get<1>(info.param));
                         });

// Where the sink has no room, the event's records go to the chunk, and so
// do later events while the chunk holds records: read chunk first, then
// sink, the samples are in their order.
TEST(SampleSinkOfNode, WithoutRoomTheChunkTakesTheRecordsUntilItIsEmptied) {
  auto plain = demodNode(9), sinked = demodNode(9);
  CollectingSink sink(4);
  sinked->sampleSink = &sink;
  const std::vector<std::vector<std::uint64_t>> events = {{10, 20, 30}, {40, 50}, {60}, {70, 80}};
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto event = demodEvent(kPath, events[i]);
    plain->appendData(*event);
    sinked->appendData(*event);
    if (i == 1) sink.room = 100;  // room now, but the chunk holds records
  }
  EXPECT_EQ(sink.samples.size(), 3u);
  EXPECT_EQ(sinked->chunks.back()->data.size(), 5u);
  auto all = sink.samples;
  all.insert(all.end(), sinked->chunks.back()->data.begin(), sinked->chunks.back()->data.end());
  EXPECT_TRUE(sameSamples(all, plain->chunks.back()->data));
  expectSameState(*sinked, *plain);
}

// A node of more than one chunk keeps its records in them.
TEST(SampleSinkOfNode, NodeOfSeveralChunksKeepsItsRecords) {
  auto node = demodNode(0);
  CollectingSink sink(100);
  node->sampleSink = &sink;
  node->growBy(1);
  node->appendData(*demodEvent(kPath, {10, 20}));
  EXPECT_TRUE(sink.samples.empty());
  EXPECT_EQ(node->chunks.back()->data.size(), 2u);
}

// The throw flag raises after the samples went to the sink, as after they
// went to the chunk.
TEST(SampleSinkOfNode, ThrowFlagRaisesAfterTheSinkTookTheSamples) {
  auto node = demodNode(13);
  CollectingSink sink(100);
  node->sampleSink = &sink;
  node->appendData(*demodEvent(kPath, {80, 90, 100}));
  EXPECT_THROW(node->appendData(*demodEvent(kPath, {140, 150})), ApiSampleLossException);
  EXPECT_EQ(sink.samples.size(), 8u);
  EXPECT_TRUE(node->chunks.back()->dataloss);
}

}  // namespace
}  // namespace qorvex
