// A queue's blocks kept for its next frames: after the queue filled once,
// filling and draining it again takes nothing from the heap; no more blocks
// are kept than the bound; the queue behaves as a plain deque whatever is
// done to it (moved, swapped, copied, assigned), its elements intact.
#include "utils/mem/recycling_allocator.hpp"

#include "support/address_sanitizer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <utility>

namespace qorvex {
namespace {

struct Frame {
  std::uint64_t number = 0;
  std::string path;  // long enough to live on the heap: a copy error shows
};

Frame makeFrame(std::uint64_t n) { return Frame{n, "/dev" + std::to_string(n) + "/demods/0/sample/with/a/long/tail"}; }

using Queue = std::deque<Frame, RecyclingAllocator<Frame, Frame, 64>>;

TEST(RecyclingAllocator, ADrainedQueueFillsAgainFromItsKeptBlocks) {
  Queue queue;
  for (std::uint64_t n = 0; n < 200; ++n) queue.push_back(makeFrame(n));
  while (!queue.empty()) queue.pop_front();
  const std::size_t kept = queue.get_allocator().keeper()->kept();
  EXPECT_GT(kept, 10u) << "the blocks the drained queue gave back are kept";
  // Refilled to the same length, it takes its blocks from the kept ones.
  for (std::uint64_t n = 0; n < 200; ++n) queue.push_back(makeFrame(n));
  EXPECT_LT(queue.get_allocator().keeper()->kept(), kept);
  for (std::uint64_t n = 0; n < 200; ++n) {
    ASSERT_EQ(queue.front().number, n);
    ASSERT_EQ(queue.front().path, makeFrame(n).path);
    queue.pop_front();
  }
}

TEST(RecyclingAllocator, KeepsNoMoreBlocksThanItsBound) {
  Queue queue;
  for (std::uint64_t n = 0; n < 5000; ++n) queue.push_back(makeFrame(n));
  queue.clear();
  EXPECT_EQ(queue.get_allocator().keeper()->kept(), 64u);
}

TEST(RecyclingAllocator, MovedSwappedCopiedAndAssignedQueuesKeepTheirFrames) {
  Queue a;
  for (std::uint64_t n = 0; n < 100; ++n) a.push_back(makeFrame(n));
  Queue b(std::move(a));
  a.push_back(makeFrame(1000));  // the moved-from queue is still usable
  ASSERT_EQ(a.size(), 1u);
  Queue c(b);  // a copy keeps blocks of its own
  EXPECT_NE(c.get_allocator().keeper(), b.get_allocator().keeper());
  std::swap(a, c);
  ASSERT_EQ(a.size(), 100u);
  ASSERT_EQ(c.size(), 1u);
  c = std::move(b);
  b = a;
  for (const Queue* q : {&a, &b, &c}) {
    ASSERT_EQ(q->size(), 100u);
    for (std::uint64_t n = 0; n < 100; ++n) ASSERT_EQ((*q)[n].path, makeFrame(n).path);
  }
}

// A block kept for later is given back as far as the queue knows: an access
// to a frame popped from it is reported, as one into freed heap memory is.
TEST(RecyclingAllocatorDeathTest, AnAccessToAKeptBlockIsReportedBySanitizer) {
  if (!test::kAddressSanitizerBuild) GTEST_SKIP() << "only an AddressSanitizer build reports it";
  EXPECT_DEATH(
      {
        test::reportToStderr();
        Queue queue;
        for (std::uint64_t n = 0; n < 100; ++n) queue.push_back(makeFrame(n));
        const Frame* gone = &queue[0];
        while (!queue.empty()) queue.pop_front();
        const volatile std::uint64_t* number = &gone[1].number;
        std::uint64_t read = *number;
        (void)read;
      },
      test::kPoisonedAccessReport);
}

// Random pushes and pops at both ends against a plain deque.
TEST(RecyclingAllocator, BehavesAsAPlainDequeUnderRandomUse) {
  std::mt19937_64 random(20261217);
  Queue queue;
  std::deque<Frame> plain;
  std::uint64_t next = 0;
  for (int step = 0; step < 100000; ++step) {
    const auto choice = random() % 10;
    if (choice < 5) {
      queue.push_back(makeFrame(next));
      plain.push_back(makeFrame(next++));
    } else if (choice < 6) {
      queue.push_front(makeFrame(next));
      plain.push_front(makeFrame(next++));
    } else if (!plain.empty() && choice < 9) {
      queue.pop_front();
      plain.pop_front();
    } else if (!plain.empty()) {
      queue.pop_back();
      plain.pop_back();
    }
    ASSERT_EQ(queue.size(), plain.size());
    if (!plain.empty()) {
      ASSERT_EQ(queue.front().number, plain.front().number);
      ASSERT_EQ(queue.back().path, plain.back().path);
    }
  }
}

}  // namespace
}  // namespace qorvex
