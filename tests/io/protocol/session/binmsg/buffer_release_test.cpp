#include "io/protocol/session/binmsg/server/buffer_release.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace qorvex {
namespace {

TEST(ReleaseBuffers, GivesBackABufferOnlyWhenAllItsFramesAreConsumed) {
  ReceiveQueue q;
  auto add = [&](std::uint16_t buffer, std::uint64_t seq) {
    SessionRawSequence f;
    f.bufferId = buffer;
    f.sequenceNumber = seq;
    q.push_back(f);
  };
  add(0, 0);
  add(0, 1);
  add(1, 2);
  std::vector<std::uint16_t> given;
  auto giveBack = [&](std::uint16_t id) { given.push_back(id); };
  BufferRelease release;
  q[2].consume();
  release(q, giveBack);
  EXPECT_EQ(given, std::vector<std::uint16_t>{1});  // a later buffer goes back before an earlier one
  EXPECT_EQ(q.size(), 3u);
  q[0].consume();
  release(q, giveBack);
  EXPECT_EQ(given.size(), 1u);
  q[1].consume();
  release(q, giveBack);
  EXPECT_EQ(given, (std::vector<std::uint16_t>{1, 0}));
  EXPECT_TRUE(q.empty());
}

// Calls that find nothing consumed skip the queue; a frame consumed later
// still gives its buffer back.
TEST(ReleaseBuffers, ABufferGoesBackWhenItsFramesAreConsumedAfterCallsThatFoundNothing) {
  ReceiveQueue q;
  for (std::uint16_t i = 0; i < 4; ++i) {
    SessionRawSequence f;
    f.bufferId = static_cast<std::uint16_t>(i / 2);
    f.sequenceNumber = i;
    q.push_back(f);
  }
  std::vector<std::uint16_t> given;
  auto giveBack = [&](std::uint16_t id) { given.push_back(id); };
  BufferRelease release;
  release(q, giveBack);
  release(q, giveBack);
  EXPECT_TRUE(given.empty());
  q[2].consume();
  release(q, giveBack);
  EXPECT_TRUE(given.empty());
  q[3].consume();
  release(q, giveBack);
  release(q, giveBack);
  EXPECT_EQ(given, std::vector<std::uint16_t>{1});
  q[0].consume();
  q[1].consume();
  release(q, giveBack);
  EXPECT_EQ(given, (std::vector<std::uint16_t>{1, 0}));
  EXPECT_TRUE(q.empty());
}

// A frame kept at the front holds the released frames behind it in the
// queue; a buffer given back and used again at once follows its own released
// frames there, and must still go back each time its new frames are consumed.
TEST(ReleaseBuffers, ABufferUsedAgainBehindItsOwnReleasedFramesGoesBackEachTime) {
  ReceiveQueue q;
  std::uint64_t seq = 0;
  auto add = [&](std::uint16_t buffer) {
    SessionRawSequence f;
    f.bufferId = buffer;
    f.sequenceNumber = seq++;
    q.push_back(f);
  };
  add(0);  // kept unpolled at the front
  std::vector<std::uint16_t> given;
  auto giveBack = [&](std::uint16_t id) { given.push_back(id); };
  BufferRelease release;
  for (int round = 0; round < 3; ++round) {
    add(1);
    add(1);
    q[q.size() - 2].consume();
    q.back().consume();
    release(q, giveBack);
  }
  EXPECT_EQ(given, (std::vector<std::uint16_t>{1, 1, 1}));
  EXPECT_EQ(q.size(), 7u);  // behind the front frame until it goes
  q.front().consume();
  release(q, giveBack);
  EXPECT_EQ(given, (std::vector<std::uint16_t>{1, 1, 1, 0}));
  EXPECT_TRUE(q.empty());
}

// Random traffic: receives of one to four frames into the lowest free buffer
// id (as the receive pool picks them), frames consumed in any order, some
// queue positions held unconsumed for long, releases in between. After every
// release the buffers given back, and the frames left in the queue, are those
// of a plain walk over the whole queue: a buffer goes back once, as soon as
// every frame of its run is consumed, and never while one is not.
TEST(ReleaseBuffersFuzz, GiveBackWhatAWalkOverTheQueueWould) {
  struct ModelFrame {
    std::uint16_t buffer;
    bool consumed = false;
    bool released = false;
  };
  int givenBack = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    ReceiveQueue q;
    std::deque<ModelFrame> model;
    std::vector<bool> inUse(4096, false);
    BufferRelease release;
    std::uint64_t sequence = 0;
    for (int step = 0; step < 400; ++step) {
      const unsigned what = rng() % 8;
      if (what < 3) {
        std::uint16_t id = 0;
        while (inUse[id]) ++id;
        ASSERT_LT(id, 4000) << "seed " << seed;
        inUse[id] = true;
        for (unsigned n = 1 + rng() % 4; n > 0; --n) {
          SessionRawSequence f;
          f.bufferId = id;
          f.sequenceNumber = sequence++;
          q.push_back(f);
          model.push_back({id});
        }
        // Admitted after the receive, as the socket session does; or at the next release.
        if (rng() % 2) release.admit(q);
      } else if (what < 6 && !q.empty()) {
        // Mostly recent frames (replies), now and then old ones (polls).
        const std::size_t k = rng() % 3 ? q.size() - 1 - rng() % std::min<std::size_t>(q.size(), 6) : rng() % q.size();
        q[k].consume();
        q[k].consume();  // twice counts once
        model[k].consumed = true;
      } else {
        std::vector<std::uint16_t> given;
        release(q, [&](std::uint16_t id) { given.push_back(id); });
        // The plain walk over the model.
        std::vector<std::uint16_t> expected;
        for (std::size_t i = 0; i < model.size();) {
          if (model[i].released) {
            ++i;
            continue;
          }
          std::size_t end = i;
          bool all = true;
          for (; end < model.size() && model[end].buffer == model[i].buffer && !model[end].released; ++end)
            all = all && model[end].consumed;
          if (all) {
            expected.push_back(model[i].buffer);
            for (std::size_t j = i; j < end; ++j) model[j].released = true;
          }
          i = end;
        }
        while (!model.empty() && model.front().released) model.pop_front();
        ASSERT_EQ(given, expected) << "seed " << seed << " step " << step;
        ASSERT_EQ(q.size(), model.size()) << "seed " << seed << " step " << step;
        for (const std::uint16_t id : given) inUse[id] = false;
        givenBack += static_cast<int>(given.size());
      }
    }
  }
  EXPECT_GT(givenBack, 5000);  // the runs reached what they test
}

}  // namespace
}  // namespace qorvex
