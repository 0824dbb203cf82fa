#include "plan_fixture.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qorvex::awg {
namespace {

using test::PlanFixture;
using test::WaveformPtr;

TEST(PrefetchPrepareTest, PlaysGetOneImplicitLoadUnlessZeroOrAlreadyLoaded) {
  PlanFixture f(deviceVarnLI);
  const auto w = f.wave("w", 64);
  const auto first = f.play(w);
  const auto zero = f.play(nullptr);
  const auto explicitLoad = f.node(Node::typeLoad);
  explicitLoad->waveform = w;
  const auto loaded = f.play(w);
  loaded->load = explicitLoad;
  explicitLoad->plays.push_back(loaded);
  auto p = f.planner();
  f.root(*p, PlanFixture::chain({first, zero, explicitLoad, loaded}));
  p->prepare();

  EXPECT_EQ(PlanFixture::types(p->root()),
            (std::vector<std::int32_t>{Node::typeLoad, Node::typeLoad, Node::typePlay, Node::typePlay, Node::typeLoad,
                                       Node::typePlay}));
  const auto implicit = first->lockedLoad();
  ASSERT_TRUE(implicit);
  EXPECT_EQ(first->prev.lock(), implicit);
  EXPECT_EQ(implicit->asmID, first->asmID);
  EXPECT_EQ(implicit->waveform, w);
  EXPECT_GT(implicit->cacheRegister, 0);
  EXPECT_EQ(first->cacheRegister, implicit->cacheRegister);
  EXPECT_FALSE(zero->lockedLoad());
  EXPECT_EQ(loaded->lockedLoad(), explicitLoad);
  EXPECT_EQ(p->coreWaveformList(0), std::vector<WaveformPtr>{w});  // registered once
  EXPECT_EQ(w->loadFlags & 1, 1);
  EXPECT_THROW(p->coreWaveformList(1), std::out_of_range);
}

TEST(PrefetchPrepareTest, BranchWithOnlyEmptyAlternativesDropsOut) {
  PlanFixture f(deviceVarnLI);
  const auto before = f.node(Node::typeWtrig);
  const auto branch = f.node(Node::typeBranch);
  const auto after = f.node(Node::typeRate);
  branch->alternatives = {nullptr, nullptr};
  auto p = f.planner();
  f.root(*p, PlanFixture::chain({before, branch, after}));
  p->prepare();
  EXPECT_EQ(before->next, after);
  EXPECT_EQ(after->prev.lock(), before);
}

TEST(PrefetchPrepareTest, SetvarInNestedLoopsIsCopiedToTheHeadOfEachBody) {
  PlanFixture f(deviceVarnLI);
  const auto outer = f.node(Node::typeLoop);
  const auto inner = f.node(Node::typeLoop);
  const auto innerHead = f.node(Node::typeWtrig);
  const auto setvar = f.node(Node::typeSetvar);
  setvar->offsetRegister = 42;
  outer->body = inner;
  inner->prev = outer;
  inner->body = PlanFixture::chain({innerHead, setvar});
  innerHead->prev = inner;
  auto p = f.planner();
  f.root(*p, outer);
  p->prepare();
  for (const auto& loop : {outer, inner}) {
    ASSERT_EQ(loop->body->type, Node::typeSetvar);
    EXPECT_NE(loop->body, setvar);
    EXPECT_EQ(loop->body->offsetRegister, 42);
    EXPECT_EQ(loop->body->asmID, setvar->asmID);
    EXPECT_EQ(loop->body->prev.lock(), loop);
  }
  EXPECT_EQ(outer->body->next, inner);
  EXPECT_EQ(inner->body->next, innerHead);
}

TEST(PrefetchPrepareTest, LockedWaveformPlaysShareOneLoadInFrontOfTheLock) {
  PlanFixture f(deviceVarnLI);
  const auto w = f.wave("w", 64);
  const auto lock = f.node(Node::typeLock);
  lock->waveform = w;
  const auto own = f.node(Node::typeLoad);  // an explicit load of the second play
  own->waveform = w;
  const auto p1 = f.play(w);
  const auto p2 = f.play(w);
  p2->load = own;
  own->plays.push_back(p2);
  auto p = f.planner();
  f.root(*p, PlanFixture::chain({lock, p1, own, p2}));
  p->prepare();
  const auto shared = p1->lockedLoad();
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->next, lock);
  EXPECT_EQ(shared->asmID, lock->asmID);
  EXPECT_EQ(p2->lockedLoad(), shared);
  EXPECT_EQ(shared->plays.size(), 2u);
  EXPECT_EQ(PlanFixture::types(p->root()),
            (std::vector<std::int32_t>{Node::typeLoad, Node::typeLoad, Node::typeLock, Node::typePlay, Node::typePlay}));
}

TEST(PrefetchPrepareTest, PerCoreWaveformsLandInTheirCoresLists) {
  PlanFixture f(deviceCorvan, PrefetchSettings{.coreCount = 4});
  std::vector<WaveformPtr> waves{f.wave("w0", 32), f.wave("w1", 32), nullptr, f.wave("w3", 32)};
  const auto a = f.node(Node::typeDummyPlay);
  a->coreWaveforms = waves;
  const auto b = f.node(Node::typeDummyPlay);
  b->coreWaveforms = waves;
  auto p = f.planner();
  f.root(*p, PlanFixture::chain({a, b}));
  p->prepare();
  for (std::size_t i : {0u, 1u, 3u}) EXPECT_EQ(p->coreWaveformList(i), std::vector<WaveformPtr>{waves[i]}) << i;
  EXPECT_TRUE(p->coreWaveformList(2).empty());
}

TEST(PrefetchPrepareTest, PlayedWaveformIsPaddedToGranularityAndSplitWhenLargerThanItsShare) {
  PlanFixture f(deviceCorvan);  // granularity 16, minimum 32, cache 1 MiB
  const auto small = f.wave("small", 100, 2);
  const auto big = f.wave("big", 400000);  // 800000 bytes
  const auto branch = f.node(Node::typeBranch);
  const auto p1 = f.play(small);
  const auto p2 = f.play(big);
  branch->alternatives = {p1, p2};
  auto p = f.planner();
  f.root(*p, branch);
  p->prepare();
  EXPECT_EQ(small->signal.length, 112u);
  EXPECT_EQ(small->signal.samples.size(), 224u);
  EXPECT_EQ(small->signal.samples.back(), 0.0);
  EXPECT_EQ(small->signal.markers.back(), 0);
  EXPECT_EQ(p->maxConcurrency(), 2u);
  EXPECT_EQ(p1->parts, 1u);
  // Share 512 KiB < 800000 bytes: 2 * 800000 / 524288 + 1 = 4 parts.
  EXPECT_EQ(p2->parts, 4u);
  EXPECT_EQ(p2->lockedLoad()->parts, 4u);
  EXPECT_EQ(p2->lockedLoad()->addressRegister, p2->addressRegister);
}

TEST(PrefetchPrepareTest, MarkFixedTakesTheFirstPlayAndSmallWaveforms) {
  PlanFixture f(deviceCorvan, PrefetchSettings{.fifoPlayMode = true});
  const auto big1 = f.wave("big1", 100000);
  const auto big2 = f.wave("big2", 100000);
  const auto big3 = f.wave("big3", 100000);
  const auto small = f.wave("small", 32);
  for (const auto& w : {big1, big2, big3}) w->allocSize = 200000;
  small->allocSize = 64;
  const auto a = f.play(big1);
  const auto b = f.play(big2);
  const auto c = f.play(small);
  const auto d = f.play(big3);
  auto p = f.planner();
  f.root(*p, PlanFixture::chain({a, b, c, d}));
  p->markFixed();
  EXPECT_TRUE(big1->fixed);   // the first play met
  EXPECT_TRUE(small->fixed);  // below two pages
  // From big2's play the walk back meets only fixed waveforms and runs out;
  // from big3's it meets big2's play, not fixed, so big3 needs the fixed place.
  EXPECT_FALSE(big2->fixed);
  EXPECT_TRUE(big3->fixed);
}

}  // namespace
}  // namespace qorvex::awg
