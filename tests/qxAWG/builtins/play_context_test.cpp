// Play arguments: channel numbering, waveform resolution, the rate, the
// common length and the cycle count of a play.
#include "qxAWG/qxAWGCompilerLib/builtins/play_context.hpp"

#include "qxAWG/qxAWGCompilerLib/core/compiler_exceptions.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace qorvex::awg {
namespace {

EvalResultValue wave(const std::string& name) { return {vtWAVE, akNONE, Value(name), -1}; }
EvalResultValue str(const std::string& name) { return {vtSTRING, akNONE, Value(name), -1}; }
EvalResultValue num(double v, VarType t = vtCONST) { return {t, akNONE, Value(v), -1}; }
EvalResultValue var(std::int32_t reg) { return {vtVAR, akNONE, Value(), reg}; }
EvalResultValue param(VarType t) { return {t, akARG, Value(std::string()), -1}; }

class Waveforms {
public:
  Waveforms() : constants_(getDeviceConstants(1)) {
    add("w1", 64, 1);
    add("w2", 100, 1);
    add("w3", 32, 2);
    add("nodata", 0, 1);
    add("dup", 48, 1)->duplicateName = true;
  }
  std::shared_ptr<Waveform> add(const std::string& name, std::uint64_t length, std::uint16_t channels) {
    auto w = std::make_shared<Waveform>(constants_, name, Waveform::kindComputed);
    w->signal = Signal(length, std::vector<std::uint8_t>(channels, 0));
    if (length == 0) w->signal.samples.clear();
    table_[name] = w;
    return w;
  }
  PlayContext::WaveformLookup lookup() {
    return [this](const std::string& n) {
      auto it = table_.find(n);
      return it == table_.end() ? nullptr : it->second;
    };
  }

private:
  DeviceConstants constants_;
  std::map<std::string, std::shared_ptr<Waveform>> table_;
};

// Slots per core as "w1@1 -@2 | w2@1,2" ("-" a placeholder).
std::string render(const PlayContext& context) {
  std::ostringstream out;
  for (std::size_t core = 0; core < context.coreCount(); ++core) {
    if (core) out << " | ";
    bool first = true;
    for (const auto& slot : context.slots(core)) {
      out << (first ? "" : " ") << (slot.value.varType == vtCONST ? "-" : playValueText(slot.value)) << '@';
      for (std::size_t c = 0; c < slot.channels.size(); ++c) out << (c ? "," : "") << slot.channels[c];
      first = false;
    }
  }
  return out.str();
}

struct ParseCase {
  const char* name;
  std::uint16_t channels;
  std::uint64_t cores;
  std::vector<EvalResultValue> args;
  std::string slots;    // expected slots, or empty when an error is expected
  std::string message;  // expected error text
  std::uint64_t index;  // expected argument index of a value error
};

// Cases print as their label (no raw bytes in test listings).
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class PlayArguments : public ::testing::TestWithParam<ParseCase> {};

TEST_P(PlayArguments, SlotsOrMessage) {
  const auto& c = GetParam();
  Waveforms waveforms;
  PlayContext context(c.channels, c.cores, waveforms.lookup(), {}, "playWave");
  if (!c.slots.empty()) {
    context.parseArguments(c.args);
    EXPECT_EQ(render(context), c.slots);
    return;
  }
  try {
    context.parseArguments(c.args);
    FAIL() << "no error, slots " << render(context);
  } catch (const CustomFunctionsValueException& e) {
    EXPECT_EQ(e.what(), c.message);
    EXPECT_EQ(e.argumentIndex(), c.index);
  } catch (const CustomFunctionsException& e) {
    EXPECT_EQ(e.what(), c.message);
  }
}

const ParseCase kParseCases[] = {
    {"TwoNamedOnTwoChannels", 2, 1, {str("w1"), str("w2")}, "w1@1 w2@2", "", 0},
    {"TwoChannelWaveformAndPlaceholder", 2, 1, {wave("w3")}, "w3@1 -@2", "", 0},
    {"ThirdPositionBeyondLimit", 2, 1, {wave("w3"), wave("w1")}, "",
     "can't play channel 3, valid values for channel are from 1 to 2", 1},
    {"SecondCoreByPosition", 2, 2, {wave("w1"), wave("w2"), wave("w1")}, "w1@1 w2@2 | w1@1", "", 0},
    {"NumberedOneChannel", 2, 1, {num(1), wave("w1")}, "w1@1", "", 0},
    {"NumberedBothChannelsOneWaveform", 2, 1, {num(1), num(2), wave("w1")}, "w1@1,2", "", 0},
    {"NumberedAcrossCores", 2, 2, {num(1), num(3), wave("w1")}, "w1@1 | w1@1", "", 0},
    {"NumberedGroups", 2, 1, {num(1), wave("w1"), num(1), wave("w2")}, "w1@1 w2@1", "", 0},
    {"RepeatedChannel", 2, 1, {num(1), num(1), wave("w1")}, "", "Channel 1 has been defined multiple times", 1},
    {"RepeatedChannelSecondCore", 2, 2, {num(3), num(3), wave("w1")}, "",
     "Channel 3 has been defined multiple times", 1},
    {"ChannelsWithoutWaveform", 2, 1, {num(1), num(2)}, "", "no waveform found in function playWave", 2},
    {"MixedForms", 2, 1, {num(1), str("w1"), str("w2")}, "",
     "mixing of numbered and unnumbered channels [ playWave(1,w1,w2) ] is not allowed", 2},
    {"UnnumberedThenConst", 2, 1, {str("w1"), num(2), str("w2")}, "",
     "mixing of numbered and unnumbered channels [ playWave(1,w1,w2) ] is not allowed", 1},
    {"NumberedMultiChannelWaveform", 2, 1, {num(1), wave("w3")}, "", "wave 'w3' expected to have 1 channel(s) but has 2",
     1},
    {"ChannelZero", 2, 1, {num(0), wave("w1")}, "", "can't play channel 0, valid values for channel are from 1 to 2", 0},
    {"ChannelAboveLimit", 2, 2, {num(5), wave("w1")}, "",
     "can't play channel 5, valid values for channel are from 1 to 4", 0},
    {"NegativeChannel", 2, 2, {num(-1), wave("w1")}, "",
     "can't play channel -1, valid values for channel are from 1 to 4", 0},
    {"UnknownWaveform", 2, 1, {str("nope")}, "", "waveform 'nope' does not exist", 0},
    {"EmptyNameUnnumbered", 2, 1, {str("")}, "", "waveform '' does not exist", 0},
    {"EmptyNameNumberedIsNoWaveform", 2, 1, {num(2), str("")}, "@2", "", 0},
    {"VarWithoutValueNamesNoWaveform", 2, 1, {var(3), num(1), wave("w1")}, "w1@1", "", 0},
    {"ParameterIsNotResolved", 2, 1, {param(vtWAVE), wave("w1")}, "@1 w1@2", "", 0},
    {"NoArguments", 2, 1, {}, "", "playWave expects the name of the waveform as a string or wave", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlayArguments, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlayArguments, EndOfWaveformPartAndParameterFlag) {
  Waveforms waveforms;
  PlayContext context(2, 1, waveforms.lookup(), {}, "playWave");
  EXPECT_EQ(context.parseArguments({wave("w1"), num(3)}), 1u);
  EXPECT_FALSE(context.hasParameter());
  PlayContext withParameter(2, 1, waveforms.lookup(), {}, "playWave");
  withParameter.parseArguments({wave("w1"), param(vtCONST)});
  EXPECT_TRUE(withParameter.hasParameter());
}

TEST(PlayArguments, DuplicateNameWarnsAndLoadsTheFile) {
  Waveforms waveforms;
  std::vector<std::string> warnings;
  int loads = 0;
  PlayContext context(2, 1, waveforms.lookup(), [&](const std::string& w) { warnings.push_back(w); }, "playWave",
                      [&](const std::shared_ptr<Waveform>&) { ++loads; });
  context.parseArguments({str("dup")});
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "wave dup is not unique, dup used");
  EXPECT_EQ(loads, 1);
}

TEST(PlayArguments, FileErrorNamesTheArgument) {
  Waveforms waveforms;
  PlayContext context(2, 1, waveforms.lookup(), {}, "playWave",
                      [](const std::shared_ptr<Waveform>&) { throw std::runtime_error("cannot read w2.csv"); });
  try {
    context.parseArguments({num(2), wave("w2")});
    FAIL();
  } catch (const CustomFunctionsValueException& e) {
    EXPECT_STREQ(e.what(), "cannot read w2.csv");
    EXPECT_EQ(e.argumentIndex(), 1u);
  }
}

TEST(PlayArguments, TooManyChannelsCounted) {
  Waveforms waveforms;
  // Channels 1 and 2 of one group and 1 of the next: three slots on a two-channel core.
  PlayContext context(2, 1, waveforms.lookup(), {}, "playWave");
  try {
    context.parseArguments({num(1), wave("w1"), num(2), wave("w2"), num(1), wave("w1")});
    FAIL();
  } catch (const CustomFunctionsValueException& e) {
    EXPECT_STREQ(e.what(), "playWave expects at most 2 channels, 3 given");
    EXPECT_EQ(e.argumentIndex(), 0u);
  }
}

TEST(PlayRate, ArgumentsAfterTheWaveforms) {
  EXPECT_EQ(parsePlayRate({wave("w1")}, 1, "playWave", false), -1);
  EXPECT_EQ(parsePlayRate({wave("w1")}, 1, "playAuxWave", true), 5);
  EXPECT_EQ(parsePlayRate({wave("w1"), num(3)}, 1, "playWave", false), 3);
  EXPECT_EQ(parsePlayRate({wave("w1"), num(7, vtCVAR)}, 1, "playAuxWave", true), 5);
  try {
    parsePlayRate({wave("w1"), num(1), num(2)}, 1, "playWave", false);
    FAIL();
  } catch (const CustomFunctionsValueException& e) {
    EXPECT_STREQ(e.what(), "mixing of numbered and unnumbered channels [ playWave(1,w1,w2) ] is not allowed");
    EXPECT_EQ(e.argumentIndex(), 1u);
  }
  try {
    parsePlayRate({wave("w1"), var(4)}, 1, "playWave", false);
    FAIL();
  } catch (const CustomFunctionsException& e) {
    EXPECT_STREQ(e.what(), "playWave sample rate can only be described with a const, not with a var");
  }
}

TEST(PlayLength, LongestWaveformAcrossCores) {
  Waveforms waveforms;
  PlayContext context(2, 2, waveforms.lookup(), {}, "playWave");
  context.parseArguments({num(1), wave("w1"), num(3), wave("w2")});
  EXPECT_EQ(context.longestWaveformLength(), 100u);

  PlayContext noData(2, 1, waveforms.lookup(), {}, "playWave");
  noData.addSlot(0, wave("nodata"));
  EXPECT_THROW(noData.longestWaveformLength(), CustomFunctionsValueException);
  PlayContext missing(2, 1, waveforms.lookup(), {}, "playWave");
  missing.addSlot(0, wave("gone"));
  try {
    missing.longestWaveformLength();
    FAIL();
  } catch (const CustomFunctionsValueException& e) {
    EXPECT_STREQ(e.what(), "no waveform with the name 'gone' found");
  }
}

TEST(PlayLength, FirstSlotEmpty) {
  EXPECT_TRUE(firstSlotEmpty({str(""), wave("w1")}));
  EXPECT_FALSE(firstSlotEmpty({str("")}));
  EXPECT_FALSE(firstSlotEmpty({wave("w1"), str("")}));
}

struct CycleCase {
  std::uint32_t device;
  std::uint64_t samples;
  std::int32_t rate;
  std::uint64_t cycles;
};

TEST(PlayCycles, PerDeviceIn64Bits) {
  const CycleCase cases[] = {
      {1, 32, 0, 8},          {2, 32, 0, 1},          {2, 0, 0, 0},         {2, 17, 0, 0},
      {2, 25, 0, 1},          {16, 32, -1, 8},        {4, 61, 2, 64},       {2, 1000, 3, 1004},
      // Wrapped in 32 bits these would be tiny.
      {1, 0xFFFFFFFFull, 4, (0xFFFFFFFFull + 3) * 16 / 4},
      {2, 0xFFFFFFFFull, 15, (0xFFFFFFFFull + 7) * 32768 / 8 - 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(playCycles(c.device, c.samples, c.rate), c.cycles) << c.device << " " << c.samples << " " << c.rate;
  EXPECT_EQ(playCycles(1, 32, 200), std::numeric_limits<std::uint64_t>::max());
}

TEST(PlayCycles, WaitRegisterRange) {
  EXPECT_EQ(waitRegisterCycles(0), 0);
  EXPECT_EQ(waitRegisterCycles(2147483647u), 2147483647);
  try {
    waitRegisterCycles(2147483648u);
    FAIL();
  } catch (const CustomFunctionsException& e) {
    EXPECT_STREQ(e.what(), "value 2147483648 is out of range for 32 bits");
  }
}

}  // namespace
}  // namespace qorvex::awg
