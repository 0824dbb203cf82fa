// The trigger waits: per (device type, call) the instructions or the
// message, what the sequencer model then waits on, the external trigger
// mode they share with the DIO and Varsel built-ins, and the counter-trigger
// marker the planner turns into the wait.
#include "call_outcome.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qorvex::awg::test {
namespace {

constexpr std::uint32_t VarnLI = 1, Corvan = 2, VarnQA = 4, BriskQA = 8, BriskSG = 16, BriskQC = 32;

class TriggerWaits : public ::testing::TestWithParam<CallOutcome> {};

TEST_P(TriggerWaits, InstructionsOrMessage) { expectOutcome(GetParam()); }

const CallOutcome kWaits[] = {
    gives("waitTriggerSameValue", VarnLI, "waitTrigger", {cst(1), cst(1)}, "addi R1, R0, 1; wtrig R1, R1"),
    gives("waitTriggerOtherValue", BriskSG, "waitTrigger", {cst(3), cvar(1)},
          "addi R1, R0, 3; addi R2, R0, 1; wtrig R1, R2"),
    refuses("waitTriggerOneArgument", VarnLI, "waitTrigger", {cst(1)},
            "function 'waitTrigger' expects (const, const) as arguments"),
    refuses("waitTriggerVar", VarnQA, "waitTrigger", {cst(1), var(4)},
            "function 'waitTrigger' expects (const, const) as arguments"),

    gives("waitAnaTrigger1High", VarnLI, "waitAnaTrigger", {cst(1), cst(1)},
          "addi R1, R0, 1; addi R2, R0, 1; wtrig R1, R2"),
    gives("waitAnaTrigger2Low", VarnQA, "waitAnaTrigger", {cst(2), cst(0)},
          "addi R1, R0, 2; addi R2, R0, 0; wtrig R1, R2"),
    refuses("waitAnaTrigger3", VarnLI, "waitAnaTrigger", {cst(3), cst(1)}, "'waitAnaTrigger' index must be 1 or 2"),
    gives("waitAnaTriggerParameter", VarnLI, "waitAnaTrigger", {param(vtCONST), cst(1)}, ""),
    refuses("waitAnaTriggerCorvan", Corvan, "waitAnaTrigger", {cst(1), cst(1)},
            "function 'waitAnaTrigger' not supported on Corvan devices"),
    refuses("waitAnaTriggerOneArgument", VarnLI, "waitAnaTrigger", {cst(1)},
            "function 'waitAnaTrigger' expects (const, const) as arguments"),
    refuses("waitAnaTriggerLevelVar", VarnLI, "waitAnaTrigger", {cst(1), var(2)},
            "function 'waitAnaTrigger' expects (const, const) as arguments"),

    gives("waitDigTrigger1Corvan", Corvan, "waitDigTrigger", {cst(1)}, "st R0, 66"),
    gives("waitDigTrigger2BriskQA", BriskQA, "waitDigTrigger", {cvar(2)}, "st R0, 67"),
    refuses("waitDigTriggerLevelOnCorvan", Corvan, "waitDigTrigger", {cst(1), cst(1)},
            "function 'waitDigTrigger' expects (const) as argument"),
    refuses("waitDigTriggerLevelOnBriskQA", BriskQA, "waitDigTrigger", {cst(1), cst(1)},
            "function 'waitDigTrigger' expects (const) as argument"),
    refuses("waitDigTrigger3Corvan", Corvan, "waitDigTrigger", {cst(3)}, "'waitDigTrigger' index must be either 1 or 2"),
    refuses("waitDigTriggerVarCorvan", BriskSG, "waitDigTrigger", {var(3)},
            "function 'waitDigTrigger' expects (const, const) as arguments"),
    gives("waitDigTrigger1HighVarnLI", VarnLI, "waitDigTrigger", {cst(1), cst(1)}, "addi R1, R0, 4; wtrig R1, R1"),
    gives("waitDigTrigger2LowVarnLI", VarnLI, "waitDigTrigger", {cst(2), cst(0)}, "addi R1, R0, 8; wtrig R1, R0"),
    refuses("waitDigTriggerNoLevelVarnQA", VarnQA, "waitDigTrigger", {cst(1)},
            "function 'waitDigTrigger' expects (const, const) as arguments"),
    refuses("waitDigTrigger3VarnLI", VarnLI, "waitDigTrigger", {cst(3), cst(1)}, "'waitDigTrigger' index must be 1 or 2"),
    refuses("waitDigTriggerLevelVarVarnLI", VarnLI, "waitDigTrigger", {cst(1), var(2)},
            "function 'waitDigTrigger' expects (const, const) as arguments"),
    // A user function's parameter is checked with a stand-in index when the
    // function is defined; the calls bring the real one.
    gives("waitDigTriggerParameterCorvan", Corvan, "waitDigTrigger", {param(vtCONST)}, ""),
    gives("waitDigTriggerParameterVarnLI", VarnLI, "waitDigTrigger", {param(vtCONST), cst(1)}, ""),

    gives("waitDIOTriggerCorvan", Corvan, "waitDIOTrigger", {}, "st R0, 92"),
    gives("waitDIOTriggerBriskQC", BriskQC, "waitDIOTrigger", {}, "st R0, 92"),
    gives("waitDIOTriggerVarnLI", VarnLI, "waitDIOTrigger", {}, "addi R1, R0, 0; addiu R1, R1, 65536; wtrig R1, R1"),
    refuses("waitDIOTriggerArgument", Corvan, "waitDIOTrigger", {cst(1)}, "function 'waitDIOTrigger' expects no arguments"),

    gives("waitVarselTriggerBriskSG", BriskSG, "waitVarselTrigger", {}, "st R0, 89"),
    gives("waitVarselTriggerBriskQA", BriskQA, "waitVarselTrigger", {}, "st R0, 89"),
    gives("waitVarselTriggerCorvan", Corvan, "waitVarselTrigger", {}, "st R0, 92"),
    gives("waitVarselTriggerVarnQA", VarnQA, "waitVarselTrigger", {},
          "addi R1, R0, 0; addiu R1, R1, 65536; wtrig R1, R1"),
    refuses("waitVarselTriggerVarnLI", VarnLI, "waitVarselTrigger", {},
            "function 'waitVarselTrigger' not supported on VarnLI devices"),
    refuses("waitVarselTriggerArgument", BriskSG, "waitVarselTrigger", {cst(0)},
            "function 'waitVarselTrigger' expects no arguments"),

    gives("waitCntTrigger0", Corvan, "waitCntTrigger", {cst(0)}, "node 1024"),
    gives("waitCntTrigger1", Corvan, "waitCntTrigger", {cvar(1)}, "node 1024"),
    refuses("waitCntTrigger2", Corvan, "waitCntTrigger", {cst(2)}, "'waitCntTrigger' index must be either 0 or 1"),
    refuses("waitCntTriggerNegative", Corvan, "waitCntTrigger", {cst(-1)}, "'waitCntTrigger' index must be either 0 or 1"),
    refuses("waitCntTriggerNaN", Corvan, "waitCntTrigger", {cst(std::nan(""))},
            "'waitCntTrigger' index must be either 0 or 1"),
    refuses("waitCntTriggerNone", Corvan, "waitCntTrigger", {},
            "function 'waitCntTrigger' expects a single const, cvar or var argument"),
    refuses("waitCntTriggerVar", Corvan, "waitCntTrigger", {var(2)},
            "function 'waitCntTrigger' expects (const, const) as arguments"),
    refuses("waitCntTriggerBriskSG", BriskSG, "waitCntTrigger", {cst(0)},
            "function 'waitCntTrigger' not supported on BriskSG devices"),

    gives("waitDemodOscPhase3", VarnLI, "waitDemodOscPhase", {cst(3)}, "addi R1, R0, 64; wtrig R1, R1"),
    gives("waitDemodOscPhase8", VarnLI, "waitDemodOscPhase", {cst(8)}, "addi R1, R0, 2048; wtrig R1, R1"),
    refusesValue("waitDemodOscPhase9", VarnLI, "waitDemodOscPhase", {cst(9)},
                 "'waitDemodOscPhase' index must be between 1 and 8", 0),
    refusesValue("waitDemodOscPhase0", VarnLI, "waitDemodOscPhase", {cst(0), cst(1)},
                 "'waitDemodOscPhase' index must be between 1 and 8", 0),
    gives("waitDemodOscPhaseParameter", VarnLI, "waitDemodOscPhase", {param(vtCONST)}, ""),
    refuses("waitDemodOscPhaseNone", VarnLI, "waitDemodOscPhase", {},
            "function 'waitDemodOscPhase' expects (const) as argument"),
    refuses("waitDemodOscPhaseThree", VarnLI, "waitDemodOscPhase", {cst(1), cst(1), cst(1)},
            "function 'waitDemodOscPhase' expects (const) as argument"),
    refuses("waitDemodOscPhaseVar", VarnLI, "waitDemodOscPhase", {var(1)},
            "function 'waitDemodOscPhase' expects (const) as argument"),
    refuses("waitDemodOscPhaseVarnQA", VarnQA, "waitDemodOscPhase", {cst(1)},
            "function 'waitDemodOscPhase' not supported on VarnQA devices"),
    // The deprecated name reaches the same callback; its messages name the current one.
    refuses("waitOscPhaseOfDemodNone", VarnLI, "waitOscPhaseOfDemod", {},
            "function 'waitDemodOscPhase' expects (const) as argument"),

    gives("waitDemodSample1", VarnLI, "waitDemodSample", {cst(1)},
          "addi R1, R0, 8192; addi R2, R0, 8192; addi R3, R0, 0; wtrig R1, R2; wtrig R1, R3"),
    refusesValue("waitDemodSample0", VarnLI, "waitDemodSample", {cst(0)},
                 "'waitDemodSample' index must be between 1 and 8", 0),
    gives("waitDemodSampleParameter", VarnLI, "waitDemodSample", {param(vtCONST)}, ""),
    refuses("waitDemodSampleTwo", VarnLI, "waitDemodSample", {cst(1), cst(1)},
            "function 'waitDemodSample' expects (const) as argument"),
    refuses("waitDemodSampleString", VarnLI, "waitDemodSample", {text("1")},
            "function 'waitDemodSample' expects (const) as argument"),
    refuses("waitDemodSampleCorvan", Corvan, "waitDemodSample", {cst(1)},
            "function 'waitDemodSample' not supported on Corvan devices"),

    gives("waitSineOscPhase1Corvan", Corvan, "waitSineOscPhase", {cst(1)}, "st R0, 68"),
    gives("waitSineOscPhase2Corvan", Corvan, "waitSineOscPhase", {cst(2)}, "st R0, 69"),
    refusesValue("waitSineOscPhase3Corvan", Corvan, "waitSineOscPhase", {cst(3)},
                 "'waitSineOscPhase' index must be 1 or 2", 0),
    gives("waitSineOscPhaseParameter", Corvan, "waitSineOscPhase", {param(vtCONST)}, ""),
    refuses("waitSineOscPhaseNoneCorvan", Corvan, "waitSineOscPhase", {},
            "function 'waitSineOscPhase' expects (const) as argument"),
    refuses("waitSineOscPhase2x4", Corvan, "waitSineOscPhase", {cst(2)},
            "waitSineOscPhase is not supported in 2x4 channel grouping mode", 2),
    refuses("waitSineOscPhase1x8", Corvan, "waitSineOscPhase", {cst(2)},
            "waitSineOscPhase is not supported in 1x8 channel grouping mode", 4),
    gives("waitSineOscPhaseBriskSG", BriskSG, "waitSineOscPhase", {}, "st R0, 68"),
    refuses("waitSineOscPhaseArgumentBriskQC", BriskQC, "waitSineOscPhase", {cst(1)},
            "function 'waitSineOscPhase' expects no arguments"),
    refuses("waitSineOscPhaseVarnLI", VarnLI, "waitSineOscPhase", {},
            "function 'waitSineOscPhase' not supported on VarnLI devices"),
};

INSTANTIATE_TEST_SUITE_P(Table, TriggerWaits, ::testing::ValuesIn(kWaits),
                         [](const auto& info) { return std::string(info.param.label); });

// What the sequencer waits on, as the model sees the wtrig operands:
// "mask/value" per wait, wide masks loaded whole.
struct WaitCase {
  const char* label;
  std::uint32_t device;
  const char* function;
  std::vector<EvalResultValue> args;
  const char* waits;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.label; }

class TriggerWaitOperands : public ::testing::TestWithParam<WaitCase> {};

TEST_P(TriggerWaitOperands, AsTheSequencerSeesThem) {
  const auto& c = GetParam();
  BuiltinHarness h(c.device);
  const auto result = runOnModel(h.call(c.function, c.args)->asmList);
  std::string waits;
  for (const auto& e : result.trace) {
    ASSERT_EQ(e.what, "wtrig");
    waits += (waits.empty() ? "" : " ") + std::to_string(e.values[0]) + "/" + std::to_string(e.values[1]);
  }
  EXPECT_EQ(waits, c.waits);
}

const WaitCase kOperands[] = {
    {"DioMapTrigger", VarnLI, "waitDIOTrigger", {}, "268435456/268435456"},
    {"VarselMapTrigger", VarnQA, "waitVarselTrigger", {}, "268435456/268435456"},
    {"DemodSampleSetThenClear", VarnLI, "waitDemodSample", {cst(8)}, "1048576/1048576 1048576/0"},
    {"DigitalTriggerLow", VarnLI, "waitDigTrigger", {cst(2), cst(0)}, "8/0"},
    {"AnalogTriggerHigh", VarnQA, "waitAnaTrigger", {cst(2), cst(1)}, "2/2"},
    {"MaskAndValue", VarnLI, "waitTrigger", {cst(0x30000), cst(0x10000)}, "196608/65536"},
};

INSTANTIATE_TEST_SUITE_P(Table, TriggerWaitOperands, ::testing::ValuesIn(kOperands),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(TriggerWaits, EachReturnsOneVoidValue) {
  BuiltinHarness h(VarnLI);
  for (const auto& [name, args] : std::vector<std::pair<const char*, std::vector<EvalResultValue>>>{
           {"waitTrigger", {cst(1), cst(2)}}, {"waitDemodSample", {cst(1)}}, {"waitAnaTrigger", {param(vtCONST), cst(1)}}}) {
    const auto results = h.call(name, args);
    ASSERT_EQ(results->values.size(), 1u) << name;
    EXPECT_EQ(results->values[0].varType, vtVOID) << name;
    EXPECT_EQ(results->values[0].reg, -1) << name;
  }
}

TEST(TriggerWaits, FreshRegistersForEveryCall) {
  BuiltinHarness h(VarnLI);
  EXPECT_EQ(render(h.call("waitTrigger", {cst(3), cst(1)})->asmList), "addi R1, R0, 3; addi R2, R0, 1; wtrig R1, R2");
  EXPECT_EQ(render(h.call("waitTrigger", {cst(3), cst(1)})->asmList), "addi R3, R0, 3; addi R4, R0, 1; wtrig R3, R4");
}

TEST(TriggerWaits, CounterTriggerLeavesAPlanMarkerForThePlanner) {
  BuiltinHarness h(Corvan);
  const auto results = h.call("waitCntTrigger", {cst(1)});
  ASSERT_EQ(results->asmList.size(), 1u);
  const auto& entry = results->asmList.front();
  EXPECT_EQ(entry.instruction.opcode, opNone);
  ASSERT_TRUE(entry.node);
  EXPECT_EQ(entry.node->type, Node::typeWtrig);
  EXPECT_EQ(entry.node->triggerValue, 27u);
  EXPECT_EQ(results->node, entry.node);
  EXPECT_EQ(h.call("waitCntTrigger", {cst(0)})->node->triggerValue, 26u);
}

TEST(TriggerWaits, DeprecatedOscillatorPhaseNameWarnsAndSecondArgumentIsIgnored) {
  BuiltinHarness h(VarnLI);
  const auto results = h.call("waitOscPhaseOfDemod", {cst(3), cst(0.5)});
  EXPECT_EQ(render(results->asmList), "addi R1, R0, 64; wtrig R1, R1");
  const std::vector<std::string> expected = {
      "function 'waitOscPhaseOfDemod' is deprecated, please use 'waitDemodOscPhase'",
      "second argument to waitDemodOscPhase is deprecated and will be ignored"};
  EXPECT_EQ(h.warnings, expected);
  h.warnings.clear();
  h.call("waitDemodOscPhase", {cst(3)});
  EXPECT_TRUE(h.warnings.empty());
}

// DIO and Varsel strobes exclude each other for the whole program, whichever
// built-in uses one first; the mode is taken before the call's own checks.
struct ModeCase {
  const char* label;
  std::uint32_t device;
  std::vector<std::pair<const char*, std::vector<EvalResultValue>>> calls;
  int failingCall;  // index of the call refused with message 76, -1 for none
  std::int32_t mode;  // the mode afterwards
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.label; }

class ExternalTriggerModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ExternalTriggerModes, MixingIsRefused) {
  const auto& c = GetParam();
  BuiltinHarness h(c.device);
  for (int i = 0; i < static_cast<int>(c.calls.size()); ++i) {
    const auto& [name, args] = c.calls[static_cast<std::size_t>(i)];
    if (i == c.failingCall) {
      try {
        h.call(name, args);
        ADD_FAILURE() << name << " was accepted";
      } catch (const CustomFunctionsException& e) {
        EXPECT_STREQ(e.what(), "DIO and Varsel external triggering can't be mixed in the same program");
      }
    } else {
      try {
        h.call(name, args);
      } catch (const CustomFunctionsException& e) {
        EXPECT_STRNE(e.what(), "DIO and Varsel external triggering can't be mixed in the same program");
      }
    }
  }
  EXPECT_EQ(h.functions->externalTriggerMode(), c.mode);
}

const ModeCase kModes[] = {
    {"DioThenVarsel", Corvan, {{"waitDIOTrigger", {}}, {"waitVarselTrigger", {}}}, 1, 1},
    {"VarselThenDio", BriskSG, {{"waitVarselTrigger", {}}, {"waitDIOTrigger", {}}}, 1, 2},
    {"DioTwice", VarnLI, {{"waitDIOTrigger", {}}, {"waitDIOTrigger", {}}}, -1, 1},
    {"VarselReadThenDioWait", Corvan, {{"getVarselData", {cst(0)}}, {"waitDIOTrigger", {}}}, 1, 2},
    {"DioWaitThenFeedbackRead", Corvan, {{"waitDIOTrigger", {}}, {"getFeedback", {cst(0)}}}, 1, 1},
    // A call refused for its arguments has already taken the mode.
    {"RefusedCallKeepsTheMode", VarnQA, {{"waitVarselTrigger", {cst(1)}}, {"waitDIOTrigger", {}}}, 1, 2},
    // A device that has no Varsel wait takes no mode from the attempt.
    {"UnsupportedDeviceTakesNoMode", VarnLI, {{"waitVarselTrigger", {}}, {"waitDIOTrigger", {}}}, -1, 1},
};

INSTANTIATE_TEST_SUITE_P(Table, ExternalTriggerModes, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qorvex::awg::test
