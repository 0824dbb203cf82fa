#include "plan_fixture.hpp"

#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

namespace qorvex::awg {
namespace {

using test::NodePtr;
using test::PlanFixture;

NodePtr precomp(PlanFixture& f, std::uint32_t flags) {
  auto n = f.node(Node::typeSetPrecomp);
  n->precompState = flags;
  return n;
}

void propagateFromRoot(Prefetch& p) {
  p.root()->effectiveConfig = p.root()->config;
  p.propagate(p.root());
}

TEST(PlayStateTest, RateNodesSetTheRateOfLaterPlaysOnly) {
  PlanFixture f(deviceVarnLI);
  const auto w = f.wave("w", 32);
  const auto before = f.play(w);
  const auto rate = f.node(Node::typeRate);
  rate->globalRate = 3;
  const auto after = f.play(w);
  auto p = f.planner();
  f.root(*p, PlanFixture::chain({before, rate, after}));
  propagateFromRoot(*p);
  EXPECT_EQ(before->config.rate, -1);
  EXPECT_EQ(after->config.rate, 3);
  EXPECT_EQ(after->globalRate, 3);
  EXPECT_FALSE(p->uniformConfig());  // the rates differ
}

TEST(PlayStateTest, UniformConfigurationUntilAPlayDiffersAndTablesNeverComeFirst) {
  PlanFixture f(deviceVarnLI);
  const auto w = f.wave("w", 32);
  const auto table = f.node(Node::typeTable);
  table->waveform = w;
  table->config.markerBits = 3;
  const auto p1 = f.play(w);
  const auto p2 = f.play(w);
  auto p = f.planner();
  f.root(*p, PlanFixture::chain({table, p1, p2}));
  propagateFromRoot(*p);
  EXPECT_EQ(p->firstPlay(), p1);
  EXPECT_TRUE(p->uniformConfig());
  const auto p3 = f.play(w);
  p3->config.markerBits = 1;
  p2->next = p3;
  p3->prev = p2;
  propagateFromRoot(*p);
  EXPECT_FALSE(p->uniformConfig());
}

TEST(PlayStateTest, BranchEndingInDifferentConfigurationsLeavesTheEmptyOne) {
  PlanFixture f(deviceVarnLI);
  const auto one = f.wave("one", 32);
  const auto two = f.wave("two", 32, 2);
  const auto branch = f.node(Node::typeBranch);
  branch->alternatives = {f.play(one), f.play(two)};
  const auto after = f.node(Node::typeWtrig);
  branch->next = after;
  auto p = f.planner();
  f.root(*p, branch);
  propagateFromRoot(*p);
  EXPECT_EQ(after->config.channelMask, -1);
  EXPECT_TRUE(configsEqual(branch->effectiveConfig, PlayConfig{}));

  // The same with an empty alternative removed: compared against the state
  // before the branch, which differs from both ends.
  branch->alternatives = {f.play(one), f.play(one)};
  branch->emptyAlternative = 1;
  f.root(*p, branch);
  propagateFromRoot(*p);
  EXPECT_TRUE(configsEqual(branch->effectiveConfig, PlayConfig{}));
}

TEST(PlayStateTest, PrecompensationMustAgreeAfterBranchesAndLoops) {
  struct Case {
    const char* name;
    bool loop;
    bool fixAfter;  // a setPrecomp follows before the next play
    const char* error;
  };
  for (const auto k : {Case{"if", false, false, "final value of precompensation flags must be consistent in all branches"},
                       Case{"if, set after", false, true, nullptr},
                       Case{"loop", true, false, "precompensation flags are indeterminate after loop execution"}}) {
    PlanFixture f(deviceVarnLI);
    const auto w = f.wave("w", 32);
    const auto container = f.node(k.loop ? Node::typeLoop : Node::typeBranch);
    if (k.loop) {
      const auto head = f.play(w);
      const auto set = precomp(f, 1);
      head->next = set;
      set->prev = head;
      container->body = head;
      head->prev = container;
    } else {
      container->alternatives = {precomp(f, 1), f.play(w)};
    }
    NodePtr after = k.fixAfter ? precomp(f, 0) : f.play(w);
    container->next = after;
    auto p = f.planner();
    f.root(*p, container);
    if (!k.error) {
      EXPECT_NO_THROW(propagateFromRoot(*p)) << k.name;
      continue;
    }
    try {
      propagateFromRoot(*p);
      ADD_FAILURE() << k.name;
    } catch (const QXAWGCompilerException& e) {
      EXPECT_EQ(std::string(e.what()), k.error) << k.name;
    }
  }
}

TEST(PlayStateTest, SilentPlayKeepsTheStateAndNeedsNoConfiguration) {
  PlanFixture f(deviceBriskSG);  // plays of silence need no load here
  const auto w = f.wave("w", 32);
  const auto loud = f.play(w);
  const auto silent = f.play(nullptr);
  silent->config.rate = 0;
  auto p = f.planner();
  f.root(*p, PlanFixture::chain({loud, silent}));
  propagateFromRoot(*p);
  EXPECT_TRUE(configsEqual(silent->effectiveConfig, loud->config));
  EXPECT_FALSE(p->configChanged(silent));
  EXPECT_TRUE(p->configChanged(loud));  // from the empty configuration at the start
}

TEST(PlayStateTest, ConfigurationChangeIsJudgedAgainstWhatCameBefore) {
  PlanFixture f(deviceVarnLI);
  const auto w = f.wave("w", 32);
  const auto first = f.play(w);
  const auto same = f.play(w);
  const auto loop = f.node(Node::typeLoop);
  const auto inBody = f.play(w);
  loop->body = inBody;
  inBody->prev = loop;
  auto p = f.planner();
  f.root(*p, PlanFixture::chain({first, same, loop}));
  propagateFromRoot(*p);
  EXPECT_TRUE(p->configChanged(first));
  EXPECT_FALSE(p->configChanged(same));
  EXPECT_FALSE(p->configChanged(inBody));  // the loop starts with the same configuration
}

}  // namespace
}  // namespace qorvex::awg
