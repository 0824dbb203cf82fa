// The trigger, readout, register, table, sweep, timing and message
// built-ins: per (device type, call) the instructions generated or the
// message given, and the stored values as a model sequencer sees them.
#include "builtin_harness.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "support/sequencer_model/sequencer_model.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qorvex::awg::test {
namespace {

double predefined(const char* name) {
  for (const auto& [n, v] : predefinedConstants({1, std::nan(""), 1.8e9}))
    if (n == name) return v;
  throw std::logic_error(name);
}
const double kRaw = predefined("VARSEL_DATA_RAW");
const double kSyncorRegister = predefined("VARSEL_DATA_SYNCOR_REGISTER");
const double kSyncorDecoder = predefined("VARSEL_DATA_SYNCOR_DECODER");
const double kQaRaw = predefined("QA_DATA_RAW");
const double kQaProcessed = predefined("QA_DATA_PROCESSED");

constexpr std::int64_t kNoIndex = -1;

struct CallCase {
  const char* label;
  std::uint32_t device;
  const char* function;
  std::vector<EvalResultValue> args;
  std::string expected;        // rendered instructions, or the message
  bool error = false;
  std::int64_t index = kNoIndex;  // argument index of a value error
  std::uint64_t cores = 1;
};

CallCase ok(const char* label, std::uint32_t device, const char* f, std::vector<EvalResultValue> a, std::string asmText,
            std::uint64_t cores = 1) {
  return {label, device, f, std::move(a), std::move(asmText), false, kNoIndex, cores};
}
CallCase fails(const char* label, std::uint32_t device, const char* f, std::vector<EvalResultValue> a,
               std::string message, std::int64_t index = kNoIndex) {
  return {label, device, f, std::move(a), std::move(message), true, index, 1};
}

// Cases print as their label (no raw bytes in test listings).
void PrintTo(const CallCase& c, std::ostream* os) { *os << c.label; }

class BuiltinCalls : public ::testing::TestWithParam<CallCase> {};

TEST_P(BuiltinCalls, InstructionsOrMessage) {
  const auto& c = GetParam();
  BuiltinHarness h(c.device, c.cores);
  try {
    const auto results = h.call(c.function, c.args);
    ASSERT_FALSE(c.error) << "expected: " << c.expected;
    EXPECT_EQ(render(results->asmList), c.expected);
  } catch (const CustomFunctionsValueException& e) {
    ASSERT_TRUE(c.error) << e.what();
    EXPECT_EQ(e.what(), c.expected);
    EXPECT_EQ(static_cast<std::int64_t>(e.argumentIndex()), c.index);
  } catch (const CustomFunctionsException& e) {
    ASSERT_TRUE(c.error) << e.what();
    EXPECT_EQ(e.what(), c.expected);
    EXPECT_EQ(c.index, kNoIndex) << "a value error was expected";
  }
}

const CallCase kCalls[] = {
    // Trigger and input queries.
    ok("getTriggerMask", 1, "getTrigger", {cst(3)}, "addi R2, R0, 3; ld R1, 34; andr R1, R2"),
    fails("getTriggerVar", 1, "getTrigger", {var(5)}, "function 'getTrigger' expects (const) as argument"),
    ok("getAnaTrigger2", 1, "getAnaTrigger", {cst(2)},
       "addi R2, R0, 2; ld R1, 34; andr R1, R2; brz R1, atzero0; addi R1, R0, 1; atzero0:"),
    fails("getAnaTrigger3", 4, "getAnaTrigger", {cst(3)}, "'getAnaTrigger' index must be 1 or 2"),
    fails("getAnaTriggerCorvan", 2, "getAnaTrigger", {cst(1)}, "function 'getAnaTrigger' not supported on Corvan devices"),
    ok("getDigTrigger1Corvan", 2, "getDigTrigger", {cst(1)},
       "addi R2, R0, 4; ld R1, 34; andr R1, R2; brz R1, dtzero0; addi R1, R0, 1; dtzero0:"),
    ok("getDigTrigger2BriskSG", 16, "getDigTrigger", {cvar(2)},
       "addi R2, R0, 8; ld R1, 34; andr R1, R2; brz R1, dtzero0; addi R1, R0, 1; dtzero0:"),
    // No mask exists for 3 to 8: refused rather than always reading 0.
    fails("getDigTrigger3Corvan", 2, "getDigTrigger", {cst(3)}, "'getDigTrigger' index must be 1 or 2"),
    fails("getDigTrigger8Corvan", 2, "getDigTrigger", {cst(8)}, "'getDigTrigger' index must be 1 or 2"),
    fails("getDigTrigger9VarnQA", 4, "getDigTrigger", {cst(9)}, "'getDigTrigger' index must be 1 or 2"),
    fails("getDigTriggerNoArgument", 1, "getDigTrigger", {}, "function 'getDigTrigger' expects (const) as argument"),
    ok("getDIO", 1, "getDIO", {}, "ld R1, 32"),
    ok("getDIOTriggered", 2, "getDIOTriggered", {}, "ld R1, 104"),
    fails("getDIOArgument", 1, "getDIO", {cst(1)}, "function 'getDIO' expects no arguments"),
    ok("getCnt1", 2, "getCnt", {cst(1)}, "ld R1, 101"),
    fails("getCnt2", 2, "getCnt", {cst(2)}, "getCnt counter argument must be either 0 or 1", 0),
    fails("getCntNegative", 2, "getCnt", {cst(-1)}, "getCnt counter argument must be either 0 or 1", 0),
    fails("getCntVarnLI", 1, "getCnt", {cst(0)}, "function 'getCnt' not supported on VarnLI devices"),
    fails("getCntNoArgument", 2, "getCnt", {}, "function 'getCnt' expects a single const, cvar or var argument"),
    fails("getCntVar", 2, "getCnt", {var(3)}, "function 'getCnt' expects (const) as argument"),
    ok("getCntParameter", 2, "getCnt", {param(vtCONST)}, "ld R1, 100"),

    // Feedback and readout data.
    fails("getFeedbackVarnQATwo", 4, "getFeedback", {cst(kRaw), cst(1)},
          "function 'getFeedback' expects 1 argument(s), 2 argument(s) given"),
    fails("getFeedbackCorvanThree", 2, "getFeedback", {cst(kRaw), cst(1), cst(1)},
          "function 'getFeedback' expects 1 or 2 arguments, 3 argument(s) given"),
    ok("getFeedbackRawCorvan", 2, "getFeedback", {cst(kRaw)}, "ld R1, 104"),
    ok("getFeedbackQAProcessedBriskQC", 32, "getFeedback", {cst(kQaProcessed)}, "ld R1, 193"),
    ok("getFeedbackQARawBriskQC", 32, "getFeedback", {cst(kQaRaw)}, "ld R1, 192"),
    fails("getFeedbackQAProcessedCorvan", 2, "getFeedback", {cst(kQaProcessed)}, "Invalid Feedback data_type provided"),
    ok("getFeedbackBriskQA", 8, "getFeedback", {cst(kRaw)}, "ld R1, 106"),
    ok("getFeedbackSecondConst", 2, "getFeedback", {cst(kRaw), cst(7)}, "addi R1, R0, 7; st R1, 111; ld R2, 104"),
    fails("getFeedbackVarnLI", 1, "getFeedback", {cst(kRaw)}, "function 'getFeedback' not supported on VarnLI devices"),
    fails("getVarselDataCvar", 2, "getVarselData", {cvar(kRaw)}, "function 'getVarselData' expects (const) as argument"),
    fails("getVarselDataSyncorVarnQA", 4, "getVarselData", {cst(kSyncorRegister)}, "Invalid Varsel data_type provided"),
    fails("getVarselDataSyncorBriskQA", 8, "getVarselData", {cst(kSyncorRegister)}, "Invalid Varsel data_type provided"),
    ok("getVarselDataSyncorRegister", 16, "getVarselData", {cst(kSyncorRegister)}, "ld R1, 108"),
    ok("getVarselDataDecoderVar", 16, "getVarselData", {cst(kSyncorDecoder), var(9)}, "st R9, 111; ld R1, 107"),
    fails("getVarselDataQARaw", 32, "getVarselData", {cst(kQaRaw)}, "Invalid Varsel data_type provided"),
    ok("getQAResult", 4, "getQAResult", {}, "ld R1, 97"),
    fails("getQAResultVarnLI", 1, "getQAResult", {}, "function 'getQAResult' not supported on VarnLI devices"),
    fails("getQAResultArgument", 4, "getQAResult", {cst(1)}, "function 'getQAResult' expects no arguments"),

    // Registers, phases, time.
    ok("getUserReg15", 1, "getUserReg", {cst(15)}, "ld R1, 15"),
    fails("getUserReg16", 1, "getUserReg", {cst(16)}, "getUserReg register arguments must be in the range of 0 to 15", 0),
    fails("getUserRegNegative", 4, "getUserReg", {cst(-1)},
          "getUserReg register arguments must be in the range of 0 to 15", 0),
    ok("getUserRegCorvanWaits", 2, "getUserReg", {cst(3)}, "ld R1, 3; addi R2, R0, 1165; st R2, 105"),
    ok("getUserRegCorvanTwoCores", 2, "getUserReg", {cst(3)}, "ld R1, 3; addi R2, R0, 1165; st R2, 105; st R0, 110", 2),
    ok("getUserRegParameter", 1, "getUserReg", {param(vtCONST)}, "ld R1, 0"),
    fails("getUserRegNone", 1, "getUserReg", {}, "getUserReg expects exactly one const argument"),
    fails("getUserRegVar", 1, "getUserReg", {var(2)}, "function 'getUserReg' expects (const) as argument"),
    ok("getSweeperLength", 1, "getSweeperLength", {cst(1)}, "ld R1, 35"),
    fails("getSweeperLength2", 4, "getSweeperLength", {cst(2)}, "getSweeperLength argument must be 1", 0),
    fails("getSweeperLengthNone", 1, "getSweeperLength", {},
          "getSweeperLength expects zero arguments or a single const argument"),
    fails("getSweeperLengthCorvan", 2, "getSweeperLength", {cst(1)},
          "function 'getSweeperLength' not supported on Corvan devices"),
    ok("getPRNGValue", 2, "getPRNGValue", {}, "ld R1, 119"),
    fails("getPRNGValueArgument", 16, "getPRNGValue", {cst(1)}, "function 'getPRNGValue' expects no arguments"),
    fails("getPRNGValueVarnLI", 1, "getPRNGValue", {}, "function 'getPRNGValue' not supported on VarnLI devices"),
    fails("incrementSinePhaseBriskTwo", 16, "incrementSinePhase", {cst(1), cst(2)},
          "incrementSinePhase expects two const arguments"),
    fails("incrementSinePhaseSine2", 2, "incrementSinePhase", {cst(2), cst(1)},
          "incrementSinePhase expects a sine generator index of 0 or 1"),
    fails("incrementSinePhaseVar", 2, "incrementSinePhase", {cst(0), var(3)},
          "function 'incrementSinePhase' expects (const) as argument"),
    fails("incrementSinePhaseInfinite", 2, "incrementSinePhase", {cst(0), cst(std::numeric_limits<double>::infinity())},
          "invalid value for argument 1 of function incrementSinePhase", 1),
    fails("incrementSinePhaseNaN", 32, "incrementSinePhase", {cst(std::nan(""))},
          "invalid value for argument 0 of function incrementSinePhase", 0),
    ok("now", 1, "now", {}, "st R0, 28"),
    fails("nowArgument", 4, "now", {cst(1)}, "function 'now' expects no arguments"),
    fails("nowCorvan", 2, "now", {}, "function 'now' not supported on Corvan devices"),

    // Messages.
    ok("infoInteger", 2, "info", {text("n=%1%"), cst(3.0)}, "message in=3"),
    ok("infoIntegerAndDouble", 2, "info", {text("%1% %2%"), cst(3.0), cst(2.5)}, "message i3 2.5"),
    ok("infoPrintfDirectives", 1, "info", {text("%d items, %s"), cvar(4), text("done")}, "message i4 items, done"),
    ok("infoBeyond32Bits", 1, "info", {text("%1%"), cst(3e9)}, "message i3000000000"),
    ok("errorPlain", 16, "error", {text("plain")}, "message eplain"),
    fails("infoVar", 2, "info", {text("%1%"), var(2)}, "type var given to function 'info' for argument 2, expected string"),
    fails("infoNoArguments", 2, "info", {}, "function 'info' accepts a single argument"),
    fails("errorConstFirst", 2, "error", {cst(1)}, "type const given to function 'error' for argument 1, expected string"),
    fails("errorTooManyValues", 2, "error", {text("x"), cst(1)},
          "error: boost::too_many_args: format-string referred to fewer arguments than were passed"),
    fails("errorTooFewValues", 2, "error", {text("%s and %s"), cst(1)},
          "error: boost::too_few_args: format-string referred to more arguments than were passed"),

    // Timing.
    ok("atVar", 4, "at", {var(5)}, "st R5, 29; addi R1, R0, 0; addiu R1, R1, 262144; wtrig R1, R1"),
    fails("atCorvan", 2, "at", {cst(1)}, "function 'at' not supported on Corvan devices"),
    fails("atString", 1, "at", {text("x")}, "function 'at' expects a single const, cvar or var argument"),
    fails("atTwo", 1, "at", {cst(1), cst(2)}, "function 'at' expects a single const, cvar or var argument"),

    // Command table.
    ok("executeTableEntry0", 2, "executeTableEntry", {cst(0)}, "wvfet R0, 0"),
    ok("executeTableEntryLargest", 2, "executeTableEntry", {cst(1023)}, "wvfet R0, 1023"),
    fails("executeTableEntryBeyond", 2, "executeTableEntry", {cst(1024)}, "Invalid table index used for executeTableEntry"),
    fails("executeTableEntryNegative", 2, "executeTableEntry", {cst(-1)}, "Invalid table index used for executeTableEntry"),
    ok("executeTableEntryVar", 2, "executeTableEntry", {var(4)}, "wvfet R4, 2048"),
    ok("executeTableEntryRaw", 2, "executeTableEntry", {cst(kRaw)}, "wvfet R0, 1024"),
    fails("executeTableEntryRawCvar", 2, "executeTableEntry", {cvar(kRaw)}, "Invalid table index used for executeTableEntry"),
    ok("executeTableEntrySyncor", 16, "executeTableEntry", {cst(kSyncorRegister)}, "wvfet R0, 36864"),
    fails("executeTableEntryQARawBriskQC", 32, "executeTableEntry", {cst(kQaRaw)},
          "Invalid constant argument used for executeTableEntry"),
    ok("executeTableEntryQAProcessedBriskQC", 32, "executeTableEntry", {cst(kQaProcessed)}, "wvfet R0, 65536"),
    fails("executeTableEntryQAProcessedCorvan", 2, "executeTableEntry", {cst(kQaProcessed)},
          "Invalid table index used for executeTableEntry"),
    ok("executeTableEntrySecond", 2, "executeTableEntry", {cst(5), cst(7)}, "addi R1, R0, 7; st R1, 111; wvfet R0, 5"),
    fails("executeTableEntryNone", 2, "executeTableEntry", {},
          "function 'executeTableEntry' expects at least 1 argument(s), 0 arguments given"),
    fails("executeTableEntryString", 2, "executeTableEntry", {text("a")},
          "executeTableEntry expects a single const or var argument"),
    fails("executeTableEntryVarnLI", 1, "executeTableEntry", {cst(0)},
          "function 'executeTableEntry' not supported on VarnLI devices"),

    // Frequency sweep.
    fails("configFreqSweepTwo", 16, "configFreqSweep", {cst(0), cst(1)},
          "function 'configFreqSweep' expects 3 arguments, 2 arguments given"),
    fails("configFreqSweepVar", 16, "configFreqSweep", {cst(0), var(3), cst(1)},
          "function 'configFreqSweep' expects (const, const, const) as arguments"),
    fails("configFreqSweepOscillator8", 16, "configFreqSweep", {cst(8), cst(1), cst(1)},
          "invalid value for argument 0 of function configFreqSweep", 0),
    fails("configFreqSweepBriskQAOscillator1", 8, "configFreqSweep", {cst(1), cst(1), cst(1)},
          "invalid value for argument 0 of function configFreqSweep", 0),
    fails("configFreqSweepStartAbove", 16, "configFreqSweep", {cst(0), cst(1.0000001e9), cst(1)},
          "invalid value for argument 1 of function configFreqSweep", 1),
    fails("configFreqSweepStepNaN", 16, "configFreqSweep", {cst(0), cst(1), cst(std::nan(""))},
          "invalid value for argument 2 of function configFreqSweep", 2),
    fails("configFreqSweepOscillatorNaN", 32, "configFreqSweep", {cst(std::nan("")), cst(1), cst(1)},
          "invalid value for argument 0 of function configFreqSweep", 0),
    fails("configFreqSweepCorvan", 2, "configFreqSweep", {cst(0), cst(1), cst(1)},
          "function 'configFreqSweep' not supported on Corvan devices"),
};

INSTANTIATE_TEST_SUITE_P(Table, BuiltinCalls, ::testing::ValuesIn(kCalls),
                         [](const auto& info) { return std::string(info.param.label); });

// What the stores leave in the sequencer registers, run on the model.
std::string stores(const AsmList& list) {
  const auto result = runOnModel(list);
  std::string out;
  for (const auto& ev : result.trace) {
    if (ev.what != "st") continue;
    out += (out.empty() ? "" : " ") + std::to_string(ev.values[0]) + "=" + std::to_string(ev.values[1]);
  }
  return out;
}

struct StoreCase {
  const char* label;
  std::uint32_t device;
  const char* function;
  std::vector<EvalResultValue> args;
  const char* stored;  // "address=value ..." in store order, values as unsigned 32 bits
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.label; }

class BuiltinStores : public ::testing::TestWithParam<StoreCase> {};

TEST_P(BuiltinStores, ValuesStored) {
  const auto& c = GetParam();
  BuiltinHarness h(c.device);
  EXPECT_EQ(stores(h.call(c.function, c.args)->asmList), c.stored);
}

// Phase words: degrees x 23301.689453125 in single precision; frequency
// words: f x 2^48 / the sample rate (2e9 on the Brisk devices).
const StoreCase kStores[] = {
    {"incrementSinePhase90", 2, "incrementSinePhase", {cst(1), cst(90)}, "115=2097152"},
    {"incrementSinePhaseHalfTurnStaysPositive", 2, "incrementSinePhase", {cst(0), cst(180)}, "114=4194304"},
    {"incrementSinePhaseMinus90", 2, "incrementSinePhase", {cst(0), cst(-90)}, "114=4292870144"},
    {"incrementSinePhaseFraction", 16, "incrementSinePhase", {cst(45.5)}, "114=1060227"},
    // Whole turns are taken off first; a phase beyond any 32-bit word still fits.
    {"incrementSinePhaseReduced", 32, "incrementSinePhase", {cst(450)}, "114=2097152"},
    {"incrementSinePhaseHuge", 2, "incrementSinePhase", {cst(0), cvar(1e300)}, "114=0"},
    {"configFreqSweep", 16, "configFreqSweep", {cst(1), cst(1e8), cst(1e3)},
     "142=3435973836 143=3276 144=140737488 145=0 140=1 105=10"},
    {"configFreqSweepNegativeStart", 8, "configFreqSweep", {cst(0), cst(-5e8), cst(0)},
     "142=0 143=4294950912 144=0 145=0 140=0 105=10"},
    {"configFreqSweepLimit", 32, "configFreqSweep", {cst(7), cst(1e9), cst(-1e9)},
     "142=0 143=32768 144=0 145=4294934528 140=7 105=10"},
    {"atConst", 1, "at", {cst(100)}, "29=100"},
};

INSTANTIATE_TEST_SUITE_P(Table, BuiltinStores, ::testing::ValuesIn(kStores),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(BuiltinCalls, AtWithALogicalValueWarnsAndWaitsForTheTime) {
  BuiltinHarness h(1);
  const auto results = h.call("at", {logical(3)});
  ASSERT_EQ(h.warnings.size(), 1u);
  EXPECT_EQ(h.warnings[0], "function 'at' called with logical value instead of cycle count");
  const std::string asmText = render(results->asmList);
  EXPECT_EQ(asmText.substr(0, 10), "st R3, 29;");
  EXPECT_NE(asmText.find("wtrig R1, R1"), std::string::npos);
}

TEST(BuiltinCalls, GetTriggerWarnsAsDeprecated) {
  BuiltinHarness h(4);
  h.call("getTrigger", {cst(1)});
  ASSERT_EQ(h.warnings.size(), 1u);
  EXPECT_EQ(h.warnings[0], "function 'getTrigger' is deprecated, please use 'getDigTrigger' or 'getAnaTrigger'");
}

TEST(BuiltinCalls, LabelsDifferPerCall) {
  BuiltinHarness h(1);
  const auto first = render(h.call("getAnaTrigger", {cst(1)})->asmList);
  const auto second = render(h.call("getAnaTrigger", {cst(1)})->asmList);
  EXPECT_NE(first.find("atzero0:"), std::string::npos);
  EXPECT_NE(second.find("atzero1:"), std::string::npos);
}

TEST(BuiltinCalls, DioAndVarselExcludeEachOther) {
  BuiltinHarness h(2);
  h.call("getVarselData", {cst(kRaw)});
  EXPECT_EQ(h.functions->externalTriggerMode(), 2);
  try {
    h.call("getDIO", {});
    FAIL();
  } catch (const CustomFunctionsException& e) {
    EXPECT_STREQ(e.what(), "DIO and Varsel external triggering can't be mixed in the same program");
  }
  BuiltinHarness dio(2);
  dio.call("getDIOTriggered", {});
  EXPECT_THROW(dio.call("getFeedback", {cst(kRaw)}), CustomFunctionsException);
  EXPECT_EQ(dio.functions->externalTriggerMode(), 1);
}

TEST(BuiltinCalls, ValuesReturnedInTheReadRegister) {
  BuiltinHarness h(2);
  const auto results = h.call("getCnt", {cst(0)});
  ASSERT_EQ(results->values.size(), 1u);
  EXPECT_EQ(results->values[0].varType, vtVAR);
  EXPECT_EQ(results->values[0].reg, 1);
  const auto step = h.call("incrementSinePhase", {cst(0), cst(1)});
  ASSERT_EQ(step->values.size(), 1u);
  EXPECT_EQ(step->values[0].varType, vtVOID);
  BuiltinHarness vornik(1);
  EXPECT_TRUE(vornik.call("now", {})->values.empty());
}

}  // namespace
}  // namespace qorvex::awg::test
