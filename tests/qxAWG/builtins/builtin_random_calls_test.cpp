// Random argument lists through every built-in of this family on every
// device type: a call generates code or reports an error, never crashes
// (run under -DQORVEX_SANITIZE=address as well).
#include "builtin_harness.hpp"

#include <gtest/gtest.h>

#include <random>

namespace qorvex::awg::test {
namespace {

EvalResultValue randomArgument(std::mt19937& rng) {
  static const double numbers[] = {0, 1, 2, 3, -1, 15, 16, 1023, 1024, 2.5, 1e9, 1e300, -1e300, 4294967296.0,
                                   16777217, 16777218, 16777221, std::nan(""), std::numeric_limits<double>::infinity()};
  static const char* names[] = {"w1", "w2", "w3", "", "gone", "%1% %2%", "%s", "%d"};
  EvalResultValue v;
  switch (rng() % 7) {
    case 0: v = cst(numbers[rng() % std::size(numbers)]); break;
    case 1: v = cvar(numbers[rng() % std::size(numbers)]); break;
    case 2: v = var(1 + static_cast<std::int32_t>(rng() % 8)); break;
    case 3: v = text(names[rng() % std::size(names)]); break;
    case 4: v = wave(names[rng() % std::size(names)]); break;
    case 5: v = param(rng() % 2 ? vtCONST : vtWAVE); break;
    default: v = logical(2); break;
  }
  return v;
}

TEST(BuiltinRandomCalls, CodeOrAnErrorNeverACrash) {
  const char* functions[] = {"getTrigger", "getAnaTrigger", "getDigTrigger", "getDIO", "getDIOTriggered", "getCnt",
                             "getFeedback", "getVarselData", "getQAResult", "getUserReg", "getSweeperLength",
                             "getPRNGValue", "incrementSinePhase", "now", "info", "error", "at", "executeTableEntry",
                             "configFreqSweep", "assignWaveIndex", "playWave", "playWaveNow", "playWaveDigTrigger",
                             "prefetch", "playAuxWave", "playDIOWave", "playHold", "lock"};
  const std::uint32_t devices[] = {1, 2, 4, 8, 16, 32};
  std::mt19937 rng(1214);
  std::size_t compiled = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::uint32_t device = devices[rng() % std::size(devices)];
    const std::uint64_t cores = 1 + rng() % 2;
    BuiltinHarness h(device, cores, {}, rng() % cores, rng() % 2);
    h.addWaveform("w1", 64);
    h.addWaveform("w2", 100);
    h.addWaveform("w3", 32, 2);
    std::vector<EvalResultValue> args(rng() % 5);
    for (auto& a : args) a = randomArgument(rng);
    const char* name = functions[rng() % std::size(functions)];
    try {
      h.call(name, args);
      ++compiled;
    } catch (const std::exception&) {
      // Every refusal is an exception the compiler reports as a message.
    }
  }
  EXPECT_GT(compiled, 100u);
}

// The play, wait and external-trigger built-ins, in random sequences on one
// compile run each, so the trigger mode and the DIO table carry over.
TEST(BuiltinRandomCalls, PlaysWaitsAndTriggersGiveCodeOrAnError) {
  const char* functions[] = {"wait", "waitWave", "waitPlayQueueEmpty", "sync", "unlock", "playWaveIndexed",
                             "playAuxWaveIndexed", "playWaveIndexedNow", "prefetchIndexed", "playZero",
                             "playWaveDIO", "playWaveVarsel", "setWaveDIO", "setDIO"};
  const std::uint32_t devices[] = {1, 2, 4, 8, 16, 32};
  std::mt19937 rng(2014);
  std::size_t compiled = 0;
  for (int round = 0; round < 600; ++round) {
    const std::uint32_t device = devices[rng() % std::size(devices)];
    const std::uint64_t cores = 1 + rng() % 2;
    BuiltinHarness h(device, cores, {}, rng() % cores, rng() % 2);
    h.addWaveform("w1", 64);
    h.addWaveform("w2", 100);
    h.addWaveform("w3", 32, 2);
    for (int call = 0; call < 5; ++call) {
      std::vector<EvalResultValue> args(rng() % 6);
      for (auto& a : args) a = randomArgument(rng);
      try {
        h.call(functions[rng() % std::size(functions)], args);
        ++compiled;
      } catch (const std::exception&) {
        // Every refusal is an exception the compiler reports as a message.
      }
    }
  }
  EXPECT_GT(compiled, 100u);
}

// The waits, PRNG, play-setting and readout built-ins, with programs that
// mix them (one harness for several calls, as a program would).
TEST(BuiltinRandomCalls, WaitsSettingsAndReadoutsGiveCodeOrAnError) {
  const char* functions[] = {"waitTrigger", "waitAnaTrigger", "waitDigTrigger", "waitDIOTrigger", "waitVarselTrigger",
                             "waitCntTrigger", "waitDemodOscPhase", "waitOscPhaseOfDemod", "waitSineOscPhase",
                             "waitDemodSample", "setPRNGSeed", "setPRNGRange", "randomSeed", "setRate",
                             "setPrecompClear", "resetRTLoggerTimestamp", "waitQAResultTrigger", "startQA",
                             "startQAResult", "startQAMonitor", "getDIO", "getVarselData"};
  const std::uint32_t devices[] = {1, 2, 4, 8, 16, 32};
  std::mt19937 rng(2512);
  std::size_t compiled = 0;
  for (int round = 0; round < 600; ++round) {
    const std::uint32_t device = devices[rng() % std::size(devices)];
    const std::uint64_t cores = 1 + rng() % 4;
    BuiltinHarness h(device, cores);
    h.addWaveform("w1", 64);
    for (int call = 0; call < 8; ++call) {
      std::vector<EvalResultValue> args(rng() % 7);
      for (auto& a : args) a = randomArgument(rng);
      try {
        h.call(functions[rng() % std::size(functions)], args);
        ++compiled;
      } catch (const std::exception&) {
        // Every refusal is an exception the compiler reports as a message.
      }
      EXPECT_LE(h.functions->externalTriggerMode(), 2);
    }
  }
  EXPECT_GT(compiled, 100u);
}

}  // namespace
}  // namespace qorvex::awg::test
