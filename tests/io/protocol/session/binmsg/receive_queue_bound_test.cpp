// The receive queue's bound: oldest stream data goes first, replies and scope
// frames never, and every path that lost data is reported once.
#include "io/protocol/session/binmsg/client/receive_queue_bound.hpp"

#include "io/protocol/session/binmsg/binmsg_frame.hpp"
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
    SessionRawSequence& f = queue.emplace_back();
    f.type = type;
    f.reference = reference;
    f.data = body.data();
    f.length = static_cast<std::uint32_t>(body.size());
    f.sequenceNumber = ++sequence_;
    return f;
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
                      KeptCase{"scope", kMsgNodeData, 0, kScopeType, 0},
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
