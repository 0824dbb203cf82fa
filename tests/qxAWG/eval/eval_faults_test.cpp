// Faults mended in the evaluators: each case failed (or crashed, or looped
// on garbage) before the mend.
#include "qxAWG/eval/eval_harness.hpp"
#include "support/param_names.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qorvex::awg::evaltest {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

struct MessageCase {
  std::string name;
  std::string source;
  std::vector<std::string> messages;  // exactly these, in order
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class FaultMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(FaultMessages, ReportsTheSoundMessage) {
  const auto e = evaluateProgram(GetParam().source);
  EXPECT_EQ(e.messageLines(), GetParam().messages);
}

INSTANTIATE_TEST_SUITE_P(
    Evaluators, FaultMessages,
    ::testing::Values(
        // fmod by zero was a silent NaN.
        MessageCase{"ModuloByZero", "cvar r = 7 % 0;\n", {"error 1: division by zero"}},
        MessageCase{"ModuloByZeroInCompound", "cvar r = 7;\nr %= 0;\n", {"error 2: division by zero"}},
        // A repeat count that is neither a var nor a constant looped on a
        // counter that was never set.
        MessageCase{"RepeatCountString", "var s = 0;\nrepeat (\"three\") s = s + 1;\n",
                    {"error 2: repeat expects a var or const argument"}},
        // NaN and infinities have no integer value for an immediate.
        MessageCase{"ComparisonWithNan", "var v = 1;\nconst n = 1e308 * 10 - 1e308 * 10;\nvar r = v > n;\n",
                    {"error 3: invalid value for argument n of function >"}},
        MessageCase{"ComparisonWithInfinity", "var v = 1;\nconst n = 1e308 * 10;\nvar r = v < n;\n",
                    {"error 3: invalid value for argument n of function <"}},
        MessageCase{"ConditionalValueInfinity", "var v = 1;\nconst n = 1e308 * 10;\nvar x = v ? n : 1;\n",
                    {"error 3: invalid value for argument n of function ?:"}},
        MessageCase{"ShiftByInfinity", "cvar r = 1 << (1e308 * 10);\n",
                    {"error 1: invalid value for argument 1e+308 * 10 of function <<"}}),
    [](const auto& info) { return info.param.name; });

// == and != fold by value: an int-tagged result equals the double literal.
TEST(EqualityFolding, NumbersCompareByValueNotByTag) {
  const auto e = evaluateProgram(
      "cvar n = 5;\n"
      "cvar odd = (n & 1) == 1;\n"
      "cvar even = (n & 1) != 1;\n"
      "cvar big = (4294967295 & 4294967295) == 4294967295;\n"
      "cvar shifted = (1 << 3) == 8;\n");
  ASSERT_FALSE(e.errorFlag) << ::testing::PrintToString(e.messageLines());
  EXPECT_EQ(e.symbol("odd")->value.toDouble(), 1.0);
  EXPECT_EQ(e.symbol("even")->value.toDouble(), 0.0);
  EXPECT_EQ(e.symbol("big")->value.toDouble(), 1.0);
  EXPECT_EQ(e.symbol("shifted")->value.toDouble(), 1.0);
}

// A compile-time switch on a bitwise result selects its case: its code is
// emitted (before, no case matched and nothing was emitted).
TEST(EqualityFolding, SwitchOnBitwiseResultSelectsTheCase) {
  const auto e = evaluateProgram(
      "cvar n = 6;\n"
      "var r = 0;\n"
      "switch (n & 3) {\n"
      "  case 1: r = 10;\n"
      "  case 2: r = 20;\n"
      "  default: r = 30;\n"
      "}\n");
  ASSERT_FALSE(e.errorFlag) << ::testing::PrintToString(e.messageLines());
  std::string failure;
  const auto values = runOnModel(e, {"r"}, 16, failure);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(values.at("r"), 20u);
}

// Kept: a label of 2.5 makes the case live for a value of 2 (rounded) but
// does not select it.
TEST(EqualityFolding, RoundedCaseLabelIsNotSelected) {
  const auto e = evaluateProgram(
      "cvar r = 0;\n"
      "switch (2) {\n"
      "  case 2.5: r = 1;\n"
      "  default: r = 7;\n"
      "}\n");
  EXPECT_EQ(e.messageLines(), std::vector<std::string>{"warning 3: case should be a natural number, gets rounded from 2.5 to 2"});
  EXPECT_EQ(e.symbol("r")->value.toDouble(), 1.0);
  EXPECT_TRUE(e.result->asmList.empty());
}

// A write past the samples a waveform holds (still inside its memory
// size, which the element read checks) wrote outside the sample array.
TEST(ElementWrite, IndexPastTheSamplesIsRefused) {
  EvalHarness harness;
  auto ramp = harness.wavetable().addLoadedSignal("ramp", Signal(std::vector<double>(32, 1.0), 1), "ramp.wave");
  const auto e = harness.run("wave w = \"ramp\";\nw[31] = 0.5;\nw[32] = 0.25;\n");
  EXPECT_EQ(e.messageLines(), std::vector<std::string>{"error 3: the array index is out of the array range"});
  ASSERT_EQ(ramp->signal.samples.size(), 32u);
  EXPECT_EQ(ramp->signal.samples[31], 0.5);
  EXPECT_EQ(ramp->signal.samples[30], 1.0);
  EXPECT_TRUE(ramp->detached);
}

// A waveform an identical call handed out twice is copied before the write;
// the other holder keeps the old samples.
TEST(ElementWrite, SharedWaveformIsCopiedFirst) {
  EvalHarness harness;
  auto shared = harness.wavetable().addLoadedSignal("shared", Signal(std::vector<double>(8, 1.0), 1), "s.wave");
  shared->counter = 2;
  const auto e = harness.run("wave w = \"shared\";\nw[3] = 0.5;\n");
  EXPECT_EQ(e.messageLines(), std::vector<std::string>{});
  EXPECT_EQ(shared->signal.samples[3], 1.0);
  EXPECT_EQ(shared->counter, 1);
  const std::string bound = e.symbol("w")->value.toString();
  ASSERT_NE(bound, "shared");
  const auto copy = harness.wavetable().findWaveform(bound);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->signal.samples[3], 0.5);
}

}  // namespace
}  // namespace qorvex::awg::evaltest
