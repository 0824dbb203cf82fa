#include "qxAWG/qxAWGCompilerLib/front-end/front_end_exception.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/math_compiler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

namespace qorvex::awg {
namespace {

struct MathCase {
  const char* name;
  const char* function;
  std::vector<double> values;
  std::string expected;  // "= <value>" or "! <message>"
};
void PrintTo(const MathCase& c, std::ostream* os) { *os << c.name; }

const MathCase mathCases[] = {
    {"Sqrt", "sqrt", {4}, "= 2"},
    {"Sin", "sin", {0}, "= 0"},
    {"Exp", "exp", {0}, "= 1"},
    {"Log", "log", {1}, "= 0"},
    {"Max", "max", {1, 5, 3}, "= 5"},
    {"Min", "min", {4, -2}, "= -2"},
    {"Sum", "sum", {1, 2, 3.5}, "= 6.5"},
    {"SumOfOne", "sum", {7}, "= 7"},
    {"LogOfNegative", "log", {-1}, "! log: invalid argument"},
    {"LogOfZero", "log", {0}, "! log: invalid argument"},
    {"SqrtOfNegative", "sqrt", {-4}, "! sqrt: invalid argument"},
    {"ExpOverflow", "exp", {1000}, "! exp: invalid argument"},
    {"SumOverflow", "sum", {1e308, 1e308}, "! sum: invalid argument"},
    {"InfiniteInput", "abs", {INFINITY}, "! abs: invalid argument"},
    {"UnaryWithTwo", "sqrt", {1, 2}, "! function 'sqrt' accepts a single argument"},
    {"UnaryWithNone", "sin", {}, "! function 'sin' accepts a single argument"},
    {"Unknown", "gauss", {1}, "! calling unknown function 'gauss'"},
};

class MathCompilerTest : public ::testing::TestWithParam<MathCase> {};

TEST_P(MathCompilerTest, EvaluatesOrRefuses) {
  std::string outcome;
  try {
    std::ostringstream text;
    text << "= " << MathCompiler().evaluate(GetParam().function, GetParam().values);
    outcome = text.str();
  } catch (const MathCompilerException& e) {
    outcome = std::string("! ") + e.what();
  }
  EXPECT_EQ(outcome, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Maths, MathCompilerTest, ::testing::ValuesIn(mathCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MathCompilerTest, HasFunctionByArgumentCount) {
  const MathCompiler m;
  EXPECT_TRUE(m.hasFunction("sqrt", 1, false));
  EXPECT_FALSE(m.hasFunction("sqrt", 2, false));
  EXPECT_TRUE(m.hasFunction("sqrt", 2, true));
  EXPECT_TRUE(m.hasFunction("max", 3, false));
  EXPECT_FALSE(m.hasFunction("max", 0, false));
  EXPECT_TRUE(m.hasFunction("max", 0, true));
  EXPECT_FALSE(m.hasFunction("sine", 1, true));
  EXPECT_STREQ(MathCompilerException().what(), "MathCompiler Exception");
}

TEST(MathCompilerTest, NamesHideNoWaveformOrBuiltInFunction) {
  const std::set<std::string> taken{
      // waveform functions
      "zeros", "ones", "sine", "cosine", "sinc", "ramp", "sawtooth", "triangle", "gauss", "drag", "blackman",
      "hamming", "hann", "rect", "chirp", "mask", "marker", "rand", "randomGauss", "randomUniform",
      "lfsrGaloisMarker", "rrc", "vect", "placeholder", "join", "add", "interleave", "scale", "multiply", "cut",
      "flip", "filter", "circshift",
      // built-in functions
      "setDIO", "getDIO", "getDIOTriggered", "getVarselData", "getFeedback", "setID", "setReadoutRegisterAddress",
      "setSeqIndex", "assignWaveIndex", "prefetch", "prefetchIndexed", "playWave", "playWaveNow", "playWaveIndexed",
      "playWaveIndexedNow", "playAuxWave", "playAuxWaveIndexed", "playDIOWave", "playWaveDIO", "playWaveVarsel",
      "playWaveDigTrigger", "playZero", "playHold", "wait", "waitWave", "waitTrigger", "waitAnaTrigger",
      "waitDigTrigger", "waitDIOTrigger", "waitVarselTrigger", "waitCntTrigger", "waitOscPhaseOfDemod",
      "waitDemodOscPhase", "waitSineOscPhase", "resetOscPhase", "setSinePhase", "incrementSinePhase",
      "waitDemodSample", "waitPlayQueueEmpty", "setTrigger", "getTrigger", "getAnaTrigger", "getDigTrigger",
      "setInt", "setDouble", "randomSeed", "generate", "setUser", "setUserReg", "getUser", "getUserReg",
      "getSweeperLength", "setRate", "setPrecompClear", "setWaveDIO", "now", "at", "error", "info", "lock",
      "unlock", "sync", "getCnt", "waitQAResultTrigger", "getQAResult", "startQAResult", "startQAMonitor",
      "executeTableEntry", "setPRNGSeed", "getPRNGValue", "setPRNGRange", "startQA", "resetRTLoggerTimestamp",
      "configFreqSweep", "setSweepStep", "setOscFreq", "main"};
  std::vector<std::string> ours = MathCompiler::unaryFunctionNames();
  for (const auto& n : MathCompiler::listFunctionNames()) ours.push_back(n);
  for (const auto& name : ours) EXPECT_EQ(taken.count(name), 0u) << name;
  for (const char* named : {"sqrt", "sin", "exp", "log", "max", "min", "sum"})
    EXPECT_TRUE(MathCompiler().hasFunction(named, 1, false)) << named;
}

}  // namespace
}  // namespace qorvex::awg
