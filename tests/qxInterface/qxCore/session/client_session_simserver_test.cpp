// The client session against the simulated server: the emulated sub-tree
// read of servers without get-nodes, polls that keep or drop empty nodes,
// time stamps of values that carry none, samples lost between two polls
// (also when the caller takes events on their own in between), and results
// the caller keeps while later polls reuse the memory of those let go of.
#include "qxInterface/qxCore/session/client_session.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/event_access.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/session/short_wait_session.hpp"
#include "qxInterface/qxCore/waves/poll_flags.hpp"
#include "simserver/sim_server.hpp"
#include "support/log_capture.hpp"
#include "support/param_names.hpp"

namespace qorvex {
namespace {

namespace sim = qorvex::simserver;

class ClientSessionSimTest : public ::testing::Test {
protected:
  void start(sim::ServerOptions options, std::uint32_t apiLevel) {
    options.speed = 0;
    server = std::make_unique<sim::SimServer>(options);
    server->start();
    session = test::connectShortWaitSession(*server, apiLevel);
  }
  sim::ServerOptions oldServer() {
    sim::ServerOptions options;
    options.model.identity.packedRevision = 50000;  // no get-nodes, no transactions
    return options;
  }

  std::unique_ptr<sim::SimServer> server;
  std::unique_ptr<ClientSession> session;
};

TEST_F(ClientSessionSimTest, EmulatedGetFollowsTheListingOrder) {
  test::LogCapture log(0);
  start(oldServer(), 6);
  ASSERT_FALSE(session->connection().hasHighLevelGetSupport());
  auto paths = PathExpressionList::fromCommaSeparated("/dev2345/system/sim");
  const QxNodeList nodes = session->get(paths, 0);
  auto listing = PathExpressionList::fromCommaSeparated("/dev2345/system/sim");
  std::vector<std::string> listed = session->listNodes(listing, 7);
  for (auto& p : listed) std::transform(p.begin(), p.end(), p.begin(), ::tolower);
  std::vector<std::string> got;
  for (const auto& node : nodes) got.push_back(node->path());
  // Write-only nodes give no value; everything else comes in listing order.
  std::vector<std::string> readable;
  for (const auto& p : listed) {
    if (std::find(got.begin(), got.end(), p) != got.end()) readable.push_back(p);
  }
  EXPECT_EQ(got, readable);
  EXPECT_GE(got.size(), 5u);
  EXPECT_TRUE(session->requestTracking().empty());
}

TEST_F(ClientSessionSimTest, EmulatedGetReportsNodesThatNeverAnswer) {
  test::LogCapture log(0);
  start(oldServer(), 6);
  sim::FaultRule drop;
  drop.requestType = 30;  // asynchronous get as poll data
  drop.path = "/dev2345/system/sim/integer";
  drop.action = sim::FaultAction::drop;
  server->faults().add(drop);
  auto paths = PathExpressionList::fromCommaSeparated("/dev2345/system/sim/double,/dev2345/system/sim/integer");
  const QxNodeList nodes = session->get(paths, 0);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0]->path(), "/dev2345/system/sim/double");
  EXPECT_TRUE(log.contains("Unable to get node(s):\n/dev2345/system/sim/integer")) << log.text();
}

TEST_F(ClientSessionSimTest, EmulatedGetOnATolmServerKeepsOnlySettingsAndSkipsSlowNodes) {
  sim::ServerOptions options;
  options.model.tolm = true;
  start(options, 1);
  ASSERT_TRUE(session->connection().isTolmServer());
  auto paths = PathExpressionList::fromCommaSeparated("/dev1234/status");
  const QxNodeList nodes = session->get(paths, 1);
  for (const auto& node : nodes) EXPECT_EQ(node->path().find("status/echowrite"), std::string::npos);
  bool listedWithSettingsOnly = false;
  for (const auto& e : server->journal().entries()) {
    if (e.type == 2 && e.path == "/dev1234/status") listedWithSettingsOnly = e.flags == 7;
  }
  EXPECT_TRUE(listedWithSettingsOnly);
}

TEST_F(ClientSessionSimTest, TransactionalSetsOnAServerWithoutTransactionsArePlainSets) {
  start(oldServer(), 6);
  EXPECT_FALSE(session->beginTransaction());
  session->transactionalSetDouble(NodePath("/dev2345/system/sim/double"), 3.0);
  session->endTransaction();
  EXPECT_EQ(session->getDouble(NodePath("/dev2345/system/sim/double")), 3.0);
}

TEST_F(ClientSessionSimTest, PollAndAppendKeepsNodesWithoutNewData) {
  start({}, 6);
  session->setInt(NodePath("/dev2345/demods/0/enable"), 1);
  session->subscribe(NodePath("/dev2345/demods/0/sample"));
  server->advance(0.01);
  CoreNodeTree tree;
  session->pollAndAppend(0.02, 50, tree, 0);
  ASSERT_EQ(tree.size(), 1u);
  const auto* demod = dynamic_cast<qxData<CoreDemodSample>*>(tree.begin()->second.get());
  ASSERT_NE(demod, nullptr);
  const std::uint64_t newest = demod->lastChunkTimestamp();
  EXPECT_GT(newest, 0u);
  EXPECT_GE(session->lastPollEnd(), 0);
  session->pollAndAppend(0, 10, tree, 0);  // nothing new: the node stays
  EXPECT_EQ(tree.size(), 1u);

  // A value without a time stamp gets the newest demodulator time stamp of its device.
  session->getAsPollData(NodePath("/dev2345/sigins/0/range"));
  std::shared_ptr<QxNode> node;
  for (int i = 0; i < 20 && (!node || node->path() != "/dev2345/sigins/0/range"); ++i) node = session->pollEvent(100);
  ASSERT_TRUE(node);
  ASSERT_EQ(node->path(), "/dev2345/sigins/0/range");
  if (!node->isTimestamped()) {
    EXPECT_EQ(node->lastChunkTimestamp(), session->lookupPathTimestamp("/dev2345/x"));
  }
  EXPECT_GE(session->lookupPathTimestamp("/dev2345/x"), newest);
  EXPECT_EQ(session->lookupPathTimestamp("/session/x"), 1u);

  // A new connection starts the device time stamps afresh.
  session->disconnect();
  session->connect();
  EXPECT_EQ(session->lookupPathTimestamp("/dev2345/x"), 1u);
}

// A subscribed demodulator stream whose timestamps the server can make skip.
// How a test ends a stream before starting it again.
enum class Break { none, unsubscribe, reconnect };

class DemodStreamTest : public ClientSessionSimTest {
protected:
  static constexpr const char* kDemodPath = "/dev2345/demods/0/sample";

  void subscribeDemod() {
    start({}, 6);
    session->setInt(NodePath("/dev2345/demods/0/enable"), 1);
    session->subscribe(NodePath(kDemodPath));
  }
  // Polls long enough to receive everything the server has sent.
  CoreNodeTree pollAll(int flags) { return session->poll(0.2, 20, flags); }
  static const qxDataChunk<CoreDemodSample>* demodChunk(const CoreNodeTree& tree) {
    const auto it = tree.find(kDemodPath);
    if (it == tree.end()) return nullptr;
    const auto* node = dynamic_cast<const qxData<CoreDemodSample>*>(it->second.get());
    return node == nullptr ? nullptr : &node->lastDataChunk();
  }
  void skipSamples(std::uint32_t samples) {
    server->withModel([samples](sim::ServerModel& m) { m.instrumentFor(kDemodPath)->skipSamples(kDemodPath, samples); });
  }
  // Ends the demodulator's stream as told, lets the server's clock move on
  // meanwhile, and subscribes again.
  void breakStream(Break how) {
    if (how == Break::unsubscribe) session->unsubscribe(NodePath(kDemodPath));
    if (how == Break::reconnect) session->disconnect();
    server->advance(0.01);
    if (how == Break::reconnect) session->connect();
    if (how != Break::none) session->subscribe(NodePath(kDemodPath));
  }
};

// Each poll returns a new tree with new nodes; a gap between the last sample
// of one poll and the first of the next must still count as loss.
class SampleLossAcrossPollsTest : public DemodStreamTest, public ::testing::WithParamInterface<int> {};

TEST_P(SampleLossAcrossPollsTest, GapBetweenPollsIsReportedOnTheSecondPoll) {
  const int flags = GetParam();
  subscribeDemod();
  server->advance(0.01);
  const CoreNodeTree first = pollAll(flags);
  const auto* before = demodChunk(first);
  ASSERT_NE(before, nullptr);
  ASSERT_GE(before->data.size(), 2u);
  EXPECT_FALSE(before->dataloss);
  const std::uint64_t period = before->data[1].timestamp - before->data[0].timestamp;
  const std::uint64_t last = before->data.back().timestamp;

  constexpr std::uint32_t kSkipped = 5;
  skipSamples(kSkipped);
  server->advance(0.01);
  if ((flags & kPollFlagThrow) != 0) {
    EXPECT_THROW(pollAll(flags), ApiSampleLossException);
    return;
  }
  const CoreNodeTree second = pollAll(flags);
  const auto* after = demodChunk(second);
  ASSERT_NE(after, nullptr);
  EXPECT_TRUE(after->dataloss);
  EXPECT_TRUE(after->blockloss);
  EXPECT_FALSE(after->ratechange);

  std::size_t received = 0;
  while (received < after->data.size() && std::isnan(after->data[received].x)) ++received;
  ASSERT_LT(received + 1, after->data.size());
  // The gap lies exactly between the two polls.
  EXPECT_EQ(after->data[received].timestamp, last + (kSkipped + 1) * period);
  if ((flags & kPollFlagFill) != 0) {
    ASSERT_EQ(received, kSkipped);
    for (std::size_t i = 0; i < after->data.size(); ++i) {
      EXPECT_EQ(after->data[i].timestamp, last + (i + 1) * period) << "sample " << i;
    }
  } else {
    EXPECT_EQ(received, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(PollFlags, SampleLossAcrossPollsTest,
                         ::testing::Values(kPollFlagDetect, kPollFlagDetect | kPollFlagFill,
                                           kPollFlagDetect | kPollFlagThrow), test::CaseName{"Flags"});

TEST_F(SampleLossAcrossPollsTest, ContinuousStreamOverManyPollsShowsNoLoss) {
  subscribeDemod();
  const int flags = kPollFlagDetect | kPollFlagFill | kPollFlagThrow;
  std::uint64_t previous = 0;
  std::uint64_t period = 0;
  int pollsWithData = 0;
  for (int i = 0; i < 25; ++i) {
    server->advance(0.002);
    const CoreNodeTree tree = session->poll(0.04, 10, flags);
    const auto* chunk = demodChunk(tree);
    if (chunk == nullptr || chunk->data.empty()) continue;
    ++pollsWithData;
    EXPECT_FALSE(chunk->dataloss) << "poll " << i;
    EXPECT_FALSE(chunk->ratechange) << "poll " << i;
    EXPECT_FALSE(chunk->invalidtimestamp) << "poll " << i;
    for (const CoreDemodSample& sample : chunk->data) EXPECT_FALSE(std::isnan(sample.x)) << "poll " << i;
    if (period == 0 && chunk->data.size() >= 2) period = chunk->data[1].timestamp - chunk->data[0].timestamp;
    if (previous != 0 && period != 0) {
      EXPECT_EQ(chunk->data.front().timestamp, previous + period) << "poll " << i;
    }
    previous = chunk->data.back().timestamp;
  }
  EXPECT_GE(pollsWithData, 20);
}

// Events the caller takes on their own between two polls were delivered, not
// lost. A real gap next to them is reported once, by the next poll: an event
// taken alone carries no loss flags, the poll carries the caller's.
enum class Take { node, raw };
enum class Gap { none, beforeEvent, afterEvent };
struct EventBetweenPollsCase {
  const char* name;
  Take take;
  Gap gap;
  int flags;
  friend void PrintTo(const EventBetweenPollsCase& c, std::ostream* out) { *out << c.name; }
};

class EventBetweenPollsTest : public DemodStreamTest, public ::testing::WithParamInterface<EventBetweenPollsCase> {
protected:
  // The first and last timestamp of the next demodulator event the caller takes.
  std::pair<std::uint64_t, std::uint64_t> takeDemodEvent(Take take) {
    for (int i = 0; i < 20; ++i) {
      if (take == Take::node) {
        const std::shared_ptr<QxNode> node = session->pollEvent(100);
        const auto* demod = dynamic_cast<const qxData<CoreDemodSample>*>(node.get());
        if (demod == nullptr || node->path() != kDemodPath) continue;
        const auto& chunk = demod->lastDataChunk();
        EXPECT_FALSE(chunk.dataloss);  // the event alone detects nothing
        if (!chunk.data.empty()) return {chunk.data.front().timestamp, chunk.data.back().timestamp};
      } else {
        session->pollEventRawForCaller(*raw, 100);
        if (raw->count == 0 || eventPathLowerCase(*raw) != kDemodPath) continue;
        return {CoreDemodSample::fromEvent(*raw, 0).timestamp, CoreDemodSample::fromEvent(*raw, raw->count - 1).timestamp};
      }
    }
    ADD_FAILURE() << "no demodulator event came";
    return {0, 0};
  }
  static std::size_t leadingPlaceholders(const qxDataChunk<CoreDemodSample>& chunk) {
    std::size_t n = 0;
    while (n < chunk.data.size() && std::isnan(chunk.data[n].x)) ++n;
    return n;
  }

  std::unique_ptr<QXEvent> raw = std::make_unique<QXEvent>();
};

TEST_P(EventBetweenPollsTest, GapIsReportedOnceByTheNextPoll) {
  const EventBetweenPollsCase& c = GetParam();
  constexpr std::uint32_t kSkipped = 5;
  subscribeDemod();
  server->advance(0.01);
  const CoreNodeTree first = pollAll(c.flags);
  const auto* before = demodChunk(first);
  ASSERT_NE(before, nullptr);
  ASSERT_GE(before->data.size(), 2u);
  const std::uint64_t period = before->data[1].timestamp - before->data[0].timestamp;

  if (c.gap == Gap::beforeEvent) skipSamples(kSkipped);
  server->advance(0.01);
  const auto [eventFirst, eventLast] = takeDemodEvent(c.take);
  const std::uint64_t gapBeforeEvent = c.gap == Gap::beforeEvent ? kSkipped : 0;
  ASSERT_EQ(eventFirst, before->data.back().timestamp + (gapBeforeEvent + 1) * period);
  if (c.gap == Gap::afterEvent) skipSamples(kSkipped);
  server->advance(0.01);

  const bool loss = c.gap != Gap::none;
  if (loss && (c.flags & kPollFlagThrow) != 0) {
    EXPECT_THROW(pollAll(c.flags), ApiSampleLossException);
  } else {
    const CoreNodeTree second = pollAll(c.flags);
    const auto* after = demodChunk(second);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->dataloss, loss);
    EXPECT_EQ(after->blockloss, loss);
    EXPECT_FALSE(after->ratechange);
    // Only a gap after the event lies between samples this poll holds.
    const std::size_t filled = c.gap == Gap::afterEvent && (c.flags & kPollFlagFill) != 0 ? kSkipped : 0;
    ASSERT_EQ(leadingPlaceholders(*after), filled);
    ASSERT_LT(filled, after->data.size());
    const std::uint64_t gapAfterEvent = c.gap == Gap::afterEvent ? kSkipped : 0;
    EXPECT_EQ(after->data[filled].timestamp, eventLast + (gapAfterEvent + 1) * period);
  }

  server->advance(0.01);
  const CoreNodeTree third = pollAll(c.flags);
  const auto* later = demodChunk(third);
  ASSERT_NE(later, nullptr);
  EXPECT_FALSE(later->dataloss);
  EXPECT_EQ(leadingPlaceholders(*later), 0u);
}

constexpr int kDetectFillThrow = kPollFlagDetect | kPollFlagFill | kPollFlagThrow;

INSTANTIATE_TEST_SUITE_P(
    Takes, EventBetweenPollsTest,
    ::testing::Values(EventBetweenPollsCase{"NodeWithoutGap", Take::node, Gap::none, kDetectFillThrow},
                      EventBetweenPollsCase{"RawWithoutGap", Take::raw, Gap::none, kDetectFillThrow},
                      EventBetweenPollsCase{"NodeGapBeforeEvent", Take::node, Gap::beforeEvent, kPollFlagDetect},
                      EventBetweenPollsCase{"RawGapBeforeEventFill", Take::raw, Gap::beforeEvent,
                                            kPollFlagDetect | kPollFlagFill},
                      EventBetweenPollsCase{"NodeGapBeforeEventThrow", Take::node, Gap::beforeEvent,
                                            kPollFlagDetect | kPollFlagThrow},
                      EventBetweenPollsCase{"NodeGapAfterEventFill", Take::node, Gap::afterEvent,
                                            kPollFlagDetect | kPollFlagFill},
                      EventBetweenPollsCase{"RawGapAfterEvent", Take::raw, Gap::afterEvent, kPollFlagDetect},
                      EventBetweenPollsCase{"RawGapAfterEventThrow", Take::raw, Gap::afterEvent,
                                            kPollFlagDetect | kPollFlagThrow}),
    [](const ::testing::TestParamInfo<EventBetweenPollsCase>& info) { return std::string(info.param.name); });

// A path's poll state is dropped when the path is unsubscribed or the session
// reconnects: the stream that comes after starts afresh (the samples the
// server never sent meanwhile are no loss), and loss after that is found again.
struct StreamBreakCase {
  const char* name;
  Break streamBreak;
  friend void PrintTo(const StreamBreakCase& c, std::ostream* out) { *out << c.name; }
};

class StreamBreakTest : public DemodStreamTest, public ::testing::WithParamInterface<StreamBreakCase> {};

TEST_P(StreamBreakTest, TheStreamAfterTheBreakStartsAfreshAndItsLossIsFound) {
  subscribeDemod();
  server->advance(0.01);
  const CoreNodeTree before = pollAll(kPollFlagDetect);
  ASSERT_NE(demodChunk(before), nullptr);
  ASSERT_GE(demodChunk(before)->data.size(), 2u);
  const std::uint64_t last = demodChunk(before)->data.back().timestamp;

  breakStream(GetParam().streamBreak);
  server->advance(0.01);
  const CoreNodeTree after = pollAll(kPollFlagDetect);
  const auto* restarted = demodChunk(after);
  ASSERT_NE(restarted, nullptr);
  ASSERT_GE(restarted->data.size(), 2u);
  EXPECT_GT(restarted->data.front().timestamp, last);
  EXPECT_FALSE(restarted->dataloss);
  const std::uint64_t period = restarted->data[1].timestamp - restarted->data[0].timestamp;
  const std::uint64_t newest = restarted->data.back().timestamp;

  skipSamples(3);
  server->advance(0.01);
  const CoreNodeTree next = pollAll(kPollFlagDetect);
  const auto* lossy = demodChunk(next);
  ASSERT_NE(lossy, nullptr);
  ASSERT_FALSE(lossy->data.empty());
  EXPECT_TRUE(lossy->dataloss);
  EXPECT_EQ(lossy->data.front().timestamp, newest + 4 * period);
}

INSTANTIATE_TEST_SUITE_P(Breaks, StreamBreakTest,
                         ::testing::Values(StreamBreakCase{"Unsubscribe", Break::unsubscribe},
                                           StreamBreakCase{"Reconnect", Break::reconnect}),
                         test::CaseName());

// Later polls reuse the memory of the nodes the caller let go of, and only
// theirs: a result the caller keeps stays as it was, also when the stream
// breaks (its path's records are dropped) and starts again.
class KeptResultTest : public DemodStreamTest, public ::testing::WithParamInterface<StreamBreakCase> {};

TEST_P(KeptResultTest, AKeptResultStaysAsItWasWhileLaterPollsReuseWhatWasLetGo) {
  subscribeDemod();
  server->advance(0.01);
  const CoreNodeTree kept = pollAll(kPollFlagDetect);
  const auto* keptChunk = demodChunk(kept);
  ASSERT_NE(keptChunk, nullptr);
  ASSERT_GE(keptChunk->data.size(), 2u);
  const std::vector<CoreDemodSample> keptData = keptChunk->data;
  const SampleLossState keptState = keptChunk->lossState();
  const std::uint64_t period = keptData[1].timestamp - keptData[0].timestamp;

  breakStream(GetParam().streamBreak);

  std::uint64_t previous = GetParam().streamBreak == Break::none ? keptData.back().timestamp : 0;
  std::uintptr_t letGo = 0;
  std::size_t letGoRoom = 0;
  for (int i = 0; i < 5; ++i) {
    server->advance(0.01);
    const CoreNodeTree tree = pollAll(kPollFlagDetect);
    const auto* chunk = demodChunk(tree);
    ASSERT_NE(chunk, nullptr) << "poll " << i;
    ASSERT_FALSE(chunk->data.empty()) << "poll " << i;
    EXPECT_FALSE(chunk->dataloss) << "poll " << i;
    // Exactly this poll's samples: none left over from the memory's last use.
    if (previous != 0) {
      EXPECT_EQ(chunk->data.front().timestamp, previous + period) << "poll " << i;
    }
    for (std::size_t k = 1; k < chunk->data.size(); ++k) {
      ASSERT_EQ(chunk->data[k].timestamp, chunk->data[k - 1].timestamp + period) << "poll " << i;
    }
    const auto at = reinterpret_cast<std::uintptr_t>(chunk->data.data());
    if (i > 0 && chunk->data.size() <= letGoRoom) {
      EXPECT_EQ(at, letGo) << "poll " << i;
    }
    previous = chunk->data.back().timestamp;
    letGo = at;
    letGoRoom = chunk->data.capacity();
  }

  ASSERT_EQ(keptChunk->data.size(), keptData.size());
  EXPECT_EQ(std::memcmp(keptChunk->data.data(), keptData.data(), keptData.size() * sizeof(CoreDemodSample)), 0);
  EXPECT_EQ(keptChunk->lossState(), keptState);
}

INSTANTIATE_TEST_SUITE_P(Breaks, KeptResultTest,
                         ::testing::Values(StreamBreakCase{"None", Break::none},
                                           StreamBreakCase{"Unsubscribe", Break::unsubscribe},
                                           StreamBreakCase{"Reconnect", Break::reconnect}),
                         test::CaseName());

}  // namespace
}  // namespace qorvex
