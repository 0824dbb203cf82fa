// The receive queue's bound: oldest stream data goes first, scope data only
// by whole shots, replies never, and every path that lost data is reported once.
#include "io/protocol/session/binmsg/client/receive_queue_bound.hpp"

#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "scope_messages.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <deque>
#include <list>
#include <map>
#include <ostream>
#include <random>
#include <set>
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

// Queued frames hold the receive buffers they arrived in: past the buffer
// limit the oldest stream data goes until its buffers are given back, down
// to three quarters of the limit, whatever few bytes they hold.
enum class Held { data, reply, givenBack };
struct HeldFrame {
  std::uint16_t bufferId;
  Held kind = Held::data;
};
struct BufferCase {
  const char* name;
  std::vector<HeldFrame> frames;
  std::uint64_t bufferLimit;
  std::vector<std::uint64_t> consumed;
  std::uint64_t heldAfter;
};

void PrintTo(const BufferCase& c, std::ostream* out) { *out << c.name; }

class ReceiveQueueBoundBuffers : public ::testing::TestWithParam<BufferCase> {};

TEST_P(ReceiveQueueBoundBuffers, OldestDataGoesUntilItsBuffersAreGivenBack) {
  const BufferCase& c = GetParam();
  QueueBuilder b;
  for (const HeldFrame& h : c.frames) {
    SessionRawSequence& f = h.kind == Held::reply ? b.reply(7) : b.data("/dev1/demods/0/sample");
    f.bufferId = h.bufferId;
    if (h.kind == Held::givenBack) {
      f.consume();
      f.flags |= SessionRawSequence::kReleased;
    }
  }
  ReceiveQueueBound bound(ReceiveQueueBound::kLargestLimitBytes);
  bound.setBufferLimit(c.bufferLimit);
  bound.enforce(b.queue);
  EXPECT_EQ(b.consumedSequences(), c.consumed);
  EXPECT_EQ(bound.heldBuffers(), c.heldAfter);
  EXPECT_EQ(bound.hasLoss(), c.consumed.size() > (c.frames.front().kind == Held::givenBack ? 1u : 0u));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveQueueBoundBuffers,
    ::testing::Values(
        BufferCase{"WithinTheLimit", {{1}, {2}, {3}, {4}}, 4, {}, 4},
        BufferCase{"OneFrameABuffer", {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}}, 4, {1, 2, 3, 4, 5}, 3},
        BufferCase{"FramesSharingABufferGoTogether",
                   {{1}, {1}, {1}, {2}, {2}, {3}, {4}, {5}, {6}}, 4, {1, 2, 3, 4, 5, 6}, 3},
        BufferCase{"AReplyKeepsItsBufferAndStays",
                   {{1, Held::reply}, {1}, {2}, {3}, {4}, {5}, {6}}, 4, {2, 3, 4, 5}, 3},
        BufferCase{"AnIdReusedAfterItWentBackIsAnotherBuffer",
                   {{1, Held::givenBack}, {1}, {2}, {3}, {4}, {5}}, 4, {1, 2, 3}, 3},
        BufferCase{"OnlyRepliesHoldTheBuffers",
                   {{1, Held::reply}, {2, Held::reply}, {3, Held::reply}}, 1, {}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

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

// Replies nobody has taken yet (of sets that do not wait) hold the queue over
// its buffer limit, and nothing there may go: the replies that keep coming
// cost no walk over the queue, yet the next stream frame goes at once.
TEST(ReceiveQueueBound, NothingToDropCostsNoWalkUntilStreamDataComes) {
  QueueBuilder b;
  std::uint16_t buffer = 0;
  auto reply = [&] { b.reply(7).bufferId = ++buffer; };
  for (int i = 0; i < 1000; ++i) reply();
  ReceiveQueueBound bound(ReceiveQueueBound::kLargestLimitBytes);
  bound.setBufferLimit(100);
  bound.enforce(b.queue);
  ASSERT_EQ(bound.heldBuffers(), 1000u);
  std::vector<std::uint64_t> examined;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 500; ++i) reply();
    bound.enforce(b.queue);
    const std::uint64_t before = queueFramesExamined.load();
    for (int i = 0; i < 10; ++i) {
      reply();
      bound.enforce(b.queue);
    }
    examined.push_back(queueFramesExamined.load() - before);
  }
  // Each call looks at what came since the last one, however long the queue.
  EXPECT_EQ(examined, std::vector<std::uint64_t>(3, examined.front()));
  EXPECT_LE(examined.front(), 40u);
  EXPECT_TRUE(b.consumedSequences().empty());

  b.data("/dev1/demods/0/sample").bufferId = ++buffer;
  bound.enforce(b.queue);
  EXPECT_EQ(b.consumedSequences(), std::vector<std::uint64_t>{b.queue.back().sequenceNumber});
  EXPECT_TRUE(bound.takeLoss("/dev1/demods/0/sample"));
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

// Random traffic on three scope paths (shots of 1-8 frames, messages of
// several frames, some lost on the way), two demodulators and replies, the
// paths interleaved at random, each path's frames in the order a connection
// delivers them; polls
// that take and consume each path's messages in order, as the shot assembler
// does; bounds from nothing to all. After every enforce: replies, held and
// taken frames stay; a shot goes only whole, ended and untouched by any poll;
// the oldest goes first and no more than needed; what may go is gone when the
// queue stays above the bound; every path that lost data is flagged once.
class BoundFuzz {
public:
  explicit BoundFuzz(unsigned seed) : rng_(seed) {}

  void run(int steps) {
    for (int step = 0; step < steps; ++step) {
      const unsigned what = rng_() % 10;
      if (what < 5)
        arrive();
      else if (what < 7)
        pollSome();
      else if (what < 8)
        compact();
      else
        enforce();
      if (::testing::Test::HasFailure()) return;
    }
  }
  int shotsDropped() const { return shotsDropped_; }
  int framesDropped() const { return framesDropped_; }

private:
  enum class Kind { demod, reply, scope };
  struct Entry {  // what the test knows of a queued frame
    Kind kind;
    int path = 0;
    int shot = -1;
  };
  struct Shot {
    int path;
    std::uint32_t total = 1;
    std::uint32_t nextFrame = 0;
    bool headQueued = false;  // the message holding frame 0 came
    bool lostOnTheWay = false;
    bool ended = false;  // its last frame was sent, or a later shot of its path came
    bool touched = false;  // a poll took or consumed a message of it
    int queued = 0;
    int dropped = 0;
  };
  static constexpr int kScopePaths = 3;
  static constexpr int kDemodPaths = 2;

  static std::string scopeName(int p) { return "/dev1/scopes/" + std::to_string(p) + "/wave"; }
  static std::string demodName(int p) { return "/dev1/demods/" + std::to_string(p) + "/sample"; }
  static std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }

  void push(Entry e) { entries_.push_back(e); }

  void arrive() {
    const unsigned what = rng_() % 8;
    if (what == 0) {  // a reply to a waiting call, which may read it at once
      SessionRawSequence& f = rng_() % 2 ? b_.reply(static_cast<std::uint16_t>(1 + rng_() % 100))
                                         : b_.data(scopeName(0), kScopeType, static_cast<std::uint16_t>(1 + rng_() % 100));
      if (rng_() % 2) f.flags |= SessionRawSequence::kHeld;
      push({Kind::reply});
    } else if (what < 3) {
      const int p = static_cast<int>(rng_() % kDemodPaths);
      b_.data(rng_() % 4 ? demodName(p) : upper(demodName(p)));
      push({Kind::demod, p});
    } else {
      arriveScope(static_cast<int>(rng_() % kScopePaths));
    }
  }

  void arriveScope(int p) {
    int& current = currentShot_[p];
    if (current < 0 || shots_[current].nextFrame >= shots_[current].total) {
      if (current >= 0) shots_[current].ended = true;
      const bool previousSingle = current >= 0 && shots_[current].total == 1;
      Shot s{p};
      s.total = rng_() % 3 == 0 ? 1 : 2 + rng_() % 7;
      // Single-frame shots may share a sequence number; others never do.
      if (!(previousSingle && s.total == 1 && rng_() % 2)) sequence_[p] += 1 + (rng_() % 4 == 0 ? rng_() % 5 : 0);
      shots_.push_back(s);
      current = static_cast<int>(shots_.size()) - 1;
    }
    Shot& s = shots_[current];
    const std::uint32_t first = s.total == 1 ? singleFrameNumber_++ : s.nextFrame;
    const std::uint32_t count = s.total == 1 ? 1 : 1 + rng_() % std::min<std::uint32_t>(3, s.total - s.nextFrame);
    s.nextFrame = s.total == 1 ? 1 : s.nextFrame + count;
    if (rng_() % 8 == 0) {  // lost on the way: never queued
      s.lostOnTheWay = true;
    } else {
      b_.scope(scopeName(p), sequence_[p], first, count, s.total);
      push({Kind::scope, p, current});
      ++s.queued;
      if (s.total == 1 || s.nextFrame - count == 0) s.headQueued = true;
      // A later shot has come: every earlier one of the path has ended.
      for (Shot& earlier : shots_)
        if (earlier.path == p && &earlier != &s) earlier.ended = true;
    }
    if (s.nextFrame >= s.total) s.ended = true;
  }

  // A poll of one path: the assembler takes the path's next messages in
  // order and, when it emits a block, consumes what it took; a demodulator
  // poll consumes its oldest frames; a waiting call lets go of its reply.
  void pollSome() {
    const unsigned what = rng_() % 3;
    auto& q = b_.queue;
    if (what == 0) {
      const int p = static_cast<int>(rng_() % kScopePaths);
      int take = 1 + static_cast<int>(rng_() % 3);
      for (std::size_t i = 0; i < q.size() && take > 0; ++i) {
        if (entries_[i].kind != Kind::scope || entries_[i].path != p || q[i].isConsumed()) continue;
        if (q[i].flags & SessionRawSequence::kScopeTaken) continue;
        q[i].flags |= SessionRawSequence::kScopeTaken;
        shots_[entries_[i].shot].touched = true;
        --take;
      }
      if (rng_() % 2)
        for (std::size_t i = 0; i < q.size(); ++i)
          if (entries_[i].kind == Kind::scope && entries_[i].path == p && (q[i].flags & SessionRawSequence::kScopeTaken))
            q[i].consume();
    } else if (what == 1) {
      const int p = static_cast<int>(rng_() % kDemodPaths);
      int take = 1 + static_cast<int>(rng_() % 4);
      for (std::size_t i = 0; i < q.size() && take > 0; ++i)
        if (entries_[i].kind == Kind::demod && entries_[i].path == p && q[i].isAvailable()) {
          q[i].consume();
          --take;
        }
    } else {
      for (std::size_t i = 0; i < q.size(); ++i)
        if (entries_[i].kind == Kind::reply && !q[i].isConsumed() && rng_() % 2) q[i].consume();
    }
  }

  // Consumed frames leave from the front, as their buffers are given back.
  void compact() {
    while (!b_.queue.empty() && b_.queue.front().isConsumed()) {
      b_.queue.pop_front();
      entries_.pop_front();
    }
  }

  bool available(std::size_t i) const { return b_.queue[i].isAvailable(); }
  bool taken(std::size_t i) const { return (b_.queue[i].flags & SessionRawSequence::kScopeTaken) != 0; }

  // A shot the bound must find: every frame came from frame 0 to the last,
  // all of it still queued and untouched.
  bool plainlyWhole(const Shot& s) const {
    return s.headQueued && !s.lostOnTheWay && s.ended && !s.touched && s.dropped == 0;
  }

  // What the bound counts, from the test's own knowledge of each frame.
  std::uint64_t countedBytes() const {
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < b_.queue.size(); ++i) {
      const bool stream = entries_[i].kind == Kind::demod || (entries_[i].kind == Kind::scope && !taken(i));
      if (stream && available(i)) bytes += ReceiveQueueBound::charge(b_.queue[i]);
    }
    return bytes;
  }

  void enforce() {
    auto& q = b_.queue;
    const std::uint64_t total = countedBytes();
    const unsigned pick = rng_() % 4;
    const std::uint64_t limit = pick == 0 ? 1 : pick == 1 ? total + 1 + rng_() % 1000 : 1 + rng_() % (total + 1);
    bound_.setLimit(limit);
    std::vector<std::uint16_t> before;
    for (const auto& f : q) before.push_back(f.flags);
    bound_.enforce(q);

    // What went: demodulator frames one by one, shots whole at their first message.
    struct Unit {
      std::size_t position;
      std::uint64_t bytes;
    };
    std::vector<Unit> units;
    std::map<int, std::size_t> shotUnits;  // shot -> its unit
    std::set<int> lossPaths;  // scope paths by number, demodulators from 100 on
    int framesNow = 0;
    for (std::size_t i = 0; i < q.size(); ++i) {
      if (!q[i].isConsumed() || (before[i] & SessionRawSequence::kConsumed)) continue;
      ++framesNow;
      const Entry& e = entries_[i];
      ASSERT_NE(e.kind, Kind::reply) << "a reply went, queue position " << i;
      ASSERT_EQ(before[i] & SessionRawSequence::kHeld, 0) << "a held frame went, position " << i;
      ASSERT_EQ(before[i] & SessionRawSequence::kScopeTaken, 0) << "a message a poll took went, position " << i;
      const std::uint64_t bytes = ReceiveQueueBound::charge(q[i]);
      if (e.kind == Kind::demod) {
        lossPaths.insert(100 + e.path);
        units.push_back({i, bytes});
        continue;
      }
      Shot& s = shots_[e.shot];
      ASSERT_FALSE(s.touched) << "a shot a poll had touched went, position " << i;
      ASSERT_TRUE(s.ended) << "a shot still arriving went, position " << i;
      lossPaths.insert(e.path);
      ++s.dropped;
      const auto [it, first] = shotUnits.emplace(e.shot, units.size());
      if (first) units.push_back({i, 0});
      units[it->second].bytes += bytes;
    }
    for (const auto& [id, unit] : shotUnits) ASSERT_EQ(shots_[id].dropped, shots_[id].queued) << "a shot went in part";
    shotsDropped_ += static_cast<int>(shotUnits.size());
    framesDropped_ += framesNow;
    EXPECT_EQ(bound_.droppedScopeShots(), static_cast<std::uint64_t>(shotsDropped_));
    EXPECT_EQ(bound_.droppedFrames(), static_cast<std::uint64_t>(framesDropped_));

    const std::uint64_t left = countedBytes();
    const std::uint64_t target = limit - limit / 4;
    // Stream data the bound could let go now.
    auto mayGo = [&](std::size_t i) {
      if (!available(i)) return false;
      const Entry& e = entries_[i];
      return e.kind == Kind::demod || (e.kind == Kind::scope && plainlyWhole(shots_[e.shot]));
    };
    if (!units.empty()) {
      // The oldest first, and no more than needed to come down to the target.
      const Unit& last = units.back();
      for (std::size_t i = 0; i < last.position; ++i)
        ASSERT_FALSE(mayGo(i)) << "position " << i << " stayed while " << last.position << " went";
      EXPECT_GT(left + last.bytes, target) << "more went than the bound asks";
      EXPECT_EQ(bound_.queuedBytes(), left);
    }
    if (left > limit || (!units.empty() && left > target)) {
      for (std::size_t i = 0; i < q.size(); ++i)
        ASSERT_FALSE(mayGo(i)) << "position " << i << " could go but stays, " << left << " bytes over " << limit;
    }
    EXPECT_LE(left, bound_.queuedBytes());

    for (int p = 0; p < kScopePaths; ++p) EXPECT_EQ(bound_.takeLoss(upper(scopeName(p))), lossPaths.count(p) == 1);
    for (int p = 0; p < kDemodPaths; ++p) EXPECT_EQ(bound_.takeLoss(demodName(p)), lossPaths.count(100 + p) == 1);
    EXPECT_FALSE(bound_.hasLoss());
  }

  std::mt19937 rng_;
  QueueBuilder b_;
  std::deque<Entry> entries_;
  std::vector<Shot> shots_;
  std::array<int, kScopePaths> currentShot_{-1, -1, -1};
  std::array<std::uint32_t, kScopePaths> sequence_{};
  std::uint32_t singleFrameNumber_ = 0;
  ReceiveQueueBound bound_{1};
  int shotsDropped_ = 0;
  int framesDropped_ = 0;
};

TEST(ReceiveQueueBoundFuzz, OnlyWholeUntouchedShotsGoOldestFirstAndEveryLossIsFlagged) {
  int shots = 0, frames = 0;
  for (unsigned seed = 1; seed <= 1000; ++seed) {
    BoundFuzz fuzz(seed);
    fuzz.run(120);
    ASSERT_FALSE(::testing::Test::HasFailure()) << "seed " << seed;
    shots += fuzz.shotsDropped();
    frames += fuzz.framesDropped();
  }
  // The runs reached what they test.
  EXPECT_GT(shots, 1000);
  EXPECT_GT(frames, 10000);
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
                                           LimitCase{"", ReceiveQueueBound::kDefaultLimitBytes},
                                           // Never a limit other than the default, least of all none.
                                           LimitCase{"-1", ReceiveQueueBound::kDefaultLimitBytes},
                                           LimitCase{"99999999999999999999999", ReceiveQueueBound::kDefaultLimitBytes},
                                           LimitCase{"-18446744073609551616", ReceiveQueueBound::kDefaultLimitBytes},
                                           LimitCase{"1099511627776", ReceiveQueueBound::kLargestLimitBytes},
                                           LimitCase{"1099511627777", ReceiveQueueBound::kDefaultLimitBytes},
                                           LimitCase{"65536", ReceiveQueueBound::kSmallestLimitBytes},
                                           LimitCase{"65535", ReceiveQueueBound::kDefaultLimitBytes}),
                         [](const auto& info) {
                           const char* v = info.param.value;
                           if (!v) return std::string("Unset");
                           if (!*v) return std::string("Empty");
                           std::string name = "Value_";
                           for (const char* c = v; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : 'm';
                           return name;
                         });

}  // namespace
}  // namespace qorvex
