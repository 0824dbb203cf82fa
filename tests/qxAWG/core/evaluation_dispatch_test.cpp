// Evaluation of syntax trees node by node: the recursion guard, the cancel
// poll, lists, variables, literals, element reads, truth values and
// multiplication by a constant.
#include "qxAWG/qxAWGCompilerLib/core/compile_budget.hpp"
#include "qxAWG/qxAWGCompilerLib/core/compiler_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/compiler_counters.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/core/compiler_fixture.hpp"

#include <gtest/gtest.h>

namespace qorvex::awg {
namespace {

using test::CompilerFixture;

ExpressionPtr variable(const std::string& name, std::int32_t line = 1, VarType declared = vtNONE) {
  auto node = makeExpression(eVARIABLE, line);
  node->name = name;
  node->declaredType = declared;
  node->readFlag = declared == vtNONE ? readRead : readWrite;
  return node;
}

ExpressionPtr number(double value, std::int32_t line = 1) {
  auto node = makeExpression(eVALUE, line);
  node->number = value;
  return node;
}

ExpressionPtr text(const std::string& source, std::int32_t line = 1) {
  auto node = makeExpression(eVALUE, line);
  node->name = source;
  node->declaredType = vtSTRING;
  return node;
}

ExpressionPtr node(ExpressionType kind, std::vector<ExpressionPtr> children, std::int32_t line = 1) {
  auto n = makeExpression(kind, line);
  n->children = std::move(children);
  return n;
}

// depth nested element reads around a wave variable: depth + 1 evaluations.
ExpressionPtr nestedReads(int depth) {
  auto tree = variable("w");
  for (int i = 0; i < depth; ++i) tree = node(eARRAY, {tree, number(0)});
  return tree;
}

struct WaveFixture : CompilerFixture {
  // A global wave w naming a waveform of the given samples.
  std::shared_ptr<Resources> withWave(std::vector<double> samples) {
    auto scope = scopes();
    const auto waveform = wavetable->addLoadedSignal("loaded", Signal(std::move(samples), 1), "loaded.bin");
    scope->declareWave("w", waveform->name);
    return scope;
  }
};

// ---- recursion guard ----

TEST(EvaluationDepth, FourHundredNinetyNineNestedEvaluationsPassAndOneMoreFails) {
  WaveFixture f;
  const auto scope = f.withWave({0.0});
  EXPECT_NO_THROW(f.compiler->evaluate(nestedReads(498), scope));
  EXPECT_EQ(f.compiler->recursionDepth(), 0u);
  try {
    f.compiler->evaluate(nestedReads(499), scope);
    FAIL() << "no depth error";
  } catch (const CompilerException& e) {
    EXPECT_STREQ(e.what(), "Internal compiler error: Recursion depth limit (500) exceeded during program evaluation");
  }
}

TEST(EvaluationDepth, IsRestoredWhenAnEvaluationThrows) {
  WaveFixture f;
  const auto scope = f.withWave({0.0});
  for (int round = 0; round < 3; ++round) {
    EXPECT_THROW(f.compiler->evaluate(nestedReads(499), scope), CompilerException);
    EXPECT_EQ(f.compiler->recursionDepth(), 0u) << round;
  }
  // A caller that reports such an error and goes on still has the whole depth.
  EXPECT_NO_THROW(f.compiler->evaluate(nestedReads(498), scope));
}

struct StopAfter : CancelCallback {
  int calls = 0;
  int limit;
  explicit StopAfter(int l) : limit(l) {}
  bool isCancelled() override { return ++calls > limit; }
};

TEST(EvaluationCancel, ACancelledEvaluationEndsByExceptionAndDeclaresNothing) {
  CompilerFixture f;
  const auto scope = f.scopes();
  const auto stop = std::make_shared<StopAfter>(0);
  f.compiler->setCancelCallback(stop);
  EXPECT_THROW(f.compiler->evaluate(variable("x", 1, vtVAR), scope), CompileCancelledException);
  EXPECT_THROW(f.compiler->evaluate(node(eARGLIST, {number(1)}), scope), CompileCancelledException);
  EXPECT_EQ(scope->lookup("x"), nullptr);
  EXPECT_EQ(f.compiler->recursionDepth(), 0u);
  // A compile asked to stop before evaluating returns no program and no message.
  EXPECT_TRUE(f.compiler->compile("var a;").empty());
  EXPECT_TRUE(f.compiler->getMessages().empty());
}

TEST(EvaluationCancel, AnElementReadWhoseOperandsWereCancelledReportsNothing) {
  CompilerFixture f;
  const auto scope = f.scopes();
  const auto stop = std::make_shared<StopAfter>(1);
  f.compiler->setCancelCallback(stop);
  // The operand's missing result is not taken for a value of the wrong type.
  EXPECT_THROW(f.compiler->evaluate(node(eARRAY, {variable("w", 4), number(0, 4)}, 4), scope),
               CompileCancelledException);
  EXPECT_TRUE(f.compiler->getMessages().empty());
}

// Programs of every construct whose evaluation asks for a stop; a stop at any
// of their polls ends the compile without an error or a warning (a missing
// result must never reach a caller that reads it as a value).
TEST(EvaluationCancel, AStopAtEveryPollOfACompileEndsItWithNothing) {
  const char* const programs[] = {
      "cvar i;\ncvar s = 0;\nfor (i = 0; i < 4; i++) {\n  s = s + 1;\n}\nwait(s);\n",
      "var x = 0;\nwhile (x < 3) {\n  x = x + 1;\n}\n",
      "cvar j;\nwave w = zeros(32);\nfor (j = 0; j < 3; j++) {\n  playWave(w + j * 0.1);\n}\n",
      "var f(var a) {\n  return a * 2;\n}\nvar y = f(3);\nif (y > 2) {\n  wait(y);\n} else {\n  wait(1);\n}\n",
      "var k = getUserReg(0);\nswitch (k) {\ncase 0:\n  wait(1);\ncase 1:\n  wait(2);\ndefault:\n  wait(3);\n}\n",
      "cvar n;\nfor (n = 0; n < 3; n++) {\n  info(\"pass %d of %.5g\", n, 2.5);\n}\nrepeat (2) {\n  wait(4);\n}\n",
  };
  for (const char* program : programs) {
    CompilerFixture whole;
    const auto counter = std::make_shared<StopAfter>(1 << 30);
    whole.compiler->setCancelCallback(counter);
    ASSERT_FALSE(whole.compiler->compile(program).empty()) << program << test::messageText(*whole.compiler);
    ASSERT_GT(counter->calls, 2) << program;
    for (int at = 0; at < counter->calls; ++at) {
      CompilerFixture f;
      const auto stop = std::make_shared<StopAfter>(at);
      f.compiler->setCancelCallback(stop);
      EXPECT_NO_THROW(f.compiler->compile(program)) << program << "stopped at poll " << at;
      // The info lines of the passes before the stop, and nothing else.
      for (const auto& message : f.compiler->getMessages())
        EXPECT_EQ(message.severity, CompilerMessage::info) << program << "stopped at poll " << at << ": "
                                                       << formatCompilerMessage(message);
      EXPECT_EQ(f.compiler->recursionDepth(), 0u);
    }
  }
}

// ---- dispatch and lists ----

TEST(EvaluationDispatch, NodeKindsOutOfPlaceAreInternalErrors) {
  CompilerFixture f;
  const auto scope = f.scopes();
  auto what = [&](auto&& call) {
    try {
      call();
    } catch (const CompilerException& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(what([&] { f.compiler->evaluate(node(ePARAMLIST, {}), scope); }),
            "Internal compiler error: type ePARAMLIST should never need to be evaluated.");
  auto label = node(eLABEL, {variable("here")});
  EXPECT_EQ(what([&] { f.compiler->evaluateStatementList(node(eSTMTLIST, {label}), scope); }),
            "Internal compiler error: type eLABEL should never appear in a statement list.");
  EXPECT_EQ(what([&] { f.compiler->evaluateArgumentList(node(eARGLIST, {node(eSTMTLIST, {})}), scope); }),
            "Internal compiler error: type eSTMTLIST should never appear in an argument list.");
  const auto labelResult = f.compiler->evaluate(label, scope);
  EXPECT_EQ(test::listText(labelResult->asmList), "here:\n");
  EXPECT_EQ(f.compiler->evaluate(node(eVARIABLETYPE, {}), scope), nullptr);
}

TEST(EvaluationDispatch, ListsConcatenateValuesAndTexts) {
  CompilerFixture f;
  const auto scope = f.scopes();
  scope->declareVar("ready", akARG);
  const auto args = f.compiler->evaluate(node(eARGLIST, {number(1.5), text("\"s\""), variable("ready")}), scope);
  ASSERT_EQ(args->values.size(), 3u);
  EXPECT_EQ(args->values[0].varType, vtCONST);
  EXPECT_EQ(args->values[1].varType, vtSTRING);
  EXPECT_EQ(args->values[2].varType, vtVAR);
  EXPECT_EQ(args->text, "1.5, s, ready");
  EXPECT_EQ(args->singleVarType(), vtNONE);
  EXPECT_EQ(args->lastValue().tag(), tagNONE);

  const auto decls = f.compiler->evaluate(
      node(eDECLLIST, {variable("p", 2, vtCONST), variable("q", 2, vtCVAR), number(3)}, 2), scope);
  EXPECT_EQ(decls->values.size(), 2u);
  EXPECT_EQ(decls->text, "p, q");
  EXPECT_EQ(test::messageText(*f.compiler), "Warning (line: 2): broken or empty declaration list detected\n");
}

TEST(EvaluationDispatch, AStatementListStopsAtAMissingStatement) {
  CompilerFixture f;
  const auto scope = f.scopes();
  const auto list = node(eSTMTLIST, {variable("r", 3, vtVAR), nullptr, variable("t", 5, vtVAR)}, 3);
  const auto result = f.compiler->evaluate(list, scope);
  EXPECT_EQ(result->values.size(), 1u);
  EXPECT_EQ(scope->lookup("t"), nullptr);
  EXPECT_EQ(test::messageText(*f.compiler), "Warning (line: 3): broken or empty statement list detected\n");
}

// ---- variables ----

TEST(EvaluateVariable, DeclarationsUsesAndTheirErrors) {
  CompilerFixture f;
  const auto scope = f.scopes();
  const auto var = f.compiler->evaluate(variable("v", 2, vtVAR), scope);
  ASSERT_EQ(var->values.size(), 1u);
  EXPECT_EQ(var->values[0].varType, vtVAR);
  EXPECT_GE(var->values[0].reg, 1);
  EXPECT_EQ(var->text, "v");

  const auto wave = f.compiler->evaluate(variable("sig", 7, vtWAVE), scope);
  ASSERT_EQ(wave->values.size(), 1u);
  EXPECT_EQ(wave->values[0].varType, vtWAVE);
  const auto waveformName = wave->values[0].value.toString();
  EXPECT_EQ(waveformName.rfind("__sig_7_", 0), 0u) << waveformName;
  EXPECT_TRUE(f.wavetable->hasWaveform(waveformName));

  f.compiler->evaluate(variable("k", 8, vtCONST), scope);
  f.compiler->evaluate(variable("k", 8, vtCONST), scope);
  f.compiler->evaluate(variable("k", 8, vtCONST), scope);
  f.compiler->evaluate(variable("nothing", 9, vtVOID), scope);
  f.compiler->evaluate(variable("missing", 10), scope);
  f.compiler->evaluate(variable("v", 11), scope);
  EXPECT_EQ(test::messageText(*f.compiler),
            "Compiler Error (line: 8): tried to define 'k' but it is already defined\n"
            "Compiler Error (line: 9): can't assign the type-less variable 'nothing'\n"
            "Compiler Error (line: 10): tried to access unknown variable 'missing'\n"
            "Compiler Error (line: 11): tried to access uninitialized variable 'v'\n");
  EXPECT_TRUE(f.compiler->hasError());
}

// ---- literals ----

struct LiteralCase {
  const char* name;
  ExpressionPtr node;
  VarType type;
  std::string value;  // as text
  std::string text;
};
void PrintTo(const LiteralCase& c, std::ostream* os) { *os << c.name; }

std::vector<LiteralCase> literalCases() {
  return {
      {"DoubleQuoted", text("\"abc\""), vtSTRING, "abc", "abc"},
      {"SingleQuoted", text("'x'"), vtSTRING, "x", "x"},
      {"OneQuoteIsEmpty", text("\""), vtSTRING, "", ""},
      {"MixedQuotesStay", text("\"ab'"), vtSTRING, "\"ab'", "\"ab'"},
      {"FiveSignificantDigits", number(0.123456), vtCONST, "0.123456", "0.12346"},
      {"Million", number(1000000), vtCONST, "1000000.000000", "1e+06"},
      {"Whole", number(2), vtCONST, "2.000000", "2"},
  };
}

class LiteralTest : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(LiteralTest, EvaluatesToItsValueAndText) {
  CompilerFixture f;
  const auto result = f.compiler->evaluateValue(GetParam().node);
  ASSERT_EQ(result->values.size(), 1u);
  EXPECT_EQ(result->values[0].varType, GetParam().type);
  EXPECT_EQ(result->values[0].value.toString(), GetParam().value);
  EXPECT_EQ(result->text, GetParam().text);
  EXPECT_TRUE(result->asmList.empty());
}

INSTANTIATE_TEST_SUITE_P(Evaluation, LiteralTest, ::testing::ValuesIn(literalCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- element reads ----

struct ElementReadCase {
  const char* name;
  ExpressionPtr index;
  std::string messages;  // empty: the read succeeds with sample 3
};
void PrintTo(const ElementReadCase& c, std::ostream* os) { *os << c.name; }

std::vector<ElementReadCase> elementReadCases() {
  return {
      {"FourthSample", number(3), ""},
      {"TruncatedIndex", number(3.7), ""},
      // Within the waveform's size in memory but past its samples.
      {"PastTheSamples", number(4), "Compiler Error (line: 1): the array index is out of the array range\n"},
      {"FarPastTheSamples", number(1000), "Compiler Error (line: 1): the array index is out of the array range\n"},
      {"Negative", number(-1), "Compiler Error (line: 1): the array index is out of the array range\n"},
      {"VarIndex", variable("ready"),
       "Compiler Error (line: 1): an array index always needs to be a const or cvar value\n"},
  };
}

class ElementReadTest : public ::testing::TestWithParam<ElementReadCase> {};

TEST_P(ElementReadTest, ReadsHeldSamplesOnly) {
  WaveFixture f;
  const auto scope = f.withWave({0.0, 0.25, 0.5, 0.75});
  scope->declareVar("ready", akARG);
  const auto result = f.compiler->evaluate(node(eARRAY, {variable("w"), GetParam().index}), scope);
  EXPECT_EQ(test::messageText(*f.compiler), GetParam().messages);
  if (!GetParam().messages.empty()) {
    EXPECT_TRUE(result->values.empty());
    return;
  }
  ASSERT_EQ(result->values.size(), 1u);
  EXPECT_EQ(result->values[0].varType, vtCVAR);
  EXPECT_EQ(result->values[0].value.toDouble(), 0.75);
  ASSERT_NE(result->arrayElement, nullptr);
  EXPECT_EQ(result->arrayElement->values[0].argKind, akVECT);
  EXPECT_EQ(result->arrayElement->values[0].value.toUint(), 3u);
  EXPECT_EQ(result->arrayElement->waveform, f.wavetable->findWaveform("loaded"));
}

INSTANTIATE_TEST_SUITE_P(Evaluation, ElementReadTest, ::testing::ValuesIn(elementReadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ElementRead, OnlyWavesCanBeIndexed) {
  WaveFixture f;
  const auto scope = f.withWave({0.0});
  scope->declareVar("ready", akARG);
  f.compiler->evaluate(node(eARRAY, {variable("ready"), number(0)}), scope);
  scope->declareWave("ghost", "no-such-waveform");
  f.compiler->evaluate(node(eARRAY, {variable("ghost", 2), number(0, 2)}, 2), scope);
  EXPECT_EQ(test::messageText(*f.compiler),
            "Compiler Error (line: 1): arrays are just supported with type wave\n"
            "Compiler Error (line: 2): no waveform with the name 'no-such-waveform' found\n");
}

// ---- truth values ----

EvalResultsPtr operand(VarType type, Value value, std::int32_t reg = -1, ArgKind kind = akNONE) {
  auto r = makeEvalResults();
  r->setFullValue(type, kind, value, reg);
  return r;
}

struct TruthCase {
  const char* name;
  EvalResultsPtr operand;
  VarType type;
  std::int32_t value;
};
void PrintTo(const TruthCase& c, std::ostream* os) { *os << c.name; }

std::vector<TruthCase> truthCases() {
  return {
      // A constant's whole number decides, truncated toward zero, as in
      // if and ?:, so one constant never is both true and false.
      {"ConstHalfTruncatesToFalse", operand(vtCONST, Value(0.5)), vtCONST, 0},
      {"ConstMinusHalfTruncatesToFalse", operand(vtCONST, Value(-0.5)), vtCONST, 0},
      {"ConstZero", operand(vtCONST, Value(0.0)), vtCONST, 0},
      {"ConstTwoToThe31WrapsToNonZero", operand(vtCONST, Value(2147483648.0)), vtCONST, 1},
      {"BoolTaggedTwoIsTrue", operand(vtCONST, Value(2.0), -1, akBOOL), vtCONST, 1},
      {"ConstTwo", operand(vtCONST, Value(2.0)), vtCONST, 1},
      {"CvarStaysCvar", operand(vtCVAR, Value(-3.0)), vtCVAR, 1},
      {"EmptyText", operand(vtSTRING, Value(std::string())), vtCONST, 0},
      {"Text", operand(vtSTRING, Value(std::string("x"))), vtCONST, 1},
  };
}

class TruthValueTest : public ::testing::TestWithParam<TruthCase> {};

TEST_P(TruthValueTest, FoldsCompileTimeValues) {
  CompilerFixture f;
  const auto result = f.compiler->toBoolOperand(GetParam().operand, f.scopes());
  ASSERT_EQ(result->values.size(), 1u);
  EXPECT_EQ(result->values[0].varType, GetParam().type);
  EXPECT_EQ(result->values[0].value.toInt(), GetParam().value);
  EXPECT_TRUE(result->asmList.empty());
}

INSTANTIATE_TEST_SUITE_P(Evaluation, TruthValueTest, ::testing::ValuesIn(truthCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TruthValue, AConstantWithoutA32BitWholeNumberNamesTheOperatorAndTheValue) {
  CompilerFixture f;
  try {
    f.compiler->toBoolOperand(operand(vtCONST, Value(1e10)), f.scopes(), "&&");
    FAIL() << "1e10 has no 32-bit whole number";
  } catch (const ValueException& e) {
    EXPECT_STREQ(e.what(), "'&&' can't take 1e+10 as a truth value: its whole number lies outside the 32-bit range");
  }
}

TEST(TruthValue, AVarBecomesAZeroOrOneRegister) {
  CompilerFixture f;
  const auto scope = f.scopes();
  const auto result = f.compiler->toBoolOperand(operand(vtVAR, Value(), 7), scope);
  ASSERT_EQ(result->values.size(), 1u);
  const auto r = std::to_string(result->values[0].reg);
  EXPECT_EQ(result->values[0].argKind, akBOOL);
  // The compile that built the scopes drew label 0 for its entry label.
  EXPECT_EQ(test::listText(result->asmList),
            "addi R" + r + ", R0, 0\nbrz R7, bool1\naddi R" + r + ", R0, 1\nbool1:\n");
  // Already a truth value: handed back as it is.
  EXPECT_EQ(f.compiler->toBoolOperand(result, scope), result);
}

TEST(TruthValue, WavesAndVoidAreNotTruthValues) {
  CompilerFixture f;
  const auto scope = f.scopes();
  f.compiler->setCurrentLine(6);
  f.compiler->toBoolOperand(operand(vtWAVE, Value(std::string("w"))), scope);
  f.compiler->toBoolOperand(makeEvalResults(), scope);
  EXPECT_EQ(test::messageText(*f.compiler),
            "Compiler Error (line: 6): can't interpret wave as boolean expression\n"
            "Compiler Error (line: 6): can't interpret notype as boolean expression\n");
}

// ---- multiplication by a constant ----

struct MultiplyCase {
  const char* name;
  double factor;
  std::string code;  // "#" is the multiplied register, "$" the result
};
void PrintTo(const MultiplyCase& c, std::ostream* os) { *os << c.name; }

const MultiplyCase multiplyCases[] = {
    {"ByZero", 0, "addi $, R0, 0\n"},
    {"ByOne", 1, "addi $, #, 0\n"},
    {"ByFive", 5, "addi $, #, 0\nssl $, R0\nssl $, R0\naddr $, #\n"},
    {"BySix", 6, "addi $, #, 0\nssl $, R0\naddr $, #\nssl $, R0\n"},
};

class MultiplyTest : public ::testing::TestWithParam<MultiplyCase> {};

TEST_P(MultiplyTest, ShiftsAndAdds) {
  CompilerFixture f;
  f.scopes();
  const auto result = f.compiler->multiplyByConstant(operand(vtVAR, Value(), 9), operand(vtCONST, Value(GetParam().factor)));
  ASSERT_EQ(result->values.size(), 1u);
  auto code = test::listText(result->asmList);
  const auto r = "R" + std::to_string(result->values[0].reg);
  std::string expected;
  for (const char c : std::string(GetParam().code))
    expected += c == '$' ? r : c == '#' ? std::string("R9") : std::string(1, c);
  EXPECT_EQ(code, expected);
}

INSTANTIATE_TEST_SUITE_P(Evaluation, MultiplyTest, ::testing::ValuesIn(multiplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Multiply, OnlyNaturalNumbers) {
  CompilerFixture f;
  f.scopes();
  f.compiler->setCurrentLine(3);
  for (const double factor : {2.5, -1.0, std::nan("")})
    EXPECT_TRUE(f.compiler->multiplyByConstant(operand(vtVAR, Value(), 9), operand(vtCONST, Value(factor)))
                    ->values.empty());
  EXPECT_EQ(test::messageText(*f.compiler),
            "Compiler Error (line: 3): a var variable can just be multiplied with a natural number\n");
}

// ---- messages ----

TEST(CompilerMessagesList, DuplicatesAreKeptOnceAndATrailingNewlineIsDropped) {
  CompilerFixture f;
  f.compiler->addMessage(CompilerMessage::warning, 4, "same\n");
  f.compiler->addMessage(CompilerMessage::error, 4, "same");
  f.compiler->addMessage(CompilerMessage::warning, 5, "same");
  EXPECT_EQ(test::messageText(*f.compiler), "Warning (line: 4): same\nWarning (line: 5): same\n");
  EXPECT_FALSE(f.compiler->hasError());
}

}  // namespace
}  // namespace qorvex::awg
