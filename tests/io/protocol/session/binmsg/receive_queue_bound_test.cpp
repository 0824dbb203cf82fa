// The receive queue's bound: oldest stream data goes first, scope data only
// by whole shots, replies never, and every path that lost data is reported once.
#include "io/protocol/session/binmsg/client/receive_queue_bound.hpp"

#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "scope_messages.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <list>
#include <ostream>
#include <string>
#include <vector>

namespace qorvex {
namespace {

constexpr std::uint16_t kDemodType = 3;
constexpr std::uint16_t kScopeType = 35;
constexpr std::uint32_t kValueBytes = 1000;

class QueueBuilder {
public:
  // A node-data frame: value type, count, path, then the values.
  SessionRawSequence& data(const std::string& path, std::uint16_t valueType = kDemodType,
                           std::uint16_t reference = 0, std::uint16_t type = kMsgNodeData) {
    std::vector<std::uint8_t>& body = bodies_.emplace_back();
    auto put16 = [&](std::uint16_t v) {
      body.push_back(static_cast<std::uint8_t>(v));
      body.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    put16(valueType);
    put16(1);
    put16(0);
    put16(static_cast<std::uint16_t>(path.size()));
    body.insert(body.end(), path.begin(), path.end());
    body.resize(body.size() + kValueBytes);
    return push(body, type, reference);
  }
  // A scope message with `count` frames from `first` on, of a shot of `total` frames.
  SessionRawSequence& scope(const std::string& path, std::uint32_t sequence, std::uint32_t first,
                            std::uint32_t count, std::uint32_t total) {
    std::vector<test::Bytes> frames;
    for (std::uint32_t k = 0; k < count; ++k) {
      test::ScopeFrameFields fields;
      fields.sequence = sequence;
      fields.totalFrames = total;
      fields.frameNumber = first + k;
      fields.dwords = 64;
      frames.push_back(test::scopeFrame(fields));
    }
    return push(bodies_.emplace_back(test::scopeMessage(path, frames)), kMsgNodeData, 0);
  }
  SessionRawSequence& reply(std::uint16_t reference, std::uint16_t type = kMsgNodeData) {
    return data("/dev1/sim/double", 2, reference, type);
  }
  std::vector<std::uint64_t> consumedSequences() const {
    std::vector<std::uint64_t> out;
    for (const auto& f : queue)
      if (f.isConsumed()) out.push_back(f.sequenceNumber);
    return out;
  }

  ReceiveQueue queue;

private:
  SessionRawSequence& push(const std::vector<std::uint8_t>& body, std::uint16_t type, std::uint16_t reference) {
    SessionRawSequence& f = queue.emplace_back();
    f.type = type;
    f.reference = reference;
    f.data = body.data();
    f.length = static_cast<std::uint32_t>(body.size());
    f.sequenceNumber = ++sequence_;
    return f;
  }

  std::list<std::vector<std::uint8_t>> bodies_;
  std::uint64_t sequence_ = 0;
};

std::uint64_t chargeOf(QueueBuilder& b) { return ReceiveQueueBound::charge(b.queue.back()); }

TEST(ReceiveQueueBound, OldestDataGoesFirstAndRepliesStay) {
  QueueBuilder b;
  b.reply(7);                             // 1: a reply to a waiting call
  b.data("/dev1/demods/0/sample");        // 2
  b.reply(0, kMsgSubscribeReply);         // 3: a reply without reference
  b.data("/DEV1/DEMODS/1/SAMPLE");        // 4
  b.data("/dev1/demods/0/sample");        // 5
  b.data("/dev1/demods/0/sample");        // 6
  const std::uint64_t frame = chargeOf(b);
  // Room for three frames: one above the bound, the oldest two go (down to 3/4).
  ReceiveQueueBound bound(3 * frame);
  bound.enforce(b.queue);
  EXPECT_EQ(b.consumedSequences(), (std::vector<std::uint64_t>{2, 4}));
  EXPECT_EQ(bound.droppedFrames(), 2u);
  EXPECT_EQ(bound.queuedBytes(), 2 * frame);
  // Each path reports its loss once, whatever its case.
  EXPECT_TRUE(bound.takeLoss("/dev1/demods/1/sample"));
  EXPECT_TRUE(bound.takeLoss("/DEV1/DEMODS/0/SAMPLE"));
  EXPECT_FALSE(bound.takeLoss("/dev1/demods/0/sample"));
  EXPECT_FALSE(bound.hasLoss());
}

TEST(ReceiveQueueBound, NothingGoesWithinTheBound) {
  QueueBuilder b;
  for (int i = 0; i < 3; ++i) b.data("/dev1/demods/0/sample");
  ReceiveQueueBound bound(3 * chargeOf(b));
  bound.enforce(b.queue);
  EXPECT_TRUE(b.consumedSequences().empty());
  EXPECT_FALSE(bound.hasLoss());
}

// Frames that hold no droppable data neither count nor go.
struct KeptCase {
  const char* name;
  std::uint16_t type;
  std::uint16_t reference;
  std::uint16_t valueType;
  std::uint16_t flags;
};

void PrintTo(const KeptCase& c, std::ostream* out) { *out << c.name; }

class ReceiveQueueBoundKeeps : public ::testing::TestWithParam<KeptCase> {};

TEST_P(ReceiveQueueBoundKeeps, FramesThatAreNotUnpolledStreamData) {
  const KeptCase& c = GetParam();
  QueueBuilder b;
  for (int i = 0; i < 8; ++i) b.data("/dev1/x", c.valueType, c.reference, c.type).flags = c.flags;
  b.data("/dev1/demods/0/sample");
  ReceiveQueueBound bound(chargeOf(b));
  bound.enforce(b.queue);
  // Only the stream frame is counted: it fits, so nothing goes.
  EXPECT_EQ(b.consumedSequences().size(), (c.flags & SessionRawSequence::kConsumed) ? 8u : 0u);
  EXPECT_EQ(bound.queuedBytes(), chargeOf(b));
  EXPECT_FALSE(bound.hasLoss());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveQueueBoundKeeps,
    ::testing::Values(KeptCase{"reply", kMsgNodeData, 5, kDemodType, 0},
                      KeptCase{"error", kMsgError, 0, kDemodType, 0},
                      KeptCase{"scopeWithoutFrames", kMsgNodeData, 0, kScopeType, 0},
                      KeptCase{"held", kMsgNodeData, 0, kDemodType, SessionRawSequence::kHeld},
                      KeptCase{"consumed", kMsgNodeData, 0, kDemodType, SessionRawSequence::kConsumed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReceiveQueueBound, CountsOnlyNewFramesAndRecountsWhatPollsTook) {
  QueueBuilder b;
  b.data("/dev1/demods/0/sample");
  const std::uint64_t frame = chargeOf(b);
  ReceiveQueueBound bound(2 * frame);
  bound.enforce(b.queue);
  bound.enforce(b.queue);  // nothing new: counted once
  EXPECT_EQ(bound.queuedBytes(), frame);
  b.queue.front().consume();  // a poll took it
  b.data("/dev1/demods/0/sample");
  b.data("/dev1/demods/0/sample");
  bound.enforce(b.queue);  // the estimate passes the bound, the recount does not
  EXPECT_EQ(bound.queuedBytes(), 2 * frame);
  EXPECT_EQ(bound.droppedFrames(), 0u);
}

// One queued message of a case: a scope message of path A or B, or ('d') a
// demodulator frame.
struct Queued {
  char path;
  std::uint32_t sequence = 0, first = 0, count = 0, total = 0;
  std::uint16_t flags = 0;
};

struct ShotCase {
  const char* name;
  std::vector<Queued> queued;
  std::vector<std::uint64_t> dropped;  // queue positions, from 0
};

void PrintTo(const ShotCase& c, std::ostream* out) { *out << c.name; }

std::string scopePath(char path) { return std::string("/dev1/scopes/") + (path == 'A' ? "0" : "1") + "/wave"; }

class ReceiveQueueBoundScopeShots : public ::testing::TestWithParam<ShotCase> {};

// With no room at all, everything that may go goes: which scope messages may.
TEST_P(ReceiveQueueBoundScopeShots, GoOnlyWholeAndUntouched) {
  QueueBuilder b;
  for (const Queued& q : GetParam().queued) {
    SessionRawSequence& f =
        q.path == 'd' ? b.data("/dev1/demods/0/sample") : b.scope(scopePath(q.path), q.sequence, q.first, q.count, q.total);
    f.flags = q.flags;
  }
  ReceiveQueueBound bound(1);
  bound.enforce(b.queue);
  std::vector<std::uint64_t> dropped;
  for (std::size_t i = 0; i < b.queue.size(); ++i)
    if (b.queue[i].isConsumed()) dropped.push_back(i);
  EXPECT_EQ(dropped, GetParam().dropped);
}

constexpr std::uint16_t kTaken = SessionRawSequence::kScopeTaken;
constexpr std::uint16_t kHeld = SessionRawSequence::kHeld;

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveQueueBoundScopeShots,
    ::testing::Values(
        ShotCase{"WholeShots", {{'A', 1, 0, 2, 4}, {'A', 1, 2, 2, 4}, {'A', 2, 0, 4, 4}}, {0, 1, 2}},
        ShotCase{"InterleavedPaths", {{'A', 1, 0, 2, 4}, {'B', 7, 0, 2, 2}, {'d'}, {'A', 1, 2, 2, 4}}, {0, 1, 2, 3}},
        ShotCase{"ShotStillArriving", {{'A', 1, 0, 2, 4}, {'A', 1, 2, 1, 4}, {'d'}}, {2}},
        ShotCase{"ShotAnAssemblerBegan", {{'A', 1, 0, 2, 4, kTaken}, {'A', 1, 2, 2, 4}, {'A', 2, 0, 4, 4}}, {2}},
        ShotCase{"ShotWithAHeldPart", {{'A', 1, 0, 2, 4}, {'A', 1, 2, 2, 4, kHeld}, {'B', 3, 0, 2, 2}}, {2}},
        ShotCase{"ShotWhoseStartLeftTheQueue", {{'A', 1, 2, 2, 4}, {'A', 2, 0, 4, 4}}, {1}},
        ShotCase{"ShotEndedByTheNextSequence", {{'A', 1, 0, 2, 4}, {'A', 2, 0, 4, 4}}, {0, 1}},
        ShotCase{"ShotStartedByAnotherSequence", {{'A', 1, 0, 4, 4}, {'A', 2, 1, 3, 4}}, {0, 1}},
        ShotCase{"SingleFrameShots", {{'A', 5, 7, 1, 1}, {'A', 5, 8, 1, 1}, {'B', 1, 0, 1, 1, kTaken}}, {0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReceiveQueueBound, TheOldestGoesFirstAShotAtItsFirstMessage) {
  QueueBuilder b;
  b.data("/dev1/demods/0/sample");        // 0
  b.scope(scopePath('A'), 1, 0, 2, 4);    // 1
  b.data("/dev1/demods/1/sample");        // 2
  b.scope(scopePath('A'), 1, 2, 2, 4);    // 3
  b.scope(scopePath('B'), 4, 0, 2, 2);    // 4
  const std::uint64_t demod = ReceiveQueueBound::charge(b.queue[0]);
  const std::uint64_t scope = ReceiveQueueBound::charge(b.queue[1]);
  // Room to keep the newest demodulator frame and shot B after the drop, not one message more.
  const std::uint64_t kept = demod + scope;
  const std::uint64_t limit = kept * 4 / 3 + 3;
  ASSERT_GE(limit - limit / 4, kept);
  ASSERT_LT(limit - limit / 4, kept + scope);
  ReceiveQueueBound bound(limit);
  bound.enforce(b.queue);
  EXPECT_EQ(b.consumedSequences(), (std::vector<std::uint64_t>{1, 2, 4}));
  EXPECT_EQ(bound.droppedScopeShots(), 1u);
  EXPECT_EQ(bound.queuedBytes(), kept);
  EXPECT_TRUE(bound.takeLoss("/DEV1/SCOPES/0/WAVE"));
  EXPECT_FALSE(bound.takeLoss(scopePath('A')));
  EXPECT_FALSE(bound.takeLoss(scopePath('B')));
  EXPECT_TRUE(bound.takeLoss("/dev1/demods/0/sample"));
  EXPECT_FALSE(bound.hasLoss());
}

struct LimitCase {
  const char* value;
  std::uint64_t limit;
};

void PrintTo(const LimitCase& c, std::ostream* out) {
  *out << (c.value ? "\"" + std::string(c.value) + "\"" : std::string("unset")) << " -> " << c.limit;
}

class ReceiveQueueLimitSetting : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ReceiveQueueLimitSetting, FromTheEnvironment) {
  const test::ScopedEnv env(ReceiveQueueBound::kLimitVariable,
                            GetParam().value ? std::optional<std::string>(GetParam().value) : std::nullopt);
  EXPECT_EQ(ReceiveQueueBound::configuredLimit(), GetParam().limit);
  EXPECT_EQ(ReceiveQueueBound().limit(), GetParam().limit);
}

INSTANTIATE_TEST_SUITE_P(Values, ReceiveQueueLimitSetting,
                         ::testing::Values(LimitCase{nullptr, ReceiveQueueBound::kDefaultLimitBytes},
                                           LimitCase{"1048576", 1048576},
                                           LimitCase{"0", ReceiveQueueBound::kDefaultLimitBytes},
                                           LimitCase{"12MB", ReceiveQueueBound::kDefaultLimitBytes},
                                           LimitCase{"", ReceiveQueueBound::kDefaultLimitBytes}),
                         [](const auto& info) {
                           const char* v = info.param.value;
                           return !v ? std::string("Unset") : !*v ? std::string("Empty") : "Value_" + std::string(v);
                         });

}  // namespace
}  // namespace qorvex
