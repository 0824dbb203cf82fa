// wait, waitWave, waitPlayQueueEmpty, sync and unlock: per (device type,
// call) the instructions or the message.
#include "builtin_case_table.hpp"

#include <limits>

namespace qorvex::awg::test {
namespace {

BuiltinCase gives(const char* label, std::uint32_t device, const char* f, std::vector<EvalResultValue> a,
                  std::string expected, std::string warnings = {}) {
  return {label, device, f, std::move(a), std::move(expected), false, -1, std::move(warnings), 1, 0, false};
}
BuiltinCase refuses(const char* label, std::uint32_t device, const char* f, std::vector<EvalResultValue> a,
                    std::string message, std::int64_t index = -1) {
  return {label, device, f, std::move(a), std::move(message), true, index, {}, 1, 0, false};
}

class TimedWaits : public ::testing::TestWithParam<BuiltinCase> {};
TEST_P(TimedWaits, InstructionsOrMessage) { checkBuiltinCase(GetParam()); }

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const BuiltinCase kWaits[] = {
    // The Mosket generation counts in register 105.
    gives("waitCorvan", 2, "wait", {cst(10)}, "addi R1, R0, 10; st R1, 105"),
    gives("waitBriskQA", 8, "wait", {cvar(1000)}, "addi R1, R0, 1000; st R1, 105"),
    gives("waitVarBriskSG", 16, "wait", {var(5)}, "st R5, 105"),
    gives("waitZeroCorvan", 2, "wait", {cst(0)}, "addi R1, R0, 0; st R1, 105"),
    gives("waitFull32BitsCorvan", 2, "wait", {cst(4294967295.0)}, "addi R1, R0, 4294967295; st R1, 105"),
    // The Vornik generation: short waits as nops, longer ones on the wait trigger.
    gives("waitNopsVarnLI", 1, "wait", {cst(3)}, "nop; nop; nop"),
    gives("waitZeroVarnLI", 1, "wait", {cst(0)}, ""),
    gives("waitAtNopLimitVarnQA", 4, "wait", {cst(6)}, "nop; nop; nop; nop; nop; nop"),
    gives("waitPastNopLimitVarnLI", 1, "wait", {cst(7)},
          "addi R1, R0, 0; addiu R1, R1, 131072; addi R2, R0, 1; st R2, 26; wtrig R1, R1"),
    gives("waitLongVarnQA", 4, "wait", {cst(1006)},
          "addi R1, R0, 0; addiu R1, R1, 131072; addi R2, R0, 1000; st R2, 26; wtrig R1, R1"),
    gives("waitVarVarnLI", 1, "wait", {var(5)}, "addi R1, R0, 0; addiu R1, R1, 131072; st R5, 26; wtrig R1, R1"),
    gives("waitLogicalWarns", 2, "wait", {logical(4)}, "st R4, 105",
          "function 'wait' called with logical value instead of cycle count"),
    gives("waitParameter", 1, "wait", {param(vtCONST)}, ""),
    refuses("waitNegative", 2, "wait", {cst(-1)}, "wait expects a positive argument", 0),
    refuses("waitNaN", 1, "wait", {cst(kNaN)}, "wait expects a positive argument", 0),
    refuses("waitPast32Bits", 16, "wait", {cst(5e9)}, "value 5e+09 is out of range for 32 bits", 0),
    refuses("waitString", 2, "wait", {text("w1")}, "function 'wait' expects a single const, cvar or var argument"),
    refuses("waitNoArgument", 2, "wait", {}, "function 'wait' expects a single const, cvar or var argument"),
    refuses("waitTwoArguments", 1, "wait", {cst(1), cst(2)},
            "function 'wait' expects a single const, cvar or var argument"),

    gives("waitWaveVarnLI", 1, "waitWave", {}, "wwvf"),
    gives("waitWaveBriskQC", 32, "waitWave", {}, "wwvf"),
    refuses("waitWaveBriskQA", 8, "waitWave", {}, "function 'waitWave' not supported on BriskQA devices"),
    refuses("waitWaveArgument", 2, "waitWave", {cst(1)}, "function 'waitWave' expects no arguments"),

    gives("waitPlayQueueEmptyCorvan", 2, "waitPlayQueueEmpty", {}, "wprf"),
    refuses("waitPlayQueueEmptyVarnLI", 1, "waitPlayQueueEmpty", {},
            "function 'waitPlayQueueEmpty' not supported on VarnLI devices"),
    refuses("waitPlayQueueEmptyArgument", 2, "waitPlayQueueEmpty", {var(1)},
            "function 'waitPlayQueueEmpty' expects no arguments"),

    gives("syncCorvan", 2, "sync", {}, "st R0, 110"),
    gives("syncVarnLI", 1, "sync", {}, "sync"),
    gives("syncVarnQA", 4, "sync", {}, ""),
    gives("syncBriskSG", 16, "sync", {}, ""),
    refuses("syncBriskQA", 8, "sync", {}, "function 'sync' not supported on BriskQA devices"),
    refuses("syncArgument", 2, "sync", {cst(0)}, "function 'sync' expects no arguments"),

    gives("unlockVarnLI", 1, "unlock", {wave("w1")}, "unlock w1(1x64)"),
    gives("unlockVarnQA", 4, "unlock", {wave("w3")}, "unlock w3(2x32)"),
    refuses("unlockCorvan", 2, "unlock", {wave("w1")}, "function 'unlock' not supported on Corvan devices"),
    refuses("unlockNothing", 1, "unlock", {}, "unlock expects exactly one argument"),
    refuses("unlockTwo", 1, "unlock", {wave("w1"), wave("w2")}, "unlock expects exactly one argument"),
    refuses("unlockString", 1, "unlock", {text("w1")}, "it's just possible to unlock variables of type wave"),
    refuses("unlockUnknown", 4, "unlock", {wave("nosuch")}, "waveform 'nosuch' does not exist", 0),
};

INSTANTIATE_TEST_SUITE_P(Table, TimedWaits, ::testing::ValuesIn(kWaits),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qorvex::awg::test
