// The work limits of one compile: each is charged where its work grows and
// refuses the program at the line concerned, with a message naming the
// limit (small limits here, so each case is cheap); a cancellation reaches
// a long waveform function.
#include "qxAWG/core/compiler_fixture.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler_message.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qorvex::awg::test {
namespace {

struct LimitCase {
  std::string name;
  std::function<void(CompileLimits&)> lower;
  std::string source;
  std::string message;  // the only error, as getMessages formats it
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class WorkLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(WorkLimits, RefuseAtTheLineWithTheLimitsMessage) {
  CompilerFixture f;
  CompileLimits limits;
  GetParam().lower(limits);
  f.compiler->setLimits(limits);
  EXPECT_THROW(f.compiler->compile(GetParam().source), CompilerException);
  EXPECT_EQ(messageText(*f.compiler), GetParam().message + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Budget, WorkLimits,
    ::testing::Values(
        // Passes of all loops together, each loop within its own limit.
        LimitCase{"UnrolledPasses", [](CompileLimits& l) { l.unrolledPasses = 50; },
                  "cvar i;\ncvar j;\nfor (i = 0; i < 10; i++) {\n  for (j = 0; j < 10; j++) {\n  }\n}\n",
                  "Compiler Error (line: 4): loops unrolled at compile time take more than 50 passes in total, use "
                  "a var variable for this many iterations"},
        // Every call is inlined, one without code too.
        LimitCase{"InlinedCalls", [](CompileLimits& l) { l.inlinedCalls = 10; },
                  "cvar c = 0;\nvoid f0() { c = c + 1; }\nvoid f1() { f0(); f0(); }\nvoid f2() { f1(); f1(); }\n"
                  "f2();\nf2();\n",
                  "Compiler Error (line: 3): program inlines more than 10 function calls while compiling, please "
                  "reduce complexity"},
        LimitCase{"EvaluationSteps", [](CompileLimits& l) { l.evaluationSteps = 12; },
                  "cvar a = 1;\ncvar b = a + a + a + a;\ncvar c = b * b * b * b * b * b * b * b * b * b;\n",
                  "Compiler Error (line: 3): program needs more than 12 evaluation steps to compile, please reduce "
                  "complexity"},
        // Counted as built, before any optimisation removes a line.
        LimitCase{"BuiltInstructions", [](CompileLimits& l) { l.builtInstructions = 12; },
                  "var a = 1;\na = a + 1;\na = a + 2;\na = a + 3;\na = a + 4;\na = a + 5;\na = a + 6;\n"
                  "a = a + 7;\na = a + 8;\na = a + 9;\n",
                  "Compiler Error (line: 6): program generates more than 12 instructions while compiling, please "
                  "reduce complexity"},
        // Plays repeated by a loop: each a record of the waveform planning.
        LimitCase{"PlanEntries", [](CompileLimits& l) { l.planEntries = 20; },
                  "wave w = ones(32);\ncvar i;\nfor (i = 0; i < 100; i++) {\n  playWave(w);\n}\n",
                  "Compiler Error (line: 3): program records more than 20 plays, loads and branches while "
                  "compiling, please reduce complexity"},
        LimitCase{"PlanEntriesOfATrueWhile", [](CompileLimits& l) { l.planEntries = 20; },
                  "var a = getUserReg(0);\ncvar c = 1;\nwhile (c) {\n  if (a) {\n    playWave(ones(32));\n  }\n}\n",
                  "Compiler Error (line: 3): program records more than 20 plays, loads and branches while "
                  "compiling, please reduce complexity"},
        // A new waveform every pass; the same one again is no new waveform.
        LimitCase{"Waveforms", [](CompileLimits& l) { l.waveforms = 20; },
                  "cvar i;\nfor (i = 0; i < 100; i++) {\n  playWave(ones(32) * (i / 100.0));\n}\n",
                  "Compiler Error (line: 3): 'scale' would make more than 20 waveforms in one compile, please "
                  "reduce complexity"},
        LimitCase{"StringSize", [](CompileLimits& l) { l.stringCharacters = 100; },
                  "string s = \"0123456789\";\ncvar i;\nfor (i = 0; i < 8; i++) {\n  s = s + s;\n}\n",
                  "Compiler Error (line: 4): string of 160 characters is too long, maximum is 100 characters"},
        // Joining shares; reading a string whole copies it.
        LimitCase{"CopiedStringCharacters", [](CompileLimits& l) { l.copiedStringCharacters = 1000; },
                  "string s = \"0123456789012345678901234567890123456789\";\ncvar i;\nvar a = 0;\n"
                  "for (i = 0; i < 100; i++) {\n  info(s);\n}\n",
                  "Compiler Error (line: 4): strings copied while compiling exceed 1000 characters in total, please "
                  "reduce complexity"},
        LimitCase{"WaveformWork", [](CompileLimits& l) { l.waveformOperations = 10000; },
                  "wave w = filter(ones(64), vect(1), ones(64));\nplayWave(filter(ones(100), vect(1), ones(64)));\n",
                  "Compiler Error (line: 2): 'filter' needs 6464 sample operations, with the waveform work done "
                  "before that exceeds the limit of 10000 per compile"}),
    [](const auto& info) { return info.param.name; });

// Strings joined line by line share their parts and read back whole.
TEST(SharedStrings, JoinedStringsReadBackAsWritten) {
  CompilerFixture f;
  f.compiler->compile(
      "string s = \"ab\";\nstring t = s + \"cd\";\ns = t + s;\ns = s + s;\nstring u = \"\" + s + \"\";\n");
  const auto* u = f.compiler->globalScope()->lookup("u");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->value.toString(), "abcdababcdab");
  EXPECT_TRUE(u->value == Value("abcdababcdab"));
}

class CountingCancel : public CancelCallback {
public:
  explicit CountingCancel(std::uint64_t stopAt) : stopAt_(stopAt) {}
  bool isCancelled() override { return ++polls >= stopAt_; }
  std::uint64_t polls = 0;

private:
  std::uint64_t stopAt_;
};

// A filter of 8192 x 8193 multiply-adds polls the cancel callback while it
// runs; asked to stop there, the compile ends without the filter's result
// and without an error.
TEST(Cancellation, ReachesTheLoopOfALongFilter) {
  const std::string shortFilter = "playWave(filter(ones(8), vect(1), ones(8)));\n";
  const std::string longFilter = "playWave(filter(ones(8192), vect(1), ones(8192)));\n";
  const auto pollsOf = [](const std::string& source) {
    CompilerFixture f;
    auto cancel = std::make_shared<CountingCancel>(~std::uint64_t{0});
    f.compiler->setCancelCallback(cancel);
    f.compiler->compile(source);
    return cancel->polls;
  };
  const auto outside = pollsOf(shortFilter);
  ASSERT_GE(pollsOf(longFilter), outside + 32);

  CompilerFixture f;
  // Every poll of the short compile, then one of the filter's own.
  auto cancel = std::make_shared<CountingCancel>(outside + 1);
  f.compiler->setCancelCallback(cancel);
  EXPECT_NO_THROW(f.compiler->compile(longFilter));
  EXPECT_FALSE(f.compiler->hasError()) << messageText(*f.compiler);
  // The filter's output climbs to 8192; its inputs are ones.
  for (const auto& w : f.wavetable->waveforms())
    for (const double sample : w->signal.samples) ASSERT_LE(sample, 1.0) << w->name;
}

struct LongGenerator {
  std::string name;
  std::string source;  // %1% for the length
  std::uint64_t length;
  // The statements before the function that make its input (a long wave
  // whose making looks at the stop too), %1% for the length.
  std::string input = "";
};

void PrintTo(const LongGenerator& c, std::ostream* os) { *os << c.name; }

std::string withLength(std::string source, std::uint64_t length) {
  const auto at = source.find("%1%");
  return at == std::string::npos ? source : source.replace(at, 3, std::to_string(length));
}

class GeneratorCancellation : public ::testing::TestWithParam<LongGenerator> {};

// Each loop over samples polls the cancel callback while it runs (compared
// with the same program on 8 samples); asked to stop there, the compile
// ends without an error and without the function's result.
TEST_P(GeneratorCancellation, ReachesTheLoopOverSamples) {
  const auto& c = GetParam();
  struct Run {
    std::uint64_t polls;
    std::size_t waveforms;
  };
  // Up to the end of the evaluation at least: a long result need not fit
  // the instrument's memory for its loop to be reached.
  const auto run = [](const std::string& source, std::uint64_t stopAt) {
    CompilerFixture f;
    auto cancel = std::make_shared<CountingCancel>(stopAt);
    f.compiler->setCancelCallback(cancel);
    try {
      f.compiler->compile(source);
    } catch (const CompilerException&) {
    }
    EXPECT_FALSE(stopAt != ~std::uint64_t{0} && f.compiler->hasError()) << messageText(*f.compiler);
    return Run{cancel->polls, f.wavetable->waveforms().size()};
  };
  const std::string program = c.input + c.source;
  const Run short8 = run(withLength(program, 8), ~std::uint64_t{0});
  ASSERT_GE(run(withLength(program, c.length), ~std::uint64_t{0}).polls, short8.polls + 32);
  // Every poll of the short compile, with those of the long input in place
  // of the short one's, then one of the function's own.
  const std::uint64_t inputPolls = c.input.empty() ? 0
                                                    : run(withLength(c.input, c.length), ~std::uint64_t{0}).polls -
                                                          run(withLength(c.input, 8), ~std::uint64_t{0}).polls;
  const Run cancelled = run(withLength(program, c.length), short8.polls + inputPolls + 1);
  EXPECT_EQ(cancelled.waveforms + 1, short8.waveforms);
}

INSTANTIATE_TEST_SUITE_P(
    Budget, GeneratorCancellation,
    ::testing::Values(LongGenerator{"Sine", "playWave(sine(%1%, 1, 0, 3));\n", 1 << 22},
                      LongGenerator{"Gauss", "playWave(gauss(%1%, 500, 100));\n", 1 << 22},
                      LongGenerator{"Rand", "playWave(rand(%1%, 0, 0.1));\n", 1 << 22},
                      LongGenerator{"Lfsr", "playWave(lfsrGaloisMarker(%1%, 1, 184, 1));\n", 1 << 22},
                      LongGenerator{"Add", "playWave(add(w, w, w));\n", 1 << 22, "wave w = zeros(%1%);\n"},
                      LongGenerator{"Scale", "playWave(w * 0.5);\n", 1 << 22, "wave w = ones(%1%);\n"},
                      LongGenerator{"Flip", "playWave(flip(w));\n", 1 << 22, "wave w = ones(%1%);\n"},
                      LongGenerator{"Circshift", "playWave(circshift(w, 3));\n", 1 << 22, "wave w = ones(%1%);\n"},
                      LongGenerator{"Interleave", "playWave(interleave(w, w));\n", 1 << 22, "wave w = ones(%1%);\n"}),
    [](const auto& info) { return info.param.name; });


// Each level of a nested if on run-time data adds one more path through all
// the enclosing ones; the timing analysis walks them all.
std::string nestedIfs(int depth) {
  std::string source = "var a = getUserReg(0);\n";
  for (int k = 0; k < depth; ++k) source += "if (a > " + std::to_string(k) + ") {\na = a + 1;\n";
  for (int k = 0; k < depth; ++k) source += "}\n";
  return source;
}

struct TimingWorkCase {
  int depth;
  std::uint64_t timingWork;
  // The warning the analysis ends with; empty: it ran to the end of every path.
  std::string ending;
};

void PrintTo(const TimingWorkCase& c, std::ostream* os) { *os << "depth " << c.depth << ", limit " << c.timingWork; }

// The simulation's own bound of a million instructions.
const std::string simulationEnd = "Ops! Sorry, your simulation didn't reach an end";

class TimingWork : public ::testing::TestWithParam<TimingWorkCase> {};

// The program is compiled either way; only the timing analysis stops.
TEST_P(TimingWork, AnalysisEndsWithinTheLimit) {
  CompilerFixture f(deviceBriskQA);
  f.config.timingAnalysis = true;
  CompileLimits limits;
  limits.timingWork = GetParam().timingWork;
  f.compiler->setLimits(limits);
  ASSERT_NO_THROW(f.compiler->compile(nestedIfs(GetParam().depth)));
  const std::string messages = messageText(*f.compiler);
  if (GetParam().ending.empty())
    EXPECT_EQ(messages.find("Warning"), std::string::npos) << messages;
  else
    EXPECT_NE(messages.find(GetParam().ending), std::string::npos) << messages;
  EXPECT_FALSE(f.compiler->finalAsmList().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Budget, TimingWork,
    ::testing::Values(TimingWorkCase{3, CompileLimits{}.timingWork, ""}, TimingWorkCase{20, CompileLimits{}.timingWork, ""},
                      TimingWorkCase{20, 1000,
                                     "timing analysis stopped after 1000 steps, the program has too many paths to "
                                     "follow; the program itself is compiled"},
                      // The deepest nesting whose every path the simulation follows
                      // (nearly a million instructions): the delay walks once passed the limit here.
                      TimingWorkCase{80, CompileLimits{}.timingWork, ""},
                      // Far deeper: the simulation ends at its own bound, long before the limit.
                      TimingWorkCase{480, CompileLimits{}.timingWork, simulationEnd}));
}  // namespace
}  // namespace qorvex::awg::test
