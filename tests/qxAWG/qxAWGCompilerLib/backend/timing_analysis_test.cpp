#include "qxAWG/qxAWGCompilerLib/backend/timing_analysis.hpp"

#include "qxAWG/qxAWGCompilerLib/backend/asm_commands.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compile_budget.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

namespace qorvex::awg {
namespace {

// A program whose first entry is element 1 and whose end is element 2,
// linked, so the delay between them is measured.
struct Timed {
  explicit Timed(std::uint32_t type = deviceBriskSG) : constants(getDeviceConstants(type)), commands(type), graph(constants) {
    graph.addElement(TimingElement{1, TimingElement::start, "start", "main", 1});
    graph.addElement(TimingElement{2, TimingElement::end, "end", "main", 2});
    graph.openLink(1, "", 0);
    graph.closeLink(2, 0);
  }
  void add(AsmEntry e, std::int32_t element = -1) {
    e.timingElement = element;
    list.push_back(std::move(e));
  }
  void add(const AsmList& l, std::int32_t element = -1) {
    for (const auto& e : l) add(e, element);
  }
  TimingAnalysis run() {
    add(commands.end(), 2);
    TimingAnalysis analysis(constants, list);
    analysis.simulate(graph, 0, TimingDelay{0, 0, TimingDelay::exact, 0}, -1);
    return analysis;
  }
  const TimingDelay& delay() const { return graph.links().front().delay; }

  DeviceConstants constants;
  AsmCommands commands;
  TimingGraph graph;
  AsmList list;
};

TEST(TimingAnalysisTest, StraightLineTakesOneStepPerEntryAndSumsCycles) {
  Timed t;
  t.add(t.commands.nop(), 1);
  t.add(t.commands.addi(1, 0, 5));
  t.add(t.commands.st(1, 40));
  const auto analysis = t.run();
  EXPECT_EQ(analysis.steps(), 4);
  EXPECT_EQ(t.delay().kind, TimingDelay::exact);
  EXPECT_EQ(t.delay().value, 3);
}

TEST(TimingAnalysisTest, ConstantLoopRunsAsOftenAsItsCounterSays) {
  Timed t;
  t.add(t.commands.addi(1, 0, 5), 1);
  t.add(t.commands.label("loop"));
  t.add(t.commands.nop());
  t.add(t.commands.addi(1, 1, -1));
  t.add(t.commands.brnz(1, "loop", 0));
  const auto analysis = t.run();
  EXPECT_EQ(analysis.steps(), 1 + 5 * 4 + 1);
  EXPECT_EQ(t.delay().value, 1 + 5 * (1 + 1 + 3));
  EXPECT_EQ(t.delay().kind, TimingDelay::exact);
}

TEST(TimingAnalysisTest, BrgzTakesOnlyPositiveValues) {
  for (const std::int32_t start : {0, -3, 4}) {
    Timed t;
    t.add(t.commands.addi(1, 0, start), 1);
    t.add(t.commands.label("loop"));
    t.add(t.commands.addi(1, 1, -1));
    t.add(t.commands.brgz(1, "loop", 0));
    t.run();
    const std::int64_t passes = start > 1 ? start : 1;
    EXPECT_EQ(t.delay().value, 1 + passes * 4) << start;
  }
}

TEST(TimingAnalysisTest, UndeterminedConditionForksIntoARange) {
  Timed t;
  t.add(t.commands.ld(1, 7), 1);
  t.add(t.commands.brz(1, "skip", 0));
  for (int i = 0; i < 10; ++i) t.add(t.commands.nop());
  t.add(t.commands.label("skip"));
  t.run();
  EXPECT_EQ(t.delay().kind, TimingDelay::range);
  EXPECT_EQ(t.delay().value, 1 + 3);
  EXPECT_EQ(t.delay().second, 1 + 3 + 10);
}

TEST(TimingAnalysisTest, SecondPlayWaitsForTheFirstAndWtrigIsALowerBound) {
  Timed t;
  t.add(t.commands.cwvf(1), 1);  // one channel, rate 0
  t.add(t.commands.wvf(1, 2, 1600));
  t.add(t.commands.wvf(1, 2, 160));
  const auto analysis = t.run();
  (void)analysis;
  // 1600 samples on one channel: (1600 / 2) >> 3 = 100 cycles, 99 left after the play's own cycle.
  EXPECT_EQ(t.delay().value, 1 + 1 + (99 + 1));

  Timed w;
  w.add(w.commands.addi(1, 0, 3), 1);
  w.add(w.commands.wtrig(1, 1));
  w.run();
  EXPECT_EQ(w.delay().kind, TimingDelay::lowerBound);
  EXPECT_NE(w.graph.toJson().find("\">="), std::string::npos);
}

TEST(TimingAnalysisTest, PrefetchThenWaitIsAnEstimate) {
  Timed t(deviceVarnLI);
  t.add(t.commands.prf(1, 2, 1600), 1);
  t.add(t.commands.wprf());
  t.run();
  EXPECT_EQ(t.delay().kind, TimingDelay::estimate);
  EXPECT_EQ(t.delay().value, 1 + 99 + 1);
}

TEST(TimingAnalysisTest, SilentPlayAfterTheStartWordDoesNotDivideByZero) {
  Timed t;
  t.add(t.commands.cwvf(0x4fffc0), 1);  // no channel bits
  t.add(t.commands.wvf(1, 2, 64));
  t.add(t.commands.wwvf());
  EXPECT_NO_THROW(t.run());
  // 64 samples as one channel at rate 0: (64 / 2) >> 3 = 4 cycles, 3 left after the play.
  EXPECT_EQ(t.delay().value, 1 + 1 + (3 + 1));
}

TEST(TimingAnalysisTest, BothJumpFormsTimeTheSamePath) {
  std::vector<std::int64_t> delays;
  for (const auto type : {deviceVarnLI, deviceBriskSG}) {
    Timed t(type);
    t.add(t.commands.nop(), 1);
    t.add(t.commands.branchLabel("over", 0));
    t.add(t.commands.nop());
    t.add(t.commands.nop());
    t.add(t.commands.label("over"));
    t.run();
    delays.push_back(t.delay().value);
  }
  EXPECT_EQ(delays[0], 1 + 3);
  EXPECT_EQ(delays[1], 1 + 1);  // jmp takes one cycle, brz three
}

TEST(TimingAnalysisTest, MissingLabelAndEndlessLoopAreRefused) {
  Timed t;
  t.add(t.commands.branchLabel("nowhere", 0), 1);
  EXPECT_THROW(
      {
        try {
          t.run();
        } catch (const TimingAnalysisException& e) {
          EXPECT_STREQ(e.what(), "label 'nowhere' not found");
          throw;
        }
      },
      TimingAnalysisException);
  Timed loop;
  loop.add(loop.commands.label("again"), 1);
  loop.add(loop.commands.nop());
  loop.add(loop.commands.branchLabel("again", 0));
  loop.add(loop.commands.end(), 2);
  TimingAnalysis analysis(loop.constants, loop.list);
  analysis.setStepLimit(500);
  try {
    analysis.simulate(loop.graph, 0, TimingDelay{0, 0, TimingDelay::exact, 0}, -1);
  } catch (const TimingAnalysisException& e) {
    EXPECT_STREQ(e.what(), "Ops! Sorry, your simulation didn't reach an end");
  }
  EXPECT_EQ(analysis.steps(), 500);
}

// Loops whose exit depends on run-time data fork once per pass; twelve of
// them in a row leave more than 10^4 forks open at once along the deepest
// path. The simulation keeps them on its own stack: a thread with a 256 KiB
// stack is enough.
TEST(TimingAnalysisTest, TenThousandForksNeedNoDeepCallStack) {
  Timed t;
  t.add(t.commands.ld(1, 7), 1);
  for (int loop = 0; loop < 12; ++loop) {
    const std::string top = "top" + std::to_string(loop);
    const std::string exit = "exit" + std::to_string(loop);
    t.add(t.commands.label(top));
    t.add(t.commands.brz(1, exit, 0));
    t.add(t.commands.nop());
    t.add(t.commands.branchLabel(top, 0));
    t.add(t.commands.label(exit));
  }
  t.add(t.commands.end(), 2);

  struct Job {
    Timed* timed;
    std::int32_t steps = 0;
    bool failed = false;
  } job{&t};
  auto body = [](void* p) -> void* {
    auto& j = *static_cast<Job*>(p);
    try {
      TimingAnalysis analysis(j.timed->constants, j.timed->list);
      analysis.simulate(j.timed->graph, 0, TimingDelay{0, 0, TimingDelay::exact, 0}, -1);
      j.steps = analysis.steps();
    } catch (...) {
      j.failed = true;
    }
    return nullptr;
  };
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, body, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_FALSE(job.failed);
  EXPECT_GT(job.steps, 12 * 1000);
}


// Walks around a ring of elements (no chain of first links without a cycle)
// cost every link they pass. A loop that goes back and forth across the ring
// asks for more than the default work limit long before its million steps:
// the analysis stops with the limit's message.
TEST(TimingAnalysisTest, LongWalksAtEveryStepStopAtTheDefaultWorkLimit) {
  Timed t;  // elements 1 and 2, linked
  constexpr std::int32_t ring = 2000;
  for (std::int32_t e = 3; e <= ring; ++e) t.graph.addElement(TimingElement{e, TimingElement::inst, "", "main", e});
  for (std::int32_t e = 2; e <= ring; ++e) {
    t.graph.openLink(e, "", 0);
    t.graph.closeLink(e % ring + 1, 0);
  }
  t.add(t.commands.addi(1, 0, 1000), 1);
  t.add(t.commands.label("loop"));
  // Each walk passes the link the one before the last ended on, so no link
  // takes its fifth observation and every path goes on.
  for (int k = 0; k < 125; ++k)
    for (const std::int32_t element : {2, ring / 2, 1, ring / 2 + 1}) t.add(t.commands.nop(), element);
  t.add(t.commands.addi(1, 1, -1));
  t.add(t.commands.brnz(1, "loop", 0));
  TimingAnalysis analysis(t.constants, t.list);
  const std::uint64_t limit = CompileLimits{}.timingWork;
  analysis.setWorkLimit(limit);
  try {
    analysis.simulate(t.graph, 0, TimingDelay{0, 0, TimingDelay::exact, 0}, -1);
    ADD_FAILURE() << "the analysis ended after " << analysis.steps() << " steps and " << t.graph.work() << " units";
  } catch (const TimingAnalysisException& e) {
    EXPECT_EQ(std::string(e.what()), "timing analysis stopped after " + std::to_string(limit) +
                                         " steps, the program has too many paths to follow; the program itself is "
                                         "compiled");
  }
  EXPECT_LT(analysis.steps(), TimingAnalysis::defaultStepLimit);
}

}  // namespace
}  // namespace qorvex::awg
