// playWaveIndexed, playAuxWaveIndexed and playWaveIndexedNow: per (device
// type, call) the offset register, the play parameters or the message.
#include "builtin_case_table.hpp"

#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"

#include <filesystem>
#include <fstream>
#include <limits>

#include <unistd.h>

namespace qorvex::awg::test {
namespace {

BuiltinCase plays(const char* label, std::uint32_t device, const char* f, std::vector<EvalResultValue> a,
                  std::string expected, std::string warnings = {}) {
  return {label, device, f, std::move(a), std::move(expected), false, -1, std::move(warnings), 1, 0, false};
}
// The compiled core is the second of two and plays nothing.
BuiltinCase idles(const char* label, const char* f, std::vector<EvalResultValue> a, std::string expected,
                  bool explicitPrefetch = false) {
  return {label, deviceVarnLI, f, std::move(a), std::move(expected), false, -1, {}, 2, 1, explicitPrefetch};
}
BuiltinCase refuses(const char* label, std::uint32_t device, const char* f, std::vector<EvalResultValue> a,
                    std::string message, std::int64_t index = -1) {
  return {label, device, f, std::move(a), std::move(message), true, index, {}, 1, 0, false};
}

class IndexedPlays : public ::testing::TestWithParam<BuiltinCase> {};
TEST_P(IndexedPlays, PlayOrMessage) { checkBuiltinCase(GetParam()); }

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const BuiltinCase kIndexedPlays[] = {
    plays("ConstOffset", 1, "playWaveIndexed", {wave("w1"), cst(16), cst(32)},
          "addi R1, R0, 16; setvar; play w1(1x64) sel=0x3ffe rate=-1 off=R1 len=32 now=0 aux=0 second=0 lreg=-1"),
    plays("CvarOffsetAndLength", 4, "playWaveIndexed", {wave("w1"), cvar(0), cvar(64)},
          "addi R1, R0, 0; setvar; play w1(1x64) sel=0x3ffe rate=-1 off=R1 len=64 now=0 aux=0 second=0 lreg=-1"),
    // A var offset is known only when the sequencer runs: no check, no addi.
    plays("VarOffset", 1, "playWaveIndexed", {wave("short"), var(7), cst(16)},
          "play short(1x16) sel=0x3ffe rate=-1 off=R7 len=16 now=0 aux=0 second=0 lreg=-1"),
    plays("Now", 4, "playWaveIndexedNow", {wave("w1"), var(3), cst(32)},
          "play w1(1x64) sel=0x3ffe rate=-1 off=R3 len=32 now=1 aux=0 second=0 lreg=-1"),
    plays("Rate", 1, "playWaveIndexed", {wave("w1"), var(3), cst(32), cst(2)},
          "play w1(1x64) sel=0x3ffe rate=2 off=R3 len=32 now=0 aux=0 second=0 lreg=-1"),
    plays("SecondChannel", 1, "playWaveIndexed", {cst(2), wave("w1"), var(3), cst(32)},
          "play w1(1x64) sel=0x3ffd rate=-1 off=R3 len=32 now=0 aux=0 second=0 lreg=-1"),
    plays("TwoWaveforms", 4, "playWaveIndexed", {wave("w1"), wave("w2"), cst(4), cst(96)},
          "addi R1, R0, 4; setvar; play made(2x100) sel=0x3efe rate=-1 off=R1 len=96 now=0 aux=0 second=0 lreg=-1",
          "the given waveforms are not of same length, shorter waveforms will be filled with zeros to match the "
          "length of the longest waveform|waveform '__playWave_0_0' size 100 is not aligned to 8 samples and will "
          "be zero-extended to 104 samples"),
    plays("TwoChannelWaveform", 1, "playWaveIndexed", {wave("w3"), var(2), cst(32)},
          "play w3(2x32) sel=0x3efe rate=-1 off=R2 len=32 now=0 aux=0 second=0 lreg=-1"),
    plays("PartOfAShortWaveform", 1, "playWaveIndexed", {wave("short"), var(2), cst(8)},
          "play short(1x16) sel=0x3ffe rate=-1 off=R2 len=8 now=0 aux=0 second=0 lreg=-1"),
    plays("LengthZeroWarnsAndPlaysNothing", 1, "playWaveIndexed", {wave("w1"), cst(0), cst(0)}, "",
          "playWaveIndexed length is 0, no wave will be played"),
    // Length 0 returns before the offset is compared with the waveform.
    plays("OffsetAtTheEndWithLengthZero", 4, "playWaveIndexedNow", {wave("short"), cst(16), cst(0)}, "",
          "playWaveIndexedNow length is 0, no wave will be played"),
    plays("OffsetPlusLengthIsTheWaveform", 1, "playWaveIndexed", {wave("short"), cst(8), cst(8)},
          "addi R1, R0, 8; setvar; play short(1x16) sel=0x3ffe rate=-1 off=R1 len=8 now=0 aux=0 second=0 lreg=-1"),
    plays("ParameterPlaysNothing", 1, "playWaveIndexed", {param(vtWAVE), cst(0), cst(32)}, ""),
    plays("ParameterLengthPlaysNothing", 1, "playWaveIndexed", {wave("w1"), cst(0), param(vtCONST)}, ""),

    // The aux outputs: every slot filled, the rate lowered by 2, 5 by default.
    plays("AuxFillsTheOtherChannels", 1, "playAuxWaveIndexed", {cst(1), wave("w1"), cst(0), cst(64)},
          "addi R1, R0, 0; setvar; play made(1x256) sel=0x3fc3 rate=5 off=R1 len=64 now=0 aux=1 second=0 lreg=-1"),
    plays("AuxRate", 4, "playAuxWaveIndexed", {cst(1), wave("w1"), var(4), cst(64), cst(9)},
          "play made(1x256) sel=0x3fc3 rate=7 off=R4 len=64 now=0 aux=1 second=0 lreg=-1"),
    refuses("AuxRateTooFast", 1, "playAuxWaveIndexed", {cst(1), wave("w1"), cst(0), cst(64), cst(6)},
            "playAuxWaveIndexed sample rate can not be greater than 14.0 MHz"),

    // A core without a waveform waits as long as the play takes (VarnLI: 2^rate (L + 3) / 4 cycles,
    // + 3; the aux outputs four times that + 12, at their default rate 5).
    idles("IdleCoreWaits", "playWaveIndexed", {cst(1), wave("w1"), cst(0), cst(32)},
          "dummyplay; addi R1, R0, 11; st R1, 30"),
    idles("IdleCoreAuxWaits", "playAuxWaveIndexed", {cst(1), wave("w1"), cst(0), cst(32)},
          "dummyplay; addi R1, R0, 1132; st R1, 30"),
    idles("IdleCoreWithExplicitPrefetchPlays", "playWaveIndexed", {cst(1), wave("w1"), cst(0), cst(32)},
          "play - sel=0x3fff rate=-1 off=R0 len=32 now=0 aux=0 second=0 lreg=-1", true),

    refuses("FewerThanThree", 1, "playWaveIndexed", {wave("w1"), cst(0)},
            "function 'playWaveIndexed' expects at least 3 argument(s), 2 arguments given"),
    refuses("OffsetOnly", 1, "playWaveIndexed", {cst(1), wave("w1"), cst(0)},
            "playWaveIndexed expects an offset and a length, just one parameter given"),
    refuses("LengthAsVar", 1, "playWaveIndexed", {wave("w1"), cst(0), var(2)},
            "playWaveIndexed expects the number of samples to play as a const argument"),
    refuses("RateAsVar", 4, "playWaveIndexed", {wave("w1"), cst(0), cst(16), var(2)},
            "playWaveIndexed sample rate can only be described with a const, not with a var"),
    refuses("LengthPastTheWaveform", 1, "playWaveIndexed", {wave("short"), cst(10), cst(20)},
            "playWaveIndexed length is too long for the given offset", 2),
    refuses("OffsetPastTheWaveform", 1, "playWaveIndexed", {wave("short"), cst(20), cst(4)},
            "playWaveIndexed offset is higher than the waveform length itself", 1),
    refuses("OffsetPlusLengthPastTheWaveform", 4, "playWaveIndexed", {wave("short"), cst(10), cst(10)},
            "playWaveIndexed length is too long for the given offset", 2),
    // With a rate the length is still the argument named, not the last one.
    refuses("LengthPastTheWaveformWithRate", 1, "playWaveIndexed", {wave("short"), cst(0), cst(20), cst(1)},
            "playWaveIndexed length is too long for the given offset", 2),
    refuses("NegativeLength", 1, "playWaveIndexed", {wave("w1"), cst(0), cst(-16)},
            "argument 3 (length) of playWaveIndexed must be positive", 2),
    refuses("NegativeOffset", 1, "playWaveIndexed", {wave("w1"), cst(-1), cst(16)},
            "argument 2 (offset) of playWaveIndexed must be positive", 1),
    refuses("NaNOffset", 4, "playWaveIndexed", {wave("w1"), cst(kNaN), cst(16)},
            "invalid value for argument 2 (offset) of function playWaveIndexed", 1),
    refuses("LengthPast32Bits", 1, "playWaveIndexed", {wave("w1"), cst(0), cst(4294967312.0)},
            "invalid value for argument 3 (length) of function playWaveIndexed", 2),
    refuses("UnknownWaveform", 1, "playWaveIndexed", {wave("nosuch"), cst(0), cst(16)},
            "waveform 'nosuch' does not exist", 0),
    refuses("BriskSG", 16, "playWaveIndexed", {wave("w1"), cst(0), cst(16)},
            "function 'playWaveIndexed' not supported on BriskSG devices"),
    refuses("BriskQANow", 8, "playWaveIndexedNow", {}, "function 'playWaveIndexedNow' not supported on BriskQA devices"),
    refuses("BriskQCAux", 32, "playAuxWaveIndexed", {}, "function 'playAuxWaveIndexed' not supported on BriskQC (SG) devices"),
    refuses("CorvanInFifoMode", 2, "playWaveIndexed", {wave("w1"), cst(0), cst(16)},
            "function 'playWaveIndexed' is deprecated as not compatible with AWG FIFO architecture"),
    refuses("CorvanAux", 2, "playAuxWaveIndexed", {wave("w1"), cst(0), cst(16)},
            "function 'playAuxWaveIndexed' not supported on Corvan devices"),
};

INSTANTIATE_TEST_SUITE_P(Table, IndexedPlays, ::testing::ValuesIn(kIndexedPlays),
                         [](const auto& info) { return std::string(info.param.label); });

// The setvar marker leads and the play follows it in the plan.
TEST(IndexedPlays, PlayNodeFollowsTheOffsetMarker) {
  BuiltinHarness h(deviceVarnLI);
  h.addWaveform("w1", 64);
  const auto results = h.call("playWaveIndexed", {wave("w1"), cst(16), cst(32)});
  ASSERT_TRUE(results->node);
  EXPECT_EQ(results->node->type, Node::typeSetvar);
  ASSERT_TRUE(results->node->next);
  EXPECT_EQ(results->node->next->type, Node::typePlay);
  EXPECT_EQ(results->node->next, results->asmList.back().node);
}

// A waveform file is read when an indexed play first names it, and a file
// it cannot read is the play's error at the waveform's argument.
TEST(IndexedPlays, WaveformFilesReadOnFirstPlay) {
  const auto dir = std::filesystem::temp_directory_path() / ("indexed_play_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream(dir / "ramp.csv") << "0.0\n0.25\n0.5\n0.75\n0.0\n0.25\n0.5\n0.75\n0.0\n0.25\n0.5\n0.75\n0.0\n0.25\n0.5\n0.75\n";
    std::ofstream(dir / "broken.csv") << "0.5\nabc\n";
  }
  BuiltinHarness h(deviceVarnLI);
  h.wavetable->loadTextWaveform("ramp", (dir / "ramp.csv").string());
  h.wavetable->loadTextWaveform("broken", (dir / "broken.csv").string());
  const auto results = h.call("playWaveIndexed", {text("ramp"), cst(4), cst(8)});
  EXPECT_EQ(h.wavetable->findWaveform("ramp")->length(), 16u);
  EXPECT_EQ(results->asmList.back().node->waveform->name, "ramp");
  try {
    h.call("playWaveIndexed", {cst(1), text("broken"), cst(0), cst(8)});
    ADD_FAILURE() << "a broken file must not play";
  } catch (const CustomFunctionsValueException& e) {
    EXPECT_EQ(e.argumentIndex(), 1u);
    EXPECT_NE(std::string(e.what()).find("broken.csv"), std::string::npos) << e.what();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qorvex::awg::test
