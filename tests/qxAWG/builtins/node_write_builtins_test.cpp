// Node writes (setInt, setDouble and the write operation itself), register
// writes (setID, setTrigger, setUserReg) and the oscillator built-ins: per
// (device type, call) the instructions generated or the message given, and
// the words they leave in the control registers when run on the model
// sequencer. Expected words are computed independently in Python (struct
// and math.trunc over the same formulas).
#include "builtin_harness.hpp"

#include "support/sequencer_model/sequencer_model.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace qorvex::awg::test {
namespace {

constexpr std::int64_t kNoIndex = -1;
const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();

// The compile run a case is for: cores of the group, this core, the group
// (the Brisk channel) and the installed options.
struct RunConfig {
  std::uint64_t cores = 1;
  std::uint64_t coreIndex = 0;
  std::uint64_t group = 0;
  std::vector<std::string> options;
};

struct WriteHarness : BuiltinHarness {
  WriteHarness(std::uint32_t device, const RunConfig& run)
      : BuiltinHarness(device, run.cores, run.options, run.coreIndex) {
    config.awgIndex = run.group;
  }

  // "writeNode" calls the operation itself, as setInt passes it (extra 1.0
  // unless given), so the Brisk tables are reached too.
  EvalResultsPtr run(const std::string& function, const std::vector<EvalResultValue>& args) {
    if (function != "writeNode") return call(function, args);
    return functions->writeNode(args.at(0), args.at(1), args.size() > 2 ? args[2] : cst(1.0), scope, "setInt", 1);
  }
};

// Stores as "address=value" (unsigned), other events by name, in order.
std::string modelTrace(const AsmList& list) {
  std::vector<Assembler> records;
  for (const auto& e : list)
    if (e.instruction.opcode != opNone && e.instruction.opcode != opMessage) records.push_back(e.instruction);
  qorvex::test::ModelOptions options;
  options.virtualRegisters = true;
  std::string out;
  for (const auto& ev : qorvex::test::runRecords(records, options).trace) {
    if (!out.empty()) out += ' ';
    out += ev.what == "st" ? std::to_string(ev.values[0]) + "=" + std::to_string(ev.values[1]) : ev.what;
  }
  return out;
}

enum class Expect { instructions, stores, error };

struct WriteCase {
  const char* label;
  std::uint32_t device;
  const char* function;
  std::vector<EvalResultValue> args;
  Expect expect;
  std::string expected;           // rendered entries, model trace or message
  std::int64_t index = kNoIndex;  // argument of a value error
  RunConfig run = {};
  std::string warnings = {};      // joined by " | "
};

WriteCase code(const char* label, std::uint32_t device, const char* f, std::vector<EvalResultValue> a,
               std::string text, RunConfig run = {}, std::string warnings = {}) {
  return {label, device, f, std::move(a), Expect::instructions, std::move(text), kNoIndex, std::move(run),
          std::move(warnings)};
}
WriteCase stores(const char* label, std::uint32_t device, const char* f, std::vector<EvalResultValue> a,
                 std::string trace, RunConfig run = {}, std::string warnings = {}) {
  return {label, device, f, std::move(a), Expect::stores, std::move(trace), kNoIndex, std::move(run),
          std::move(warnings)};
}
WriteCase fails(const char* label, std::uint32_t device, const char* f, std::vector<EvalResultValue> a,
                std::string message, std::int64_t index = kNoIndex, RunConfig run = {}) {
  return {label, device, f, std::move(a), Expect::error, std::move(message), index, std::move(run)};
}

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.label; }

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) out += (out.empty() ? "" : " | ") + t;
  return out;
}

class BuiltinWrites : public ::testing::TestWithParam<WriteCase> {};

TEST_P(BuiltinWrites, InstructionsStoresOrMessage) {
  const auto& c = GetParam();
  WriteHarness h(c.device, c.run);
  const auto nodesBefore = h.functions->writtenNodes();
  try {
    const auto results = h.run(c.function, c.args);
    ASSERT_NE(c.expect, Expect::error) << "expected: " << c.expected;
    EXPECT_EQ(c.expect == Expect::stores ? modelTrace(results->asmList) : render(results->asmList), c.expected);
    EXPECT_EQ(joined(h.warnings), c.warnings);
  } catch (const CustomFunctionsValueException& e) {
    ASSERT_EQ(c.expect, Expect::error) << e.what();
    EXPECT_EQ(e.what(), c.expected);
    EXPECT_EQ(static_cast<std::int64_t>(e.argumentIndex()), c.index);
    EXPECT_EQ(h.functions->writtenNodes(), nodesBefore) << "a refused write records nothing";
  } catch (const CustomFunctionsException& e) {
    ASSERT_EQ(c.expect, Expect::error) << e.what();
    EXPECT_EQ(e.what(), c.expected);
    EXPECT_EQ(c.index, kNoIndex) << "a value error was expected";
    EXPECT_EQ(h.functions->writtenNodes(), nodesBefore) << "a refused write records nothing";
  }
}

const RunConfig twoCores{2, 0, 0, {}};
const RunConfig pell{1, 0, 0, {"Pell"}};

// 1.0 as the request's extra operand (float bits 0x3f800000).
#define EXTRA_ONE "addi R1, R0, 0; addiu R1, R1, 260096; st R1, 20"

const WriteCase kNodeWrites[] = {
    // Request protocol: command, node address, value, extra, trap.
    stores("IntRequestVarnLI", 1, "setInt", {text("demods/0/adcselect"), cst(7)}, "16=1 17=5376 18=7 20=1065353216 trap"),
    code("IntRequestVar", 1, "setInt", {text("demods/0/adcselect"), var(5)},
         "addi R1, R0, 1; st R1, 16; addi R1, R0, 5376; st R1, 17; st R5, 18; " EXTRA_ONE "; trap"),
    stores("LongRequest3e9", 1, "setInt", {text("outputpwas/0/samplecount"), cst(3e9)},
           "16=2 17=17184 18=3000000000 19=0 20=1065353216 trap"),
    stores("LongRequestMinusOne", 1, "setInt", {text("outputpwas/0/samplecount"), cst(-1)},
           "16=2 17=17184 18=4294967295 19=4294967295 20=1065353216 trap"),
    code("LongRequestVar", 1, "setInt", {text("outputpwas/0/samplecount"), var(5)},
         "addi R1, R0, 2; st R1, 16; addi R1, R0, 17184; st R1, 17; st R5, 18; st R0, 19; " EXTRA_ONE "; trap"),
    stores("FloatRequest", 1, "setDouble", {text("demods/0/rate"), cst(1.0)}, "16=3 17=5388 18=1065353216 20=1065353216 trap"),
    code("FloatRequestVarSendsTheRegister", 1, "setDouble", {text("demods/0/rate"), var(5)},
         "addi R1, R0, 12; st R1, 16; addi R1, R0, 5388; st R1, 17; st R5, 18; " EXTRA_ONE "; trap"),
    stores("DoubleRequestWithExtra", 1, "setDouble", {text("pids/0/center"), cst(0.1), cst(2)},
           "16=4 17=18548 18=2576980378 19=1069128089 20=1073741824 trap"),
    code("DoubleRequestVarSendsTheRegister", 1, "setDouble", {text("pids/0/center"), var(5)},
         "addi R1, R0, 13; st R1, 16; addi R1, R0, 18548; st R1, 17; st R5, 18; " EXTRA_ONE "; trap"),
    stores("FloatRequestCorvanFencesBeforeTrap", 2, "setDouble", {text("sigouts/0/range"), cst(1.5)},
           "16=3 17=6916 18=1069547520 20=1065353216 0=0 trap"),
    code("CorvanRequestReadsAndWritesAddressZero", 2, "setInt", {text("sigouts/0/on"), var(5)},
         "addi R1, R0, 1; st R1, 16; addi R1, R0, 6912; st R1, 17; st R5, 18; " EXTRA_ONE "; ld R2, 0; st R2, 0; trap"),
    stores("RequestOnTwoCorvanCoresSyncs", 2, "setInt", {text("sigouts/1/on"), cst(1)},
           "16=1 17=7040 18=1 20=1065353216 0=0 trap 110=0", twoCores),
    code("RequestOnTwoVarnLICoresSyncs", 1, "setInt", {text("demods/0/adcselect"), var(5)},
         "addi R1, R0, 1; st R1, 16; addi R1, R0, 5376; st R1, 17; st R5, 18; " EXTRA_ONE "; trap; node 256", twoCores),
    stores("PhaseRequestBriskSG", 16, "writeNode", {text("sgchannels/0/sines/0/phaseshift"), cst(180)},
           "16=3 17=589852 18=4194304 trap"),
    stores("FrequencyRequestBriskSG", 16, "writeNode", {text("sgchannels/1/oscs/2/freq"), cst(1e6)},
           "16=2 17=595104 18=3298534883 19=32 trap"),
    stores("FrequencyRequestBriskQANegative", 8, "writeNode", {text("qachannels/1/oscs/0/freq"), cst(-1e6)},
           "16=2 17=538144 18=996432413 19=4294967263 trap"),
    fails("FrequencyRequestVar", 16, "writeNode", {text("sgchannels/0/oscs/0/freq"), var(5)},
          "node 'sgchannels/0/oscs/0/freq' can only be written using setDouble"),
    fails("PhaseRequestVar", 32, "writeNode", {text("sgchannels/0/sines/0/phaseshift"), var(5)},
          "phase node 'sgchannels/0/sines/0/phaseshift' can only be set using a const or cvar"),

    // Direct protocol: value, then the hardware address; no trap, no sync.
    stores("IntDirectVarnLI", 1, "setInt", {text("demods/0/oscselect"), cst(3)}, "23=3 22=805306432"),
    code("IntDirectVar", 1, "setInt", {text("demods/1/oscselect"), var(5)},
         "st R5, 23; addi R1, R0, 68; addiu R1, R1, 196608; st R1, 22"),
    stores("IntDirectVarnQA", 4, "setInt", {text("qas/0/integration/length"), cst(4096)}, "23=4096 22=52"),
    stores("FrequencyDirectVarnLI", 1, "setDouble", {text("oscs/1/freq"), cst(1e6)}, "23=1756164405 25=36 24=8"),
    stores("FrequencyDirectCorvan", 2, "setDouble", {text("oscs/0/freq"), cst(1e8)}, "23=2863311530 25=2730 24=0"),
    stores("PhaseDirectCorvan", 2, "setDouble", {text("sines/0/phaseshift"), cst(90)}, "23=2097152 22=160"),
    stores("PhaseDirectNegative", 2, "setDouble", {text("sines/1/phaseshift"), cst(-90)}, "23=4292870144 22=172"),
    stores("PhaseReducedByWholeTurns", 2, "setDouble", {text("sines/0/phaseshift"), cst(270 + 3600)}, "23=4292870144 22=160"),
    stores("DirectOnTwoCoresDoesNotSync", 2, "setInt", {text("oscs/phasereset"), cst(1)}, "23=1 22=136", twoCores),
    fails("FrequencyDirectVar", 1, "setDouble", {text("oscs/0/freq"), var(5)},
          "frequency node 'oscs/0/freq' can only be set using a const or cvar"),
    fails("PhaseDirectVar", 2, "setDouble", {text("sines/0/phaseshift"), var(5)},
          "phase node 'sines/0/phaseshift' can only be set using a const or cvar"),

    // Integral checks warn and write the converted value.
    stores("IntegerFractionWarns", 1, "setInt", {text("demods/0/adcselect"), cst(2.5)},
           "16=1 17=5376 18=2 20=1065353216 trap", {},
           "node 'demods/0/adcselect' requires an integer value, therefore the double precision is lost"),
    stores("LongFractionWarns", 1, "setInt", {text("outputpwas/0/samplecount"), cst(-2.5)},
           "16=2 17=17184 18=4294967294 19=4294967295 20=1065353216 trap", {},
           "node 'outputpwas/0/samplecount' requires an long value, therefore the double precision is lost"),
    stores("ExtraFractionWarns", 1, "setDouble", {text("demods/0/rate"), cst(1.0), cst(2.5)},
           "16=3 17=5388 18=1065353216 20=1075838976 trap", {},
           "node 'demods/0/rate' requires an integer value, therefore the double precision is lost"),

    // Values without a word of the node's kind.
    fails("LongNaN", 1, "setInt", {text("outputpwas/0/samplecount"), cst(kNaN)},
          "invalid value for argument 1 of function setInt", 1),
    fails("LongBeyond64Bits", 1, "setDouble", {text("outputpwas/1/samplecount"), cst(1e19)},
          "invalid value for argument 1 of function setDouble", 1),
    fails("LongBelow64Bits", 1, "setInt", {text("outputpwas/0/samplecount"), cvar(-9.3e18)},
          "invalid value for argument 1 of function setInt", 1),
    fails("IntegerNaN", 1, "setInt", {text("demods/0/adcselect"), cst(kNaN)},
          "invalid value for argument 1 of function setInt", 1),
    fails("FrequencyNaN", 2, "setDouble", {text("oscs/0/freq"), cst(kNaN)},
          "invalid value for argument 1 of function setDouble", 1),
    fails("FrequencyBeyond64Bits", 16, "writeNode", {text("sgchannels/0/oscs/0/freq"), cst(1e300)},
          "invalid value for argument 1 of function setInt", 1),
    fails("PhaseInfinite", 2, "setDouble", {text("sines/0/phaseshift"), cst(kInf)},
          "invalid value for argument 1 of function setDouble", 1),

    // Paths: core prefixes, exact names, the oscillator-select option.
    code("PrefixOfAnotherCore", 2, "setInt", {text("/1/sines/0/oscselect"), cst(3)},
         "addi R1, R0, 3; st R1, 23; addi R1, R0, 156; st R1, 22", pell),
    code("PrefixOfThisCoreWritesNothing", 2, "setInt", {text("/1/sines/0/oscselect"), cst(3)}, "", {2, 1, 0, {"Pell"}},
         "node '/1/sines/0/oscselect' is not written by core 1, the core this program is compiled for: a path "
         "'/N/...' is written, as the path after '/N/', by every core of the group except core N"),
    fails("OscillatorSelectNeedsPell", 2, "setInt", {text("/1/sines/0/oscselect"), cst(3)},
          "node 'sines/0/oscselect' requires Pell option installed", 0),
    fails("PrefixNeedsTwoCharacters", 2, "setInt", {text("/1/a"), cst(1)}, "node '/1/a' doesn't exist", 0),
    fails("PrefixWithTrailingSlash", 2, "setInt", {text("/1/sigouts/0/"), cst(1)}, "node '/1/sigouts/0/' doesn't exist", 0),
    code("PrefixWithLeadingZero", 2, "setInt", {text("/01/sigouts/0/on"), cst(1)}, "", {2, 1, 0, {}},
         "node '/01/sigouts/0/on' is not written by core 1, the core this program is compiled for: a path "
         "'/N/...' is written, as the path after '/N/', by every core of the group except core N"),
    fails("PrefixOfLetters", 2, "setInt", {text("/x/sigouts/0/on"), cst(1)}, "node '/x/sigouts/0/on' doesn't exist", 0),
    fails("CapitalsAreAnotherPath", 2, "setInt", {text("SINES/0/OSCSELECT"), cst(1)},
          "node 'SINES/0/OSCSELECT' doesn't exist", 0),
    stores("LargestCorePrefix", 2, "setInt", {text("/4294967295/sigouts/0/on"), cst(1)},
           "16=1 17=6912 18=1 20=1065353216 0=0 trap"),
    code("PathOfAUserFunctionParameter", 1, "setInt", {param(vtSTRING), cst(1)}, ""),
    fails("UnsetString", 1, "setInt", {{vtSTRING, akNONE, Value(), -1}, cst(1)}, "node '' doesn't exist", 0),

    // Arguments.
    fails("SetIntOneArgument", 1, "setInt", {text("demods/0/adcselect")}, "setInt expects 2 arguments"),
    fails("SetIntConstPath", 1, "setInt", {cst(1), cst(2)}, "setInt expects a string as first argument, const given"),
    fails("SetIntStringValue", 1, "setInt", {text("x"), text("y")}, "setInt expects a var or const as second argument, string given"),
    fails("SetIntBriskSG", 16, "setInt", {text("x"), cst(1)}, "function 'setInt' not supported on BriskSG devices"),
    fails("SetDoubleFourArguments", 2, "setDouble", {text("p"), cst(1), cst(1), cst(1)}, "setDouble expects 2 or 3 arguments"),
    fails("SetDoubleWavePath", 2, "setDouble", {wave("w"), cst(1)}, "setDouble expects a string as first argument, wave given"),
    fails("SetDoubleWaveValue", 2, "setDouble", {text("p"), wave("w")},
          "setDouble expects a var or const as second argument, wave given"),
    fails("SetDoubleVarExtra", 4, "setDouble", {text("p"), cst(1.5), var(2)}, "setDouble expects a const as third argument, var given"),
    fails("SetDoubleUnknownNode", 4, "setDouble", {text("p"), cst(1.5), cst(2)}, "node 'p' doesn't exist", 0),
    fails("SetDoubleBriskQA", 8, "setDouble", {text("p"), cst(1.5)}, "function 'setDouble' not supported on BriskQA devices"),
};

INSTANTIATE_TEST_SUITE_P(Nodes, BuiltinWrites, ::testing::ValuesIn(kNodeWrites),
                         [](const auto& info) { return std::string(info.param.label); });

const WriteCase kRegisterWrites[] = {
    code("SetID", 1, "setID", {cst(5)}, "addi R1, R0, 5; st R1, 33"),
    code("SetSeqIndex", 16, "setSeqIndex", {cst(5)}, "addi R1, R0, 5; st R1, 33"),
    {"SetReadoutRegisterAddress", 4, "setReadoutRegisterAddress", {cst(5)}, Expect::instructions,
     "addi R1, R0, 5; st R1, 33", kNoIndex, {}, "function 'setReadoutRegisterAddress' is deprecated, please use 'startQA'"},
    code("SetIDVar", 2, "setID", {var(4)}, "st R4, 33"),
    fails("SetIDBriskQA", 8, "setID", {cst(5)}, "function 'setID' not supported on BriskQA devices"),
    fails("SetIDNone", 1, "setID", {}, "function 'setID' expects a single const, cvar or var argument"),
    fails("SetIDString", 1, "setID", {text("5")}, "function 'setID' expects a single const, cvar or var argument"),
    fails("SetIDNaN", 1, "setID", {cst(kNaN)}, "invalid value for argument 0 of function setID", 0),

    code("SetTrigger", 8, "setTrigger", {cst(1)}, "addi R1, R0, 1; st R1, 34"),
    code("SetTriggerVar", 1, "setTrigger", {var(3)}, "st R3, 34"),
    fails("SetTriggerString", 1, "setTrigger", {text("s")}, "setTrigger expects a single const or var argument"),
    fails("SetTriggerTwo", 1, "setTrigger", {cst(1), cst(2)}, "setTrigger expects a single const or var argument"),

    code("SetUserRegCorvan", 2, "setUserReg", {cst(35), cst(7)},
         "addi R1, R0, 7; st R1, 35; addi R1, R0, 11; st R1, 16; addi R1, R0, 35; st R1, 17; ld R2, 0; st R2, 0; trap"),
    code("SetUserRegTwoCorvanCores", 2, "setUserReg", {cst(35), cst(7)},
         "addi R1, R0, 7; st R1, 35; addi R1, R0, 11; st R1, 16; addi R1, R0, 35; st R1, 17; ld R2, 0; st R2, 0; trap; "
         "st R0, 110",
         twoCores),
    code("SetUserRegVar", 1, "setUserReg", {cst(3), var(6)},
         "st R6, 3; addi R1, R0, 11; st R1, 16; addi R1, R0, 3; st R1, 17; trap"),
    code("SetUserRegLast", 16, "setUserReg", {cvar(1023), cst(0)},
         "addi R1, R0, 0; st R1, 1023; addi R1, R0, 11; st R1, 16; addi R1, R0, 1023; st R1, 17; trap"),
    {"SetUserDeprecated", 4, "setUser", {cst(1), cst(2)}, Expect::instructions,
     "addi R1, R0, 2; st R1, 1; addi R1, R0, 11; st R1, 16; addi R1, R0, 1; st R1, 17; trap", kNoIndex, {},
     "function 'setUser' is deprecated, please use 'setUserReg'"},
    fails("SetUserReg1024", 1, "setUserReg", {cst(1024), cst(0)}, "setUserReg register must be in the range of 0 to 15", 0),
    fails("SetUserRegNegative", 1, "setUserReg", {cst(-1), cst(0)}, "setUserReg register must be in the range of 0 to 15", 0),
    // 2^32 + 3 would wrap to register 3 in a 32-bit conversion.
    fails("SetUserRegBeyond32Bits", 2, "setUserReg", {cst(4294967299.0), cst(0)},
          "setUserReg register must be in the range of 0 to 15", 0),
    fails("SetUserRegNaN", 2, "setUserReg", {cst(kNaN), cst(0)}, "setUserReg register must be in the range of 0 to 15", 0),
    fails("SetUserRegVarIndex", 1, "setUserReg", {var(2), cst(0)}, "setUserReg expects a const as first argument"),
    fails("SetUserRegOne", 1, "setUserReg", {cst(2)}, "setUserReg expects exactly two arguments"),
    fails("SetUserRegStringValue", 1, "setUserReg", {cst(2), text("s")}, "setUserReg expects a var or const as second argument"),
    fails("SetUserRegNaNValue", 1, "setUserReg", {cst(2), cst(kNaN)}, "invalid value for argument 1 of function setUserReg", 1),
};

INSTANTIATE_TEST_SUITE_P(Registers, BuiltinWrites, ::testing::ValuesIn(kRegisterWrites),
                         [](const auto& info) { return std::string(info.param.label); });

const WriteCase kOscillators[] = {
    // Frequency words: f x 2^48 / 2e9 on the Brisk devices.
    stores("SetOscFreq", 16, "setOscFreq", {cst(0), cst(1e6)}, "141=0 142=3298534883 143=32 140=0 105=10"),
    stores("SetOscFreqNegative", 32, "setOscFreq", {cvar(7), cst(-1e6)}, "141=0 142=996432413 143=4294967263 140=7 105=10"),
    fails("SetOscFreqBriskQAOscillator1", 8, "setOscFreq", {cst(1), cst(1e6)},
          "invalid value for argument 0 of function setOscFreq", 0),
    fails("SetOscFreqOscillator8", 16, "setOscFreq", {cst(8), cst(1e6)}, "invalid value for argument 0 of function setOscFreq", 0),
    fails("SetOscFreqOscillatorNaN", 16, "setOscFreq", {cst(kNaN), cst(1e6)},
          "invalid value for argument 0 of function setOscFreq", 0),
    fails("SetOscFreqNaN", 16, "setOscFreq", {cst(0), cst(kNaN)}, "invalid value for argument 1 of function setOscFreq", 1),
    fails("SetOscFreqBeyond64Bits", 8, "setOscFreq", {cst(0), cst(1e300)},
          "invalid value for argument 1 of function setOscFreq", 1),
    fails("SetOscFreqVar", 16, "setOscFreq", {cst(0), var(3)}, "function 'setOscFreq' expects (const, const) as arguments"),
    fails("SetOscFreqString", 16, "setOscFreq", {text("0"), cst(1)}, "function 'setOscFreq' expects (const, const) as arguments"),
    fails("SetOscFreqOne", 16, "setOscFreq", {cst(0)}, "function 'setOscFreq' expects 2 arguments, 1 arguments given"),
    fails("SetOscFreqCorvan", 2, "setOscFreq", {cst(0), cst(1)}, "function 'setOscFreq' not supported on Corvan devices"),

    code("SetSweepStepVar", 16, "setSweepStep", {cst(0), var(4)},
         "st R4, 141; addi R1, R0, 0; st R1, 140; addi R2, R0, 10; st R2, 105"),
    stores("SetSweepStepConst", 32, "setSweepStep", {cst(2), cvar(100)}, "141=100 140=2 105=10"),
    stores("SetSweepStepAbove31Bits", 8, "setSweepStep", {cst(0), cst(3e9)}, "141=3000000000 140=0 105=10"),
    fails("SetSweepStepNegative", 16, "setSweepStep", {cst(0), cst(-1)}, "invalid value for argument 1 of function setSweepStep", 1),
    fails("SetSweepStepNaN", 16, "setSweepStep", {cst(0), cst(kNaN)}, "invalid value for argument 1 of function setSweepStep", 1),
    fails("SetSweepStepBeyond32Bits", 16, "setSweepStep", {cst(0), cst(4294967296.0)},
          "invalid value for argument 1 of function setSweepStep", 1),
    fails("SetSweepStepOscillator8", 16, "setSweepStep", {cst(8), cst(1)},
          "invalid value for argument 0 of function setSweepStep", 0),
    fails("SetSweepStepVarOscillator", 16, "setSweepStep", {var(1), cst(1)}, "function 'setSweepStep' expects (const, var) as arguments"),
    // Refused rather than leaving the step register as it was without a word.
    fails("SetSweepStepString", 16, "setSweepStep", {cst(0), text("1")}, "function 'setSweepStep' expects (const, var) as arguments"),
    fails("SetSweepStepWave", 8, "setSweepStep", {cst(0), wave("w")}, "function 'setSweepStep' expects (const, var) as arguments"),
    fails("SetSweepStepThree", 16, "setSweepStep", {cst(0), cst(1), cst(1)},
          "function 'setSweepStep' expects 2 arguments, 3 arguments given"),

    // Phase words: degrees x 23301.689453125 in single precision, whole turns taken off first.
    stores("SetSinePhaseHalfTurn", 16, "setSinePhase", {cst(180)}, "112=4194304"),
    stores("SetSinePhaseMinus90", 32, "setSinePhase", {cst(-90)}, "112=4292870144"),
    stores("SetSinePhase270", 16, "setSinePhase", {cvar(270)}, "112=4292870144"),
    stores("SetSinePhaseOneDegree", 16, "setSinePhase", {cst(1)}, "112=23302"),
    stores("SetSinePhaseHuge", 16, "setSinePhase", {cst(1e300)}, "112=0"),
    stores("SetSinePhaseCorvanSine1", 2, "setSinePhase", {cst(1), cst(90)}, "113=2097152"),
    fails("SetSinePhaseSine2", 2, "setSinePhase", {cst(2), cst(0)}, "setSinePhase expects a sine generator index of 0 or 1"),
    fails("SetSinePhaseCorvanOne", 2, "setSinePhase", {cst(0)}, "setSinePhase expects two const arguments"),
    fails("SetSinePhaseBriskTwo", 16, "setSinePhase", {cst(0), cst(1)}, "setSinePhase expects two const arguments"),
    fails("SetSinePhaseVar", 16, "setSinePhase", {var(1)}, "function 'setSinePhase' expects (const) as argument"),
    fails("SetSinePhaseNaN", 16, "setSinePhase", {cst(kNaN)}, "invalid value for argument 0 of function setSinePhase", 0),
    fails("SetSinePhaseCorvanInfinite", 2, "setSinePhase", {cst(0), cst(-kInf)},
          "invalid value for argument 1 of function setSinePhase", 1),
    fails("SetSinePhaseVarnLI", 1, "setSinePhase", {cst(0), cst(1)}, "function 'setSinePhase' not supported on VarnLI devices"),

    // Corvan resets through the phase-reset node (a direct write), then waits.
    stores("ResetOscPhaseTwoCoresGroup1Pell", 2, "resetOscPhase", {}, "23=65280 22=136 105=5", {2, 0, 1, {"Pell"}}),
    stores("ResetOscPhaseTwoCoresGroup1", 2, "resetOscPhase", {}, "23=12 22=136 105=5", {2, 0, 1, {}}),
    stores("ResetOscPhaseOneCoreGroup2", 2, "resetOscPhase", {}, "23=4 22=136 105=5", {1, 0, 2, {}}),
    stores("ResetOscPhaseFourCoresPell", 2, "resetOscPhase", {}, "23=65535 22=136 105=5", {4, 0, 0, {"Pell"}}),
    stores("ResetOscPhaseMask", 2, "resetOscPhase", {cst(0x30)}, "23=48 22=136 105=5", {1, 0, 1, {"Pell"}}),
    fails("ResetOscPhaseOtherGroup", 2, "resetOscPhase", {cst(0x10)}, "invalid resetOscPhase argument"),
    fails("ResetOscPhaseNegativeMask", 2, "resetOscPhase", {cst(-1)}, "invalid resetOscPhase argument"),
    fails("ResetOscPhaseCorvanTwo", 2, "resetOscPhase", {cst(1), cst(1)}, "resetOscPhase expects 1 or 2 (BriskSG only) const arguments"),
    fails("ResetOscPhaseCorvanVar", 2, "resetOscPhase", {var(1)}, "function 'resetOscPhase' expects (const) as argument"),
    code("ResetOscPhaseClearFirst", 16, "resetOscPhase", {cst(15), cst(1)},
         "st R0, 123; addi R1, R0, 15; st R1, 120; addi R2, R0, 3; st R2, 105"),
    code("ResetOscPhaseAllOscillators", 32, "resetOscPhase", {}, "addi R1, R0, 255; st R1, 120; addi R2, R0, 3; st R2, 105"),
    fails("ResetOscPhaseMask256", 16, "resetOscPhase", {cst(256)}, "invalid resetOscPhase argument"),
    fails("ResetOscPhaseThree", 16, "resetOscPhase", {cst(1), cst(1), cst(1)},
          "resetOscPhase expects 1 or 2 (BriskSG only) const arguments"),
    fails("ResetOscPhaseVarFlag", 16, "resetOscPhase", {cst(1), var(1)}, "function 'resetOscPhase' expects (const) as argument"),
    code("ResetOscPhaseVarnQAPulses", 4, "resetOscPhase", {}, "addi R1, R0, 1; st R1, 95; st R0, 95"),
    code("ResetOscPhaseBriskQA", 8, "resetOscPhase", {}, "addi R1, R0, 1; st R1, 122"),
    fails("ResetOscPhaseVarnQAArgument", 4, "resetOscPhase", {cst(1)}, "function 'resetOscPhase' expects no arguments"),
    fails("ResetOscPhaseVarnLI", 1, "resetOscPhase", {}, "function 'resetOscPhase' not supported on VarnLI devices"),
};

INSTANTIATE_TEST_SUITE_P(Oscillators, BuiltinWrites, ::testing::ValuesIn(kOscillators),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(NodeWriteRecords, FirstWriteOfEachNodeInOrderWithItsWidth) {
  WriteHarness corvan(2, pell);
  corvan.call("setDouble", {text("oscs/3/freq"), cst(1e6)});
  corvan.call("setInt", {text("sigouts/0/on"), cst(1)});
  corvan.call("setDouble", {text("oscs/3/freq"), cst(2e6)});
  corvan.call("resetOscPhase", {});
  corvan.call("setSinePhase", {cst(1), cst(10)});
  // A refused write and another core's node leave the list as it is.
  EXPECT_THROW(corvan.call("setDouble", {text("sines/0/phaseshift"), var(3)}), CustomFunctionsException);
  corvan.call("setInt", {text("/0/sigouts/1/on"), cst(1)});
  EXPECT_EQ(corvan.functions->writtenNodes(),
            (std::vector<std::uint32_t>{5128 + 48, 2, 6912, 1, 56492, 1, 5392 + 64 + 4, 1}));
  EXPECT_EQ(corvan.functions->requiredOptions(), (std::set<std::string>{"Pell"}));

  WriteHarness sg(16, {1, 0, 3, {}});
  sg.call("setOscFreq", {cst(2), cst(1e6)});
  sg.call("setSweepStep", {cst(2), cst(5)});
  sg.call("setSinePhase", {cst(45)});
  EXPECT_EQ(sg.functions->writtenNodes(), (std::vector<std::uint32_t>{594944 + 384 + 32, 2, 589852 + 192, 1}));

  WriteHarness qa(8, {1, 0, 1, {}});
  qa.call("setOscFreq", {cst(0), cst(1e6)});
  EXPECT_EQ(qa.functions->writtenNodes(), (std::vector<std::uint32_t>{538112 + 32, 2}));
}

TEST(NodeWriteRecords, SweepStepReturnsTheIndexRegister) {
  WriteHarness h(16, {});
  const auto results = h.call("setSweepStep", {cst(3), var(4)});
  EXPECT_EQ(render(results->asmList), "st R4, 141; addi R1, R0, 3; st R1, 140; addi R2, R0, 10; st R2, 105");
  ASSERT_EQ(results->values.size(), 1u);
  EXPECT_EQ(results->values[0].varType, vtVAR);
  EXPECT_EQ(results->values[0].reg, 1);
  for (const auto& [f, args] : {std::pair{"setOscFreq", std::vector{cst(0), cst(1)}}, {"setSinePhase", {cst(1)}},
                                {"setTrigger", {cst(1)}}, {"setUserReg", {cst(1), cst(1)}}}) {
    const auto other = h.call(f, args);
    ASSERT_EQ(other->values.size(), 1u) << f;
    EXPECT_EQ(other->values[0].varType, vtVOID) << f;
  }
  EXPECT_TRUE(h.call("setID", {cst(1)})->values.empty());
  EXPECT_TRUE(h.call("resetOscPhase", {})->values.empty());
}

TEST(NodeWrites, CorePrefixBeyond32BitsFailsAsTheConversionDoes) {
  WriteHarness h(2, {});
  try {
    h.call("setInt", {text("/4294967296/sigouts/0/on"), cst(1)});
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "stoul argument out of range");
  }
  EXPECT_TRUE(h.functions->writtenNodes().empty());
}

// Kinds that no device table combines with the direct protocol: a table
// of one's own, put in place of the device's.
struct InjectedTableFunctions : CustomFunctions {
  using CustomFunctions::CustomFunctions;
  void useTable(NodeRegisterMap table) { nodeRegisterMap_ = std::make_shared<NodeRegisterMap>(std::move(table)); }
};

TEST(NodeWrites, DirectWritesOfEveryKind) {
  BuiltinHarness h(4);
  InjectedTableFunctions functions(h.config, h.constants, h.wavetable, h.generator, h.asmCommands,
                                   [&](const std::string& w) { h.warnings.push_back(w); });
  functions.setStaticScope(h.staticScope);
  functions.useTable({{"l", {100, eLONG, true, 7}},
                      {"f", {104, eFLOAT, true, 8}},
                      {"d", {108, eDOUBLE, true, 9}},
                      {"q", {116, eFREQUENCY, false, 0}}});
  const auto trace = [&](const char* path, EvalResultValue value) {
    return modelTrace(functions.writeNode(text(path), value, cst(1.0), h.scope, "setDouble", 1)->asmList);
  };
  EXPECT_EQ(trace("l", cst(-3)), "23=4294967293 25=4294967295 24=7");
  EXPECT_EQ(render(functions.writeNode(text("l"), var(6), cst(1.0), h.scope, "setInt", 1)->asmList),
            "st R6, 23; st R0, 25; addi R2, R0, 7; st R2, 24");
  EXPECT_EQ(trace("f", cst(1.5)), "23=1069547520 22=8");
  EXPECT_EQ(trace("d", cst(0.1)), "23=2576980378 25=1069128089 24=9");
  // VarnQA: a request ends in trap without the Corvan fence; 1.8 GHz clock.
  EXPECT_EQ(trace("q", cst(1e6)), "16=2 17=116 18=1756164405 19=36 trap");
  for (const char* path : {"f", "d"}) {
    try {
      functions.writeNode(text(path), var(6), cst(1.0), h.scope, "setDouble", 1);
      FAIL() << path;
    } catch (const CustomFunctionsException& e) {
      EXPECT_EQ(e.what(), "node '" + std::string(path) + "' can only be written using setDouble");
    }
  }
  EXPECT_EQ(functions.writtenNodes(), (std::vector<std::uint32_t>{100, 2, 104, 1, 108, 2, 116, 2}));
  EXPECT_TRUE(h.warnings.empty());
}

TEST(NodeWrites, DeviceSampleRateOfTheProgramSetsTheFrequencyWord) {
  BuiltinHarness h(16);
  PredefinedConstantsConfig predefined{16, 1e9, h.constants.sampleClock};
  auto staticScope = std::make_shared<Resources>("static");
  staticScope->definePredefinedConstants(predefined);
  h.functions->setStaticScope(staticScope);
  // Half the clock doubles the word: 2^48 / 1000.
  EXPECT_EQ(modelTrace(h.call("setOscFreq", {cst(0), cst(1e6)})->asmList), "141=0 142=2302102470 143=65 140=0 105=10");
}

EvalResultValue randomArgument(std::mt19937& rng) {
  static const double numbers[] = {0, 1, 2, 7, 8, -1, 15, 255, 256, 1023, 1024, 2.5, 1e6, 1e300, -1e300, 4294967299.0,
                                   3e9, -9.3e18, std::nan(""), std::numeric_limits<double>::infinity()};
  static const char* paths[] = {"demods/0/adcselect", "sigouts/0/on", "oscs/0/freq", "sines/0/phaseshift",
                                "sines/1/oscselect", "pids/0/center", "outputpwas/0/samplecount", "oscs/phasereset",
                                "qas/0/integration/length", "/1/sigouts/0/on", "/0/oscs/1/freq", "/1/a", ""};
  switch (rng() % 7) {
    case 0: return cst(numbers[rng() % std::size(numbers)]);
    case 1: return cvar(numbers[rng() % std::size(numbers)]);
    case 2: return var(1 + static_cast<std::int32_t>(rng() % 8));
    case 3: return text(paths[rng() % std::size(paths)]);
    case 4: return wave("w");
    case 5: return param(rng() % 2 ? vtCONST : vtSTRING);
    default: return logical(2);
  }
}

// Every refusal is one of the built-ins' own exceptions, which the compiler
// reports at the call's line; nothing else escapes and nothing crashes.
TEST(BuiltinRandomCalls, WritesGiveCodeOrTheirOwnError) {
  const char* functions[] = {"setInt", "setDouble", "setID", "setSeqIndex", "setTrigger", "setUserReg",
                             "resetOscPhase", "setOscFreq", "setSweepStep", "setSinePhase"};
  const std::uint32_t devices[] = {1, 2, 4, 8, 16, 32};
  std::mt19937 rng(1215);
  std::size_t compiled = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::uint32_t device = devices[rng() % std::size(devices)];
    RunConfig run;
    run.cores = device == 2 ? std::uint64_t{1} << (rng() % 3) : 1 + rng() % 2;
    run.coreIndex = rng() % run.cores;
    run.group = rng() % 2;
    if (rng() % 2) run.options = {"Pell"};
    WriteHarness h(device, run);
    std::vector<EvalResultValue> args(rng() % 4);
    for (auto& a : args) a = randomArgument(rng);
    const char* name = functions[rng() % std::size(functions)];
    try {
      const auto results = h.call(name, args);
      ASSERT_TRUE(results) << name;
      ++compiled;
    } catch (const CustomFunctionsException&) {
    } catch (const CustomFunctionsValueException&) {
    }
  }
  EXPECT_GT(compiled, 200u);
}

}  // namespace
}  // namespace qorvex::awg::test
