// Trigger waits, PRNG, play settings and readout starts in whole programs
// through the compile driver: the messages a user sees, what the planner
// makes of the markers, and the compile-time random engine.
#include "builtin_harness.hpp"

#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_impl.hpp"

#include "program_messages.hpp"

#include <gtest/gtest.h>

namespace qorvex::awg::test {
namespace {

class WaitAndSettingPrograms : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(WaitAndSettingPrograms, Messages) {
  const auto& c = GetParam();
  EXPECT_EQ(compiledMessages(c), c.messages);
}

const ProgramCase kPrograms[] = {
    {"DioThenVarsel", 2, "waitDIOTrigger();\nwaitVarselTrigger();\n",
     "Compiler Error (line: 2): DIO and Varsel external triggering can't be mixed in the same program\n"},
    {"VarselWaitThenDioRead", 16, "waitVarselTrigger();\nvar d = getDIO();\n",
     "Compiler Error (line: 2): DIO and Varsel external triggering can't be mixed in the same program\n"},
    {"TriggerIndexParameterCorvan", 2, "void w(const i) {\n  waitDigTrigger(i);\n}\nw(2);\nw(1);\n", ""},
    {"TriggerIndexParameterVarnLI", 1, "void w(const i, const level) {\n  waitDigTrigger(i, level);\n}\nw(2, 1);\n", ""},
    // Reported in the function, naming the call that passed the value.
    {"TriggerIndexParameterOutOfRange", 2, "void w(const i) {\n  waitDigTrigger(i);\n}\nw(3);\n",
     "Compiler Error (line: 2): 'waitDigTrigger' index must be either 1 or 2 (in 'w' called on line 4)\n"},
    {"DemodPhaseIndexOutOfRange", 1, "\nwaitDemodOscPhase(9);\n",
     "Compiler Error (line: 2): 'waitDemodOscPhase' index must be between 1 and 8\n"},
    {"DeprecatedDemodPhaseWait", 1, "waitOscPhaseOfDemod(2);\n",
     "Warning (line: 1): function 'waitOscPhaseOfDemod' is deprecated, please use 'waitDemodOscPhase'\n"},
    {"SinePhaseIn1x8", 2, "waitSineOscPhase(1);\n", ""},
    {"PRNGSeedString", 2, "setPRNGSeed(\"seed\");\n",
     "Compiler Error (line: 1): function 'setPRNGSeed' expects a single const, cvar or var argument\n"},
    {"PRNGSeedFromARegister", 16, "var s = getUserReg(2);\nsetPRNGSeed(s);\nsetPRNGRange(1, 6);\nvar r = getPRNGValue();\n", ""},
    {"PRNGRangeReversed", 32, "setPRNGRange(6, 1);\n",
     "Compiler Error (line: 1): setPRNGRange expects two const arguments (lower, upper) in range 0...65534, lower < "
     "upper\n"},
    {"NegativeResultAddress", 8, "startQA(QA_GEN_ALL, QA_INT_ALL, 0, -1);\n",
     "Compiler Error (line: 1): invalid value for argument 4 of function startQA\n"},
    {"NegativeTriggerVarnQA", 4, "startQA(QA_INT_ALL, 0, 0, -1);\n",
     "Compiler Error (line: 1): invalid value for argument 4 of function startQA\n"},
    {"DeprecatedReadoutStart", 4, "startQAResult(1, 0);\nwaitQAResultTrigger();\n",
     "Warning (line: 1): function 'startQAResult' is deprecated, please use 'startQA'\n"},
    {"RateBeforeAPlay", 16, "setRate(2);\nwave w = zeros(64);\nplayWave(w);\n", ""},
    {"PrecompClearInOneBranchOnly", 2,
     "var c = getUserReg(0);\nwave w = zeros(64);\nif (c) {\n  setPrecompClear(1);\n}\nplayWave(w);\n",
     "Compiler Error: final value of precompensation flags must be consistent in all branches\n"},
    {"RandomSeedArgument", 1, "randomSeed(5);\n",
     "Compiler Error (line: 1): function 'randomSeed' expects 0 arguments, 1 given\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, WaitAndSettingPrograms, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.label); });

std::string finalListing(const AWGCompilerImpl& driver) { return render(driver.compiler().finalAsmList()); }

TEST(WaitAndSettingPrograms, CounterTriggerWaitIsPlacedByThePlanner) {
  const auto config = programConfigFor(deviceCorvan);
  AWGCompilerImpl driver(config);
  driver.compileString("wave w = zeros(64);\nwaitCntTrigger(1);\nplayWave(w);\nwaitCntTrigger(0);\n");
  EXPECT_EQ(driver.getMessages(), "");
  const std::string listing = finalListing(driver);
  const auto first = listing.find("wtrigi 27");
  ASSERT_NE(first, std::string::npos) << listing;
  EXPECT_NE(listing.find("wtrigi 26", first), std::string::npos) << listing;
}

TEST(WaitAndSettingPrograms, ExternalTriggerModeReachesTheCompiler) {
  for (const auto& [source, mode] :
       std::vector<std::pair<const char*, std::int32_t>>{{"waitDIOTrigger();\n", 1}, {"waitVarselTrigger();\n", 2}, {"wait(5);\n", 0}}) {
    const auto config = programConfigFor(deviceBriskSG);
    AWGCompilerImpl driver(config);
    try {
      driver.compileString(source);
    } catch (const std::exception&) {
    }
    EXPECT_EQ(driver.compiler().externalTriggerMode(), mode) << source;
  }
}

// The samples of every random waveform the program made, in order.
std::vector<std::vector<double>> randomSamples(const char* source) {
  const auto config = programConfigFor(deviceVarnLI);
  AWGCompilerImpl driver(config);
  driver.compileString(source);
  std::vector<std::vector<double>> out;
  // Wave variables are registered as names without samples of their own.
  for (const auto& w : driver.wavetable()->waveforms())
    if (!w->signal.samples.empty()) out.push_back(w->signal.samples);
  return out;
}

TEST(WaitAndSettingPrograms, RandomWaveformsRepeatUnlessReseeded) {
  const char* plain = "wave a = randomUniform(100);\nwave b = randomGauss(100, 1, 0, 0.3);\nplayWave(a);\nplayWave(b);\n";
  const char* reseeded =
      "wave a = randomUniform(100);\nrandomSeed();\nwave b = randomGauss(100, 1, 0, 0.3);\nplayWave(a);\nplayWave(b);\n";
  const auto first = randomSamples(plain);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(randomSamples(plain), first);

  const auto seededOnce = randomSamples(reseeded);
  const auto seededTwice = randomSamples(reseeded);
  ASSERT_EQ(seededOnce.size(), 2u);
  ASSERT_EQ(seededTwice.size(), 2u);
  // Before the call nothing changes; after it each compile draws its own.
  EXPECT_EQ(seededOnce[0], first[0]);
  EXPECT_EQ(seededTwice[0], first[0]);
  EXPECT_NE(seededOnce[1], first[1]);
  EXPECT_NE(seededOnce[1], seededTwice[1]);
}

}  // namespace
}  // namespace qorvex::awg::test
