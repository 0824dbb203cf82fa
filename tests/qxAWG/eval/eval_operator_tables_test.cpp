// Operators, unary commands and assignments: the entries each program gives
// (virtual registers, labels by name, plan markers by type: 4 branch,
// 8 loop, 16 setvar) and its messages.
#include "qxAWG/eval/eval_harness.hpp"

#include <gtest/gtest.h>

namespace qorvex::awg::evaltest {
namespace {

class OperatorCode : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(OperatorCode, GivesTheEntriesAndMessages) {
  const auto e = evaluateProgram(GetParam().source);
  EXPECT_EQ(e.listing(), GetParam().listing);
  EXPECT_EQ(e.messageLines(), GetParam().messages);
}

// Immediates print as the 32-bit words they are: 4294967291 is -5.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, OperatorCode,
    ::testing::Values(
        ProgramCase{"VarPlusConstOneAddi",
                    "var v = 3;\nvar r = v + 4;\n",
                    {"addi R1, R0, 3", "marker 16", "addi R3, R1, 4", "addi R2, R3, 0", "marker 16"},
                    {}},
        ProgramCase{"ConstMinusVar",
                    "var v = 2;\nvar r = 3 - v;\n",
                    {"addi R1, R0, 2", "marker 16", "addi R3, R0, 3", "subr R3, R1", "addi R2, R3, 0", "marker 16"},
                    {}},
        ProgramCase{"TimesFiveShiftAndAdd",
                    "var v = 1;\nvar r = v * 5;\n",
                    {"addi R1, R0, 1", "marker 16", "addi R3, R1, 0", "ssl R3, R0", "ssl R3, R0", "addr R3, R1",
                     "addi R2, R3, 0", "marker 16"},
                    {}},
        ProgramCase{"TimesZeroClears",
                    "var v = 1;\nvar r = v * 0;\n",
                    {"addi R1, R0, 1", "marker 16", "addi R3, R0, 0", "addi R2, R3, 0", "marker 16"},
                    {}},
        ProgramCase{"MultiplierNotNatural",
                    "var v = 1;\nvar r = v * 2.5;\nvar q = v * -1;\nvar w = 2;\nvar p = v * w;\n",
                    {"addi R1, R0, 1", "marker 16", "addi R4, R0, 2", "marker 16"},
                    {"error 2: a var variable can just be multiplied with a natural number",
                     "error 3: a var variable can just be multiplied with a natural number",
                     "error 5: can't multiply a var and a var variable"}},
        ProgramCase{"DivisionRefusals",
                    "var v = 1;\nvar r = v / 2;\ncvar a = 4 / 0;\ncvar b = 2 ^ 1;\n",
                    {"addi R1, R0, 1", "marker 16"},
                    {"error 2: division is not supported for var, only for const", "error 3: division by zero",
                     "error 4: XOR operations are not supported"}},
        ProgramCase{"StringPlusConst",
                    "string s = \"a\" + \"b\";\nvar r = \"a\" + 1;\n",
                    {},
                    {"error 2: can't add variables of type string and const"}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Comparisons, OperatorCode,
    ::testing::Values(
        ProgramCase{"GreaterThanConstTrueShape",
                    "var v = 3;\nvar r = v > 5;\n",
                    {"addi R1, R0, 3", "marker 16", "addi R3, R1, 4294967291", "addi R4, R0, 1", "brgz R3, true0",
                     "addi R4, R0, 0", "true0:", "addi R2, R4, 0", "marker 16"},
                    {}},
        ProgramCase{"ConstGreaterThanVarFalseShape",
                    "var v = 3;\nvar r = 5 > v;\n",
                    {"addi R1, R0, 3", "marker 16", "addi R3, R1, 4294967292", "addi R4, R0, 0", "brgz R3, false0",
                     "addi R4, R0, 1", "false0:", "addi R2, R4, 0", "marker 16"},
                    {}},
        ProgramCase{"AtMostInvertsWithXnori",
                    "var v = 3;\nvar r = v <= 5;\n",
                    {"addi R1, R0, 3", "marker 16", "addi R3, R1, 4294967291", "addi R4, R0, 1", "brgz R3, true0",
                     "addi R4, R0, 0", "true0:", "xnori R5, R4, 4294967294", "addi R2, R5, 0", "marker 16"},
                    {}},
        ProgramCase{"EqualSmallConst",
                    "var v = 1;\nvar r = v == 5;\n",
                    {"addi R1, R0, 1", "marker 16", "addi R3, R1, 4294967291", "addi R4, R0, 1", "brz R3, true0",
                     "addi R4, R0, 0", "true0:", "addi R2, R4, 0", "marker 16"},
                    {}},
        ProgramCase{"EqualUnsignedConstTwoRegisters",
                    "var v = 3;\nvar r = v == 3000000000;\n",
                    {"addi R1, R0, 3", "marker 16", "addi R3, R1, 0", "addi R4, R0, 3584", "addiu R4, R4, 732421",
                     "subr R3, R4", "addi R5, R0, 1", "brz R3, true0", "addi R5, R0, 0", "true0:", "addi R2, R5, 0",
                     "marker 16"},
                    {}},
        ProgramCase{"StringComparedWithNumber",
                    "var r = \"s\" > 1;\n",
                    {},
                    {"error 1: can't compare data type string with const"}},
        ProgramCase{"StringInvertedComparison",
                    "var r = \"s\" <= 1;\n",
                    {},
                    {"error 1: can't compare data type string with const",
                     "error 1: can't interpret notype as boolean expression",
                     "error 1: can't logically invert a variable of type notype"}},
        ProgramCase{"TruthConstantsDecideLogicalOperatorsAtCompileTime",
                    "var v = 1;\nvar a = v && (1 > 0);\nvar b = v && (1 < 0);\nvar c = v || (1 > 0);\n",
                    {"addi R1, R0, 1", "marker 16", "addi R3, R0, 0", "brz R1, bool0", "addi R3, R0, 1", "bool0:",
                     "addi R2, R3, 0", "marker 16", "addi R5, R0, 0", "brz R1, bool1", "addi R5, R0, 1", "bool1:",
                     "addi R6, R0, 0", "addi R4, R6, 0", "marker 16", "addi R8, R0, 0", "brz R1, bool2",
                     "addi R8, R0, 1", "bool2:", "addi R9, R0, 1", "addi R7, R9, 0", "marker 16"},
                    {}},
        // & and | are bitwise: a comparison's truth value is the number 0 or 1.
        ProgramCase{"TruthConstantsAreNumbersInBitwiseOperators",
                    "var v = 1;\nvar a = v & (1 > 0);\nvar b = v & (1 < 0);\nvar c = v | (1 > 0);\n",
                    {"addi R1, R0, 1", "marker 16", "andi R3, R1, 1", "addi R2, R3, 0", "marker 16", "andi R5, R1, 0",
                     "addi R4, R5, 0", "marker 16", "ori R7, R1, 1", "addi R6, R7, 0", "marker 16"},
                    {}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Shifts, OperatorCode,
    ::testing::Values(
        ProgramCase{"ByConstantThreeSingleShifts",
                    "var v = 3;\nvar r = v << 3;\n",
                    {"addi R1, R0, 3", "marker 16", "addi R3, R1, 0", "ssl R3, R0", "ssl R3, R0", "ssl R3, R0",
                     "addi R2, R3, 0", "marker 16"},
                    {}},
        ProgramCase{"ByRegisterCountedLoops",
                    "var v = 3;\nvar n = 2;\nvar r = v << n;\n",
                    {"addi R1, R0, 3", "marker 16", "addi R2, R0, 2", "marker 16", "addi R4, R1, 0",
                     "brgz R2, shift0", "brz R2, end1", "addi R5, R0, 0", "subr R5, R2", "andi R5, R5, 31", "iloop2:",
                     "ssr R4, R0", "addi R5, R5, 4294967295", "brgz R5, iloop2", "jmp end1", "shift0:",
                     "andi R5, R2, 31", "loop3:", "ssl R4, R0", "addi R5, R5, 4294967295", "brgz R5, loop3", "end1:",
                     "addi R3, R4, 0", "marker 16"},
                    {}},
        ProgramCase{"StringShifted",
                    "string s = \"s\" << 1;\n",
                    {},
                    {"error 1: can't shift a string variable depending on a const"}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Unary, OperatorCode,
    ::testing::Values(
        ProgramCase{"NegateInvertNot",
                    "var v = 1;\nvar r = -v;\nvar q = ~v;\nvar e = !v;\n",
                    {"addi R1, R0, 1", "marker 16", "addi R3, R0, 0", "subr R3, R1", "addi R2, R3, 0", "marker 16",
                     "addi R5, R0, 4294967295", "subr R5, R1", "addi R4, R5, 0", "marker 16", "addi R7, R0, 0",
                     "brz R1, nzero0", "jmp end1", "nzero0:", "addi R7, R0, 1", "end1:", "addi R6, R7, 0",
                     "marker 16"},
                    {}},
        ProgramCase{"NegatedStringFlowsOn",
                    "string t = -\"s\";\n",
                    {},
                    {"error 1: only const or var types can be negated, string given"}},
        ProgramCase{"JumpsRefused",
                    "continue;\nbreak;\n",
                    {},
                    {"error 1: continue statement is not supported", "error 2: break statement is not supported"}}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Assignments, OperatorCode,
    ::testing::Values(
        ProgramCase{"VarFromConstAndVar",
                    "var v;\nv = 5;\nvar w = 2;\nv = w;\n",
                    {"addi R1, R0, 5", "marker 16", "addi R2, R0, 2", "marker 16", "addi R1, R2, 0", "marker 16"},
                    {}},
        ProgramCase{"ConstWrittenTwice",
                    "const c = 1;\nc = 2;\ncvar k;\nk = 2;\n",
                    {},
                    {"error 2: tried to modify const value"}},
        ProgramCase{"WaveFromUnknownName",
                    "wave w = \"name\";\n",
                    {},
                    {"error 1: no waveform with the name 'name' found"}},
        ProgramCase{"IncrementForms",
                    "var x = 1;\nvar a = x++;\nvar b = ++x;\nconst n = 1;\nn++;\n",
                    {"addi R1, R0, 1", "marker 16", "addi R3, R1, 0", "addi R1, R1, 1", "addi R2, R3, 0", "marker 16",
                     "addi R1, R1, 1", "addi R4, R1, 0", "marker 16"},
                    {"error 5: can't increment const value n"}},
        ProgramCase{"DecrementString",
                    "string s = \"a\";\ns--;\n",
                    {},
                    {"error 2: can't decrement string value s"}},
        ProgramCase{"NoValueAssignsNothing",
                    "void f() {}\nvar x = 0;\nx = f();\n",
                    {"addi R1, R0, 0", "marker 16"},
                    {"warning 1: function 'void f()' is empty"}},
        ProgramCase{"VoidValueRefused",
                    "void f() {\n  var q = 1;\n}\nvar x = 0;\nx = f();\n",
                    {"addi R2, R0, 0", "marker 16"},
                    {"error 2: can't assign a void to a var variable"}}),
    [](const auto& info) { return info.param.name; });

// Compile-time values after the assignments and increments.
TEST(CompileTimeValues, CvarIncrementsAndFolds) {
  const auto e = evaluateProgram(
      "cvar k = 1;\ncvar j = k++;\ncvar m = ++k;\n"
      "cvar a = 3 <= 2;\ncvar b = 2 <= 3;\ncvar c = 3 > 2;\ncvar d = 2 == 2;\n"
      "cvar sl = 1 << 3;\ncvar sr = 8 >> -1;\ncvar wrap = 1 << 33;\ncvar inv = ~0;\ncvar neg = -3;\n"
      "cvar not0 = !0;\ncvar not5 = !5;\ncvar text = !\"text\";\ncvar m7 = 7 % 3;\n");
  ASSERT_EQ(e.messageLines(), std::vector<std::string>{});
  const std::vector<std::pair<std::string, double>> expected{
      {"k", 3.0},  {"j", 1.0},  {"m", 3.0},     {"a", 0.0},    {"b", 1.0},   {"c", 1.0},
      {"d", 1.0},  {"sl", 8.0}, {"sr", 16.0},   {"wrap", 2.0}, {"inv", 4294967295.0},
      {"neg", -3.0}, {"not0", 1.0}, {"not5", 0.0}, {"text", 1.0}, {"m7", 1.0}};
  for (const auto& [name, value] : expected) EXPECT_EQ(e.symbol(name)->value.toDouble(), value) << name;
}

}  // namespace
}  // namespace qorvex::awg::evaltest
