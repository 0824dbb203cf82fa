#include "qxInterface/qxCore/waves/poll_commands.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "fake_poll_session.hpp"
#include "log_count.hpp"
#include "qxInterface/qxCore/nodes/event_builder.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/poll_flags.hpp"
#include "transfer_block_builder.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

using testing::FakePollSession;

std::unique_ptr<QXEvent> doubleEvent(const std::string& path, double value) {
  testing::EventBuilder b(QX_VALUE_TYPE_DOUBLE, path);
  b.field(0, value).count(1);
  return b.take();
}

bool pollOnce(FakePollSession& session, CoreNodeTree& tree, int flags, AsyncRequestTracker* tracker = nullptr) {
  PollToNodeTree command(0, tree, flags, tracker);
  session.runPollCommand(command);
  return command.hasResult;
}

TEST(PollNodeData, MultiBlockTransferCompletesWithinOneCall) {
  FakePollSession session;
  testing::TransferBlock b;
  b.total = 3;
  b.elements = 1;
  b.payload = {7};
  for (std::uint32_t i = 0; i < 3; ++i) {
    b.blockNumber = i;
    b.offset = i;
    session.push(testing::vectorEvent(67, "/dev1/vec", b.bytes()));
  }
  PollNodeData command(1000);
  session.runPollCommand(command);
  ASSERT_TRUE(command.result);
  EXPECT_EQ(session.polls, 3);

  PollNodeData empty(0);
  session.runPollCommand(empty);  // nothing queued: returns empty at once
  EXPECT_FALSE(empty.result);
  EXPECT_EQ(session.lastTimeout, 0u);
}

TEST(PollNodeData, FirstEventFixesTheProcessor) {
  FakePollSession session;
  session.push(testing::demodEvent("/dev1/demods/0/sample", {1}));
  testing::TransferBlock b;
  b.total = 1;
  b.elements = 1;
  b.payload = {1};
  session.push(testing::vectorEvent(67, "/dev1/demods/0/sample", b.bytes()));
  for (int i = 0; i < 2; ++i) {
    PollNodeData command(0);
    session.runPollCommand(command);
    ASSERT_TRUE(command.result);
    EXPECT_NE(dynamic_cast<detail::QxEventHolder*>(command.result.get()), nullptr);
  }
  EXPECT_EQ(session.runner.registry().size(), 1u);
  session.runner.registry().setDemodSampleMode(true);
  EXPECT_EQ(session.runner.registry().size(), 0u);
}

TEST(PollToNodeTree, NewNodesTakePathTimeBaseFlagsAndEquisampling) {
  FakePollSession session;
  session.push(testing::demodEvent("/dev1234/demods/0/sample", {100, 200}));
  testing::EventBuilder boxcar(QX_VALUE_TYPE_DOUBLE_TS, "/dev1234/boxcars/0/sample");
  boxcar.record(std::uint64_t{100}, 1.5);
  session.push(boxcar.take());
  CoreNodeTree tree;
  ASSERT_TRUE(pollOnce(session, tree, kPollFlagFill | kPollFlagThrow | kPollFlagDetect));
  ASSERT_TRUE(pollOnce(session, tree, 0));
  auto& demod = dynamic_cast<qxData<CoreDemodSample>&>(*tree.at("/dev1234/demods/0/sample"));
  EXPECT_FALSE(demod.isEquisampled());
  EXPECT_EQ(demod.path(), "/dev1234/demods/0/sample");
  EXPECT_EQ(demod.timeBase(), session.timebase);
  ASSERT_EQ(demod.chunkCount(), 1u);
  EXPECT_TRUE(demod.lastDataChunk().fill && demod.lastDataChunk().detect && demod.lastDataChunk().throwOnLoss);
  EXPECT_EQ(demod.lastDataChunk().data.size(), 2u);
  EXPECT_TRUE(tree.at("/dev1234/boxcars/0/sample")->isEquisampled());

  // Flags of a later poll do not change an existing node's chunks.
  session.push(testing::demodEvent("/dev1234/demods/0/sample", {300}));
  ASSERT_TRUE(pollOnce(session, tree, 0));
  EXPECT_TRUE(demod.lastDataChunk().detect);
  EXPECT_EQ(demod.lastDataChunk().data.size(), 3u);
  EXPECT_FALSE(pollOnce(session, tree, 0));
}

TEST(PollToNodeTree, UntimestampedValuesFollowTheDeviceTimestamp) {
  FakePollSession session;
  session.push(testing::demodEvent("/dev1234/demods/0/sample", {5000}));
  session.push(doubleEvent("/dev1234/sigouts/0/amplitude", 0.5));
  session.push(doubleEvent("/dev1234/sigouts/0/amplitude", 0.6));
  session.push(doubleEvent("/qx/about/revision", 1));
  CoreNodeTree tree;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(pollOnce(session, tree, 0));
  auto& node = dynamic_cast<qxData<CoreDouble>&>(*tree.at("/dev1234/sigouts/0/amplitude"));
  ASSERT_EQ(node.lastDataChunk().data.size(), 2u);
  EXPECT_EQ(node.lastDataChunk().data[0].timestamp, 5000u);
  EXPECT_EQ(node.lastDataChunk().data[1].timestamp, 5001u);
  const std::uint64_t host = dynamic_cast<qxData<CoreDouble>&>(*tree.at("/qx/about/revision")).lastDataChunk().data[0].timestamp;
  EXPECT_LE(host, hostClockMicroseconds());
}

TEST(PollToNodeTree, AsyncRepliesAreCheckedAgainstTheTracker) {
  testing::FakeTracker tracker;
  tracker.requests[7] = TrackedRequest{2, "/dev1/x"};
  FakePollSession session(6, &tracker);
  testing::EventBuilder replies(QX_VALUE_TYPE_ASYNC_REPLY, "/dev1/x");
  replies.record(std::uint64_t{1}, std::uint64_t{1}, std::uint16_t{2}, std::uint16_t{3}, std::uint32_t{7});
  replies.record(std::uint64_t{1}, std::uint64_t{1}, std::uint16_t{2}, std::uint16_t{0}, std::uint32_t{99});
  session.push(replies.take());
  CoreNodeTree tree;
  testing::LogCount log;
  ASSERT_TRUE(pollOnce(session, tree, 0, &tracker));
  EXPECT_EQ(log.errors(), 2u);  // error reply for tag 7, unknown tag 99
  EXPECT_TRUE(tracker.requests.empty());
  EXPECT_EQ(tree.count("/dev1/x"), 1u);
}

TEST(PollToNodeTree, SampleLossIsRaisedOnceWithTheBlockThatMetItInTheTree) {
  FakePollSession session;
  session.timebase = 1.0;
  session.maxDemodRate = 1.0;
  session.runner.registry().setDemodSampleMode(true);
  auto brisk = [](std::uint64_t t0) {
    std::vector<std::uint8_t> h(48, 0);
    std::memcpy(h.data(), &t0, 8);
    const std::uint32_t dt = 10;
    std::memcpy(h.data() + 8, &dt, 4);
    const auto t = testing::oneBlockTransfer(2, 4, h, 0x01, testing::bytesOf(std::vector<std::int64_t>{1, 1, 2, 2}), t0);
    return testing::vectorEvent(72, "/dev1/demods/0/sample", t.bytes());
  };
  session.push(brisk(1000));
  session.push(brisk(1020));
  session.push(brisk(1100));  // samples 1040..1090 missing
  session.push(brisk(1120));
  CoreNodeTree tree;
  const int flags = kPollFlagDetect | kPollFlagThrow;
  ASSERT_TRUE(pollOnce(session, tree, flags));
  ASSERT_TRUE(pollOnce(session, tree, flags));
  EXPECT_THROW(pollOnce(session, tree, flags), ApiSampleLossException);
  auto& node = dynamic_cast<qxData<CoreDemodSample>&>(*tree.at("/dev1/demods/0/sample"));
  EXPECT_EQ(node.lastDataChunk().data.size(), 6u);
  EXPECT_EQ(node.lastChunkTimestamp(), 1110u);
  EXPECT_TRUE(node.lastDataChunk().dataloss);
  // The same loss is not raised again; it stays flagged.
  EXPECT_NO_THROW(pollOnce(session, tree, flags));
  EXPECT_EQ(node.lastDataChunk().data.size(), 8u);
  EXPECT_TRUE(node.lastDataChunk().dataloss);
}

TEST(PollToNodeTree, DataDroppedUnpolledIsFlaggedEvenWhenTheEventThatTookItRaises) {
  const std::string path = "/dev1/demods/0/sample";
  FakePollSession session;
  session.droppedUnpolled.insert(path);
  // An event whose conversion raises (no node can be made for its type).
  auto unknown = testing::demodEvent(path, {100});
  unknown->valueType = 0xfffe;
  session.push(std::move(unknown));
  session.push(testing::demodEvent(path, {200, 300}));
  CoreNodeTree tree;
  EXPECT_THROW(pollOnce(session, tree, 0), QXException);
  ASSERT_TRUE(pollOnce(session, tree, 0));
  EXPECT_TRUE(dynamic_cast<qxData<CoreDemodSample>&>(*tree.at(path)).lastDataChunk().dataloss);
  EXPECT_TRUE(session.droppedUnpolled.empty());
}

TEST(PollToNodeTree, VectorsBecomeTimestampedVectorNodes) {
  FakePollSession session;
  const auto t = testing::oneBlockTransfer(0, 1, {}, 0, {1, 2, 3}, 4242);
  session.push(testing::vectorEvent(67, "/dev1/Vec", t.bytes()));
  session.push(testing::vectorEvent(67, "/dev1/Vec", t.bytes()));
  CoreNodeTree tree;
  ASSERT_TRUE(pollOnce(session, tree, 0));
  ASSERT_TRUE(pollOnce(session, tree, 0));
  auto& node = dynamic_cast<qxData<CoreVectorData>&>(*tree.at("/dev1/vec"));
  EXPECT_TRUE(node.isTimestamped());
  ASSERT_EQ(node.lastDataChunk().data.size(), 2u);
  EXPECT_EQ(node.lastChunkTimestamp(), 4242u);
  EXPECT_EQ(node.lastSample.elementCount(), 3u);
}

TEST(PollToNodeTree, EmptyDataIsLoggedAndTheNodeStillGetsTheLossState) {
  FakePollSession session;
  session.timebase = 1.0;
  session.maxDemodRate = 1.0;
  session.runner.registry().setDemodSampleMode(true);
  const auto t = testing::oneBlockTransfer(2, 4, std::vector<std::uint8_t>(48, 0), 0x01, {}, 10);
  session.push(testing::vectorEvent(72, "/dev1/demods/0/sample", t.bytes()));
  CoreNodeTree tree;
  testing::LogCount log;
  ASSERT_TRUE(pollOnce(session, tree, kPollFlagDetect));
  EXPECT_TRUE(log.contains("Received empty data for path /dev1/demods/0/sample"));
  auto& node = dynamic_cast<qxData<CoreDemodSample>&>(*tree.at("/dev1/demods/0/sample"));
  EXPECT_TRUE(node.lastDataChunk().data.empty());
  EXPECT_TRUE(node.lastDataChunk().detect);
}

TEST(PollAndAppend, ZeroDurationStillPollsOnce) {
  FakePollSession session;
  session.push(testing::demodEvent("/dev1/demods/0/sample", {1}));
  CoreNodeTree tree;
  PollAndAppend command(0.0, 0, tree, 0);
  session.runPollCommand(command);
  EXPECT_EQ(session.polls, 1);
  EXPECT_EQ(tree.size(), 1u);
  EXPECT_GT(session.runner.lastClockReading(), 0u);
}

// Only the align flag may drop received samples; a node that joins the tree
// later is no reason to trim the others.
struct AlignCase {
  const char* name;
  int flags;
  std::uint64_t firstKept;
  friend void PrintTo(const AlignCase& c, std::ostream* out) { *out << c.name; }
};

class PollAndAppendAlignTest : public ::testing::TestWithParam<AlignCase> {};

TEST_P(PollAndAppendAlignTest, DemodulatorNodesStartWhereTheFlagSays) {
  FakePollSession session;
  session.push(testing::demodEvent("/dev1/demods/0/sample", {100, 200, 300}));
  session.push(testing::demodEvent("/dev1/demods/1/sample", {200, 300}));
  CoreNodeTree tree;
  PollAndAppend command(0.05, 0, tree, GetParam().flags);
  session.runPollCommand(command);
  auto& first = dynamic_cast<qxData<CoreDemodSample>&>(*tree.at("/dev1/demods/0/sample"));
  EXPECT_EQ(first.lastDataChunk().data.front().timestamp, GetParam().firstKept);
  EXPECT_EQ(first.lastDataChunk().data.back().timestamp, 300u);
}

INSTANTIATE_TEST_SUITE_P(Flags, PollAndAppendAlignTest,
                         ::testing::Values(AlignCase{"Align", kPollFlagAlign, 200},
                                           AlignCase{"AlignDetect", kPollFlagAlign | kPollFlagDetect, 200},
                                           AlignCase{"NoFlags", kPollFlagDefault, 100},
                                           AlignCase{"DetectFill", kPollFlagDetect | kPollFlagFill, 100}),
                         [](const ::testing::TestParamInfo<AlignCase>& info) { return std::string(info.param.name); });

TEST(PollCommandRunner, ResetAndUnsubscribeDropPerPathState) {
  FakePollSession session;
  session.push(testing::demodEvent("/dev1/demods/0/sample", {1}));
  CoreNodeTree tree;
  pollOnce(session, tree, kPollFlagDetect);
  EXPECT_EQ(session.runner.registry().size(), 1u);
  EXPECT_EQ(session.runner.missingSampleHandler().size(), 1u);
  session.runner.removePaths({"/dev1/demods/0/sample"});
  EXPECT_EQ(session.runner.registry().size(), 0u);
  EXPECT_EQ(session.runner.missingSampleHandler().size(), 0u);
}

// Runs of one PollAndAppend into one tree: every run after the first keeps the tree.
bool pollKeepingTree(FakePollSession& session, CoreNodeTree& tree, int flags) {
  PollToNodeTree command(0, tree, flags, nullptr);
  command.treeKept = true;
  session.runPollCommand(command);
  return command.hasResult;
}

std::vector<std::uint64_t> sampleTimestamps(const CoreNodeTree& tree, const std::string& path) {
  std::vector<std::uint64_t> out;
  for (const auto& sample : dynamic_cast<const qxData<CoreDemodSample>&>(*tree.at(path)).lastDataChunk().data)
    out.push_back(sample.timestamp);
  return out;
}

// Servers may write a path in any case: the events of one path land in one
// node under the lower-cased path, and its loss detection runs across them.
TEST(PollToNodeTree, APathInAnotherCaseLandsInTheNodeOfItsLowerCasePath) {
  const std::string path = "/dev1/demods/0/sample";
  FakePollSession session;
  session.push(testing::demodEvent("/DEV1/Demods/0/Sample", {100, 200}));
  session.push(testing::demodEvent(path, {300}));
  session.push(testing::demodEvent("/dev1/DEMODS/0/sample", {400}));
  session.push(testing::demodEvent(path, {600, 700}));
  CoreNodeTree tree;
  ASSERT_TRUE(pollOnce(session, tree, kPollFlagDetect));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(pollKeepingTree(session, tree, kPollFlagDetect));
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree.at(path)->path(), path);
  EXPECT_EQ(sampleTimestamps(tree, path), (std::vector<std::uint64_t>{100, 200, 300, 400}));
  EXPECT_FALSE(dynamic_cast<qxData<CoreDemodSample>&>(*tree.at(path)).lastDataChunk().dataloss);
  EXPECT_EQ(session.runner.registry().size(), 1u);
  // The gap after 400 is seen whichever case the path came in before.
  ASSERT_TRUE(pollKeepingTree(session, tree, kPollFlagDetect));
  EXPECT_TRUE(dynamic_cast<qxData<CoreDemodSample>&>(*tree.at(path)).lastDataChunk().dataloss);

  // Unsubscribed, the path's events start a new record whatever case they came in.
  session.runner.removePaths({path});
  EXPECT_EQ(session.runner.registry().size(), 0u);
  session.push(testing::demodEvent("/DEV1/Demods/0/Sample", {5000}));
  session.push(testing::demodEvent("/DEV1/DEMODS/0/SAMPLE", {5100}));
  CoreNodeTree next;
  ASSERT_TRUE(pollOnce(session, next, kPollFlagDetect));
  ASSERT_TRUE(pollKeepingTree(session, next, kPollFlagDetect));
  EXPECT_EQ(session.runner.registry().size(), 1u);
  EXPECT_EQ(sampleTimestamps(next, path), (std::vector<std::uint64_t>{5000, 5100}));
  EXPECT_FALSE(dynamic_cast<qxData<CoreDemodSample>&>(*next.at(path)).lastDataChunk().dataloss);
}

// The connection numbers the paths it streams, and the poll finds a path's
// record by its number: a number stands for its path only within its
// numbering's generation (a reconnect numbers anew, so another path may get
// it), and a record dropped on unsubscribe is never found by its old number.
TEST(PollToNodeTree, APathNumberFindsItsRecordOnlyInItsGeneration) {
  const std::string a = "/dev1/demods/0/sample";
  const std::string b = "/dev1/demods/1/sample";
  using Number = PollSession::PathNumber;
  FakePollSession session;
  session.push(testing::demodEvent(a, {100}), Number{0, 7});
  session.push(testing::demodEvent(b, {1000}), Number{1, 7});
  session.push(testing::demodEvent(a, {200}), Number{0, 7});
  // Numbered anew: b first this time.
  session.push(testing::demodEvent(b, {1100}), Number{0, 8});
  session.push(testing::demodEvent(a, {300}), Number{1, 8});
  session.push(testing::demodEvent(b, {1200}), Number{0, 8});
  // Not numbered (say, an event the connection passes on as it came).
  session.push(testing::demodEvent(a, {400}));
  CoreNodeTree tree;
  ASSERT_TRUE(pollOnce(session, tree, kPollFlagDetect));
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(pollKeepingTree(session, tree, kPollFlagDetect));
  EXPECT_EQ(sampleTimestamps(tree, a), (std::vector<std::uint64_t>{100, 200, 300, 400}));
  EXPECT_EQ(sampleTimestamps(tree, b), (std::vector<std::uint64_t>{1000, 1100, 1200}));
  EXPECT_EQ(session.runner.registry().size(), 2u);

  // b unsubscribed: its number in the same generation finds a new record.
  session.runner.removePaths({b});
  session.push(testing::demodEvent(b, {5000}), Number{0, 8});
  session.push(testing::demodEvent(a, {500}), Number{1, 8});
  CoreNodeTree next;
  ASSERT_TRUE(pollOnce(session, next, kPollFlagDetect));
  ASSERT_TRUE(pollKeepingTree(session, next, kPollFlagDetect));
  EXPECT_EQ(session.runner.registry().size(), 2u);
  EXPECT_EQ(sampleTimestamps(next, b), (std::vector<std::uint64_t>{5000}));
  EXPECT_EQ(sampleTimestamps(next, a), (std::vector<std::uint64_t>{500}));
  EXPECT_FALSE(dynamic_cast<qxData<CoreDemodSample>&>(*next.at(b)).lastDataChunk().dataloss);
}

// The caller owns the tree between polls: a node taken out of it, or a tree
// emptied or replaced, is made again by the next poll into it.
TEST(PollAndAppend, ANodeTakenFromTheTreeIsMadeAgainByTheNextPoll) {
  const std::string path = "/dev1/demods/0/sample";
  FakePollSession session;
  CoreNodeTree tree;
  auto pollEvent = [&](std::uint64_t timestamp) {
    session.push(testing::demodEvent(path, {timestamp}));
    PollAndAppend command(0.0, 0, tree, kPollFlagDetect);
    session.runPollCommand(command);
  };
  pollEvent(100);
  tree.erase(path);
  pollEvent(200);
  ASSERT_EQ(tree.count(path), 1u);
  EXPECT_EQ(sampleTimestamps(tree, path), (std::vector<std::uint64_t>{200}));
  tree = CoreNodeTree{};
  pollEvent(300);
  ASSERT_EQ(tree.count(path), 1u);
  EXPECT_EQ(sampleTimestamps(tree, path), (std::vector<std::uint64_t>{300}));
  EXPECT_FALSE(dynamic_cast<qxData<CoreDemodSample>&>(*tree.at(path)).lastDataChunk().dataloss);
}

// A path's loss-handler entry and stream end dropped while its record stays
// (between two events of one poll) are made anew, not written where they were.
TEST(PollToNodeTree, LossStateDroppedUnderAPathRecordIsMadeAnew) {
  const std::string path = "/dev1/demods/0/sample";
  FakePollSession session;
  session.push(testing::demodEvent(path, {100, 200}));
  session.push(testing::demodEvent(path, {300}));
  CoreNodeTree tree;
  ASSERT_TRUE(pollOnce(session, tree, kPollFlagDetect));
  MissingSampleHandler& handler = session.runner.missingSampleHandler();
  handler.removePaths({path});
  ASSERT_EQ(handler.size(), 0u);
  ASSERT_EQ(handler.streamEnds().size(), 0u);
  ASSERT_TRUE(pollKeepingTree(session, tree, kPollFlagDetect));
  EXPECT_EQ(session.runner.registry().size(), 1u);
  EXPECT_EQ(handler.size(), 1u);
  EXPECT_TRUE(handler.streamEnds().tracks(path));
  EXPECT_EQ(sampleTimestamps(tree, path), (std::vector<std::uint64_t>{100, 200, 300}));
}

// Every tree gets a new node; the stream of a path still continues from the
// node of the previous poll until the path is unsubscribed or the session resets.
TEST(PollToNodeTree, SampleStreamContinuesIntoTheNodeOfTheNextTree) {
  const std::string path = "/dev1/demods/0/sample";
  FakePollSession session;
  const int flags = kPollFlagDetect | kPollFlagFill;
  auto pollInto = [&](std::vector<std::uint64_t> timestamps) {
    session.push(testing::demodEvent(path, timestamps));
    CoreNodeTree tree;
    EXPECT_TRUE(pollOnce(session, tree, flags));
    return dynamic_cast<qxData<CoreDemodSample>&>(*tree.at(path)).lastDataChunk();
  };
  auto timestampsOf = [](const qxDataChunk<CoreDemodSample>& chunk) {
    std::vector<std::uint64_t> out;
    for (const auto& sample : chunk.data) out.push_back(sample.timestamp);
    return out;
  };
  EXPECT_FALSE(pollInto({100, 200, 300}).dataloss);
  const auto gap = pollInto({600, 700});
  EXPECT_TRUE(gap.dataloss);
  EXPECT_EQ(gap.mindelta, 100u);
  EXPECT_EQ(timestampsOf(gap), (std::vector<std::uint64_t>{400, 500, 600, 700}));
  EXPECT_FALSE(pollInto({800, 900}).dataloss);

  session.runner.removePaths({path});
  EXPECT_FALSE(pollInto({5000, 5100}).dataloss);
  session.runner.reset();
  const auto fresh = pollInto({9000, 9100});
  EXPECT_FALSE(fresh.dataloss);
  EXPECT_EQ(timestampsOf(fresh), (std::vector<std::uint64_t>{9000, 9100}));
}

// A poll's tree is the caller's; the next poll's node of the path starts
// with room for what the last one held, so a steady stream never regrows.
TEST(PollToNodeTree, NextNodeOfAPathStartsWithTheRoomTheLastOneNeeded) {
  const std::string path = "/dev1/demods/0/sample";
  FakePollSession session;
  std::vector<std::uint64_t> timestamps(3000);
  for (std::size_t i = 0; i < timestamps.size(); ++i) timestamps[i] = 100 * (i + 1);
  session.push(testing::demodEvent(path, timestamps));
  CoreNodeTree first;
  ASSERT_TRUE(pollOnce(session, first, 0));

  session.push(testing::demodEvent(path, {100 * 3001}));
  CoreNodeTree second;
  ASSERT_TRUE(pollOnce(session, second, 0));
  const auto& chunk = dynamic_cast<qxData<CoreDemodSample>&>(*second.at(path)).lastDataChunk();
  EXPECT_EQ(chunk.data.size(), 1u);
  EXPECT_GE(chunk.data.capacity(), 3000u);
  // The first tree keeps its own samples.
  EXPECT_EQ(dynamic_cast<qxData<CoreDemodSample>&>(*first.at(path)).lastDataChunk().data.size(), 3000u);
}

// Arbitrary events of any value type through the decoders, the loss handler
// and the node appenders: errors are exceptions, never faults.
TEST(PollToNodeTree, RandomEventsConvertSafely) {
  FakePollSession session;
  session.timebase = 1e-9;
  session.maxDemodRate = 1e6;
  std::mt19937_64 rng(777);
  const std::uint32_t types[] = {1, 2, 3, 4, 5, 6, 7, 8, 16, 32, 33, 34, 35, 36, 38, 46, 47, 48, 50, 67, 68, 69, 70, 71, 72, 99};
  CoreNodeTree tree;
  for (int i = 0; i < 400; ++i) {
    // A fresh tree now and then: every tree still sees each path's node take
    // events of other types, but the clamped huge counts (megabytes each) do
    // not pile up into one tree of hundreds of megabytes.
    if (i % 25 == 0) tree.clear();
    // Each event is built over the last one; what this test writes covers all
    // that the last one wrote, so the rest of the area is zero as allocated.
    auto e = session.reusableEvent();
    std::memset(e->path, 0, sizeof e->path);
    const std::uint32_t type = types[rng() % std::size(types)];
    const std::string path = "/dev1/n" + std::to_string(rng() % 12);
    std::strcpy(e->path, path.c_str());
    e->valueType = type;
    e->count = static_cast<std::uint32_t>(rng() % 3 == 0 ? rng() : rng() % 70);
    const std::size_t filled = 4096;
    for (std::size_t k = 0; k < filled; ++k) e->data[k] = static_cast<std::uint8_t>(rng());
    std::memset(e->data + filled, rng() % 2 ? 0xFF : 0, 64);  // the rest of the area stays as allocated
    session.push(std::move(e));
    try {
      pollOnce(session, tree, static_cast<int>(rng() % 16));
    } catch (const QXException&) {
    }
  }
  SUCCEED();
}

}  // namespace
}  // namespace qorvex
