#include "qxAWG/qxAWGCompilerLib/prefetch/cache.hpp"

#include "plan_fixture.hpp"

#include <gtest/gtest.h>

namespace qorvex::awg {
namespace {

using test::PlanFixture;
using test::WaveformPtr;

struct CacheTest : ::testing::Test {
  PlanFixture f{deviceVarnLI};
  WaveformPtr a = f.wave("a", 16), b = f.wave("b", 16), c = f.wave("c", 16);
};

std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges(const Cache& cache) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const auto& s : cache.slots()) out.emplace_back(s->position, s->size);
  return out;
}

TEST_F(CacheTest, FixedPositionPlacesEverythingAtZeroAndRecordsNothing) {
  Cache cache(1024, 32, true);
  EXPECT_EQ(cache.allocate(a, 100, 1, false)->position, 0u);
  EXPECT_EQ(cache.allocate(b, 100, 1, false)->position, 0u);
  EXPECT_TRUE(cache.slots().empty());
}

TEST_F(CacheTest, AppendsAfterTheLastSlotThenFallsBackToBestFit) {
  Cache cache(1024, 32, false);
  const auto p1 = cache.place(a, 100, false);  // rounded to 128
  const auto p2 = cache.place(b, 500, false);  // 512
  EXPECT_EQ(p1->position, 0u);
  EXPECT_EQ(p1->size, 128u);
  EXPECT_EQ(p2->position, 128u);
  // 384 bytes are left after the last slot; 400 do not fit there, and with
  // no gap between the slots the cache is full.
  try {
    cache.place(c, 400, false);
    FAIL() << "expected cache memory full";
  } catch (const CacheException& e) {
    EXPECT_STREQ(e.what(), "cache memory full");
  }
}

TEST_F(CacheTest, BestFitTakesAnExactGapBeforeALargerEarlierOne) {
  Cache cache(4096, 32, false);
  const auto s1 = cache.place(a, 256, false);
  const auto s2 = cache.place(b, 256, false);
  const auto s3 = cache.place(c, 256, false);
  const auto s4 = cache.place(f.wave("d", 16), 3328, false);  // the cache is full now
  // Gaps of 256 (s1 freed) and 128 (half of s3): 128 fits exactly.
  s1->state = CachePointer::stateFree;
  auto half = std::make_shared<CachePointer>(*s3);
  half->size = 128;
  half->position = 640;
  cache.insert(half);  // drops s3, which it overlaps
  const auto p = cache.getBestPosition(128, true);
  EXPECT_EQ(p->position, 512u);
  EXPECT_EQ(s2->position, 256u);
  EXPECT_EQ(s4->position, 768u);
}

TEST_F(CacheTest, FreeAndLockedSlotsAreGapsForBestFitButNotForAppend) {
  Cache cache(1024, 32, false);
  const auto s1 = cache.place(a, 256, false);
  cache.place(b, 768, false);
  a->locked = true;
  EXPECT_EQ(cache.getBestPosition(256, true)->position, 0u);
  a->locked = false;
  s1->state = CachePointer::stateFree;
  EXPECT_EQ(cache.getBestPosition(200, true)->position, 0u);
  // Append mode looks only at the last slot, whatever its state: no room.
  cache.slots().back()->state = CachePointer::stateFree;
  EXPECT_EQ(cache.getBestPosition(64, false)->position, 0u);  // best fit over all-free slots
}

TEST_F(CacheTest, InsertRemovesEverySlotItOverlaps) {
  Cache cache(1024, 32, false);
  cache.place(a, 128, false);
  cache.place(b, 128, false);
  cache.place(c, 128, false);
  auto wide = std::make_shared<CachePointer>();
  wide->position = 64;
  wide->size = 128;  // overlaps [0,128) and [128,256)
  cache.insert(wide);
  EXPECT_EQ(ranges(cache), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{64, 128}, {256, 128}}));
}

TEST_F(CacheTest, WaveformLargerThanItsShareIsSplitIntoADoubleBuffer) {
  Cache cache(1024, 32, false);
  const auto slot = cache.allocate(a, 3000, 2, false);
  // share 512: f = 5, g = 5, parts 6, 3000 / 6 = 500 rounded to 512.
  EXPECT_EQ(slot->size, 512u);
  EXPECT_EQ(slot->count, 3000u / 256 + 1);
  EXPECT_EQ(slot->toggleMask, ~(0u ^ 256u));
  // Forced, the same request is placed whole (and here overruns nothing).
  Cache forced(8192, 32, false);
  EXPECT_EQ(forced.allocate(a, 3000, 8, true)->count, 1u);
}

TEST_F(CacheTest, NoShareLeftIsCacheFullNotADivisionByZero) {
  // share 0 (more concurrency than free bytes) and share 1 (a split slot
  // that rounds to nothing) both used to divide by zero.
  struct Case {
    std::uint32_t concurrency;
  };
  for (const Case k : {Case{2048}, Case{1024}, Case{0xffffffffu}}) {
    Cache cache(1024, 32, false);
    try {
      cache.allocate(a, 4096, k.concurrency, false);
      ADD_FAILURE() << "concurrency " << k.concurrency << " did not fail";
    } catch (const CacheException& e) {
      EXPECT_STREQ(e.what(), "cache memory full") << k.concurrency;
    }
  }
}

TEST_F(CacheTest, PlayReleasesTheEarlierPlayedSlotAndMarksThisOne) {
  Cache cache(1024, 32, false);
  const auto s1 = cache.place(a, 128, false);
  const auto s2 = cache.place(b, 128, false);
  cache.play(s1, 3);
  EXPECT_EQ(s1->state, CachePointer::statePlayed);
  cache.play(s2, 0);  // s1 is freed, s2 stays needed
  EXPECT_EQ(s1->state, CachePointer::stateFree);
  EXPECT_EQ(s2->state, CachePointer::statePlayedNeeded);
  cache.play(s1, 3);  // s2 is occupied again
  EXPECT_EQ(s2->state, CachePointer::stateOccupied);
  try {
    cache.play(nullptr, 3);
    FAIL();
  } catch (const CacheException& e) {
    EXPECT_STREQ(e.what(), "tried to play a NULL pointer");
  }
}

TEST_F(CacheTest, ContainsAndReclaimMatchWaveformsByNameAndCloneSharesSlots) {
  Cache cache(1024, 32, false);
  const auto s1 = cache.place(a, 128, false);
  s1->state = CachePointer::stateFree;
  auto probe = std::make_shared<CachePointer>(*s1);
  probe->waveform = f.wave("a", 16);  // another object of the same name
  EXPECT_TRUE(cache.contains(probe));
  EXPECT_FALSE(cache.contains(nullptr));
  const auto copy = cache.clone();
  copy->reclaim(probe);
  EXPECT_EQ(s1->state, CachePointer::stateOccupied);  // seen through the original
  copy->place(b, 128, false);
  EXPECT_EQ(cache.slots().size(), 1u);  // a slot added to the clone is not
  probe->size = 64;
  EXPECT_FALSE(cache.contains(probe));
}

}  // namespace
}  // namespace qorvex::awg
