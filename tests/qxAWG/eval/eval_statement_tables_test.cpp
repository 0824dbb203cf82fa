// Conditionals, loops, functions and switch: the entries each program gives
// (virtual registers, labels by name, plan markers by type: 4 branch,
// 8 loop, 16 setvar) and its messages.
#include "qxAWG/eval/eval_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qorvex::awg::evaltest {
namespace {

class StatementCode : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(StatementCode, GivesTheEntriesAndMessages) {
  const auto e = evaluateProgram(GetParam().source);
  EXPECT_EQ(e.listing(), GetParam().listing);
  EXPECT_EQ(e.messageLines(), GetParam().messages);
}

INSTANTIATE_TEST_SUITE_P(
    Conditionals, StatementCode,
    ::testing::Values(
        ProgramCase{"IfOnVarEndLabelFirst",
                    "var v = 1;\nif (v) v = 2;\n",
                    {"addi R1, R0, 1", "marker 16", "marker 4", "brz R1, end0", "if1:", "addi R1, R0, 2", "marker 16",
                     "end0:"},
                    {}},
        ProgramCase{"IfElseOnCvarKeepsTakenBranch",
                    "cvar k = 0;\nvar x = 0;\nif (k) x = 1; else x = 2;\n",
                    {"addi R1, R0, 0", "marker 16", "addi R1, R0, 2", "marker 16"},
                    {}},
        ProgramCase{"IfElseOnVar",
                    "var v = 1;\nvar x = 0;\nif (v) x = 1; else x = 2;\n",
                    {"addi R1, R0, 1", "marker 16", "addi R2, R0, 0", "marker 16", "marker 4", "brz R1, else1",
                     "if0:", "addi R2, R0, 1", "marker 16", "jmp end2", "else1:", "addi R2, R0, 2", "marker 16",
                     "end2:"},
                    {}},
        ProgramCase{"IfOnString",
                    "var x = 0;\nif (\"text\") x = 1;\n",
                    {"addi R1, R0, 0", "marker 16"},
                    {"error 2: if expects a var or const argument"}},
        ProgramCase{"DryRunBranchStillReports",
                    "cvar k = 0;\nif (k) nothere = 1; else k = 2;\n",
                    {},
                    {"error 2: tried to access unknown variable 'nothere'"}},
        ProgramCase{"ConditionalOnVar",
                    "var v = 1;\nvar y = 2;\nvar x = v ? 3 : y;\n",
                    {"addi R1, R0, 1", "marker 16", "addi R2, R0, 2", "marker 16", "marker 4", "brz R1, else0",
                     "addi R4, R0, 3", "jmp end1", "else0:", "addi R4, R2, 0", "end1:", "addi R3, R4, 0",
                     "marker 16"},
                    {}},
        ProgramCase{"ConditionalOnVarWithString",
                    "var v = 1;\nvar x = v ? 1 : \"s\";\n",
                    {"addi R1, R0, 1", "marker 16"},
                    {"error 2: can't modify a string variable depending on a var or inside of a repeat loop"}},
        ProgramCase{"ConditionalOnCvarTakesVar",
                    "cvar k = 1;\nvar a = 5;\nvar x = k ? a : 7;\n",
                    {"addi R1, R0, 5", "marker 16", "addi R3, R1, 0", "addi R2, R3, 0", "marker 16"},
                    {}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Loops, StatementCode,
    ::testing::Values(
        ProgramCase{"WhileOnFalseCvar",
                    "cvar k = 0;\nvar x = 0;\nwhile (k) x = 1;\n",
                    {"addi R1, R0, 0", "marker 16", "while0:"},
                    {}},
        ProgramCase{"WhileOnConstTrueHasNoExit",
                    "var x = 0;\nwhile (1) x = x + 1;\n",
                    {"addi R1, R0, 0", "marker 16", "while0:", "marker 8", "loop1:", "addi R2, R1, 1",
                     "addi R1, R2, 0", "marker 16", "jmp while0", "end2:"},
                    {}},
        ProgramCase{"ForWithoutClauses",
                    "var x = 0;\nfor (;;) x = 1;\n",
                    {"addi R1, R0, 0", "marker 16", "for0:", "body1:", "marker 8", "addi R1, R0, 1", "marker 16",
                     "jmp for0", "end2:"},
                    {}},
        ProgramCase{"ForOnVar",
                    "var x = 0;\nvar i = 0;\nfor (i = 0; i < 4; i++) x = x + 2;\n",
                    {"addi R1, R0, 0", "marker 16", "addi R2, R0, 0", "marker 16", "addi R2, R0, 0", "marker 16",
                     "for0:", "addi R3, R2, 4294967293", "addi R4, R0, 0", "brgz R3, false1", "addi R4, R0, 1",
                     "false1:", "brz R4, end3", "body2:", "marker 8", "addi R6, R1, 2", "addi R1, R6, 0", "marker 16",
                     "addi R5, R2, 0", "addi R2, R2, 1", "jmp for0", "end3:"},
                    {}},
        ProgramCase{"RepeatConstWithCodeNoSkip",
                    "var x = 0;\nrepeat (5) x = x + 1;\n",
                    {"addi R1, R0, 0", "marker 16", "addi R2, R0, 5", "loop0:", "marker 8", "addi R4, R1, 1",
                     "addi R1, R4, 0", "marker 16", "addi R2, R2, 4294967295", "brgz R2, loop0"},
                    {}},
        ProgramCase{"RepeatVarSkipsZero",
                    "var n = 3;\nvar x = 0;\nrepeat (n) x = x + 1;\n",
                    {"addi R1, R0, 3", "marker 16", "addi R2, R0, 0", "marker 16", "addi R3, R1, 0", "brz R3, end1",
                     "loop0:", "marker 8", "addi R4, R2, 1", "addi R2, R4, 0", "marker 16",
                     "addi R3, R3, 4294967295", "brgz R3, loop0", "end1:"},
                    {}},
        ProgramCase{"RepeatNegative",
                    "repeat (-1) {}\n",
                    {},
                    {"error 1: repeat only accepts non-negative number of repetitions"}},
        ProgramCase{"RepeatCountOfNoValue",
                    "void f() {}\nrepeat (f()) {}\n",
                    {},
                    {"warning 1: function 'void f()' is empty", "error 2: repeat expects a var or const argument"}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Functions, StatementCode,
    ::testing::Values(
        ProgramCase{"OverloadsByArgumentType",
                    "var f(var x) {\n  return x + 1;\n}\nvar f(string s) {\n  return 0;\n}\n"
                    "var r = f(2);\nvar q = f(\"s\");\n",
                    {"addi R6, R0, 2", "addi R8, R6, 1", "addi R7, R8, 0", "jmp ret0", "ret0:", "addi R5, R7, 0",
                     "marker 16", "addi R10, R0, 0", "jmp ret1", "ret1:", "addi R9, R10, 0", "marker 16"},
                    {}},
        ProgramCase{"ConstParameterGivenVar",
                    "var f(const c) {\n  return 1;\n}\nvar v = 1;\nvar r = f(v);\n",
                    {"addi R2, R0, 1", "marker 16"},
                    {"error 5: type var given to function 'f' for argument c, expected const"}},
        ProgramCase{"NoMatchingOverload",
                    "var f(var x) {\n  return x;\n}\nvar r = f(\"a\", 2);\n",
                    {},
                    {"error 4: function 'f(string, const)' not found, possible alternatives are",
                     "error 4: \tf(var)"}},
        ProgramCase{"ReturnOnlyOnVarBranch",
                    "var f(var a) {\n  if (a) return 1;\n}\n",
                    {},
                    {"error 1: function 'f' reaches end without returning a var"}},
        ProgramCase{"PredefinedName",
                    "void playWave() {\n}\n",
                    {},
                    {"error 1: function 'playWave' is a predefined function and cannot be overwritten"}},
        ProgramCase{"EmptyFunctionCalled",
                    "void f() {\n}\nf();\n",
                    {},
                    {"warning 1: function 'void f()' is empty"}},
        ProgramCase{"ReturnTypeChecks",
                    "const f(var v) {\n  return v;\n}\nvoid g() {\n  return 1;\n}\nvar h() {\n  return;\n}\n",
                    {},
                    {"error 2: expected a return value of type const, var given",
                     "error 1: function 'f' reaches end without returning a const",
                     "error 5: expected no return value but value of type const given",
                     "error 8: expected a return value of type var but no value given",
                     "error 7: function 'h' reaches end without returning a var"}},
        ProgramCase{"ConstFunctionFoldsItsResult",
                    "const twice(const c) {\n  return c * 2;\n}\nvar x = twice(21);\n",
                    {"addi R1, R0, 42", "marker 16"},
                    {}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Switches, StatementCode,
    ::testing::Values(
        ProgramCase{"OnVarWithDefault",
                    "var v = 1;\nvar x = 0;\nswitch (v) {\n  case 1: x = 10;\n  case 2: x = 20;\n  default: x = 30;\n}\n",
                    {"addi R1, R0, 1", "marker 16", "addi R2, R0, 0", "marker 16", "marker 4", "addi R3, R0, 12",
                     "st R3, 26", "addi R4, R1, 4294967295", "brz R4, case1", "addi R6, R1, 4294967294",
                     "brz R6, case2", "nop", "jmp default3", "case1:", "addi R5, R0, 0", "addiu R5, R5, 131072",
                     "wtrig R5, R5", "addi R2, R0, 10", "marker 16", "jmp end0", "case2:", "addi R7, R0, 0",
                     "addiu R7, R7, 131072", "wtrig R7, R7", "addi R2, R0, 20", "marker 16", "jmp end0", "default3:",
                     "addi R8, R0, 0", "addiu R8, R8, 131072", "wtrig R8, R8", "addi R2, R0, 30", "marker 16",
                     "jmp end0", "end0:"},
                    {}},
        ProgramCase{"OnVarWithoutDefault",
                    "var v = 1;\nvar x = 0;\nswitch (v) {\n  case 1: x = 10;\n  case 2: x = 20;\n}\n",
                    {"addi R1, R0, 1", "marker 16", "addi R2, R0, 0", "marker 16", "marker 4", "addi R3, R0, 8",
                     "st R3, 26", "addi R4, R1, 4294967295", "brz R4, case1", "addi R6, R1, 4294967294",
                     "brz R6, case2", "nop", "jmp end0", "case1:", "addi R5, R0, 0", "addiu R5, R5, 131072",
                     "wtrig R5, R5", "addi R2, R0, 10", "marker 16", "jmp end0", "case2:", "addi R7, R0, 0",
                     "addiu R7, R7, 131072", "wtrig R7, R7", "addi R2, R0, 20", "marker 16", "jmp end0", "end0:"},
                    {}},
        ProgramCase{"OnConstKeepsSelectedCase",
                    "const k = 2;\nvar x = 0;\nswitch (k) {\n  case 1: x = 10;\n  case 2: x = 20;\n}\n",
                    {"addi R1, R0, 0", "marker 16", "addi R1, R0, 20", "marker 16"},
                    {}},
        ProgramCase{"RedefinedCases",
                    "var v = 1;\nswitch (v) {\n  case 3: v = 1;\n  case 3: v = 2;\n  default: v = 3;\n"
                    "  default: v = 4;\n}\n",
                    {"addi R1, R0, 1", "marker 16", "marker 4", "addi R2, R0, 16", "st R2, 26",
                     "addi R3, R1, 4294967293", "brz R3, case1", "addi R5, R1, 4294967293", "brz R5, case2", "nop",
                     "jmp default3", "case1:", "addi R4, R0, 0", "addiu R4, R4, 131072", "wtrig R4, R4",
                     "addi R1, R0, 1", "marker 16", "jmp end0", "case2:", "addi R6, R0, 0", "addiu R6, R6, 131072",
                     "wtrig R6, R6", "addi R1, R0, 2", "marker 16", "jmp end0", "default3:", "addi R8, R0, 0",
                     "addiu R8, R8, 131072", "wtrig R8, R8", "addi R1, R0, 4", "marker 16", "jmp end0", "end0:"},
                    {"error 4: redefined case 3", "error 6: redefined default case"}},
        ProgramCase{"NegativeAndRoundedLabels",
                    "var v = 1;\nswitch (v) {\n  case -1: v = 1;\n  case 1.5: v = 2;\n}\n",
                    {"addi R1, R0, 1", "marker 16", "marker 4", "addi R2, R0, 4", "st R2, 26",
                     "addi R3, R1, 4294967295", "brz R3, case1", "nop", "jmp end0", "case1:", "addi R4, R0, 0",
                     "addiu R4, R4, 131072", "wtrig R4, R4", "addi R1, R0, 2", "marker 16", "jmp end0", "end0:"},
                    {"error 3: case has to be a positive natural number, -1 not valid",
                     "warning 4: case should be a natural number, gets rounded from 1.5 to 1"}},
        ProgramCase{"StatementBeforeFirstCase",
                    "var v = 1;\nswitch (v) {\n  v = 5;\n  case 1: v = 2;\n}\n",
                    {"addi R1, R0, 1", "marker 16", "marker 4", "addi R2, R0, 0", "st R2, 26", "nop", "jmp end0",
                     "end0:"},
                    {"error 2: required to define a case before any statement"}},
        ProgramCase{"NoBody",
                    "var v = 1;\nswitch (v) {}\n",
                    {"addi R1, R0, 1", "marker 16"},
                    {"warning 2: switch statement contains no case statements and will, therefore, be ignored"}}),
    [](const auto& info) { return info.param.name; });

// A case outside a switch ends the evaluation with the catalogue text.
TEST(StatementErrors, CaseOutsideSwitchRaises) {
  EvalHarness harness;
  try {
    harness.run("var v = 1;\ncase 1: v = 2;\n");
    FAIL() << "no exception";
  } catch (const CompilerException& e) {
    EXPECT_STREQ(e.what(), "case should only be called out of a switch statment");
  }
}

// Unrolled loops leave their compile-time variables as the passes left them.
TEST(UnrolledLoops, PassCountsFollowTheConditions) {
  const auto e = evaluateProgram(
      "cvar i = 0;\ndo {\n  i = i + 1;\n} while (i < 1);\n"
      "cvar j = 0;\ndo {\n  j = j + 1;\n} while (j < 3);\n"
      "cvar s = 0;\nfor (cvar k = 0; k < 4; k++) s = s + k;\n"
      "cvar r = 0;\nrepeat (5) r = r + 2;\n"
      "cvar c = 0.5;\ncvar w = 0;\nwhile (c) w = w + 1;\n"
      "cvar f = 0;\nfor (; c; c = c - 0.5) f = f + 1;\n"
      "cvar down = 2;\ncvar g = 0;\nfor (; down > 0; down = down - 1) g = g + 1;\n");
  ASSERT_EQ(e.messageLines(), std::vector<std::string>{});
  EXPECT_TRUE(e.listing().size() <= 8u) << ::testing::PrintToString(e.listing());
  const std::vector<std::pair<std::string, double>> expected{{"i", 1.0}, {"j", 3.0}, {"s", 6.0},
                                                             {"r", 10.0}, {"w", 0.0}, {"f", 1.0}, {"g", 2.0}};
  for (const auto& [name, value] : expected) EXPECT_EQ(e.symbol(name)->value.toDouble(), value) << name;
}

// The unroll limit counts passes: limit + 1 passes compile, one more fails.
TEST(UnrolledLoops, LimitAllowsOneMorePassThanItsValue) {
  for (const auto& [passes, fails] : std::vector<std::pair<int, bool>>{{11, false}, {12, true}}) {
    EvalHarness harness;
    harness.config().unrollLimit = 10;
    const auto e = harness.run("cvar i = 0;\nwhile (i < " + std::to_string(passes) + ") i = i + 1;\n");
    EXPECT_EQ(e.errorFlag, fails) << passes;
    if (fails) {
      EXPECT_EQ(e.messageLines(),
                std::vector<std::string>{"error 2: too many iterations to unroll this loop, use a const variable for "
                                         "infinite loop or a var variable for this many iterations"});
    } else {
      EXPECT_EQ(e.symbol("i")->value.toDouble(), passes);
    }
  }
}

// A pass that reports an error ends the unrolling: the compile fails, and a
// loop whose step or condition fails would otherwise run to the limit.
TEST(UnrolledLoops, AnErrorInAPassEndsTheUnrolling) {
  for (const char* source : {"cvar i;\nfor (i = 0; i < 5; j++) { setUserReg(0, i); }\n",
                             "cvar i = 0;\nwhile (i < 5) { setUserReg(0, i); i = j; }\n",
                             "cvar i = 0;\ndo { setUserReg(0, i); i = j; } while (i < 5);\n"}) {
    EvalHarness harness;
    harness.config().unrollLimit = 10;
    const auto e = harness.run(source);
    EXPECT_TRUE(e.errorFlag) << source;
    EXPECT_EQ(e.messageLines(), std::vector<std::string>{"error 2: tried to access unknown variable 'j'"}) << source;
  }
}

}  // namespace
}  // namespace qorvex::awg::evaltest

namespace qorvex::awg::evaltest {
namespace {

// Label and never flag of every link from elements of the given code.
std::vector<std::pair<std::string, int>> linksFrom(TimingGraph& graph, const std::string& code) {
  std::vector<std::int32_t> ids;
  for (const auto& element : graph.elements())
    if (element.code == code) ids.push_back(element.id);
  std::vector<std::pair<std::string, int>> out;
  for (const auto* links : {&graph.links(), &graph.pendingLinks()})
    for (const auto& link : *links)
      if (std::find(ids.begin(), ids.end(), link.source) != ids.end()) out.emplace_back(link.label, link.flags);
  std::sort(out.begin(), out.end());
  return out;
}

// Both ways through a conditional are recorded; a folded-away way is never taken.
TEST(TimingLinks, ConditionsAndCasesLabelTheirPaths) {
  EvalHarness harness;
  harness.run(
      "cvar k = 0;\nvar x = 0;\nif (k) x = 1;\n"
      "var v = 1;\nif (v) x = 2;\n"
      "switch (v) {\n  case 1: x = 3;\n  default: x = 4;\n}\n");
  auto& graph = harness.compiler().timingGraph();
  EXPECT_EQ(linksFrom(graph, "if (k)"), (std::vector<std::pair<std::string, int>>{{"false", 0}, {"true", 1}}));
  EXPECT_EQ(linksFrom(graph, "if (v)"), (std::vector<std::pair<std::string, int>>{{"false", 0}, {"true", 0}}));
  EXPECT_EQ(linksFrom(graph, "switch (v)"),
            (std::vector<std::pair<std::string, int>>{{"case 1.000000", 0}, {"default", 0}}));
}

}  // namespace
}  // namespace qorvex::awg::evaltest
