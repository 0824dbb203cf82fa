#include "plan_fixture.hpp"

#include "qxAWG/qxAWGCompilerLib/core/compile_budget.hpp"
#include "support/sequencer_model/sequencer_model.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace qorvex::awg {
namespace {

using test::NodePtr;
using test::PlanFixture;

// The instruction texts of a rewritten list (entries without instruction left out).
std::vector<std::string> texts(const AsmList& list) {
  std::vector<std::string> out;
  for (const auto& e : list)
    if (e.instruction.opcode != opNone) out.push_back(e.instruction.toText());
  return out;
}

AsmList plan(PlanFixture& f, Prefetch& p, const NodePtr& first) {
  f.root(p, first);
  p.prepare();
  p.place();
  return p.rewrite(f.list);
}

TEST(PrefetchRewriteTest, UniformPlaysGetOneConfigurationAtTheStart) {
  PlanFixture f(deviceVarnLI);
  const auto w = f.wave("w", 64);
  auto p = f.planner();
  const auto out = plan(f, *p, PlanFixture::chain({f.play(w), f.play(w)}));
  // cwvf of the play word; the up-front load: address (a fresh register),
  // slot position into its cache register, prefetch, wait; two plays of the
  // 128 stored bytes from the slot. (R1 and R2 went to the implicit loads.)
  const auto word = f.list[1].node->config.toWord(-1);
  EXPECT_EQ(texts(out), (std::vector<std::string>{"\tcwvf " + std::to_string(word), "\taddi R4, R0, 0",
                                                  "\taddi R3, R0, 0", "\tprf R4, R3, 128", "\twprf",
                                                  "\twvf R3, R0, 128", "\twvf R3, R0, 128"}));
  // All of it sits at the root's entry, in front of the first play.
  ASSERT_GT(out.size(), 5u);
  EXPECT_EQ(out[5].asmId, f.list[0].asmId);
  EXPECT_EQ(p->collectedConfigs().size(), 1u);
}

TEST(PrefetchRewriteTest, ProgramWithoutPlaysStartsWithTheDefaultConfiguration) {
  PlanFixture f(deviceVarnLI);
  auto p = f.planner();
  const auto out = plan(f, *p, f.node(Node::typeWtrig));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front().instruction.toText(), "\tcwvf 5242816");  // 0x4fffc0
}

TEST(PrefetchRewriteTest, WideConfigurationWordsAndLengthsGoThroughRegisters) {
  // 0x100000 bytes: the whole Corvan cache, prefetched in two halves; the
  // play length does not fit the 20-bit immediate, nor does the second
  // play's configuration word (marker bits) fit cwvf.
  PlanFixture f(deviceCorvan);
  const auto whole = f.wave("whole", 0x80000);
  auto p = f.planner();
  const auto first = f.play(whole);
  const auto marked = f.play(whole);
  marked->config.markerBits = 3;
  const auto out = texts(plan(f, *p, PlanFixture::chain({first, marked})));
  const std::vector<std::string> expected{
      "\tcwvf 5242816",
      "\taddi R4, R0, 0",  // waveform address (R1, R2: implicit loads, R3: the slot register)
      "\taddi R3, R0, 0",  // slot position
      "\tprf R4, R3, 524288",  // first half
      "\taddi R5, R3, 0",
      "\taddiu R5, R5, 128",
      "\taddi R6, R4, 0",
      "\taddiu R6, R6, 128",
      "\twprf",
      "\tprf R6, R5, 524288",  // second half
      "\twprf",
      "\tcwvf " + std::to_string(first->config.toWord(-1)),
      "\taddi R7, R0, 0",
      "\taddiu R7, R7, 256",  // 0x100000 built in a register
      "\twvf R3, R7, 0",
      "\taddi R8, R0, " + std::to_string(marked->config.toWord(-1) & 0xfff),
      "\taddiu R8, R8, " + std::to_string(marked->config.toWord(-1) >> 12),
      "\tcwvfr R8",
      "\taddi R9, R0, 0",
      "\taddiu R9, R9, 256",
      "\twvf R3, R9, 0"};
  EXPECT_EQ(out, expected);
}

TEST(PrefetchRewriteTest, ExplicitFifoPrefetchesAreRoundedToPagesAndCut) {
  PlanFixture f(deviceCorvan, PrefetchSettings{.explicitPrefetch = true, .fifoPlayMode = true});
  const auto small = f.wave("small", 2500);  // 5000 bytes
  const auto large = f.wave("large", 4500);  // 9000 bytes
  std::vector<NodePtr> loads;
  for (const auto& w : {small, large}) {
    loads.push_back(f.node(Node::typePlainLoad));
    loads.back()->waveform = w;
  }
  auto p = f.planner();
  const auto out = texts(plan(f, *p, PlanFixture::chain({loads[0], loads[1]})));
  EXPECT_EQ(out, (std::vector<std::string>{"\tcwvf 5242816", "\taddi R1, R0, 0", "\tprf R1, R0, 8192",
                                           "\taddi R2, R0, 0", "\tprf R2, R0, 8192"}));
}

TEST(PrefetchRewriteTest, StreamedWaveformLoopsOverTheHalvesOfItsSlot) {
  // Two alternatives share the VarnLI cache: a 140000-byte waveform gets a
  // double buffer and is played in a loop that refills the other half.
  PlanFixture f(deviceVarnLI);
  const auto big = f.wave("big", 70000);
  const auto branch = f.node(Node::typeBranch);
  const auto play = f.play(big);
  branch->alternatives = {play, f.play(f.wave("other", 64))};
  auto p = f.planner();
  const auto out = texts(plan(f, *p, branch));
  ASSERT_GT(play->parts, 1u);
  const auto slot = play->lockedLoad()->cacheSlot;
  ASSERT_TRUE(slot);
  EXPECT_GT(slot->count, 1u);
  std::size_t labels = 0, loops = 0;
  for (const auto& t : out) {
    labels += t.back() == ':';
    loops += t.rfind("\tbrgz", 0) == 0 || t.rfind("\tjmp", 0) == 0 || t.rfind("\tbrz", 0) == 0;
  }
  EXPECT_GE(labels, 2u);
  EXPECT_GE(loops, 2u);
  const auto halfPrefetch = ", " + std::to_string(slot->size / 2);
  EXPECT_GE(std::count_if(out.begin(), out.end(),
                          [&](const std::string& t) {
                            return t.rfind("\tprf", 0) == 0 && t.size() > halfPrefetch.size() &&
                                   t.compare(t.size() - halfPrefetch.size(), halfPrefetch.size(), halfPrefetch) == 0;
                          }),
            2);  // the load's first half and the refill inside the loop
}

TEST(PrefetchRewriteTest, WaveformLargerThanTheCacheIsPlayedOnceInOrderThroughItsSlot) {
  // Run the rewritten list on the model machine and follow the bytes: each
  // prefetch copies wave memory into the cache, each play reads the cache.
  // Every byte of the waveform must be played once, in order.
  PlanFixture f(deviceVarnLI);
  const auto big = f.wave("big", 70000);  // 140000 bytes, beyond the 128 KiB cache
  big->address = 0x10000;
  auto p = f.planner();
  const auto play = f.play(big);
  const auto out = plan(f, *p, play);
  ASSERT_GT(play->lockedLoad()->cacheSlot->count, 1u);  // streamed, not loaded whole
  std::vector<Assembler> records;
  for (const auto& e : out)
    if (e.instruction.opcode != opNone) records.push_back(e.instruction);
  const auto run = qorvex::test::runRecords(records, {.mosket = false, .virtualRegisters = true});
  ASSERT_TRUE(run.finished);

  std::vector<std::int64_t> cache(f.constants.cacheSize, -1);  // wave memory address held by each cache byte
  std::vector<std::int64_t> played;
  for (const auto& event : run.trace) {
    if (event.what == "prf") {
      const auto [source, destination, length] = std::tuple(event.values[0], event.values[1], event.values[2]);
      ASSERT_LE(destination + length, cache.size());
      for (std::uint32_t i = 0; i < length; ++i) cache[destination + i] = source + i;
    } else if (event.what == "wvf" || event.what == "wvfi") {
      const auto address = event.values[0];
      const auto length = event.values[1] != 0 ? event.values[1] : event.values[2];
      ASSERT_LE(address + length, cache.size());
      for (std::uint32_t i = 0; i < length; ++i) played.push_back(cache[address + i]);
    }
  }
  ASSERT_EQ(played.size(), Prefetch::sizeInBytes(*big));
  for (std::size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], 0x10000 + static_cast<std::int64_t>(i)) << i;
}

// A stop ends the rewrite, after the node it was seen at, by the compile's
// one route for a stop (no partly rewritten list comes back).
TEST(PrefetchRewriteTest, UnknownEntryIsRefusedAndCancellingEndsTheRewriteAfterTheCurrentNode) {
  {
    PlanFixture f(deviceVarnLI);
    auto p = f.planner();
    const auto stray = makeNode(Node::typeWtrig, 9999);
    f.root(*p, stray);
    try {
      p->rewrite(f.list);
      FAIL();
    } catch (const QXAWGCompilerException& e) {
      EXPECT_EQ(std::string(e.what()), "invalid identifier while placing the fetch and play commands");
    }
  }
  PlanFixture f(deviceVarnLI);
  auto p = f.planner();
  const auto a = f.node(Node::typeWtrig);
  a->triggerValue = 1;
  const auto b = f.node(Node::typeWtrig);
  b->triggerValue = 2;
  f.root(*p, PlanFixture::chain({a, b}));
  int polls = 0;
  p->setCancel([&polls] { return ++polls == 2; });
  EXPECT_THROW(p->rewrite(f.list), CompileCancelledException);
  EXPECT_EQ(polls, 2);
}

}  // namespace
}  // namespace qorvex::awg
