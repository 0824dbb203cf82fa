#include "io/protocol/session/binmsg/client/scope_shot_assembler.hpp"

#include "io/protocol/device/qxcom/little_endian.hpp"
#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "scope_messages.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

namespace qorvex {
namespace {

using binmsg::Bytes;
using test::ScopeFrameFields;
using test::scopeFrame;
using test::scopeMessage;

// Offers messages to the assembler the way poll does, bypassing the socket.
class ScopeHarness {
public:
  explicit ScopeHarness(int apiLevel = 6)
      : clock(std::make_shared<TimeTracker>()),
        assembler(queue, clock, "/dev1/scopes/0/wave", apiLevel, 200'000'000),
        event(std::make_unique<QXEvent>()) {}

  void push(Bytes body) {
    bodies.push_back(std::move(body));
    SessionRawSequence f;
    f.type = kMsgNodeData;
    f.data = bodies.back().data();
    f.length = static_cast<std::uint32_t>(bodies.back().size());
    f.sequenceNumber = sequence++;
    queue.push_back(f);
  }

  // One poll: true when a block was written. An assembler that offers the
  // same message again and again without a block fails instead of spinning.
  bool poll() {
    event->valueType = 0;
    event->count = 0;
    clock->update();
    cursor.synchronise(queue);
    std::size_t offered = 0;
    while (cursor.more(queue)) {
      SessionRawSequence& f = cursor.next(queue);
      if (!f.isAvailable()) continue;
      if (++offered > 4 * queue.size() + 64) {
        ADD_FAILURE() << "the assembler took message " << f.sequenceNumber << " again and again without a block";
        return false;
      }
      if (assembler.addMessage(*event, cursor)) return true;
    }
    clock->update();
    return assembler.checkContinuation(*event);
  }

  std::int16_t sample(std::size_t i) const { return readLittleEndian<std::int16_t>(event->data + 376 + i * 2); }
  std::uint32_t u32(std::size_t at) const { return readLittleEndian<std::uint32_t>(event->data + at); }
  std::uint64_t u64(std::size_t at) const { return readLittleEndian<std::uint64_t>(event->data + at); }

  ReceiveQueue queue;
  std::list<Bytes> bodies;
  std::uint64_t sequence = 0;
  std::shared_ptr<TimeTracker> clock;
  ScopeShotAssembler assembler;
  QueueCursor cursor;
  std::unique_ptr<QXEvent> event;
};

TEST(ScopeShotAssembler, TwoFrameShotInTwoMessagesIsOneBlock) {
  ScopeHarness h;
  ScopeFrameFields s;
  h.push(scopeMessage("/dev1/scopes/0/wave", {scopeFrame(s)}));
  EXPECT_FALSE(h.poll());
  s.frameNumber = 1;
  s.fill = 1024;
  h.push(scopeMessage("/dev1/scopes/0/wave", {scopeFrame(s)}));
  ASSERT_TRUE(h.poll());
  EXPECT_EQ(h.event->valueType, 36u);
  EXPECT_EQ(h.event->count, 1u);
  EXPECT_STREQ(h.event->path, "/DEV1/SCOPES/0/WAVE");
  EXPECT_EQ(h.u32(84), 1024u);      // samplecount per channel
  EXPECT_EQ(h.event->data[81], 1);  // blockmarker
  EXPECT_EQ(h.event->data[80], 0);  // datatransfermode
  EXPECT_EQ(h.event->data[82], 0);  // flags
  EXPECT_EQ(h.event->data[83], 4);
  EXPECT_EQ(h.u64(0), 2024u);        // lastTS + 2^rate
  EXPECT_EQ(h.u64(8), 1000u);
  for (std::size_t i = 0; i < 2048; i += 97) EXPECT_EQ(h.sample(i), static_cast<std::int16_t>(i));
  for (const auto& f : h.queue) EXPECT_TRUE(f.isConsumed());
}

TEST(ScopeShotAssembler, MissingFirstFrameIsFilledWithZeros) {
  ScopeHarness h;
  ScopeFrameFields s;
  s.frameNumber = 1;
  s.fill = 1;
  h.push(scopeMessage("/dev1/scopes/0/wave", {scopeFrame(s)}));
  ASSERT_TRUE(h.poll());
  EXPECT_EQ(h.event->data[82], 1);
  EXPECT_EQ(h.u32(84), 1024u);
  EXPECT_EQ(h.sample(0), 0);
  EXPECT_EQ(h.sample(1023), 0);
  EXPECT_EQ(h.sample(1024), 1);
}

TEST(ScopeShotAssembler, SingleFrameShotIsDeliveredByTheContinuationCheck) {
  ScopeHarness h(4);
  ScopeFrameFields s;
  s.totalFrames = 1;
  s.control = 1;
  s.length = 1024;
  s.preTrigger = 1024;
  s.lastTS = s.triggerTS;
  h.push(scopeMessage("/dev1/scopes/0/wave", {scopeFrame(s)}));
  ASSERT_TRUE(h.poll());
  EXPECT_EQ(h.event->valueType, 35u);
  EXPECT_EQ(h.event->data[80], 3);
  EXPECT_EQ(h.u32(84), 1024u);
  EXPECT_EQ(readLittleEndian<std::int16_t>(h.event->data + 88 + 5 * 2), 5);
}

TEST(ScopeShotAssembler, OverdueContinuationDeliversWhatArrived) {
  ScopeHarness h;
  ScopeFrameFields s;
  s.totalFrames = 3;
  s.length = 1536;
  s.lastTS = s.triggerTS + 1535;
  h.push(scopeMessage("/dev1/scopes/0/wave", {scopeFrame(s)}));
  EXPECT_FALSE(h.poll());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past the 200 ms continuation on purpose
  ASSERT_TRUE(h.poll());
  EXPECT_EQ(h.u32(84), 512u);
}

TEST(ScopeShotAssembler, NewSequenceClosesTheOpenShot) {
  ScopeHarness h;
  ScopeFrameFields s;
  h.push(scopeMessage("/dev1/scopes/0/wave", {scopeFrame(s)}));
  EXPECT_FALSE(h.poll());
  s.sequence = 2;
  h.push(scopeMessage("/dev1/scopes/0/wave", {scopeFrame(s)}));
  ASSERT_TRUE(h.poll());  // what arrived of the first shot
  EXPECT_EQ(h.u32(60), 1u);
  EXPECT_EQ(h.u32(84), 512u);
  EXPECT_EQ(h.event->data[80], 1);
  EXPECT_EQ(h.event->data[81], 0);
  EXPECT_EQ(h.sample(1), 1);
  ASSERT_TRUE(h.poll());  // then its missing tail as zeros
  EXPECT_EQ(h.u32(60), 1u);
  EXPECT_EQ(h.u32(68), 1u);
  EXPECT_EQ(h.event->data[82], 1);
  EXPECT_EQ(h.event->data[81], 1);
  EXPECT_EQ(h.u32(84), 512u);
  EXPECT_EQ(h.sample(1), 0);
  EXPECT_FALSE(h.poll());  // the new shot has begun and waits for its second frame
  EXPECT_FALSE(h.queue.back().isConsumed());
}

TEST(ScopeShotAssembler, TwelveBitSamples) {
  ScopeHarness h(4);
  ScopeFrameFields s;
  s.totalFrames = 1;
  s.control = 1;
  s.dwords = 3;  // 12 bytes: 8 samples
  s.length = 8;
  s.preTrigger = 8;
  s.lastTS = s.triggerTS;
  Bytes f = scopeFrame(s);
  f[52] = 0x21;
  f[53] = 0x43;
  f[54] = 0x65;
  h.push(scopeMessage("/dev1/scopes/0/wave", {f}, 1));
  ASSERT_TRUE(h.poll());
  EXPECT_EQ(readLittleEndian<std::uint16_t>(h.event->data + 88), 0x3210);
  EXPECT_EQ(readLittleEndian<std::uint16_t>(h.event->data + 90), 0x6540);
}

TEST(ScopeShotAssembler, FrameCountBeyondTheBodyIsCorruptedData) {
  ScopeHarness h;
  ScopeFrameFields s;
  Bytes body = scopeMessage("/dev1/scopes/0/wave", {scopeFrame(s)});
  writeLittleEndian<std::uint32_t>(body.data() + 2, 1000);  // claims 1000 frames
  h.push(body);
  EXPECT_THROW(h.poll(), QXException);
  EXPECT_TRUE(h.queue.front().isConsumed());
}

TEST(ScopeShotAssembler, HeaderClaimingMoreDataThanItsFrameIsRefused) {
  ScopeHarness h;
  ScopeFrameFields s;
  Bytes f = scopeFrame(s);
  writeLittleEndian<std::uint32_t>(f.data() + 36, 100000);
  h.push(scopeMessage("/dev1/scopes/0/wave", {f}));
  EXPECT_THROW(h.poll(), QXException);
  EXPECT_TRUE(h.queue.front().isConsumed());
}

TEST(ScopeShotAssembler, FrameCountShortOfTheBodyIsCorruptedData) {
  ScopeHarness h;
  ScopeFrameFields s;
  Bytes body = scopeMessage("/dev1/scopes/0/wave", {scopeFrame(s), scopeFrame(s)});
  writeLittleEndian<std::uint32_t>(body.data() + 2, 1);  // claims one of its two frames
  h.push(body);
  EXPECT_THROW(h.poll(), QXException);
  EXPECT_TRUE(h.queue.front().isConsumed());
}

// A header that asks for more samples than its frames carry, or frames
// that carry more than the longest shot, would make a shot of zeros: it is
// refused naming the path, and the next shot is delivered.
class ShotBeyondItsFrames : public ::testing::TestWithParam<std::pair<std::uint32_t, std::uint32_t>> {};

TEST_P(ShotBeyondItsFrames, IsRefusedAndTheNextShotIsDelivered) {
  ScopeHarness h;
  ScopeFrameFields bad;
  std::tie(bad.length, bad.totalFrames) = GetParam();
  h.push(scopeMessage("/dev1/scopes/0/wave", {scopeFrame(bad)}));
  try {
    h.poll();
    ADD_FAILURE() << "no error";
  } catch (const QXException& e) {
    EXPECT_NE(std::string(e.what()).find("/dev1/scopes/0/wave"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(std::to_string(bad.length)), std::string::npos) << e.what();
  }
  EXPECT_TRUE(h.queue.front().isConsumed());
  ScopeFrameFields s;
  s.sequence = 2;
  h.push(scopeMessage("/dev1/scopes/0/wave", {scopeFrame(s)}));
  s.frameNumber = 1;
  h.push(scopeMessage("/dev1/scopes/0/wave", {scopeFrame(s)}));
  ASSERT_TRUE(h.poll());
  EXPECT_EQ(h.u32(60), 2u);
  EXPECT_EQ(h.u32(84), 1024u);
  EXPECT_EQ(h.event->data[82], 0);
}

INSTANTIATE_TEST_SUITE_P(Headers, ShotBeyondItsFrames,
                         ::testing::Values(std::pair{0x80000000u, 2u}, std::pair{0xFFFFFFFFu, 2u},
                                           std::pair{1025u, 2u}, std::pair{1024u, 0xFFFFFFu}));

// A shot longer than one block: level 4 delivers it in numbered blocks,
// level 1 only its first block.
class LongShot : public ::testing::TestWithParam<int> {};

TEST_P(LongShot, IsSplitIntoBlocks) {
  ScopeHarness h(GetParam());
  ScopeFrameFields s;
  s.control = 1;
  s.length = 3000000;
  s.totalFrames = (s.length + 1023) / 1024;
  s.triggerTS = 10;
  s.lastTS = s.triggerTS + s.length - 1;
  s.preTrigger = 320;  // the frames hold 320 samples more than the shot asks for
  for (std::uint32_t first = 0; first < s.totalFrames; first += 10) {
    std::vector<Bytes> frames;
    for (std::uint32_t k = first; k < std::min(first + 10, s.totalFrames); ++k) {
      s.frameNumber = k;
      frames.push_back(scopeFrame(s));
    }
    h.push(scopeMessage("/dev1/scopes/0/wave", frames));
  }
  ASSERT_TRUE(h.poll());
  if (GetParam() == 1) {
    EXPECT_EQ(h.event->valueType, 4u);
    EXPECT_FALSE(h.poll());  // the rest of the shot does not fit a level-1 event
    return;
  }
  EXPECT_EQ(h.u32(68), 0u);
  EXPECT_EQ(h.event->data[80], 1);
  EXPECT_EQ(h.event->data[81], 0);
  std::uint64_t samples = h.u32(84);
  ASSERT_TRUE(h.poll());
  EXPECT_EQ(h.u32(68), 1u);
  EXPECT_EQ(h.event->data[81], 1);
  EXPECT_EQ(h.event->data[82], 0);
  samples += h.u32(84);
  EXPECT_EQ(samples, 3000000u);
  // One tick past the last delivered sample; the 320 surplus samples were cut.
  EXPECT_EQ(h.u64(0), s.lastTS + 1 - 320);
}

INSTANTIATE_TEST_SUITE_P(Levels, LongShot, ::testing::Values(1, 4, 6), test::CaseName{"ApiLevel"});

// However the server frames a shot into messages (one frame a message, a
// few, or the whole shot in one message larger than any block), the blocks
// carry its samples in order, none lost or repeated where a block ends
// inside a message. Shots at, just below and just above one block.
struct FramingCase {
  int apiLevel;
  std::uint32_t framesPerMessage;  // 0: the whole shot in one message
  std::uint32_t frames;
};
void PrintTo(const FramingCase& c, std::ostream* os) {
  *os << "level" << c.apiLevel << "_" << c.framesPerMessage << "perMessage_" << c.frames << "frames";
}
class ShotFraming : public ::testing::TestWithParam<FramingCase> {};

TEST_P(ShotFraming, DeliversEverySampleOnceInOrder) {
  const FramingCase& c = GetParam();
  ScopeHarness h(c.apiLevel);
  ScopeFrameFields s;
  s.control = 1;
  s.totalFrames = c.frames;
  s.length = c.frames * 1024;  // 512 dwords: 1024 samples a frame
  s.triggerTS = 10;
  s.lastTS = s.triggerTS + s.length - 1;
  const std::uint32_t perMessage = c.framesPerMessage == 0 ? c.frames : c.framesPerMessage;
  for (std::uint32_t first = 0; first < c.frames; first += perMessage) {
    std::vector<Bytes> frames;
    for (std::uint32_t k = first; k < std::min(first + perMessage, c.frames); ++k) {
      s.frameNumber = k;
      frames.push_back(scopeFrame(s));
    }
    h.push(scopeMessage("/dev1/scopes/0/wave", frames));
  }
  // Level 6 holds 4193920 bytes of samples a block after a header of 376
  // bytes, level 4 4194208 after 88.
  const std::uint64_t perBlock = (c.apiLevel == 4 ? 4194208u : 4193920u) / 2;
  const std::size_t first = c.apiLevel == 4 ? 88 : 376;
  const auto sample = [&](std::size_t i) { return readLittleEndian<std::int16_t>(h.event->data + first + i * 2); };
  std::uint64_t delivered = 0;
  for (std::uint32_t block = 0;; ++block) {
    ASSERT_LE(block, s.length / perBlock + 1) << "more blocks than the shot fills";
    ASSERT_TRUE(h.poll()) << "block " << block << " after " << delivered << " samples";
    EXPECT_EQ(h.u32(68), block);
    const std::uint32_t n = h.u32(84);
    ASSERT_LE(n, perBlock);
    // Frame k holds the samples 0, 1, ... 1023: sample i of the shot is i % 1024.
    for (std::uint32_t i = 0; i < n; i += 97)
      ASSERT_EQ(sample(i), static_cast<std::int16_t>((delivered + i) % 1024)) << "block " << block << " sample " << i;
    ASSERT_EQ(sample(n - 1), static_cast<std::int16_t>((delivered + n - 1) % 1024)) << "block " << block;
    delivered += n;
    if (h.event->data[81] == 1) break;
  }
  EXPECT_EQ(delivered, s.length);
  EXPECT_EQ(h.event->data[82], 0) << "the shot came whole";
  EXPECT_FALSE(h.poll());
}

// 2047 frames of 1024 samples fit a block (2096960 samples), 2048 do not.
INSTANTIATE_TEST_SUITE_P(
    BlockSizes, ShotFraming,
    ::testing::Values(FramingCase{6, 0, 2047}, FramingCase{6, 0, 2048}, FramingCase{6, 0, 2049},
                      FramingCase{6, 0, 4100}, FramingCase{6, 1, 2049}, FramingCase{6, 7, 4100},
                      FramingCase{6, 2000, 4100}, FramingCase{4, 0, 2049}, FramingCase{4, 0, 4100}),
    [](const auto& info) {
      std::ostringstream name;
      PrintTo(info.param, &name);
      return name.str();
    });

// Arbitrary scope messages never make the assembler read or write out of bounds.
TEST(ScopeShotAssemblerFuzz, ArbitraryMessagesStayInBounds) {
  std::mt19937 rng(777);
  for (int level : {1, 4, 6}) {
    ScopeHarness h(level);
    for (int round = 0; round < 300; ++round) {
      ScopeFrameFields s;
      s.sequence = rng() % 3;
      s.rate = rng() % 70;
      s.totalFrames = rng() % 5;
      s.control = rng() & 0xFFFF;
      s.frameNumber = rng() % 6;
      s.length = rng() % 3000;
      s.preTrigger = rng() % 3000;
      s.dwords = rng() % 300;
      s.triggerTS = rng() % 5000;
      s.lastTS = rng() % 5000;
      std::vector<Bytes> frames;
      for (int k = 0, n = 1 + rng() % 3; k < n; ++k) {
        frames.push_back(scopeFrame(s));
        ++s.frameNumber;
      }
      Bytes body = scopeMessage("/dev1/scopes/0/wave", frames, static_cast<std::uint16_t>(rng() % 8));
      if (rng() % 5 == 0) body.resize(rng() % body.size());
      for (int k = 0, n = rng() % 4; k < n && !body.empty(); ++k) body[rng() % body.size()] = static_cast<std::uint8_t>(rng());
      h.push(std::move(body));
      try {
        h.poll();
      } catch (const QXException&) {
      }
    }
  }
}

}  // namespace
}  // namespace qorvex
