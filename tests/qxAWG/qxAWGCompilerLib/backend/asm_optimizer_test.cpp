#include "qxAWG/qxAWGCompilerLib/backend/asm_optimizer.hpp"

#include "qxAWG/qxAWGCompilerLib/backend/asm_commands.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"
#include "support/param_names.hpp"
#include "support/sequencer_model/sequencer_model.hpp"

#include <gtest/gtest.h>

#include <random>

namespace qorvex::awg {
namespace {

// A program under construction: virtual registers from 1 up, entries
// through the builders.
class Program {
public:
  explicit Program(std::uint32_t deviceType = deviceBriskSG) : commands_(deviceType) {}
  std::int32_t fresh() { return next_++; }
  void add(AsmEntry e) { list_.push_back(std::move(e)); }
  void add(const AsmList& l) {
    for (const auto& e : l) list_.push_back(e);
  }
  const AsmCommands& c() const { return commands_; }
  AsmList& list() { return list_; }
  // A fresh register holding the value.
  std::int32_t constant(std::int32_t v) {
    const auto r = fresh();
    add(commands_.addi(r, 0, v));
    return r;
  }

private:
  AsmCommands commands_;
  AsmList list_;
  std::int32_t next_ = 1;
};

std::vector<Assembler> records(const AsmList& list) {
  std::vector<Assembler> out;
  for (const auto& e : list) out.push_back(e.instruction);
  return out;
}

std::vector<std::string> texts(const AsmList& list) {
  std::vector<std::string> out;
  for (const auto& e : list)
    if (e.instruction.opcode != opNone) out.push_back(e.instruction.toText());
  return out;
}

AsmOptimizer optimizer(std::uint8_t flags, std::vector<std::string>* errors = nullptr,
                       std::vector<std::string>* infos = nullptr) {
  static const auto constants = getDeviceConstants(deviceBriskSG);
  return AsmOptimizer(
      constants, flags,
      [errors](std::int32_t line, const std::string& t) {
        if (errors) errors->push_back(std::to_string(line) + ":" + t);
      },
      [infos](std::int32_t line, const std::string& t) {
        if (infos) infos->push_back(std::to_string(line) + ":" + t);
      });
}

// --- single passes ---

TEST(OptimizerPassTest, BranchToTheFollowingLabelIsRemoved) {
  Program p;
  p.add(p.c().branchLabel("L", 0));
  p.add(p.c().label("L"));
  p.add(p.c().brz(3, "M", 0));
  p.add(p.c().loadMarker());
  p.add(p.c().label("K"));
  p.add(p.c().label("M"));
  p.add(p.c().branchLabel("N", 0));
  p.add(p.c().nop());
  p.add(p.c().label("N"));
  const auto out = optimizer(AsmOptimizer::passBranchToNext).optimize(p.list());
  EXPECT_EQ(texts(out), (std::vector<std::string>{"L:", "K:", "M:", "\tjmp N", "\tnop", "N:"}));
}

TEST(OptimizerPassTest, ProtectedBranchStays) {
  Program p;
  p.add(p.c().branchLabel("L", 1));
  p.add(p.c().label("L"));
  EXPECT_EQ(texts(optimizer(AsmOptimizer::passBranchToNext).optimize(p.list())).size(), 2u);
}

TEST(OptimizerPassTest, UnreferencedLabelsGoAndRunsOfLabelsMerge) {
  Program p;
  p.add(p.c().label("unused"));
  p.add(p.c().nop());
  p.add(p.c().label("A"));
  p.add(p.c().label("B"));
  p.add(p.c().nop());
  p.add(p.c().branchLabel("B", 0));
  p.add(p.c().branchLabel("A", 0));
  const auto out = optimizer(AsmOptimizer::passLabels).optimize(p.list());
  EXPECT_EQ(texts(out), (std::vector<std::string>{"\tnop", "A:", "\tnop", "\tjmp A", "\tjmp A"}));
}

TEST(OptimizerPassTest, UnreachableCodeLeavesWithItsNodesAndMessages) {
  std::vector<std::string> errors;
  Program p;
  const auto first = p.c().loadMarker();
  p.add(first);
  p.add(p.c().branchLabel("L", 0));
  auto dead = p.c().play(nullptr, false, 0, false, -1, 0, false, -1, 0, -1, 0);
  first.node->next = dead.node;
  dead.node->prev = first.node;
  p.add(dead);
  p.add(p.c().message("never", true));
  p.add(p.c().label("unreferenced"));
  p.add(p.c().nop());
  p.add(p.c().label("L"));
  p.add(p.c().trap());
  auto opt = optimizer(AsmOptimizer::passUnreachable, &errors);
  const auto reachable = opt.removeUnreachable(p.list());
  EXPECT_FALSE(first.node->next) << "the play's node left the plan";
  const auto out = opt.optimize(reachable);
  EXPECT_EQ(texts(out), (std::vector<std::string>{"\tjmp L", "unreferenced:", "L:", "\ttrap"}));
  EXPECT_EQ(texts(optimizer(0).removeUnreachable(p.list())).size(), 6u) << "nothing without the pass flag";
  EXPECT_TRUE(errors.empty());
}

TEST(OptimizerPassTest, ZeroLoadFusesIntoTheFollowingAddiu) {
  Program p;
  p.add(p.c().addi(5, 0, 0x120000));
  p.add(p.c().st(5, 3));
  const auto out = optimizer(AsmOptimizer::passConstants).optimize(p.list());
  EXPECT_EQ(texts(out), (std::vector<std::string>{"\taddiu R5, R0, 288", "\tst R5, 3"}));
}

TEST(OptimizerPassTest, DeferredMessagesReportedAtTheirLine) {
  std::vector<std::string> errors, infos;
  Program p;
  auto e = p.c().message("bad thing", true);
  e.line = 12;
  auto i = p.c().message("good to know", false);
  i.line = 13;
  p.add(e);
  p.add(i);
  const auto out = optimizer(0, &errors, &infos).optimize(p.list());
  EXPECT_EQ(errors, std::vector<std::string>{"12:bad thing"});
  EXPECT_EQ(infos, std::vector<std::string>{"13:good to know"});
  EXPECT_TRUE(texts(out).empty());
}

TEST(OptimizerPassTest, DeadWriteRemovedAndMoveFolded) {
  Program p;
  p.add(p.c().ld(7, 40));      // dead: never read
  p.add(p.c().ld(8, 41));
  p.add(p.c().addi(9, 8, 0));  // a move of r8 into r9
  p.add(p.c().st(9, 42));
  const auto out = optimizer(AsmOptimizer::passConstants | AsmOptimizer::passRegisters).optimize(p.list());
  EXPECT_EQ(texts(out), (std::vector<std::string>{"\tld R1, 41", "\tst R1, 42"}));
}

// --- differential: the same trace with every pass and with none ---

struct Differential {
  std::string name;
  std::function<void(Program&)> build;
};
void PrintTo(const Differential& c, std::ostream* os) { *os << c.name; }

void counterLoop(Program& p, std::int32_t times) {
  const auto counter = p.constant(times);
  const auto acc = p.constant(0);
  const auto label = makeUniqueLabel("loop");
  p.add(p.c().label(label));
  const auto step = p.constant(3);
  p.add(p.c().addr(acc, step));
  p.add(p.c().st(acc, 7));
  p.add(p.c().addi(counter, counter, -1));
  p.add(p.c().brnz(counter, label, 0));
}

void switchOn(Program& p, std::int32_t selector) {
  const auto s = p.constant(selector);
  p.add(p.c().st(s, 10));
  const auto x = p.fresh();
  p.add(p.c().ld(x, 10));
  const std::string end = makeUniqueLabel("end");
  std::vector<std::string> cases;
  for (int k = 1; k <= 3; ++k) {
    const auto t = p.fresh();
    p.add(p.c().addi(t, x, -k));
    cases.push_back(makeUniqueLabel("case"));
    p.add(p.c().brz(t, cases.back(), 0));
  }
  p.add(p.c().branchLabel(end, 0));
  for (int k = 0; k < 3; ++k) {
    p.add(p.c().label(cases[k]));
    const auto v = p.constant(100 * (k + 1));
    p.add(p.c().st(v, 20));
    p.add(p.c().branchLabel(end, 0));
  }
  p.add(p.c().label(end));
}

void nodeWrites(Program& p) {
  // A request ending in trap, then a direct write without.
  p.add(p.c().st(p.constant(0x10), 16));
  p.add(p.c().st(p.constant(1234), 17));
  p.add(p.c().st(p.constant(0x7fffffff), 18));
  p.add(p.c().st(p.constant(-5), 19));
  p.add(p.c().trap());
  p.add(p.c().st(p.constant(99), 22));
}

void plays(Program& p) {
  const auto address = p.constant(0x4000);
  const auto length = p.constant(256);
  p.add(p.c().wvf(address, length, 3));
  p.add(p.c().cwvf(0x123456));
  p.add(p.c().wtrig(p.constant(1), p.constant(1)));
  p.add(p.c().prf(address, p.constant(64), 16));
  p.add(p.c().wwvf());
}

void subroutine(Program& p) {
  const std::string body = makeUniqueLabel("body");
  const std::string back = makeUniqueLabel("back");
  const auto v = p.constant(42);
  p.add(p.c().branchLabel(body, 0));
  p.add(p.c().label(back));
  p.add(p.c().st(v, 30));
  const std::string done = makeUniqueLabel("done");
  p.add(p.c().branchLabel(done, 0));
  p.add(p.c().label(body));
  p.add(p.c().addi(v, v, 1));
  p.add(p.c().branchLabel(back, 0));
  p.add(p.c().label(done));
}

// Fifteen values read from user registers, all live at once, summed.
void pressure(Program& p) {
  std::vector<std::int32_t> values;
  for (int i = 0; i < 15; ++i) {
    p.add(p.c().st(p.constant(i * 7 + 1), 100 + i));
    values.push_back(p.fresh());
    p.add(p.c().ld(values.back(), 100 + i));
  }
  for (int i = 1; i < 15; ++i) p.add(p.c().addr(values[0], values[i]));
  p.add(p.c().st(values[0], 200));
}

// Constants loaded early and read far away: packing needs their reloads.
void distantConstants(Program& p) {
  std::vector<std::int32_t> constants;
  for (int i = 0; i < 14; ++i) constants.push_back(p.constant(1000 + i));
  std::vector<std::int32_t> values;
  for (int i = 0; i < 4; ++i) {
    values.push_back(p.fresh());
    p.add(p.c().ld(values.back(), 300 + i));
  }
  for (int i = 0; i < 12; ++i) p.add(p.c().nop());
  for (int i = 0; i < 4; ++i) p.add(p.c().st(values[i], 310 + i));
  for (int i = 0; i < 14; ++i) p.add(p.c().st(constants[i], 320 + i));
}

// Thirteen values loaded from user registers and kept live until the end:
// with two early constants read at the end and one more value the first
// packing runs out of registers and the constants are reloaded.
std::vector<std::int32_t> liveValues(Program& p) {
  std::vector<std::int32_t> values;
  for (int i = 0; i < 13; ++i) {
    values.push_back(p.fresh());
    p.add(p.c().ld(values.back(), 100 + i));
  }
  return values;
}

void storeAll(Program& p, const std::vector<std::int32_t>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) p.add(p.c().st(values[i], 200 + static_cast<std::int32_t>(i)));
}

// A comparison's 0/1: set to 1, a branch over the write of 0, then the join;
// read far behind it under register pressure. The 0 is not a constant there.
void comparisonJoinUnderPressure(Program& p, std::int32_t difference) {
  const std::vector<std::int32_t> early{p.constant(500), p.constant(600)};
  p.add(p.c().st(p.constant(difference), 10));
  const auto d = p.fresh();
  p.add(p.c().ld(d, 10));
  const auto result = p.fresh();
  const auto join = makeUniqueLabel("true");
  p.add(p.c().setOne(result));
  p.add(p.c().brgz(d, join, 0));
  p.add(p.c().clearRegister(result));
  p.add(p.c().label(join));
  const auto values = liveValues(p);
  p.add(p.c().st(result, 300));
  storeAll(p, values);
  storeAll(p, early);
}

// A var set before a branch and again on one path only, read far behind the
// join under register pressure: its last write is no constant at the read.
void writeOnOnePathUnderPressure(Program& p, std::int32_t selector) {
  const std::vector<std::int32_t> early{p.constant(500), p.constant(600)};
  const auto v = p.constant(-2);
  p.add(p.c().st(p.constant(selector), 10));
  const auto s = p.fresh();
  p.add(p.c().ld(s, 10));
  const auto t = p.fresh();
  p.add(p.c().addi(t, s, -2));
  const auto set = makeUniqueLabel("case");
  const auto join = makeUniqueLabel("end");
  p.add(p.c().brz(t, set, 0));
  p.add(p.c().branchLabel(join, 0));
  p.add(p.c().label(set));
  p.add(p.c().addi(v, 0, 99));
  p.add(p.c().label(join));
  const auto values = liveValues(p);
  p.add(p.c().st(v, 300));
  storeAll(p, values);
  storeAll(p, early);
}

// A var loaded through a move, then updated at the end of a loop body whose
// reads of it all lie before the update in the list: the update is live.
void loopCarriedUpdateAfterAFoldedMove(Program& p) {
  const auto loaded = p.fresh();
  p.add(p.c().ld(loaded, 10));
  const auto v = p.fresh();
  p.add(p.c().addi(v, loaded, 0));
  const auto counter = p.constant(3);
  const auto five = p.constant(5);
  const auto label = makeUniqueLabel("loop");
  p.add(p.c().label(label));
  p.add(p.c().st(v, 7));
  const auto next = p.fresh();  // v += 5, as the compiler writes it
  p.add(p.c().addi(next, v, 0));
  p.add(p.c().addr(next, five));
  p.add(p.c().addi(v, next, 0));
  p.add(p.c().addi(counter, counter, -1));
  p.add(p.c().brnz(counter, label, 0));
}

// A value read in a loop whose head label follows the end label of an if
// (the two merge): the back jump must keep the value's register alive.
void loopHeadMergedWithAnIfEnd(Program& p) {
  p.add(p.c().st(p.constant(50), 11));
  const auto x = p.fresh();
  p.add(p.c().ld(x, 11));
  const auto c = p.constant(1);
  const auto endIf = makeUniqueLabel("end");
  p.add(p.c().brz(c, endIf, 0));
  p.add(p.c().st(c, 2));
  p.add(p.c().label(endIf));
  const auto counter = p.constant(3);
  const auto head = makeUniqueLabel("while");
  p.add(p.c().label(head));
  p.add(p.c().st(x, 1));
  const auto y = p.fresh();
  p.add(p.c().addi(y, counter, 7));
  const auto z = p.fresh();
  p.add(p.c().addi(z, y, 0));
  p.add(p.c().addr(z, counter));
  p.add(p.c().st(z, 3));
  p.add(p.c().addi(counter, counter, -1));
  p.add(p.c().brnz(counter, head, 0));
}

void randomStraightLine(Program& p, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::int32_t> recent{p.constant(static_cast<std::int32_t>(random()))};
  auto pick = [&] { return recent[random() % recent.size()]; };
  for (int i = 0; i < 300; ++i) {
    std::int32_t made = -1;
    switch (random() % 7) {
      case 0: made = p.constant(static_cast<std::int32_t>(random())); break;
      case 1:
        made = p.fresh();
        p.add(p.c().addi(made, pick(), static_cast<std::int32_t>(random())));
        break;
      case 2:
        made = p.fresh();
        p.add(p.c().andi(made, pick(), static_cast<std::int32_t>(random())));
        break;
      case 3:
        made = p.fresh();
        p.add(p.c().xnori(made, pick(), static_cast<std::int32_t>(random() % 4096)));
        break;
      case 4: {
        made = p.fresh();
        p.add(p.c().addi(made, pick(), 0));
        const auto other = pick();
        p.add(random() % 2 ? p.c().addr(made, other) : p.c().subr(made, other));
        break;
      }
      case 5: p.add(p.c().st(pick(), 400 + random() % 8)); break;
      default:
        made = p.fresh();
        p.add(p.c().ld(made, 400 + random() % 8));
        break;
    }
    if (made > 0) {
      recent.push_back(made);
      if (recent.size() > 8) recent.erase(recent.begin());
    }
  }
  for (const auto r : recent) p.add(p.c().st(r, 500));
}

class OptimizerDifferentialTest : public ::testing::TestWithParam<Differential> {};

TEST_P(OptimizerDifferentialTest, SameTraceWithAllPassesAsWithNone) {
  Program p;
  GetParam().build(p);
  p.add(p.c().end());
  test::ModelOptions virtualRegisters;
  virtualRegisters.virtualRegisters = true;
  const auto plain = test::runRecords(records(optimizer(0).optimize(p.list())), virtualRegisters);
  const auto optimizedList = optimizer(0xff).optimize(optimizer(0xff).removeUnreachable(p.list()));
  for (const auto& e : optimizedList) {
    if (e.instruction.opcode == opNone) continue;
    for (const auto r : {e.instruction.regA, e.instruction.regB, e.instruction.regC}) ASSERT_LT(r, 16);
  }
  const auto optimized = test::runRecords(records(optimizedList));
  ASSERT_TRUE(plain.finished);
  ASSERT_TRUE(optimized.finished);
  EXPECT_FALSE(plain.trace.empty());
  EXPECT_EQ(optimized.trace, plain.trace);
  EXPECT_LE(optimized.steps, plain.steps);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, OptimizerDifferentialTest,
    ::testing::Values(Differential{"loop_once", [](Program& p) { counterLoop(p, 1); }},
                      Differential{"loop_100", [](Program& p) { counterLoop(p, 100); }},
                      Differential{"nested_loops",
                                   [](Program& p) {
                                     counterLoop(p, 3);
                                     counterLoop(p, 5);
                                   }},
                      Differential{"switch_case_1", [](Program& p) { switchOn(p, 1); }},
                      Differential{"switch_case_3", [](Program& p) { switchOn(p, 3); }},
                      Differential{"switch_default", [](Program& p) { switchOn(p, 9); }},
                      Differential{"node_writes", nodeWrites},
                      Differential{"plays", plays},
                      Differential{"subroutine_jumps", subroutine},
                      Differential{"fifteen_live_values", pressure},
                      Differential{"distant_constants_reloaded", distantConstants},
                      Differential{"comparison_true_joined_under_pressure",
                                   [](Program& p) { comparisonJoinUnderPressure(p, 5); }},
                      Differential{"comparison_false_joined_under_pressure",
                                   [](Program& p) { comparisonJoinUnderPressure(p, -5); }},
                      Differential{"write_on_the_path_not_taken_under_pressure",
                                   [](Program& p) { writeOnOnePathUnderPressure(p, 5); }},
                      Differential{"write_on_the_path_taken_under_pressure",
                                   [](Program& p) { writeOnOnePathUnderPressure(p, 2); }},
                      Differential{"loop_carried_update_after_a_folded_move", loopCarriedUpdateAfterAFoldedMove},
                      Differential{"loop_head_merged_with_an_if_end", loopHeadMergedWithAnIfEnd},
                      Differential{"random_1", [](Program& p) { randomStraightLine(p, 1); }},
                      Differential{"random_2", [](Program& p) { randomStraightLine(p, 2); }},
                      Differential{"random_3", [](Program& p) { randomStraightLine(p, 3); }},
                      Differential{"random_4", [](Program& p) { randomStraightLine(p, 4); }},
                      Differential{"everything",
                                   [](Program& p) {
                                     counterLoop(p, 4);
                                     switchOn(p, 2);
                                     nodeWrites(p);
                                     plays(p);
                                     subroutine(p);
                                     pressure(p);
                                     randomStraightLine(p, 5);
                                   }}),
    test::CaseName());

TEST(OptimizerRegisterTest, SixteenLiveValuesRunOutOfRegistersOnEveryDevice) {
  for (const auto type : {1u, 2u, 4u, 8u, 16u, 32u}) {
    Program p(type);
    std::vector<std::int32_t> values;
    for (int i = 0; i < 16; ++i) {
      values.push_back(p.fresh());
      auto e = p.c().ld(values.back(), 100 + i);
      e.line = 50 + i;
      p.add(e);
    }
    for (int i = 1; i < 16; ++i) p.add(p.c().addr(values[0], values[i]));
    const auto constants = getDeviceConstants(type);
    AsmOptimizer opt(constants, 0xff);
    try {
      opt.optimize(p.list());
      FAIL() << type;
    } catch (const OptimizeException& e) {
      EXPECT_STREQ(e.what(), "run out of free registers, please reduce complexity");
      EXPECT_EQ(e.line(), 65) << "the first use of the value that finds no register";
    }
  }
}

TEST(OptimizerRegisterTest, AConstantReadFarAwayIsReloadedBeforeItsReader) {
  Program p;
  const auto k = p.constant(77);
  std::vector<std::int32_t> values;
  for (int i = 0; i < 15; ++i) {
    values.push_back(p.fresh());
    p.add(p.c().ld(values.back(), 100 + i));
  }
  for (int i = 0; i < 15; ++i) p.add(p.c().st(values[i], 200 + i));
  p.add(p.c().st(k, 300));
  const auto out = texts(optimizer(0xff).optimize(p.list()));
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[out.size() - 2].substr(0, 6), "\taddi ");
  EXPECT_NE(out[out.size() - 2].find(", R0, 77"), std::string::npos);
  EXPECT_EQ(out.front().substr(0, 4), "\tld ") << "the early load of the constant is gone";
}

// Code that grows statement by statement, fed only once it could pass the
// limit, must give the count of feeding every statement as it comes whenever
// that count passes the limit: the error and its number stay the same.
TEST(KeptInstructionBound, FeedingNearTheLimitGivesTheCountOfFeedingEveryStatement) {
  std::mt19937 rng(977);
  const auto randomEntry = [&] {
    AsmEntry e;
    const auto label = "L" + std::to_string(rng() % 12);
    switch (rng() % 6) {
      case 0: e.instruction.opcode = opLabel, e.instruction.label = label; break;
      case 1: e.instruction.opcode = asOpcode(opcode::jmp), e.instruction.label = label; break;
      case 2:
        e.instruction.opcode = asOpcode(opcode::brz), e.instruction.regC = static_cast<std::int32_t>(rng() % 2);
        e.instruction.label = label;
        break;
      case 3: e.instruction.opcode = asOpcode(opcode::addi), e.instruction.regA = 1; break;
      default: e.instruction.opcode = asOpcode(opcode::wwvf); break;
    }
    return e;
  };
  int passedTheLimit = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const std::size_t limit = rng() % 40;
    const std::size_t before = rng() % 4;
    AsmList grown;
    for (std::size_t k = 0; k < before; ++k) grown.push_back(randomEntry());
    KeptInstructionBound everyStatement;
    KeptInstructionBound nearTheLimit;
    nearTheLimit.startAt(grown.size());
    for (int statement = 0; statement < 30; ++statement) {
      AsmList code;
      for (std::size_t k = rng() % 8; k > 0; --k) code.push_back(randomEntry());
      everyStatement.feed(code);
      appendMovedEntries(grown, std::move(code));
      nearTheLimit.feedNewEntriesNear(grown, limit);
      ASSERT_LE(nearTheLimit.count(), everyStatement.count());
      if (everyStatement.count() > limit) {
        ASSERT_EQ(nearTheLimit.count(), everyStatement.count()) << "trial " << trial << " statement " << statement;
        ++passedTheLimit;
        break;
      }
    }
  }
  EXPECT_GT(passedTheLimit, 100);
}

}  // namespace
}  // namespace qorvex::awg
