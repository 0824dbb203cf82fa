#include "qxInterface/qxCore/nodes/qx_data.hpp"

#include "qxInterface/qxCore/nodes/core_node_visitor.hpp"
#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "support/exception_text.hpp"
#include "support/log_capture.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <ostream>
#include <vector>

namespace qorvex {
namespace {

using DemodNode = qxData<CoreDemodSample>;
using DoubleNode = qxData<CoreDouble>;

CoreDemodSample demod(std::uint64_t ts, double x = 0) {
  auto s = CoreDemodSample::makeDefault();
  s.timestamp = ts;
  s.x = x;
  return s;
}

// A demodulator node with one chunk per list of timestamps.
std::shared_ptr<DemodNode> demodNode(std::initializer_list<std::initializer_list<std::uint64_t>> chunks) {
  auto node = std::make_shared<DemodNode>(true);
  for (const auto& stamps : chunks) {
    auto chunk = std::make_shared<DemodNode::Chunk>();
    for (std::uint64_t ts : stamps) chunk->data.push_back(demod(ts, static_cast<double>(ts)));
    node->chunks.push_back(chunk);
  }
  return node;
}

std::vector<std::uint64_t> stamps(const DemodNode::Chunk& chunk) {
  std::vector<std::uint64_t> out;
  for (const auto& s : chunk.data) out.push_back(s.timestamp);
  return out;
}

using test::messageOf;

constexpr const char* kNoLastChunk = "Accessing last data chunk on empty data.";
constexpr const char* kNoneNoChunks = "qxNodeNone does not contain data chunks.";
constexpr const char* kDifferentTypes = "Nodes of different types cannot be transferred.";

TEST(QxNode, FreshContainerHasDefaults) {
  DoubleNode node(true);
  EXPECT_TRUE(node.empty());
  EXPECT_TRUE(node.allChunksEmpty());
  EXPECT_EQ(node.chunkCount(), 0u);
  EXPECT_TRUE(std::isnan(node.lastSample.value));
  EXPECT_TRUE(std::isnan(node.lastValue()));
  EXPECT_TRUE(node.isTimestamped());
  EXPECT_EQ(node.timeBase(), 1.0 / 210e6);
  EXPECT_FALSE(node.isModuleNode());
  EXPECT_FALSE(node.isEquisampled());
  EXPECT_EQ(node.path(), "");
}

TEST(QxNode, PathsAreLowerCasedAndOriginsChecked) {
  DemodNode node(true);
  node.checkAppendOrigin("/any/path");
  node.setPath("/Dev1/Demods/0/Sample");
  EXPECT_EQ(node.path(), "/dev1/demods/0/sample");
  EXPECT_NO_THROW(node.checkAppendOrigin("/DEV1/DEMODS/0/SAMPLE"));
  EXPECT_EQ(messageOf([&] { node.checkAppendOrigin("/dev1/demods/1/sample"); }),
            "Attempting to append data from node `/dev1/demods/1/sample' to node '/dev1/demods/0/sample'.");
  EXPECT_EQ(messageOf([&] { node.checkAppendOrigin(""); }),
            "Attempting to append data to node '/dev1/demods/0/sample' from unspecified origin.");
  // An event's path, compared in place, as the text above.
  EXPECT_NO_THROW(node.checkAppendOriginFromEvent("/DEV1/demods/0/SAMPLE"));
  EXPECT_EQ(messageOf([&] { node.checkAppendOriginFromEvent("/dev1/demods/0/sampl"); }),
            "Attempting to append data from node `/dev1/demods/0/sampl' to node '/dev1/demods/0/sample'.");
  EXPECT_EQ(messageOf([&] { node.checkAppendOriginFromEvent("/dev1/demods/0/sample_"); }),
            "Attempting to append data from node `/dev1/demods/0/sample_' to node '/dev1/demods/0/sample'.");
  EXPECT_EQ(messageOf([&] { node.checkAppendOriginFromEvent(nullptr); }),
            "Attempting to append data to node '/dev1/demods/0/sample' from unspecified origin.");
}

TEST(QxNode, PushBackAlwaysRefuses) {
  DoubleNode node(false);
  EXPECT_EQ(messageOf([&] { node.push_back(1.0); }), "Illegal mixing of types.");
  EXPECT_EQ(messageOf([&] { node.push_back(std::int64_t{1}); }), "Illegal mixing of types.");
  EXPECT_EQ(messageOf([&] { node.push_back(std::string("x")); }), "Illegal mixing of types.");
}

TEST(QxNode, LastValueOfScalarNodes) {
  qxData<CoreInteger> ints(true, CoreInteger{1, -5});
  EXPECT_EQ(ints.lastValue(), -5.0);
  DoubleNode doubles(true);
  doubles.lastSample = CoreDouble{0, 2.5};
  EXPECT_EQ(doubles.lastValue(), 2.5);
  auto d = demodNode({{1}});
  EXPECT_TRUE(std::isnan(d->lastValue()));
}

TEST(QxNodeNone, RefusesChunkOperations) {
  auto none = std::make_shared<QxNodeNone>(true);
  EXPECT_EQ(none->chunkCount(), 0u);
  EXPECT_TRUE(none->empty());
  none->resize(3);
  none->setThrow(true);
  none->setDetect(true);
  none->setFill(true);
  none->setLastChunkTimestamp(5);
  EXPECT_EQ(none->lastChunkTimestamp(), 0u);
  EXPECT_EQ(none->chunkHeader(4)->flags, 0u);
  EXPECT_EQ(none->copyChunksNewerThan(0), nullptr);
  auto target = demodNode({{1}});
  EXPECT_EQ(messageOf([&] { none->growBy(0); }), "qxNodeNone cannot grow.");
  EXPECT_EQ(messageOf([&] { none->shiftBuffer(); }), kNoneNoChunks);
  EXPECT_EQ(messageOf([&] { none->clearLastBuffer(); }), kNoneNoChunks);
  EXPECT_EQ(messageOf([&] { none->transfer(target, 1); }), kNoneNoChunks);
  EXPECT_EQ(messageOf([&] { none->removeChunk(1); }), kNoneNoChunks);
  EXPECT_EQ(messageOf([&] { none->copyTo(target, 0); }), kNoneNoChunks);
  EXPECT_EQ(messageOf([&] { none->setLastChunkHeader(nullptr); }), kNoneNoChunks);
  EXPECT_EQ(messageOf([&] { none->appendData(QXEvent{}); }), "Cannot assign data to QxNode.");
  none->setTimeBase(2.0);
  auto copy = none->makeEmptyCopy();
  EXPECT_NE(dynamic_cast<QxNodeNone*>(copy.get()), nullptr);
  EXPECT_EQ(copy->timeBase(), 2.0);
  EXPECT_TRUE(copy->isTimestamped());
}

struct CountingVisitor : CoreNodeVisitor {
  int position = -1;
  void visit(qxData<BriskDemodulatorVectorData>&) override { position = 0; }
  void visit(qxData<BriskScopeVectorData>&) override { position = 1; }
  void visit(qxData<BriskResultLoggerVectorData>&) override { position = 2; }
  void visit(qxData<BriskWaveformVectorData>&) override { position = 3; }
  void visit(qxData<CoreTriggerSample>&) override { position = 4; }
  void visit(qxData<CoreCounterSample>&) override { position = 5; }
  void visit(qxData<CoreImpedanceSample>&) override { position = 6; }
  void visit(qxData<CoreVectorData>&) override { position = 7; }
  void visit(qxData<CoreAsyncReply>&) override { position = 8; }
  void visit(qxData<CoreAdvisorWave>&) override { position = 9; }
  void visit(qxData<CoreSpectrumWave>&) override { position = 10; }
  void visit(qxData<CoreSweeperWave>&) override { position = 11; }
  void visit(qxData<CoreTreeChange>&) override { position = 12; }
  void visit(qxData<CoreScopeWave>&) override { position = 13; }
  void visit(qxData<CorePwaWave>&) override { position = 14; }
  void visit(qxData<CoreComplex>&) override { position = 15; }
  void visit(qxData<CoreDouble>&) override { position = 16; }
  void visit(qxData<CoreDioSample>&) override { position = 17; }
  void visit(qxData<CoreAuxInSample>&) override { position = 18; }
  void visit(qxData<CoreDemodSample>&) override { position = 19; }
  void visitReserved() override { position = 20; }
  void visit(qxData<CoreInteger>&) override { position = 21; }
  void visit(qxData<std::string>&) override { position = 22; }
  void visit(qxData<CoreString>&) override { position = 23; }
  void visit(QxNodeNone&) override { position = 24; }
};

TEST(QxNode, AcceptReachesTheElementTypesOperation) {
  CountingVisitor v;
  DemodNode(true).accept(v);
  EXPECT_EQ(v.position, 19);
  qxData<std::string>(false).accept(v);
  EXPECT_EQ(v.position, 22);
  QxNodeNone().accept(v);
  EXPECT_EQ(v.position, 24);
}

TEST(QxData, ChunkCopiesOwnTheirHeader) {
  DemodNode::Chunk chunk;
  chunk.detect = true;
  chunk.mindelta = 10;
  chunk.trigger = 4;
  chunk.data.push_back(demod(5));
  chunk.header->name = "source";
  DemodNode node(true, chunk);
  ASSERT_EQ(node.chunkCount(), 1u);
  const auto& copy = *node.chunks.front();
  EXPECT_NE(copy.header.get(), chunk.header.get());
  EXPECT_EQ(copy.lossState(), chunk.lossState());
  EXPECT_EQ(copy.data.size(), 1u);
  copy.header->name = "copy";
  EXPECT_EQ(chunk.header->name, "source");

  chunk.header.reset();
  DemodNode::Chunk headless(chunk);
  ASSERT_TRUE(headless.header);
  EXPECT_EQ(headless.header->flags, 0u);
}

TEST(QxData, ResizeAndGrowCarryOnFlagsAndLastTimestamp) {
  DemodNode node(true);
  node.resize(3);
  ASSERT_EQ(node.chunkCount(), 3u);
  for (const auto& c : node.chunks) EXPECT_EQ(c->lossState(), SampleLossState{});

  node.resize(1);
  auto& last = node.lastDataChunk();
  last.detect = true;
  last.throwOnLoss = true;
  last.mindelta = 10;
  last.lastTimestamp = 5000;
  node.growBy(2);
  ASSERT_EQ(node.chunkCount(), 3u);
  for (auto it = std::next(node.chunks.begin()); it != node.chunks.end(); ++it) {
    EXPECT_TRUE((*it)->detect);
    EXPECT_FALSE((*it)->fill);
    EXPECT_TRUE((*it)->throwOnLoss);
    EXPECT_EQ((*it)->lastTimestamp, 5000u);
    EXPECT_EQ((*it)->mindelta, 0u);
    EXPECT_EQ((*it)->header->flags, 0u);
  }
  node.growBy(0);
  EXPECT_EQ(node.chunkCount(), 3u);
  auto newest = node.chunks.back();
  node.resize(2);
  EXPECT_EQ(node.chunks.back(), newest);
  node.resize(0);
  EXPECT_TRUE(node.empty());
}

TEST(QxData, PollFlagsReachEveryChunk) {
  auto node = demodNode({{}, {}, {}});
  node->setDetect(true);
  node->setThrow(true);
  for (const auto& c : node->chunks) EXPECT_TRUE(c->detect && c->throwOnLoss && !c->fill);
  node->setFill(true);
  for (const auto& c : node->chunks) EXPECT_TRUE(c->fill);
}

TEST(QxData, LastChunkAccessorsNeedAChunk) {
  DemodNode node(true);
  EXPECT_EQ(messageOf([&] { node.lastChunkHeader(); }), kNoLastChunk);
  EXPECT_EQ(messageOf([&] { node.lastChunkTimestamp(); }), kNoLastChunk);
  EXPECT_EQ(messageOf([&] { node.lastChunkSampleSpacing(); }), kNoLastChunk);
  EXPECT_EQ(messageOf([&] { node.setLastTimestamp(1); }), kNoLastChunk);
  EXPECT_EQ(messageOf([&] { node.clearLastBuffer(); }), kNoLastChunk);
  EXPECT_THROW(node.chunkHeader(0), QXOutOfRangeException);
}

TEST(QxData, ChunkHeadersAreShared) {
  auto node = demodNode({{1}, {2}});
  node->chunkHeader(0)->name = "oldest";
  EXPECT_EQ(node->chunks.front()->header->name, "oldest");
  auto header = std::make_shared<ChunkHeader>(7, "shared");
  auto other = demodNode({{3}});
  node->setLastChunkHeader(header);
  other->setLastChunkHeader(header);
  header->gridrows = 9;
  EXPECT_EQ(node->lastChunkHeader()->gridrows, 9u);
  EXPECT_EQ(other->lastChunkHeader()->gridrows, 9u);
}

TEST(QxData, LastChunkStateAndSingleElements) {
  auto node = demodNode({{1}, {2}});
  SampleLossState state;
  state.fill = true;
  state.mindelta = 12;
  state.trigger = 5;
  auto header = node->chunks.back()->header;
  node->setLastContinuousTime(state);
  EXPECT_EQ(node->chunks.back()->lossState(), state);
  EXPECT_EQ(node->chunks.back()->header, header);
  EXPECT_FALSE(node->chunks.front()->fill);
  node->chunks.back()->appendElement(demod(3));
  EXPECT_EQ(stamps(*node->chunks.back()), (std::vector<std::uint64_t>{2, 3}));
  DemodNode none(true);
  EXPECT_EQ(messageOf([&] { none.setLastContinuousTime(state); }), kNoLastChunk);
  EXPECT_EQ(messageOf([&] { none.setLastChunkHeader(header); }), kNoLastChunk);
  EXPECT_EQ(messageOf([&] { none.setLastChunkTimestamp(1); }), kNoLastChunk);
}

TEST(QxData, SetLastTimestampStampsNewestSampleHeaderAndChunk) {
  auto node = demodNode({{1, 2}});
  node->setLastTimestamp(50);
  EXPECT_EQ(node->chunks.back()->data.back().timestamp, 50u);
  EXPECT_EQ(node->lastChunkHeader()->changedtimestamp, 50u);
  EXPECT_EQ(node->lastChunkTimestamp(), 50u);
  auto empty = demodNode({{}});
  empty->setLastTimestamp(60);
  EXPECT_EQ(empty->lastChunkHeader()->changedtimestamp, 60u);
  EXPECT_EQ(empty->lastChunkTimestamp(), 60u);
  qxData<std::string> bytes(false, std::string("abc"));
  bytes.setLastTimestamp(70);
  EXPECT_EQ(bytes.lastChunkTimestamp(), 70u);
  EXPECT_EQ(bytes.lastChunkHeader()->changedtimestamp, 0u);
}

TEST(QxData, TrimLastChunkBeforeKeepsSamplesFromTheTimestamp) {
  auto filled = demodNode({{100, 110, 120, 130}});
  filled->chunks.back()->fill = true;
  filled->chunks.back()->mindelta = 10;
  std::uint64_t t = 125;
  EXPECT_TRUE(filled->trimLastChunkBefore(t));
  EXPECT_EQ(t, 120u);
  EXPECT_EQ(stamps(*filled->chunks.back()), (std::vector<std::uint64_t>{120, 130}));

  auto plain = demodNode({{100, 110, 120, 130}});
  t = 125;
  EXPECT_TRUE(plain->trimLastChunkBefore(t));
  EXPECT_EQ(t, 130u);
  EXPECT_EQ(stamps(*plain->chunks.back()), (std::vector<std::uint64_t>{130}));

  t = 50;
  EXPECT_FALSE(plain->trimLastChunkBefore(t));
  EXPECT_EQ(t, 130u);
  t = 130;
  EXPECT_TRUE(plain->trimLastChunkBefore(t));
  t = 500;
  EXPECT_FALSE(plain->trimLastChunkBefore(t));
  EXPECT_EQ(plain->chunks.back()->data.size(), 1u);

  DoubleNode other(true, CoreDouble{5, 1.0});
  t = 1;
  EXPECT_TRUE(other.trimLastChunkBefore(t));
  EXPECT_EQ(t, 1u);
}

TEST(QxData, ShiftBufferRecyclesTheOldestChunk) {
  test::LogCapture log(1);
  auto node = demodNode({{1, 2, 3}, {}});
  auto& oldest = *node->chunks.front();
  oldest.data.reserve(43);
  auto recycled = node->chunks.front();
  auto& newest = *node->chunks.back();
  for (std::uint64_t i = 0; i < 21; ++i) newest.data.push_back(demod(10 + i));
  newest.detect = true;
  newest.fill = true;
  newest.lastTimestamp = 30;
  newest.mindelta = 1;
  node->shiftBuffer();
  ASSERT_EQ(node->chunkCount(), 2u);
  EXPECT_EQ(node->chunks.back(), recycled);
  EXPECT_TRUE(recycled->data.empty());
  EXPECT_EQ(recycled->data.capacity(), 21u);
  EXPECT_TRUE(recycled->detect && recycled->fill);
  EXPECT_EQ(recycled->lastTimestamp, 30u);
  EXPECT_EQ(recycled->mindelta, 0u);
  EXPECT_EQ(recycled->header->flags, 0u);
  EXPECT_TRUE(log.contains("Buffer shrinking from 43 to 21"));
}

TEST(QxData, ShrinkBufferOnlyWhenMoreThanTwiceTooLarge) {
  test::LogCapture log(1);
  DemodNode::Chunk chunk;
  chunk.data.reserve(42);
  chunk.shrinkBuffer(21);
  EXPECT_EQ(chunk.data.capacity(), 42u);
  chunk.data.reserve(10000);
  chunk.shrinkBuffer(20);
  EXPECT_EQ(chunk.data.capacity(), 10000u);
  chunk.shrinkBuffer(0);
  EXPECT_EQ(chunk.data.capacity(), 10000u);
  EXPECT_FALSE(log.contains("Buffer shrinking"));
}

// A new node of a path takes over the element buffer of the path's node its
// owners let go of, but never one that is still referred to elsewhere, of
// another type, or far larger than it held.
enum class Spare { alone, chunkHeldElsewhere, otherType, burstRoom };
struct ReuseRoomCase {
  const char* name;
  Spare spare;
  bool taken;
  friend void PrintTo(const ReuseRoomCase& c, std::ostream* out) { *out << c.name; }
};

class ReuseRoom : public ::testing::TestWithParam<ReuseRoomCase> {};

TEST_P(ReuseRoom, TakesOnlyABufferNoOneElseRefersTo) {
  auto spare = demodNode({{}});
  for (std::uint64_t ts = 1; ts <= 300; ++ts) spare->chunks.back()->data.push_back(demod(ts, 1.5));
  std::shared_ptr<QxNode> given = spare;
  std::shared_ptr<DemodNode::Chunk> elsewhere;
  switch (GetParam().spare) {
    case Spare::alone: break;
    case Spare::chunkHeldElsewhere: elsewhere = spare->chunks.back(); break;
    case Spare::otherType: given = std::make_shared<DoubleNode>(false, CoreDouble{1, 2.0}); break;
    case Spare::burstRoom: spare->chunks.back()->data.reserve(4 * 300 + 1); break;
  }
  const CoreDemodSample* buffer = spare->chunks.back()->data.data();
  const std::vector<std::uint64_t> held = stamps(*spare->chunks.back());

  DemodNode fresh(true);
  fresh.resize(1);
  fresh.reuseRoomOf(*given);
  const auto& room = fresh.lastDataChunk().data;
  EXPECT_TRUE(room.empty());
  EXPECT_EQ(room.data() == buffer, GetParam().taken);
  if (!GetParam().taken) {
    EXPECT_EQ(stamps(*spare->chunks.back()), held);
  }
}

INSTANTIATE_TEST_SUITE_P(Spares, ReuseRoom,
                         ::testing::Values(ReuseRoomCase{"Alone", Spare::alone, true},
                                           ReuseRoomCase{"ChunkHeldElsewhere", Spare::chunkHeldElsewhere, false},
                                           ReuseRoomCase{"OtherType", Spare::otherType, false},
                                           ReuseRoomCase{"BurstRoom", Spare::burstRoom, false}),
                         test::CaseName());

TEST(QxData, ShiftBufferOnASingleChunkChangesNothing) {
  auto node = demodNode({{1, 2}});
  EXPECT_EQ(messageOf([&] { node->shiftBuffer(); }), kNoLastChunk);
  ASSERT_EQ(node->chunkCount(), 1u);
  EXPECT_EQ(node->chunks.back()->data.size(), 2u);
  DemodNode empty(true);
  EXPECT_EQ(messageOf([&] { empty.shiftBuffer(); }), kNoLastChunk);
}

TEST(QxData, ClearLastBufferKeepsFlagsAndCachesTheNewestSample) {
  test::LogCapture log(1);
  auto node = demodNode({{}});
  auto& chunk = *node->chunks.back();
  chunk.data.reserve(1000);
  for (std::uint64_t i = 1; i <= 100; ++i) chunk.data.push_back(demod(i, static_cast<double>(i)));
  chunk.detect = true;
  chunk.throwOnLoss = true;
  chunk.lastTimestamp = 100;
  chunk.mindelta = 1;
  chunk.dataloss = true;
  chunk.trigger = 3;
  auto oldHeader = chunk.header;
  oldHeader->createdtimestamp = 9;
  node->clearLastBuffer();
  EXPECT_TRUE(chunk.data.empty());
  EXPECT_EQ(chunk.data.capacity(), 200u);
  EXPECT_TRUE(log.contains("Buffer shrinking from 1000 to 200"));
  EXPECT_EQ(node->lastSample.x, 100.0);
  EXPECT_TRUE(chunk.detect && chunk.throwOnLoss && !chunk.fill);
  EXPECT_EQ(chunk.lastTimestamp, 100u);
  EXPECT_EQ(chunk.mindelta, 0u);
  EXPECT_FALSE(chunk.dataloss);
  EXPECT_EQ(chunk.trigger, 0u);
  EXPECT_NE(chunk.header, oldHeader);
  EXPECT_EQ(oldHeader->createdtimestamp, 9u);

  node->clearLastBuffer();  // already empty: cached sample stays
  EXPECT_EQ(node->lastSample.x, 100.0);
}

TEST(QxData, CopiesCarryAttributesButNotThePath) {
  auto node = demodNode({{1}, {2}, {3}});
  node->setPath("/dev1/demods/0/sample");
  node->setTimeBase(1e-6);
  node->setModuleNode(true);
  node->setEquisampled(true);
  node->lastSample = demod(3);
  for (const auto& copy : {node->makeEmptyCopy(), node->makeLastChunkCopy()}) {
    auto* typed = dynamic_cast<DemodNode*>(copy.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->path(), "");
    EXPECT_EQ(typed->timeBase(), 1e-6);
    EXPECT_TRUE(typed->isModuleNode() && typed->isEquisampled() && typed->isTimestamped());
    EXPECT_TRUE(std::isnan(typed->lastSample.x));
  }
  auto last = std::dynamic_pointer_cast<DemodNode>(node->makeLastChunkCopy());
  ASSERT_EQ(last->chunkCount(), 1u);
  EXPECT_EQ(stamps(*last->chunks.back()), std::vector<std::uint64_t>{3});
  EXPECT_NE(last->chunks.back()->header, node->chunks.back()->header);
  EXPECT_TRUE(DemodNode(true).makeLastChunkCopy()->empty());
}

TEST(QxData, CopyChunksNewerThanWalksBackFromTheNewest) {
  auto node = demodNode({{1}, {2}, {3}, {4}});
  std::uint64_t created[] = {50, 90, 30, 80};
  int i = 0;
  for (auto& c : node->chunks) c->header->createdtimestamp = created[i++];
  auto copy = std::dynamic_pointer_cast<DemodNode>(node->copyChunksNewerThan(40));
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->chunkCount(), 1u);
  EXPECT_EQ(copy->chunks.front()->header->createdtimestamp, 80u);

  i = 0;
  for (std::uint64_t c : {10, 20, 30, 40}) (*std::next(node->chunks.begin(), i++))->header->createdtimestamp = c;
  copy = std::dynamic_pointer_cast<DemodNode>(node->copyChunksNewerThan(15));
  ASSERT_EQ(copy->chunkCount(), 3u);
  EXPECT_EQ(copy->chunks.front()->header->createdtimestamp, 20u);
  EXPECT_EQ(copy->chunks.back()->header->createdtimestamp, 40u);

  node->setTimeBase(3.0);
  auto none = node->copyChunksNewerThan(40);
  ASSERT_NE(dynamic_cast<QxNodeNone*>(none.get()), nullptr);
  EXPECT_EQ(none->timeBase(), QxNode::kDefaultTimeBase);
}

TEST(QxData, CopyToChecksCountThenType) {
  auto source = demodNode({{1}, {2}, {3}});
  auto target = demodNode({{7}, {8}});
  EXPECT_EQ(messageOf([&] { source->copyTo(target, 2); }), "Not enough or too many chunks available to copy.");
  EXPECT_EQ(messageOf([&] { source->copyTo(std::make_shared<DoubleNode>(true), 4); }),
            "Not enough or too many chunks available to copy.");
  EXPECT_EQ(messageOf([&] { source->copyTo(std::make_shared<DoubleNode>(true), 3); }), kDifferentTypes);
  EXPECT_EQ(messageOf([&] { source->copyTo(std::make_shared<QxNodeNone>(), 3); }), kDifferentTypes);
  EXPECT_EQ(messageOf([&] { source->copyTo(nullptr, 3); }), kDifferentTypes);
  EXPECT_EQ(target->chunkCount(), 2u);
  source->setModuleNode(true);
  source->copyTo(target, 3);
  ASSERT_EQ(target->chunkCount(), 5u);
  EXPECT_TRUE(target->isModuleNode());
  EXPECT_EQ(stamps(*target->chunks.back()), std::vector<std::uint64_t>{3});
  target->chunks.back()->data.clear();
  EXPECT_EQ(source->chunks.back()->data.size(), 1u);

  source->copyTo(source, 3);  // onto itself: a finite copy
  EXPECT_EQ(source->chunkCount(), 6u);
}

TEST(QxData, CopySelectedToTakesChunksWithStatusBitOne) {
  auto source = demodNode({{1}, {2}, {3}});
  std::uint32_t status[] = {2, 3, 0};
  int i = 0;
  for (auto& c : source->chunks) c->header->status = status[i++];
  auto target = std::make_shared<DemodNode>(true);
  source->copySelectedTo(target, 3);
  ASSERT_EQ(target->chunkCount(), 1u);
  EXPECT_EQ(stamps(*target->chunks.front()), std::vector<std::uint64_t>{2});
}

TEST(QxData, TransferMovesChunkObjectsAndTheCachedSample) {
  auto source = demodNode({{1}, {2}});
  source->lastSample = demod(2, 42);
  auto target = demodNode({{0}});
  auto moved = source->chunks.front();
  source->transfer(target, 0);
  EXPECT_EQ(target->lastSample.x, 42.0);
  source->transfer(target, 1);
  ASSERT_EQ(target->chunkCount(), 2u);
  EXPECT_EQ(target->chunks.back(), moved);
  EXPECT_EQ(source->chunkCount(), 1u);
}

TEST(QxData, TransferShortfallIsRefusedBeforeAnythingMoves) {
  auto source = demodNode({{1}, {2}});
  source->lastSample = demod(2, 42);
  auto target = demodNode({{0}});
  EXPECT_EQ(messageOf([&] { source->transfer(target, 3); }), "Not enough chunks available to transfer.");
  EXPECT_EQ(source->chunkCount(), 2u);
  EXPECT_EQ(target->chunkCount(), 1u);
  EXPECT_TRUE(std::isnan(target->lastSample.x));
  EXPECT_EQ(messageOf([&] { source->transferAndClear(target, 3); }), "Not enough chunks available to transfer.");
  EXPECT_EQ(source->chunkCount(), 2u);
  EXPECT_EQ(messageOf([&] { source->transfer(std::make_shared<DoubleNode>(true), 1); }), kDifferentTypes);
  EXPECT_EQ(messageOf([&] { source->transferRecycle(std::make_shared<QxNodeNone>(), 1); }), kDifferentTypes);
  EXPECT_EQ(source->chunkCount(), 2u);
}

TEST(QxData, TransferAndClearRecyclesIntoTheTargetsState) {
  auto source = demodNode({{1}, {2}});
  auto held = source->chunks.front();
  auto oldHeader = held->header;
  oldHeader->name = "old";
  auto target = demodNode({{0}});
  auto& last = *target->chunks.back();
  last.fill = true;
  last.detect = true;
  last.lastTimestamp = 1000;
  last.mindelta = 4;
  source->transferAndClear(target, 2);
  ASSERT_EQ(target->chunkCount(), 3u);
  for (auto it = std::next(target->chunks.begin()); it != target->chunks.end(); ++it) {
    EXPECT_TRUE((*it)->data.empty());
    EXPECT_TRUE((*it)->fill && (*it)->detect && !(*it)->throwOnLoss);
    EXPECT_EQ((*it)->lastTimestamp, 1000u);
    EXPECT_EQ((*it)->mindelta, 0u);
    EXPECT_EQ((*it)->header->flags, 0u);
  }
  EXPECT_TRUE(held->data.empty());
  EXPECT_EQ(oldHeader->name, "old");
}

TEST(QxData, TransferRecycleGrowsTheShortfall) {
  auto source = demodNode({{1}, {2}});
  auto target = demodNode({{0}});
  source->transferRecycle(target, 5);
  EXPECT_EQ(target->chunkCount(), 6u);
  EXPECT_TRUE(source->empty());
}

TEST(QxData, MoveFirstChunkDataKeepsTheDestinationsOwnColourAndName) {
  auto source = demodNode({{1, 2}, {3}});
  source->chunks.front()->header->color = 5;
  source->chunks.front()->header->name = "src";
  source->chunks.front()->mindelta = 7;
  auto target = demodNode({{9}});
  target->chunks.back()->header->status = 6;
  target->chunks.back()->header->color = 11;
  target->chunks.back()->header->name = "own";
  auto sourceHeader = source->chunks.front()->header;
  source->moveFirstChunkData(target);
  EXPECT_EQ(source->chunkCount(), 1u);
  const auto& dest = *target->chunks.back();
  EXPECT_EQ(stamps(dest), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(dest.mindelta, 7u);
  EXPECT_EQ(dest.header, sourceHeader);
  EXPECT_EQ(dest.header->color, 11u);
  EXPECT_EQ(dest.header->name, "own");
  EXPECT_EQ(dest.header->status & 6u, 6u);

  auto plain = demodNode({{9}});
  source->moveFirstChunkData(plain);
  EXPECT_EQ(plain->chunks.back()->header->name, "");  // source header wins

  auto other = std::make_shared<DoubleNode>(true, CoreDouble{1, 1.0});
  auto keep = demodNode({{4}});
  keep->moveFirstChunkData(other);
  EXPECT_EQ(keep->chunkCount(), 1u);
}

TEST(QxData, RemovalOperations) {
  auto node = demodNode({{1}, {}, {2}, {}});
  std::uint64_t created[] = {10, 20, 30, 10};
  int i = 0;
  for (auto& c : node->chunks) c->header->createdtimestamp = created[i++];
  EXPECT_FALSE(node->removeChunk(99));
  EXPECT_EQ(node->chunkCount(), 4u);
  EXPECT_FALSE(node->removeChunk(10));  // the oldest of the two matching
  EXPECT_EQ(node->chunkCount(), 3u);
  EXPECT_TRUE(node->removeChunk(10));  // now the newest
  EXPECT_EQ(node->chunkCount(), 2u);

  node->growBy(1);
  node->removeEmptyChunks();
  EXPECT_EQ(node->chunkCount(), 1u);

  auto unfinished = demodNode({{1}, {2}});
  unfinished->chunks.back()->header->flags = ChunkHeader::kFlagFinished;
  unfinished->removeUnfinishedChunks();
  EXPECT_EQ(unfinished->chunkCount(), 2u);
  unfinished->chunks.back()->header->flags = 0;
  unfinished->removeUnfinishedChunks();
  EXPECT_EQ(unfinished->chunkCount(), 1u);
}

struct WindowCase {
  std::uint64_t from, to;
  bool widen;
  std::vector<std::uint64_t> expected;
};
void PrintTo(const WindowCase& c, std::ostream* os) { test::printFields(c, os); }

class MakeDataChunk : public ::testing::TestWithParam<WindowCase> {};

TEST_P(MakeDataChunk, CutsTheWindowOutOfEverySourceChunk) {
  const auto& p = GetParam();
  auto source = demodNode({{10, 20}, {30, 40}});
  DemodNode target(true);
  EXPECT_TRUE(target.makeDataChunk(*source, p.from, p.to, 77, p.widen));
  ASSERT_EQ(target.chunkCount(), 1u);
  EXPECT_EQ(stamps(*target.chunks.back()), p.expected);
  EXPECT_EQ(target.chunks.back()->trigger, 77u);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, MakeDataChunk,
    ::testing::Values(WindowCase{20, 40, false, {20, 30}}, WindowCase{15, 35, false, {20, 30}},
                      WindowCase{15, 35, true, {10, 20, 30, 40}}, WindowCase{12, 18, false, {}},
                      WindowCase{12, 18, true, {10, 20}}, WindowCase{0, 100, false, {10, 20, 30, 40}},
                      WindowCase{0, 100, true, {10, 20, 30, 40}}), test::CaseName());

TEST(QxData, MakeDataChunkComparesAcrossACounterWrap) {
  auto source = demodNode({{5, 50}});
  DemodNode target(true);
  target.makeDataChunk(*source, ~std::uint64_t{0} - 9, 100, 0, false);
  EXPECT_EQ(stamps(*target.chunks.back()), (std::vector<std::uint64_t>{5, 50}));
  qxData<std::string> bytes(false);
  EXPECT_FALSE(bytes.makeDataChunk(bytes, 0, 1, 0, false));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(messageOf([&] { target.makeDataChunk(DoubleNode(true), 0, 1, 0, false); }), kDifferentTypes);
}

TEST(QxData, AppendToDataChunkExtendsOrStartsAChunk) {
  auto source = demodNode({{10, 20, 30, 40, 50}});
  DemodNode target(true);
  EXPECT_TRUE(target.appendToDataChunk(*source, 10, 30, 1, false));
  EXPECT_EQ(stamps(*target.chunks.back()), (std::vector<std::uint64_t>{10, 20}));
  EXPECT_FALSE(target.appendToDataChunk(*source, 15, 40, 1, true));
  EXPECT_EQ(stamps(*target.chunks.back()), (std::vector<std::uint64_t>{10, 20, 30, 40}));
  EXPECT_TRUE(target.appendToDataChunk(*source, 60, 70, 1, false));
  EXPECT_EQ(target.chunkCount(), 2u);
}

TEST(QxData, SplitCutsTheFirstChunkAtMarkers) {
  auto node = demodNode({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {20}});
  node->setTimeBase(2.0);
  auto marker = [](std::uint64_t ts, bool start) {
    SplitMarker m;
    m.deviceTimestamps = {{"dev1", ts}};
    m.segmentStart = start;
    return m;
  };
  auto run = [&](std::vector<SplitMarker> markers) {
    std::vector<std::shared_ptr<QxNode>> out;
    node->split(out, markers, "dev1");
    std::vector<std::vector<std::uint64_t>> result;
    for (auto& n : out) {
      auto typed = std::dynamic_pointer_cast<DemodNode>(n);
      EXPECT_EQ(typed->timeBase(), 2.0);
      EXPECT_EQ(typed->chunks.front()->header->flags, 0u);
      result.push_back(stamps(*typed->chunks.front()));
    }
    return result;
  };
  using V = std::vector<std::vector<std::uint64_t>>;
  EXPECT_EQ(run({marker(3, true), marker(7, false)}), (V{{3, 4, 5, 6}}));
  EXPECT_EQ(run({marker(3, true), marker(7, false), marker(8, true)}), (V{{3, 4, 5, 6}, {8, 9}}));
  EXPECT_EQ(run({marker(0, false)}), (V{{}}));
  EXPECT_EQ(run({marker(5, false)}), (V{{0, 1, 2, 3, 4}}));
  EXPECT_EQ(run({marker(5, false), marker(8, false)}), (V{{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4, 5, 6, 7}}));

  SplitMarker other;
  other.deviceTimestamps = {{"dev2", 4}};
  EXPECT_EQ(run({other}), (V{{0, 1, 2, 3}}));

  std::vector<std::shared_ptr<QxNode>> out;
  EXPECT_EQ(messageOf([&] { node->split(out, {}, "dev1"); }), "No chunk available to split.");
  EXPECT_TRUE(out.empty());
}

TEST(QxData, SplitOfUntimestampedAndByteArrayNodes) {
  qxData<CoreDouble> plain(false);
  plain.chunks.push_back(std::make_shared<qxDataChunk<CoreDouble>>());
  plain.chunks.back()->data = {CoreDouble{0, 1}, CoreDouble{0, 2}};
  std::vector<std::shared_ptr<QxNode>> out;
  SplitMarker hold;
  hold.segmentHold = true;
  plain.split(out, {SplitMarker{}, hold}, "dev1");
  EXPECT_TRUE(out.empty());
  plain.split(out, {hold, SplitMarker{}}, "dev1");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(std::dynamic_pointer_cast<qxData<CoreDouble>>(out[0])->chunks.front()->data.size(), 2u);

  qxData<std::string> bytes(false, std::string("abc"));
  bytes.lastSample = "abc";
  out.clear();
  bytes.split(out, std::vector<SplitMarker>(3), "dev1");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(std::dynamic_pointer_cast<qxData<std::string>>(out[1])->chunks.front()->data.front(), "abc");
  out.clear();
  bytes.split(out, {}, "dev1");
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace qorvex
