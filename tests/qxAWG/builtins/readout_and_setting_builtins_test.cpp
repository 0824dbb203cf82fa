// The hardware PRNG, play settings, logger and quantum-analyser built-ins:
// per (device type, call) the instructions or the message, and the control
// words as the sequencer model stores them.
#include "call_outcome.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qorvex::awg::test {
namespace {

constexpr std::uint32_t VarnLI = 1, Corvan = 2, VarnQA = 4, BriskQA = 8, BriskSG = 16, BriskQC = 32;
const double kNaN = std::nan("");

class ReadoutAndSettingCalls : public ::testing::TestWithParam<CallOutcome> {};

TEST_P(ReadoutAndSettingCalls, InstructionsOrMessage) { expectOutcome(GetParam()); }

const std::string kRangeUsage = "setPRNGRange expects two const arguments (lower, upper) in range 0...65534, lower < upper";

const CallOutcome kCalls[] = {
    // Hardware pseudo-random generator.
    gives("setPRNGSeedLargest", Corvan, "setPRNGSeed", {cst(65535)}, "addi R1, R0, 65535; st R1, 116"),
    gives("setPRNGSeedVar", BriskSG, "setPRNGSeed", {var(5)}, "st R5, 116"),
    gives("setPRNGSeedFractionTruncated", BriskQC, "setPRNGSeed", {cvar(1.9)}, "addi R1, R0, 1; st R1, 116"),
    refusesValue("setPRNGSeedZero", Corvan, "setPRNGSeed", {cst(0)}, "PRNG seed equal to zero is not valid", 0),
    refusesValue("setPRNGSeedNegative", Corvan, "setPRNGSeed", {cst(-3)}, "PRNG seed expected to be positve", 0),
    refusesValue("setPRNGSeedBeyond", Corvan, "setPRNGSeed", {cst(65536)}, "PRNG seed exceeded maximum of 65535 (0xFFFF)", 0),
    // Would be stored as the invalid seed 0.
    refusesValue("setPRNGSeedBelowOne", Corvan, "setPRNGSeed", {cst(0.5)}, "PRNG seed equal to zero is not valid", 0),
    refusesValue("setPRNGSeedNaN", BriskSG, "setPRNGSeed", {cst(kNaN)}, "PRNG seed expected to be positve", 0),
    refusesValue("setPRNGSeedInfinite", BriskSG, "setPRNGSeed", {cst(std::numeric_limits<double>::infinity())},
                 "PRNG seed exceeded maximum of 65535 (0xFFFF)", 0),
    refuses("setPRNGSeedNone", Corvan, "setPRNGSeed", {}, "function 'setPRNGSeed' expects a single const, cvar or var argument"),
    refuses("setPRNGSeedTwo", Corvan, "setPRNGSeed", {cst(1), cst(2)},
            "function 'setPRNGSeed' expects a single const, cvar or var argument"),
    refuses("setPRNGSeedString", Corvan, "setPRNGSeed", {text("7")},
            "function 'setPRNGSeed' expects a single const, cvar or var argument"),
    refuses("setPRNGSeedWave", Corvan, "setPRNGSeed", {wave("w1")},
            "function 'setPRNGSeed' expects a single const, cvar or var argument"),
    refuses("setPRNGSeedVarnLI", VarnLI, "setPRNGSeed", {cst(1)}, "function 'setPRNGSeed' not supported on VarnLI devices"),
    refuses("setPRNGSeedBriskQA", BriskQA, "setPRNGSeed", {cst(1)}, "function 'setPRNGSeed' not supported on BriskQA devices"),
    gives("setPRNGRangeOneValue", Corvan, "setPRNGRange", {cst(10), cst(10)},
          "addi R1, R0, 10; st R1, 117; addi R1, R0, 1; st R1, 118"),
    gives("setPRNGRangeWidest", BriskQC, "setPRNGRange", {cst(0), cvar(65534)},
          "addi R1, R0, 0; st R1, 117; addi R1, R0, 65535; st R1, 118"),
    refuses("setPRNGRangeReversed", Corvan, "setPRNGRange", {cst(20), cst(10)}, kRangeUsage),
    refusesValue("setPRNGRangeUpperBeyond", Corvan, "setPRNGRange", {cst(0), cst(65535)}, kRangeUsage, 0),
    refusesValue("setPRNGRangeLowerNegative", Corvan, "setPRNGRange", {cst(-1), cst(5)}, kRangeUsage, 0),
    refusesValue("setPRNGRangeNaN", Corvan, "setPRNGRange", {cst(1), cst(kNaN)}, kRangeUsage, 0),
    // 2^32 + 5 would wrap to 5 as a 32-bit integer.
    refusesValue("setPRNGRangeWrapping", BriskSG, "setPRNGRange", {cst(1), cst(4294967301.0)}, kRangeUsage, 0),
    refuses("setPRNGRangeVar", Corvan, "setPRNGRange", {cst(1), var(3)}, kRangeUsage),
    refuses("setPRNGRangeOne", Corvan, "setPRNGRange", {cst(1)}, kRangeUsage),
    refuses("setPRNGRangeVarnQA", VarnQA, "setPRNGRange", {cst(1), cst(2)},
            "function 'setPRNGRange' not supported on VarnQA devices"),
    refuses("randomSeedArgument", Corvan, "randomSeed", {cst(1)}, "function 'randomSeed' expects 0 arguments, 1 given"),

    // Play settings, carried by plan markers (node 32 rate, 4096 precompensation).
    gives("setRate", VarnLI, "setRate", {cst(3)}, "node 32"),
    gives("setRateCvar", BriskSG, "setRate", {cvar(0)}, "node 32"),
    refuses("setRateNone", Corvan, "setRate", {}, "setRate expects just one const argument"),
    refuses("setRateTwo", Corvan, "setRate", {cst(1), cst(2)}, "setRate expects just one const argument"),
    refuses("setRateVar", Corvan, "setRate", {var(1)}, "setRate expects a const argument"),
    refuses("setRateString", VarnQA, "setRate", {text("1")}, "setRate expects a const argument"),
    refuses("setRateBriskQA", BriskQA, "setRate", {cst(1)}, "function 'setRate' not supported on BriskQA devices"),
    gives("setPrecompClear", Corvan, "setPrecompClear", {cst(2)}, "node 4096"),
    refuses("setPrecompClearVar", Corvan, "setPrecompClear", {var(1)}, "setPrecompClear expects a const argument"),
    refuses("setPrecompClearNone", Corvan, "setPrecompClear", {}, "setPrecompClear expects just one const argument"),
    refuses("setPrecompClearBriskSG", BriskSG, "setPrecompClear", {cst(1)},
            "function 'setPrecompClear' not supported on BriskSG devices"),
    refuses("setPrecompClearVarnLI", VarnLI, "setPrecompClear", {cst(1)},
            "function 'setPrecompClear' not supported on VarnLI devices"),

    // Real-time logger.
    gives("resetRTLoggerTimestampVarnQA", VarnQA, "resetRTLoggerTimestamp", {}, "st R0, 98"),
    gives("resetRTLoggerTimestampCorvan", Corvan, "resetRTLoggerTimestamp", {}, "st R0, 109"),
    gives("resetRTLoggerTimestampBriskQC", BriskQC, "resetRTLoggerTimestamp", {}, "st R0, 109"),
    refuses("resetRTLoggerTimestampArgument", BriskSG, "resetRTLoggerTimestamp", {cst(1)},
            "function 'resetRTLoggerTimestamp' expects no arguments"),
    refuses("resetRTLoggerTimestampVarnLI", VarnLI, "resetRTLoggerTimestamp", {},
            "function 'resetRTLoggerTimestamp' not supported on VarnLI devices"),
    refuses("resetRTLoggerTimestampBriskQA", BriskQA, "resetRTLoggerTimestamp", {},
            "function 'resetRTLoggerTimestamp' not supported on BriskQA devices"),

    // Quantum analysers.
    refuses("startQANoGeneratorsBriskQA", BriskQA, "startQA", {},
            "function 'startQA' expects 1 to 5 arguments, 0 argument(s) given"),
    refuses("startQASixBriskQA", BriskQA, "startQA", {cst(1), cst(1), cst(0), cst(0), cst(0), cst(0)},
            "function 'startQA' expects 1 to 5 arguments, 6 argument(s) given"),
    refuses("startQAFiveVarnQA", VarnQA, "startQA", {cst(1), cst(0), cst(0), cst(0), cst(0)},
            "function 'startQA' expects 0 to 4 arguments, 5 argument(s) given"),
    gives("startQAVarnQAOneRegister", VarnQA, "startQA", {cst(0), cst(1), cst(2), cst(3)},
          "addi R1, R0, 2; st R1, 33; addi R1, R0, 35; st R1, 34; addi R1, R0, 3; st R1, 34"),
    gives("startQABriskQAUsesTwoRegisters", BriskQA, "startQA", {cst(1), cst(0)},
          "addi R1, R0, 1; st R1, 120; addi R2, R0, 0; st R2, 121"),
    refuses("startQAGeneratorsBeyond", BriskQA, "startQA", {cst(0x10000)}, "invalid value for argument 1 of function startQA"),
    refuses("startQAResultAddressBeyond", BriskQA, "startQA", {cst(1), cst(1), cst(0), cst(32)},
            "invalid value for argument 4 of function startQA"),
    refuses("startQATriggerBeyond", BriskQA, "startQA", {cst(1), cst(1), cst(0), cst(0), cst(256)},
            "invalid value for argument 5 of function startQA"),
    refuses("startQAIntegrationBeyondVarnQA", VarnQA, "startQA", {cst(1024)},
            "invalid value for argument 1 of function startQA"),
    // Negative fields would set foreign control bits.
    refuses("startQAResultAddressNegative", BriskQA, "startQA", {cst(1), cst(1), cst(0), cst(-1)},
            "invalid value for argument 4 of function startQA"),
    refuses("startQATriggerNegative", BriskQA, "startQA", {cst(1), cst(1), cst(0), cst(0), cst(-1)},
            "invalid value for argument 5 of function startQA"),
    refuses("startQAResultAddressNegativeVarnQA", VarnQA, "startQA", {cst(1), cst(0), cst(-2)},
            "invalid value for argument 3 of function startQA"),
    refuses("startQATriggerNegativeVarnQA", VarnQA, "startQA", {cst(1), cst(0), cst(0), cvar(-16)},
            "invalid value for argument 4 of function startQA"),
    refuses("startQAGeneratorsNegative", BriskQA, "startQA", {cst(-1)}, "invalid value for argument 1 of function startQA"),
    refuses("startQAMonitorNaN", BriskQA, "startQA", {cst(1), cst(1), cst(kNaN)},
            "invalid value for argument 3 of function startQA"),
    refuses("startQAResultAddressHuge", VarnQA, "startQA", {cst(1), cst(0), cst(1e300)},
            "invalid value for argument 3 of function startQA"),
    refuses("startQAVar", BriskQA, "startQA", {cst(1), var(2)}, "function 'startQA' expects (const) as argument"),
    refuses("startQAVarnLI", VarnLI, "startQA", {}, "function 'startQA' not supported on VarnLI devices"),
    refuses("startQAMonitorTwo", VarnQA, "startQAMonitor", {cst(1), cst(2)},
            "function 'startQAMonitor' expects 1 or fewer argument(s), 2 arguments given"),
    refuses("startQAMonitorVar", VarnQA, "startQAMonitor", {var(1)},
            "function 'startQAMonitor' expects (const) as argument"),
    refuses("startQAMonitorBriskQA", BriskQA, "startQAMonitor", {},
            "function 'startQAMonitor' not supported on BriskQA devices"),
    refuses("startQAResultThree", VarnQA, "startQAResult", {cst(1), cst(2), cst(3)},
            "function 'startQAResult' expects 2 or fewer argument(s), 3 arguments given"),
    refuses("startQAResultTriggerVar", VarnQA, "startQAResult", {cst(1), var(2)},
            "function 'startQAResult' expects (const) as argument"),
    refuses("startQAResultNaN", VarnQA, "startQAResult", {cst(kNaN)},
            "invalid value for argument 1 of function startQAResult"),
    gives("waitQAResultTrigger", VarnQA, "waitQAResultTrigger", {}, "addi R1, R0, 32; wtrig R1, R1"),
    refuses("waitQAResultTriggerArgument", VarnQA, "waitQAResultTrigger", {cst(1)},
            "function 'waitQAResultTrigger' expects no arguments"),
    refuses("waitQAResultTriggerBriskQA", BriskQA, "waitQAResultTrigger", {},
            "function 'waitQAResultTrigger' not supported on BriskQA devices"),
};

INSTANTIATE_TEST_SUITE_P(Table, ReadoutAndSettingCalls, ::testing::ValuesIn(kCalls),
                         [](const auto& info) { return std::string(info.param.label); });

// Control words as the model stores them: "address=value ..." in order.
struct StoreCase {
  const char* label;
  std::uint32_t device;
  const char* function;
  std::vector<EvalResultValue> args;
  const char* stored;
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.label; }

class ReadoutAndSettingStores : public ::testing::TestWithParam<StoreCase> {};

TEST_P(ReadoutAndSettingStores, ValuesStored) {
  const auto& c = GetParam();
  BuiltinHarness h(c.device);
  std::string out;
  for (const auto& ev : runOnModel(h.call(c.function, c.args)->asmList).trace)
    if (ev.what == "st") out += (out.empty() ? "" : " ") + std::to_string(ev.values[0]) + "=" + std::to_string(ev.values[1]);
  EXPECT_EQ(out, c.stored);
}

// BriskQA: 120 = trigger << 24 | generators; 121 = monitor << 31 |
// (integration != 0) << 30 | result address << 22 | integration.
// VarnQA: 33 = result address; 34 pulsed with integration << 16 + 16 (when
// integrating) + trigger + 32 (monitor), then the trigger alone.
const StoreCase kStores[] = {
    {"startQAAllGenerators", BriskQA, "startQA", {cst(65535)}, "120=65535 121=1073807359"},
    {"startQAEveryField", BriskQA, "startQA", {cst(1), cst(0), cst(1), cst(5), cst(3)}, "120=50331649 121=2168455168"},
    {"startQALargestFields", BriskQA, "startQA", {cst(65535), cst(65535), cst(1), cst(31), cst(255)},
     "120=4278255615 121=3351314431"},
    {"startQAVarnQADefaults", VarnQA, "startQA", {}, "33=0 34=67043344 34=0"},
    {"startQAVarnQAEveryField", VarnQA, "startQA", {cst(3), cst(1), cst(7), cst(200)}, "33=7 34=196856 34=200"},
    {"startQAVarnQANoIntegration", VarnQA, "startQA", {cst(0), cst(0), cst(31), cst(255)}, "33=31 34=255 34=255"},
    {"startQAResult", VarnQA, "startQAResult", {cst(3), cst(1)}, "34=196625 34=1"},
    {"startQAResultDefaults", VarnQA, "startQAResult", {}, "34=67043344 34=0"},
    // Plain sums: a trigger with bit 4 set carries into bit 5.
    {"startQAResultCarries", VarnQA, "startQAResult", {cst(0), cst(16)}, "34=32 34=16"},
    {"startQAMonitor", VarnQA, "startQAMonitor", {cst(1)}, "34=33 34=1"},
    {"startQAMonitorDefault", VarnQA, "startQAMonitor", {}, "34=32 34=0"},
    {"setPRNGRange", Corvan, "setPRNGRange", {cst(100), cst(65534)}, "117=100 118=65435"},
    {"setPRNGSeed", BriskSG, "setPRNGSeed", {cst(4711)}, "116=4711"},
    {"resetRTLoggerTimestamp", VarnQA, "resetRTLoggerTimestamp", {}, "98=0"},
};

INSTANTIATE_TEST_SUITE_P(Table, ReadoutAndSettingStores, ::testing::ValuesIn(kStores),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ReadoutAndSettingCalls, MarkersCarryTheSettingForThePlanner) {
  BuiltinHarness h(Corvan);
  const auto rate = h.call("setRate", {cst(3)});
  ASSERT_EQ(rate->asmList.size(), 1u);
  EXPECT_EQ(rate->asmList.front().instruction.opcode, opNone);
  ASSERT_TRUE(rate->node);
  EXPECT_EQ(rate->node, rate->asmList.front().node);
  EXPECT_EQ(rate->node->type, Node::typeRate);
  EXPECT_EQ(rate->node->globalRate, 3);
  EXPECT_TRUE(rate->values.empty());
  for (const auto& [flag, state] : std::vector<std::pair<double, std::uint32_t>>{{2, 1}, {0, 0}, {-1, 1}, {0.5, 0}}) {
    const auto precomp = h.call("setPrecompClear", {cst(flag)});
    ASSERT_TRUE(precomp->node);
    EXPECT_EQ(precomp->node->type, Node::typeSetPrecomp);
    EXPECT_EQ(precomp->node->precompState, state) << flag;
  }
}

TEST(ReadoutAndSettingCalls, ValueListsFollowEachBuiltin) {
  BuiltinHarness qa(VarnQA);
  EXPECT_EQ(qa.call("startQA", {})->values.size(), 1u);
  EXPECT_EQ(qa.call("waitQAResultTrigger", {})->values.size(), 1u);
  EXPECT_TRUE(qa.call("startQAResult", {})->values.empty());
  EXPECT_TRUE(qa.call("startQAMonitor", {})->values.empty());
  BuiltinHarness sg(BriskSG);
  const auto seed = sg.call("setPRNGSeed", {cst(1)});
  ASSERT_EQ(seed->values.size(), 1u);
  EXPECT_EQ(seed->values[0].varType, vtVOID);
}

TEST(ReadoutAndSettingCalls, DeprecatedReadoutStartsWarnNamingStartQA) {
  BuiltinHarness h(VarnQA);
  h.call("startQAResult", {});
  h.call("startQAMonitor", {cst(2)});
  const std::vector<std::string> expected = {"function 'startQAResult' is deprecated, please use 'startQA'",
                                             "function 'startQAMonitor' is deprecated, please use 'startQA'"};
  EXPECT_EQ(h.warnings, expected);
}

TEST(ReadoutAndSettingCalls, NothingIsEmittedBeforeARefusal) {
  // A refused call leaves no register drawn: the next call starts at R1.
  BuiltinHarness h(BriskQA);
  EXPECT_THROW(h.call("startQA", {cst(1), cst(1), cst(0), cst(0), cst(256)}), CustomFunctionsException);
  EXPECT_EQ(render(h.call("startQA", {cst(1), cst(0)})->asmList), "addi R1, R0, 1; st R1, 120; addi R2, R0, 0; st R2, 121");
}

}  // namespace
}  // namespace qorvex::awg::test
