#include "plan_fixture.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace qorvex::awg {
namespace {

using test::NodePtr;
using test::PlanFixture;
using test::WaveformPtr;

std::vector<NodePtr> loadsIn(NodePtr n) {
  std::vector<NodePtr> out;
  for (; n; n = n->next)
    if (n->type == Node::typeLoad && n->waveform) out.push_back(n);
  return out;
}

TEST(LoadPlacementTest, EverythingThatFitsIsLoadedOnceUpFrontInListOrder) {
  PlanFixture f(deviceVarnLI);
  const auto a = f.wave("a", 64);
  const auto b = f.wave("b", 64);
  const auto p1 = f.play(a);
  const auto p2 = f.play(b);
  const auto p3 = f.play(a);
  auto p = f.planner();
  f.root(*p, PlanFixture::chain({p1, p2, p3}));
  p->prepare();
  p->place();
  EXPECT_TRUE(p->upFront());
  EXPECT_TRUE(f.warnings.empty());
  EXPECT_EQ(PlanFixture::types(p->root()),
            (std::vector<std::int32_t>{Node::typeLoad, Node::typeLoad, Node::typeLoad, Node::typePlay, Node::typePlay,
                                       Node::typePlay}));
  const auto loads = loadsIn(p->root());
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[0]->waveform, a);
  EXPECT_EQ(loads[1]->waveform, b);
  for (const auto& [play, load] : {std::pair{p1, loads[0]}, {p2, loads[1]}, {p3, loads[0]}}) {
    EXPECT_EQ(play->lockedLoad(), load);
    EXPECT_EQ(play->cacheRegister, load->cacheRegister);
    EXPECT_EQ(load->asmID, p->root()->asmID);
  }
  EXPECT_EQ(loads[0]->plays.size(), 2u);
  ASSERT_TRUE(loads[0]->cacheSlot && loads[1]->cacheSlot);
  EXPECT_EQ(loads[0]->cacheSlot->position, 0u);
  EXPECT_EQ(loads[1]->cacheSlot->position, 128u);
}

TEST(LoadPlacementTest, ExplicitPrefetchLoadsUpFrontEvenWhenTooLargeAndSkipsPlainLoadedWaveforms) {
  PlanFixture f(deviceVarnLI, PrefetchSettings{.explicitPrefetch = true});
  const auto big = f.wave("big", 80000);  // 160000 bytes, beyond the 128 KiB cache
  big->inCache = true;
  const auto plain = f.wave("plain", 64);
  const auto prefetch = f.node(Node::typePlainLoad);
  prefetch->waveform = plain;
  const auto play = f.play(big);
  auto p = f.planner();
  f.root(*p, PlanFixture::chain({prefetch, play}));
  p->prepare();
  p->place();
  EXPECT_TRUE(p->upFront());
  EXPECT_TRUE(f.warnings.empty());
  const auto loads = loadsIn(p->root());
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0]->waveform, big);
  EXPECT_EQ(loads[0]->emitPrefetch, 1);
  EXPECT_EQ(play->addressRegister, loads[0]->addressRegister);
  EXPECT_EQ(loads[0]->cacheSlot->position, 0u);  // explicit prefetch: one fixed place
}

TEST(LoadPlacementTest, TargetsMarkTheEndOfTheUpFrontLoads) {
  struct Case {
    std::uint32_t device;
    std::uint64_t cores;
    std::int32_t after;  // type following the up-front load
  };
  for (const auto k : {Case{deviceCorvan, 2, Node::typeSyncMosket}, Case{deviceBriskSG, 1, Node::typeAwgReady},
                       Case{deviceBriskQC, 1, Node::typeAwgReady}, Case{deviceVarnLI, 1, Node::typePlay},
                       Case{deviceCorvan, 1, Node::typePlay}}) {
    PlanFixture f(k.device, PrefetchSettings{.coreCount = k.cores});
    const auto play = f.play(f.wave("w", 64));
    auto p = f.planner();
    f.root(*p, play);
    p->prepare();
    p->place();
    const auto load = p->root()->next;
    ASSERT_TRUE(load && load->type == Node::typeLoad) << k.device;
    ASSERT_TRUE(load->next) << k.device;
    EXPECT_EQ(load->next->type, k.after) << k.device;
    if (k.after != Node::typePlay) {
      EXPECT_EQ(load->next->asmID, load->asmID) << k.device;
    }
  }
}

TEST(LoadPlacementTest, BriskWaveformsBeyondTheCacheAreRefused) {
  PlanFixture f(deviceBriskSG);
  const auto play = f.play(f.wave("w", 0x40000));  // 512 KiB > 384 KiB
  auto p = f.planner();
  f.root(*p, play);
  p->prepare();
  try {
    p->place();
    FAIL();
  } catch (const QXAWGCompilerException& e) {
    EXPECT_EQ(std::string(e.what()), "waveforms are not fitting into wave memory");
  }
}

// VarnLI: y nearly fills the 128 KiB cache, x does not fit beside it.
struct TooLarge {
  explicit TooLarge(std::uint32_t device = deviceVarnLI, std::uint64_t cores = 1)
      : f(device, PrefetchSettings{.coreCount = cores}) {}
  PlanFixture f;
  WaveformPtr y = f.wave("y", 65000);
  WaveformPtr x = f.wave("x", 1000);
};

TEST(LoadPlacementTest, NotFittingWarnsAndMergesALoadIntoThePrecedingPlaysLoad) {
  TooLarge t;
  const auto py = t.f.play(t.y);
  const auto px1 = t.f.play(t.x);
  const auto px2 = t.f.play(t.x);
  auto p = t.f.planner();
  t.f.root(*p, PlanFixture::chain({py, px1, px2}));
  p->prepare();
  const auto lx1 = px1->lockedLoad();
  p->place();
  EXPECT_FALSE(p->upFront());
  EXPECT_EQ(t.f.warnings, std::vector<std::string>{formatMessage(48)});
  EXPECT_EQ(PlanFixture::types(p->root()),
            (std::vector<std::int32_t>{Node::typeLoad, Node::typeLoad, Node::typePlay, Node::typeLoad, Node::typePlay,
                                       Node::typePlay}));
  EXPECT_EQ(px2->lockedLoad(), lx1);
  EXPECT_EQ(px2->cacheRegister, lx1->cacheRegister);
  EXPECT_EQ(px1->slotRelease, 0u);
  EXPECT_EQ(lx1->plays.size(), 2u);
}

TEST(LoadPlacementTest, NotFittingOnTwoCorvanCoresWarnsOfSyncBeforeEveryPlay) {
  TooLarge t(deviceCorvan, 2);
  t.y = t.f.wave("y", 524000);  // with x just beyond the 1 MiB Corvan cache
  auto p = t.f.planner();
  t.f.root(*p, PlanFixture::chain({t.f.play(t.y), t.f.play(t.x)}));
  p->prepare();
  p->place();
  EXPECT_EQ(t.f.warnings, std::vector<std::string>{formatMessage(47)});
  EXPECT_EQ(p->root()->next->type, Node::typeSyncMosket);
}

TEST(LoadPlacementTest, LoadMovesInFrontOfAWaitForTriggerAndOfAVornikSync) {
  for (const auto type : {Node::typeWtrig, Node::typeSyncVornik}) {
    TooLarge t;
    const auto py = t.f.play(t.y);
    const auto stop = t.f.node(type);
    const auto px = t.f.play(t.x);
    auto p = t.f.planner();
    t.f.root(*p, PlanFixture::chain({py, stop, px}));
    p->prepare();
    p->place();
    const auto lx = px->lockedLoad();
    ASSERT_TRUE(lx);
    EXPECT_EQ(lx->next, stop) << type;
    EXPECT_EQ(stop->next, px) << type;
    EXPECT_EQ(lx->prev.lock(), py) << type;
    EXPECT_EQ(lx->asmID, stop->asmID) << type;
  }
}

TEST(LoadPlacementTest, LongChainsAreWalkedDumpedAndReleasedWithoutRecursion) {
  // An unrolled loop: 10^5 nodes along next.
  PlanFixture f(deviceVarnLI);
  const auto w = f.wave("w", 16);
  auto p = f.planner();
  auto head = makeNode(Node::typeLoad, 1);
  head->waveform = w;
  auto tail = head;
  for (int i = 0; i < 100000; ++i) {
    auto n = makeNode(i % 2 ? Node::typeLoad : Node::typePlay, i + 2);
    n->waveform = w;
    tail->next = n;
    n->prev = tail;
    tail = n;
  }
  // 50001 loads of 32 bytes, 50000 plays freeing them.
  EXPECT_EQ(p->balance(head), 32);
  std::ostringstream out;
  p->dump(head, 0, out);
  const auto text = out.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 100001);
  EXPECT_NE(text.find("load w (1) with Rffffffff asmID 1(20,0)\n"), std::string::npos);
  tail.reset();
  head.reset();  // the destructor releases the chain iteratively
}

// A random plan of plays (some of zeros, some of an empty waveform, some at
// a setvar's offset), waits, setvars, rates, loops and branches.
class RandomPlan {
public:
  RandomPlan(PlanFixture& f, std::uint32_t seed) : f_(f), random_(seed) {
    waves_ = {f.wave("a", 64), f.wave("b", 1000), f.wave("empty", 0), f.wave("c", 30000)};
  }

  NodePtr chain(int depth) {
    NodePtr first, last;
    const int length = pick(1, depth == 0 ? 14 : 5);
    for (int i = 0; i < length; ++i) {
      auto n = node(depth);
      if (last) {
        last->next = n;
        n->prev = last;
      } else {
        first = n;
      }
      last = n;
    }
    return first;
  }

private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  NodePtr node(int depth) {
    const int kind = pick(0, depth < 2 ? 9 : 6);
    if (kind <= 3) {
      const int wave = pick(-1, 3);
      return f_.play(wave < 0 ? nullptr : waves_[wave], 0, pick(0, 3) == 0 ? 5 : -1);
    }
    if (kind == 4) return f_.node(Node::typeWtrig);
    if (kind == 5) {
      auto n = f_.node(Node::typeSetvar);
      n->offsetRegister = pick(5, 6);
      return n;
    }
    if (kind == 6) {
      auto n = f_.node(Node::typeRate);
      n->globalRate = pick(0, 3);
      return n;
    }
    if (kind <= 8) {
      auto loop = f_.node(Node::typeLoop);
      // Room before a loop lets loads move into and out of its body.
      if (pick(0, 1) == 0) loop->freeBytes = 1u << 20;
      loop->body = chain(depth + 1);
      loop->body->prev = loop;
      return loop;
    }
    auto branch = f_.node(Node::typeBranch);
    for (int i = pick(1, 3); i > 0; --i) {
      auto alternative = pick(0, 4) == 0 ? nullptr : chain(depth + 1);
      if (alternative) alternative->prev = branch;
      branch->alternatives.push_back(alternative);
    }
    return branch;
  }

  PlanFixture& f_;
  std::mt19937 random_;
  std::vector<WaveformPtr> waves_;
};

TEST(LoadPlacementTest, ResumingAfterAMoveGivesWhatWalkingAgainFromTheRootGives) {
  // The plan after hoisting, walked again from the root after every change
  // (the plain, quadratic form) and resumed where the change happened.
  int loopMoves = 0;  // loads moved into a loop body, or copied to its end
  auto countLoopMoves = [&loopMoves](const NodePtr& root) {
    std::vector<NodePtr> stack{root};
    while (!stack.empty()) {
      const auto n = stack.back();
      stack.pop_back();
      if (n->type == Node::typeLoad && (n->loopVisits > 0 || n->lockedLoad())) ++loopMoves;
      for (const auto& c : {n->next, n->body})
        if (c) stack.push_back(c);
      for (const auto& a : n->alternatives)
        if (a) stack.push_back(a);
    }
  };
  auto hoisted = [&countLoopMoves](std::uint32_t seed, bool restart) {
    PlanFixture f(deviceVarnLI);
    RandomPlan plan(f, seed);
    auto p = f.planner();
    f.root(*p, plan.chain(0));
    p->prepare();
    p->setRestartFromRoot(restart);
    p->hoistLoads(p->root());
    if (!restart) countLoopMoves(p->root());
    std::ostringstream out;
    p->dump(nullptr, 0, out);
    return out.str();
  };
  int moved = 0;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    const auto plain = hoisted(seed, true);
    ASSERT_EQ(hoisted(seed, false), plain) << "seed " << seed;
    PlanFixture f(deviceVarnLI);
    RandomPlan plan(f, seed);
    auto p = f.planner();
    f.root(*p, plan.chain(0));
    p->prepare();
    std::ostringstream before;
    p->dump(nullptr, 0, before);
    moved += before.str() != plain;
  }
  EXPECT_GT(moved, 40);  // the plans do exercise the moves and merges
  EXPECT_GT(loopMoves, 0);
}

}  // namespace
}  // namespace qorvex::awg
