// The play built-ins and assignWaveIndex: per (device type, call) the
// play parameters handed to the instruction builder, the plan nodes, or
// the message; waveforms per core; wave indices.
#include "builtin_harness.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <unistd.h>
#include <sstream>

namespace qorvex::awg::test {
namespace {

const std::set<std::string> kInputs{"w1", "w2", "w3", "short", "long"};

void addInputs(BuiltinHarness& h) {
  h.addWaveform("w1", 64);
  h.addWaveform("w2", 100);
  h.addWaveform("w3", 32, 2);
  h.addWaveform("short", 16);
  h.addWaveform("long", 128);
}

std::string describe(const std::shared_ptr<Waveform>& w) {
  if (!w) return "-";
  const std::string name = kInputs.count(w->name) ? w->name : "made";
  return name + "(" + std::to_string(w->signal.channels) + "x" + std::to_string(w->length()) + ")";
}

// Plan entries as "play w1(1x64) sel=0x3ffe rate=-1 len=64 lreg=-1 now=0
// hold=0 aux=0 trig=0", other plan markers by type, instructions as text.
std::string renderPlays(const AsmList& list) {
  std::ostringstream out;
  bool first = true;
  for (const auto& e : list) {
    out << (first ? "" : "; ");
    first = false;
    if (!e.node || e.instruction.opcode != opNone) {
      out << render({e});
      continue;
    }
    const Node& n = *e.node;
    switch (n.type) {
      case Node::typePlay:
        out << "play " << describe(n.waveform) << " sel=0x" << std::hex << n.config.waveSelect << std::dec
            << " rate=" << n.config.rate << " len=" << n.sampleCount << " lreg=" << n.lengthRegister
            << " now=" << int(n.config.callerFlag) << " hold=" << int(n.config.hold) << " aux=" << int(n.config.auxOutput)
            << " trig=" << n.config.modeBits << " second=" << (n.config.channelMask == 2 ? 1 : 0);
        break;
      case Node::typePlainLoad: out << "prefetch " << describe(n.waveform) << " len=" << n.sampleCount; break;
      case Node::typeDummyPlay: out << "dummyplay"; break;
      case Node::typeLock: out << "lock " << describe(n.waveform); break;
      case Node::typeLoad: out << "load " << describe(n.waveform); break;
      default: out << "node " << n.type;
    }
  }
  return out.str();
}

struct PlayCase {
  const char* label;
  std::uint32_t device;
  const char* function;
  std::vector<EvalResultValue> args;
  std::string expected;  // rendered plays, or the message
  bool error = false;
  std::uint64_t cores = 1;
  std::uint64_t coreIndex = 0;
  bool explicitPrefetch = false;
};

PlayCase plays(const char* label, std::uint32_t device, const char* f, std::vector<EvalResultValue> a, std::string e,
               std::uint64_t cores = 1, std::uint64_t coreIndex = 0, bool explicitPrefetch = false) {
  return {label, device, f, std::move(a), std::move(e), false, cores, coreIndex, explicitPrefetch};
}
PlayCase refuses(const char* label, std::uint32_t device, const char* f, std::vector<EvalResultValue> a, std::string e,
                 std::uint64_t cores = 1) {
  return {label, device, f, std::move(a), std::move(e), true, cores, 0, false};
}

// Cases print as their label (no raw bytes in test listings).
void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.label; }

class PlayBuiltins : public ::testing::TestWithParam<PlayCase> {};

TEST_P(PlayBuiltins, PlayParametersOrMessage) {
  const auto& c = GetParam();
  BuiltinHarness h(c.device, c.cores, {}, c.coreIndex, c.explicitPrefetch);
  addInputs(h);
  try {
    const auto results = h.call(c.function, c.args);
    ASSERT_FALSE(c.error) << "expected: " << c.expected;
    EXPECT_EQ(renderPlays(results->asmList), c.expected);
    if (!results->asmList.empty() && results->asmList.front().node) {
      EXPECT_EQ(results->node, results->asmList.front().node);
    }
  } catch (const std::exception& e) {
    ASSERT_TRUE(c.error) << e.what();
    EXPECT_EQ(e.what(), c.expected);
  }
}

const PlayCase kPlays[] = {
    plays("OneWaveform", 1, "playWave", {wave("w1")},
          "play w1(1x64) sel=0x3ffe rate=-1 len=64 lreg=-1 now=0 hold=0 aux=0 trig=0 second=0"),
    plays("NumberedChannel1", 2, "playWave", {cst(1), wave("w1")},
          "play w1(1x64) sel=0x3ffe rate=-1 len=64 lreg=-1 now=0 hold=0 aux=0 trig=0 second=0"),
    plays("SecondChannelOnly", 16, "playWave", {cst(2), wave("w1")},
          "play w1(1x64) sel=0x3ffd rate=-1 len=64 lreg=-1 now=0 hold=0 aux=0 trig=0 second=0"),
    plays("TwoWaveformsInterleaved", 2, "playWave", {wave("w1"), text("w2")},
          "play made(2x100) sel=0x3efe rate=-1 len=100 lreg=-1 now=0 hold=0 aux=0 trig=0 second=0"),
    plays("TwoChannelWaveform", 4, "playWave", {wave("w3")},
          "play w3(2x32) sel=0x3efe rate=-1 len=32 lreg=-1 now=0 hold=0 aux=0 trig=0 second=0"),
    // A numbered empty name leaves the first channel silent: w1 plays on the second.
    plays("EmptyFirstSlot", 1, "playWave", {cst(1), text(""), cst(2), wave("w1")},
          "play w1(1x64) sel=0x3eff rate=-1 len=64 lreg=-1 now=0 hold=0 aux=0 trig=0 second=1"),
    refuses("EmptyNameUnnumbered", 1, "playWave", {text(""), wave("w1")}, "waveform '' does not exist"),
    plays("Rate", 32, "playWave", {wave("w1"), cst(3)},
          "play w1(1x64) sel=0x3ffe rate=3 len=64 lreg=-1 now=0 hold=0 aux=0 trig=0 second=0"),
    plays("Now", 4, "playWaveNow", {wave("w1")},
          "play w1(1x64) sel=0x3ffe rate=-1 len=64 lreg=-1 now=1 hold=0 aux=0 trig=0 second=0"),
    plays("ParameterGeneratesNothing", 1, "playWave", {param(vtWAVE)}, ""),
    refuses("BriskQA", 8, "playWave", {wave("w1")}, "function 'playWave' not supported on BriskQA devices"),
    refuses("NowInFifoMode", 2, "playWaveNow", {wave("w1")},
            "function 'playWaveNow' is deprecated as not compatible with AWG FIFO architecture"),
    refuses("NoArguments", 1, "playWave", {}, "function 'playWave' expects at least 1 argument(s), 0 arguments given"),
    refuses("NegativeChannel", 16, "playWave", {cst(-1), wave("w1")},
            "can't play channel -1, valid values for channel are from 1 to 2"),
    refuses("RateVar", 1, "playWave", {wave("w1"), var(2)},
            "playWave sample rate can only be described with a const, not with a var"),

    // Several cores: the compiled core plays, the others' waveforms are still made.
    plays("OtherCoreOnlyWaits", 2, "playWave", {cst(1), wave("w1")}, "dummyplay; addi R1, R0, 5; st R1, 30", 2, 1),
    plays("OtherCoreOnlyExplicitPrefetch", 2, "playWave", {cst(1), wave("w1")},
          "play - sel=0x3fff rate=-1 len=64 lreg=-1 now=0 hold=0 aux=0 trig=0 second=0", 2, 1, true),
    plays("SecondCoreGrownToCommonLength", 2, "playWave", {cst(1), wave("w1"), cst(3), wave("w2")},
          "play made(1x100) sel=0x3ffe rate=-1 len=100 lreg=-1 now=0 hold=0 aux=0 trig=0 second=0", 2, 0),

    // Digital trigger plays (Corvan, one core).
    plays("DigTrigger", 2, "playWaveDigTrigger", {cst(2), wave("long")},
          "play long(1x128) sel=0x3ffe rate=-1 len=128 lreg=-1 now=0 hold=0 aux=0 trig=2 second=0"),
    refuses("DigTriggerIndex3", 2, "playWaveDigTrigger", {cst(3), wave("long")},
            "'playWaveDigTrigger' index must be 1 or 2"),
    refuses("DigTriggerShort", 2, "playWaveDigTrigger", {cst(1), wave("w1")},
            "minimal waveform length for playWaveDigTrigger() command is 128 samples"),
    refuses("DigTriggerTwoCores", 2, "playWaveDigTrigger", {cst(1), wave("long")},
            "function 'playWaveDigTrigger' is not supported in multi-core mode", 2),
    refuses("DigTriggerVarnLI", 1, "playWaveDigTrigger", {cst(1), wave("long")},
            "function 'playWaveDigTrigger' not supported on VarnLI devices"),

    // Explicit prefetch.
    refuses("PrefetchNotSupported", 2, "prefetch", {wave("w1")}, "explicit prefetch is not supported on this HW type"),
    plays("Prefetch", 2, "prefetch", {wave("w1")}, "prefetch w1(1x64) len=64", 1, 0, true),
    plays("PrefetchOtherCoreOnly", 2, "prefetch", {cst(3), wave("w1")}, "", 2, 0),

    // Aux outputs (rates given 2 higher than they apply).
    plays("Aux", 1, "playAuxWave", {wave("w1")},
          "play made(1x256) sel=0x3fc3 rate=5 len=0 lreg=-1 now=0 hold=0 aux=1 trig=0 second=0"),
    plays("AuxRate7", 4, "playAuxWave", {wave("w1"), cst(7)},
          "play made(1x256) sel=0x3fc3 rate=5 len=0 lreg=-1 now=0 hold=0 aux=1 trig=0 second=0"),
    refuses("AuxRate6", 1, "playAuxWave", {wave("w1"), cst(6)}, "playAuxWave sample rate can not be greater than 14.0 MHz"),
    refuses("AuxCorvan", 2, "playAuxWave", {wave("w1")}, "function 'playAuxWave' not supported on Corvan devices"),

    // DIO plays.
    refuses("DioWithoutRate", 1, "playDIOWave", {wave("w1")}, "playDIOWave sample rate can not be greater than 450 MHz"),
    plays("DioRate2", 1, "playDIOWave", {wave("w1"), cst(2)},
          "play w1(1x64) sel=0x1fff rate=2 len=64 lreg=-1 now=0 hold=0 aux=0 trig=0 second=0"),

    // Holds.
    plays("HoldVar", 2, "playHold", {var(5)},
          "play - sel=0x3fff rate=-1 len=0 lreg=5 now=0 hold=1 aux=0 trig=0 second=0"),
    plays("HoldConst", 16, "playHold", {cst(48), cst(2)},
          "play - sel=0x3fff rate=2 len=48 lreg=0 now=0 hold=1 aux=0 trig=0 second=0"),
    refuses("HoldThree", 2, "playHold", {cst(32), cst(1), cst(1)},
            "function 'playHold' expects 2 or fewer argument(s), 3 arguments given"),
    refuses("HoldVarnLI", 1, "playHold", {cst(32)}, "function 'playHold' not supported on VarnLI devices"),
    plays("HoldParameter", 2, "playHold", {param(vtCONST)}, ""),

    // Locks.
    plays("Lock", 1, "lock", {wave("w1")}, "lock w1(1x64)"),
    refuses("LockString", 1, "lock", {text("w1")}, "it's just possible to lock variables of type wave"),
    refuses("LockMissing", 4, "lock", {wave("gone")}, "waveform 'gone' does not exist"),
    refuses("LockTwo", 1, "lock", {wave("w1"), wave("w2")}, "lock expects exactly one argument"),

    // Wave indices.
    plays("AssignIndex", 2, "assignWaveIndex", {wave("w1"), cst(5)}, "load w1(1x64)"),
    refuses("AssignNoIndex", 2, "assignWaveIndex", {wave("w1")}, "assignWaveIndex: only const waveform index allowed"),
    refuses("AssignVarIndex", 16, "assignWaveIndex", {wave("w1"), var(3)},
            "assignWaveIndex: only const waveform index allowed"),
    refuses("AssignTwoIndices", 2, "assignWaveIndex", {wave("w1"), cst(1), cst(2)}, "assignWaveIndex: unexpected arguments"),
    refuses("AssignBriskQA", 8, "assignWaveIndex", {wave("w1"), cst(1)},
            "function 'assignWaveIndex' not supported on BriskQA devices"),
    refuses("AssignNothing", 2, "assignWaveIndex", {},
            "function 'assignWaveIndex' expects at least 2 argument(s), 0 arguments given"),
};

INSTANTIATE_TEST_SUITE_P(Table, PlayBuiltins, ::testing::ValuesIn(kPlays),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PlayBuiltins, WaveformsOfEveryCoreOnThePlayNode) {
  for (std::uint64_t compiled : {0u, 1u}) {
    BuiltinHarness h(2, 2, {}, compiled);
    addInputs(h);
    const auto results = h.call("playWave", {cst(1), wave("w2"), cst(3), wave("w1")});
    ASSERT_EQ(results->asmList.size(), 1u);
    const auto& node = *results->asmList[0].node;
    ASSERT_EQ(node.coreWaveforms.size(), 2u);
    EXPECT_EQ(describe(node.coreWaveforms[0]), "w2(1x100)") << compiled;
    EXPECT_EQ(describe(node.coreWaveforms[1]), "made(1x100)") << compiled;
    // A product for another core stays out of the compiler's wavetable.
    const auto grown = node.coreWaveforms[1];
    EXPECT_EQ(h.wavetable->findWaveform(grown->name) == grown, compiled == 1) << compiled;
  }
}

TEST(PlayBuiltins, IdenticalPlaysReuseTheirProduct) {
  BuiltinHarness h(1);
  addInputs(h);
  const auto first = h.call("playWave", {wave("w1"), wave("w2")});
  const auto second = h.call("playWave", {wave("w1"), wave("w2")});
  EXPECT_EQ(first->asmList[0].node->waveform, second->asmList[0].node->waveform);
}

TEST(PlayBuiltins, LengthWarnings) {
  BuiltinHarness h(16);
  addInputs(h);
  h.call("playHold", {cst(10)});
  h.call("playHold", {cst(40)});
  h.call("playWave", {wave("short")});
  const std::vector<std::string> expected{
      "play length 10 is below minimum of 32 samples, will be extended",
      "play length 40 is not aligned to 16 samples and will be extended to 48 samples",
      "waveform 'short' size 16 is below the minimal waveform length and will be zero-extended to 32 samples",
  };
  EXPECT_EQ(h.warnings, expected);
}

TEST(PlayBuiltins, LongSilentPlayIsRefusedNotWrapped) {
  // The compiled core has nothing to play and waits for 2^20 samples at
  // rate 15: (2^20 + 3) x 2^15 / 4 cycles, beyond the wait register.
  BuiltinHarness h(1, 2, {}, 1);
  h.addWaveform("long", 1 << 20);
  try {
    h.call("playWave", {cst(1), wave("long"), cst(15)});
    FAIL();
  } catch (const CustomFunctionsException& e) {
    EXPECT_STREQ(e.what(), "value 8589959168 is out of range for 32 bits");
  }
  // Shorter waits still compile to their cycle count: (64 + 3) x 2 / 4.
  BuiltinHarness ok(1, 2, {}, 1);
  ok.addWaveform("w1", 64);
  EXPECT_EQ(render(ok.call("playWave", {cst(1), wave("w1"), cst(1)})->asmList), "node 2048; addi R1, R0, 33; st R1, 30");
}

TEST(AssignWaveIndex, IndexAndPlayConfiguration) {
  BuiltinHarness h(2);
  addInputs(h);
  h.call("assignWaveIndex", {wave("w1"), cst(5)});
  const auto w1 = h.wavetable->findWaveform("w1");
  EXPECT_EQ(w1->index, 5);
  EXPECT_TRUE(w1->used);
  EXPECT_EQ(w1->minLength, h.constants.minIndexedWaveformLength);
  // Channel enable 1, select 0x3ffe, no rate (bit 22).
  EXPECT_EQ(w1->playConfig, 1u | (0x3ffeu << 6) | (1u << 22));
  // The same index again is accepted; another one is not.
  EXPECT_EQ(h.call("assignWaveIndex", {wave("w1"), cst(5)})->asmList.size(), 1u);
  try {
    h.call("assignWaveIndex", {wave("w1"), cst(6)});
    FAIL();
  } catch (const WavetableException& e) {
    EXPECT_STREQ(e.what(), "waveform w1 has already assigned index");
  }
}

}  // namespace
}  // namespace qorvex::awg::test

namespace qorvex::awg::test {
namespace {

// A waveform file is read when a play first names it; a broken file is the
// play's error about that argument.
TEST(PlayBuiltins, WaveformFilesReadOnFirstPlay) {
  const auto dir = std::filesystem::temp_directory_path() / ("cadl_play_files_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream good(dir / "ramp.csv");
    for (int i = 0; i < 48; ++i) good << (i / 48.0) << "\n";
    std::ofstream bad(dir / "bad.csv");
    bad << "0.1\nnot a number\n";
  }
  BuiltinHarness h(16);
  h.wavetable->loadTextWaveform("ramp", (dir / "ramp.csv").string());
  h.wavetable->loadTextWaveform("bad", (dir / "bad.csv").string());
  const auto results = h.call("playWave", {cst(2), wave("ramp")});
  ASSERT_EQ(results->asmList.size(), 1u);
  EXPECT_EQ(results->asmList[0].node->waveform->length(), 48u);
  try {
    h.call("playWave", {cst(1), wave("ramp"), cst(2), wave("bad")});
    FAIL();
  } catch (const CustomFunctionsValueException& e) {
    EXPECT_EQ(e.argumentIndex(), 3u) << e.what();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qorvex::awg::test
