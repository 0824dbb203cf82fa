// The built-in registry and its call bridge: name tables, deprecated and
// FIFO-refused names, maths functions, the waveform path, and the helpers
// the handlers share.
#include "qxAWG/qxAWGCompilerLib/builtins/custom_functions.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/core/compiler_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qorvex::awg {
namespace {

using test::CompilerFixture;

EvalResultValue argument(VarType type, Value value, ArgKind kind = akNONE, std::int32_t reg = -1) {
  return EvalResultValue{type, kind, std::move(value), reg};
}

struct BridgeFixture : CompilerFixture {
  explicit BridgeFixture(std::uint32_t deviceType = deviceBriskSG) : CompilerFixture(deviceType) { scope = scopes(); }

  CustomFunctions& functions() { return compiler->customFunctions(); }

  // The result's one value as text, or the failure's what().
  std::string call(const std::string& name, const BuiltinArguments& args) {
    try {
      const auto result = functions().callFunction(name, args, scope);
      if (!result || result->values.size() != 1) return "no single value";
      return varTypeName(result->values[0].varType) + " " + result->values[0].value.toString();
    } catch (const CustomFunctionsValueException& e) {
      return std::string("value error at ") + std::to_string(e.argumentIndex()) + ": " + e.what();
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }

  std::shared_ptr<Resources> scope;
};

TEST(BuiltinRegistry, EveryNameOfTheLanguageIsRegistered) {
  BridgeFixture f;
  auto names = f.functions().builtinNames();
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected = {
      "assignWaveIndex", "at", "configFreqSweep", "error", "executeTableEntry", "generate", "getAnaTrigger",
      "getCnt", "getDIO", "getDIOTriggered", "getDigTrigger", "getFeedback", "getPRNGValue", "getQAResult",
      "getSweeperLength", "getTrigger", "getUser", "getUserReg", "getVarselData", "incrementSinePhase", "info",
      "lock", "now", "playAuxWave", "playAuxWaveIndexed", "playDIOWave", "playHold", "playWave",
      "playWaveDIO", "playWaveDigTrigger", "playWaveIndexed", "playWaveIndexedNow", "playWaveNow",
      "playWaveVarsel", "playZero", "prefetch", "prefetchIndexed", "randomSeed", "resetOscPhase",
      "resetRTLoggerTimestamp", "setDIO", "setDouble", "setID", "setInt", "setOscFreq", "setPRNGRange",
      "setPRNGSeed", "setPrecompClear", "setRate", "setReadoutRegisterAddress", "setSeqIndex", "setSinePhase",
      "setSweepStep", "setTrigger", "setUser", "setUserReg", "setWaveDIO", "startQA", "startQAMonitor",
      "startQAResult", "sync", "unlock", "wait", "waitAnaTrigger", "waitCntTrigger", "waitDIOTrigger",
      "waitDemodOscPhase", "waitDemodSample", "waitDigTrigger", "waitOscPhaseOfDemod", "waitPlayQueueEmpty",
      "waitQAResultTrigger", "waitSineOscPhase", "waitTrigger", "waitVarselTrigger", "waitWave"};
  EXPECT_EQ(expected.size(), 76u);
  EXPECT_EQ(names, expected);
  for (const auto& name : expected) EXPECT_TRUE(f.functions().isPredefined(name)) << name;
  EXPECT_TRUE(f.functions().isPredefined("sqrt"));
  EXPECT_TRUE(f.functions().isPredefined("max"));
  EXPECT_FALSE(f.functions().isPredefined("myFunction"));
}

struct BridgeCase {
  const char* name;
  std::string function;
  BuiltinArguments args;
  std::string outcome;
};
void PrintTo(const BridgeCase& c, std::ostream* os) { *os << c.name; }

std::vector<BridgeCase> bridgeCases() {
  const auto four = argument(vtCONST, Value(4.0));
  const auto var = argument(vtVAR, Value(), akNONE, 3);
  return {
      {"MathOfAConst", "sqrt", {four}, "const 2.000000"},
      {"MathOfACvar", "max", {argument(vtCVAR, Value(1.0)), four}, "const 4.000000"},
      {"MathOfAVar", "sqrt", {var}, "error: function 'sqrt' expects only const arguments"},
      {"MathDomainError", "log", {argument(vtCONST, Value(-1.0))}, "error: log: invalid argument"},
      // A unary maths function with two arguments is no maths call: it goes to the waveform functions.
      {"UnaryWithTwoArgumentsIsAWaveformCall", "sqrt", {four, four}, "value error at 0: calling unknown function 'sqrt'"},
      {"UnknownWithoutArguments", "nosuch", {},
       "error: called function 'nosuch' without arguments; string or const arguments expected"},
      {"UnknownWithArgumentsReachesTheWaveformFunctions", "nosuch", {four},
       "value error at 0: calling unknown function 'nosuch'"},
      {"WaveformFunctionOfAVar", "nosuch", {four, var}, "error: nosuch can't be called with var arguments"},
      {"GenerateNeedsANameFirst", "generate", {four},
       "error: generate(string, const...) expects a string as first argument"},
      {"GenerateWithoutArguments", "generate", {},
       "error: generate(string, const...) expects a string as first argument"},
      {"GenerateOfANameAlone", "generate", {argument(vtSTRING, Value("gauss"))},
       "error: called function 'gauss' without arguments; string or const arguments expected"},
      // An argument standing for a parameter of the enclosing function: a placeholder, nothing generated.
      {"WaveformFunctionOfAParameter", "gauss", {four, argument(vtCONST, Value(), akARG)}, "wave "},
      {"BuiltHandlerChecksItsArguments", "playZero", {four, four, four},
       "error: function 'playZero' expects 2 or fewer argument(s), 3 arguments given"},
      {"RandomSeedTakesNoArguments", "randomSeed", {four}, "error: function 'randomSeed' expects 0 arguments, 1 given"},
  };
}

class CallBridgeTest : public ::testing::TestWithParam<BridgeCase> {};

TEST_P(CallBridgeTest, ResolvesOrFails) {
  BridgeFixture f;
  EXPECT_EQ(f.call(GetParam().function, GetParam().args), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(Builtins, CallBridgeTest, ::testing::ValuesIn(bridgeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CallBridge, DeprecatedNamesWarnAndStillRun) {
  BridgeFixture f;
  f.compiler->setCurrentLine(3);
  EXPECT_EQ(f.call("getTrigger", {}), "error: function 'getTrigger' expects (const) as argument");
  f.compiler->setCurrentLine(4);
  EXPECT_EQ(f.call("setUser", {}), "error: setUserReg expects exactly two arguments");
  EXPECT_EQ(test::messageText(*f.compiler),
            "Warning (line: 3): function 'getTrigger' is deprecated, please use 'getDigTrigger' or 'getAnaTrigger'\n"
            "Warning (line: 4): function 'setUser' is deprecated, please use 'setUserReg'\n");
}

TEST(CallBridge, FifoModeRefusesItsNamesBeforeLookingAtArguments) {
  BridgeFixture f(deviceCorvan);
  for (const auto* name : {"prefetchIndexed", "playWaveNow", "playWaveIndexed", "playWaveIndexedNow", "playDIOWave"})
    EXPECT_EQ(f.call(name, {argument(vtVAR, Value(), akNONE, 1)}),
              std::string("error: function '") + name + "' is deprecated as not compatible with AWG FIFO architecture");
  EXPECT_TRUE(f.compiler->getMessages().empty());
}

TEST(CallBridge, RandomSeedGeneratesNothing) {
  BridgeFixture f;
  const auto result = f.functions().callFunction("randomSeed", {}, f.scope);
  EXPECT_TRUE(result->values.empty());
  EXPECT_TRUE(result->asmList.empty());
  BridgeFixture qa(deviceBriskQA);
  EXPECT_EQ(qa.call("randomSeed", {}), "error: function 'randomSeed' not supported on BriskQA devices");
}

// ---- helpers ----

TEST(BuiltinHelpers, DeviceSupportByMask) {
  BridgeFixture qc(deviceBriskQC);
  try {
    qc.functions().checkDeviceSupport("waitAnaTrigger", CustomFunctions::maskVarn);
    FAIL() << "accepted";
  } catch (const CustomFunctionsException& e) {
    EXPECT_STREQ(e.what(), "function 'waitAnaTrigger' not supported on BriskQC (SG) devices");
  }
  EXPECT_NO_THROW(qc.functions().checkDeviceSupport("playWave", CustomFunctions::maskAll));
  EXPECT_NO_THROW(qc.functions().checkDeviceSupport("sync", CustomFunctions::maskMosketSG));
}

TEST(BuiltinHelpers, NodeAccessIsRecordedOnceInOrderOfFirstUse) {
  BridgeFixture f;
  f.functions().recordNodeAccess(0x100, 2);
  f.functions().recordNodeAccess(0x200, 1);
  f.functions().recordNodeAccess(0x100, 1);
  EXPECT_EQ(f.functions().writtenNodes(), (std::vector<std::uint32_t>{0x100, 2, 0x200, 1}));
  EXPECT_EQ(f.compiler->nodeRecords(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x100, 2}, {0x200, 1}}));
}

struct LengthCase {
  const char* name;
  std::uint32_t length;
  std::uint32_t aligned;
  std::uint32_t extended;
  std::string warnings;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

const LengthCase lengthCases[] = {
    {"ZeroIsAlignedButExtended", 0, 0, 32, "Warning: play length 0 is below minimum of 32 samples, will be extended\n"},
    {"Aligned", 48, 48, 48, ""},
    {"Unaligned", 50, 64, 50,
     "Warning: play length 50 is not aligned to 16 samples and will be extended to 64 samples\n"},
    {"NearTheTopDoesNotWrap", 4294967295u, 4294967280u, 4294967295u,
     "Warning: play length 4294967295 is not aligned to 16 samples and will be extended to 4294967280 samples\n"},
};

class PlayLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(PlayLengthTest, AlignsAndExtends) {
  BridgeFixture f;  // BriskSG: granularity 16, minimum 32
  EXPECT_EQ(f.functions().alignPlayLength(GetParam().length), GetParam().aligned);
  EXPECT_EQ(f.functions().extendPlayLength(GetParam().length), GetParam().extended);
  EXPECT_EQ(test::messageText(*f.compiler), GetParam().warnings);
}

INSTANTIATE_TEST_SUITE_P(Builtins, PlayLengthTest, ::testing::ValuesIn(lengthCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BuiltinHelpers, WaveformLengthOnlyWarns) {
  BridgeFixture f;
  const auto short1 = f.wavetable->addLoadedSignal("short", Signal(std::vector<double>(20, 0.0), 1), "s.bin");
  const auto odd = f.wavetable->addLoadedSignal("odd", Signal(std::vector<double>(40, 0.0), 1), "o.bin");
  f.functions().checkWaveformLength(short1, 32);
  f.functions().checkWaveformLength(odd, 32);
  f.functions().checkWaveformLength(nullptr, 32);
  EXPECT_EQ(test::messageText(*f.compiler),
            "Warning: waveform 'short' size 20 is below the minimal waveform length and will be "
            "zero-extended to 32 samples\n"
            "Warning: waveform 'odd' size 40 is not aligned to 16 samples and will be zero-extended to "
            "48 samples\n");
  EXPECT_EQ(odd->length(), 40u);
}

struct SyncCase {
  const char* name;
  std::uint32_t deviceType;
  std::string code;
  bool node;
};
void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

const SyncCase syncCases[] = {
    {"CorvanStoresToTheSyncRegister", deviceCorvan, "st R0, 110\n", false},
    {"VarnLIMarksThePlan", deviceVarnLI, "", true},
    {"OthersNothing", deviceBriskQA, "", false},
};

class SyncMarkerTest : public ::testing::TestWithParam<SyncCase> {};

TEST_P(SyncMarkerTest, PerDevice) {
  BridgeFixture f(GetParam().deviceType);
  const auto result = f.functions().appendSyncMarker(makeEvalResults(), f.scope);
  EXPECT_EQ(test::listText(result->asmList), GetParam().code);
  EXPECT_EQ(result->node != nullptr, GetParam().node);
}

INSTANTIATE_TEST_SUITE_P(Builtins, SyncMarkerTest, ::testing::ValuesIn(syncCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BuiltinHelpers, CommandRegisterTakesAFreshRegister) {
  BridgeFixture f;
  const auto result = f.functions().setCommandRegister(10, makeEvalResults(), f.scope);
  EXPECT_EQ(test::listText(result->asmList), "addi R2, R0, 10\nst R2, 105\n");
}

}  // namespace
}  // namespace qorvex::awg
