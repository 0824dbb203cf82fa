// playWaveDIO, playWaveVarsel, setWaveDIO, setDIO, playZero and
// prefetchIndexed: per (device type, call) the instructions, table entry
// or message; the trigger mode a program keeps; the DIO table's memory.
#include "builtin_case_table.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/predefined_constants.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"

#include <limits>

namespace qorvex::awg::test {
namespace {

double predefined(const char* name) {
  for (const auto& [n, v] : predefinedConstants({deviceCorvan, std::nan(""), 2.4e9}))
    if (n == name) return v;
  throw std::logic_error(name);
}
const double kRaw = predefined("VARSEL_DATA_RAW");
const double kSyncorRegister = predefined("VARSEL_DATA_SYNCOR_REGISTER");
const double kSyncorDecoder = predefined("VARSEL_DATA_SYNCOR_DECODER");

BuiltinCase gives(const char* label, std::uint32_t device, const char* f, std::vector<EvalResultValue> a,
                  std::string expected, std::string warnings = {}, std::uint64_t cores = 1) {
  return {label, device, f, std::move(a), std::move(expected), false, -1, std::move(warnings), cores, 0, false};
}
BuiltinCase refuses(const char* label, std::uint32_t device, const char* f, std::vector<EvalResultValue> a,
                    std::string message, std::int64_t index = -1, std::uint64_t cores = 1) {
  return {label, device, f, std::move(a), std::move(message), true, index, {}, cores, 0, false};
}

class ExternalTriggerBuiltins : public ::testing::TestWithParam<BuiltinCase> {};
TEST_P(ExternalTriggerBuiltins, InstructionsOrMessage) { checkBuiltinCase(GetParam()); }

const BuiltinCase kExternalTrigger[] = {
    gives("playWaveDIOCorvan", 2, "playWaveDIO", {}, "wvfet R0, 1024"),
    gives("playWaveDIOBriskSG", 16, "playWaveDIO", {}, "wvfet R0, 4096"),
    refuses("playWaveDIOVarnLI", 1, "playWaveDIO", {}, "function 'playWaveDIO' not supported on VarnLI devices"),
    refuses("playWaveDIOArgument", 2, "playWaveDIO", {cst(1)}, "function 'playWaveDIO' expects no arguments"),

    gives("varselRawCorvan", 2, "playWaveVarsel", {cst(kRaw)}, "wvfet R0, 1024"),
    gives("varselSyncorRegisterBriskQC", 32, "playWaveVarsel", {cst(kSyncorRegister)}, "wvfet R0, 36864"),
    gives("varselSyncorDecoderCorvan", 2, "playWaveVarsel", {cst(kSyncorDecoder)}, "wvfet R0, 13312"),
    gives("varselDataArgument", 2, "playWaveVarsel", {cst(kSyncorDecoder), cst(5)},
          "addi R1, R0, 5; st R1, 111; wvfet R0, 13312"),
    gives("varselDataVar", 16, "playWaveVarsel", {cst(kRaw), var(6)}, "st R6, 111; wvfet R0, 4096"),
    refuses("varselVarType", 2, "playWaveVarsel", {var(3)}, "function 'playWaveVarsel' expects (const) as argument"),
    refuses("varselCvarType", 2, "playWaveVarsel", {cvar(kRaw)},
            "function 'playWaveVarsel' expects (const) as argument"),
    refuses("varselThreeArguments", 2, "playWaveVarsel", {cst(kRaw), cst(1), cst(2)},
            "function 'playWaveVarsel' expects 1 or 2 arguments, 3 argument(s) given"),
    refuses("varselNoArgument", 16, "playWaveVarsel", {},
            "function 'playWaveVarsel' expects 1 or 2 arguments, 0 argument(s) given"),
    refuses("varselUnknownType", 2, "playWaveVarsel", {cst(12345)}, "Invalid Varsel data_type provided"),
    refuses("varselTypePast32Bits", 2, "playWaveVarsel", {cst(1e300)}, "Invalid Varsel data_type provided"),
    refuses("varselBriskQA", 8, "playWaveVarsel", {cst(kRaw)},
            "function 'playWaveVarsel' not supported on BriskQA devices"),

    gives("setDIOConst", 1, "setDIO", {cst(5)}, "addi R1, R0, 5; st R1, 32"),
    gives("setDIOCvar", 2, "setDIO", {cvar(255)}, "addi R1, R0, 255; st R1, 32"),
    gives("setDIOVar", 8, "setDIO", {var(4)}, "st R4, 32"),
    refuses("setDIOString", 2, "setDIO", {text("w1")}, "function 'setDIO' expects a single const, cvar or var argument"),
    refuses("setDIONothing", 2, "setDIO", {}, "function 'setDIO' expects a single const, cvar or var argument"),

    gives("setWaveDIOOne", 2, "setWaveDIO", {cst(3), wave("w1")},
          "table 3 w1(1x64) sel=0x3ffe rate=-1 off=R0 len=64 now=0 aux=0 second=0"),
    gives("setWaveDIORate", 2, "setWaveDIO", {cst(0), cst(2), wave("w1"), cst(4)},
          "table 0 w1(1x64) sel=0x3ffd rate=4 off=R0 len=64 now=0 aux=0 second=0"),
    gives("setWaveDIOTwo", 2, "setWaveDIO", {cst(1), wave("w1"), wave("short")},
          "table 1 made(2x64) sel=0x3efe rate=-1 off=R0 len=64 now=0 aux=0 second=0",
          "the given waveforms are not of same length, shorter waveforms will be filled with zeros to match the "
          "length of the longest waveform"),
    gives("setWaveDIOOtherCoreOnly", 2, "setWaveDIO", {cst(1), cst(3), wave("w1")}, "", {}, 2),
    gives("setWaveDIOParameter", 2, "setWaveDIO", {cst(1), param(vtWAVE)}, ""),
    refuses("setWaveDIOCvarIndex", 2, "setWaveDIO", {cvar(1), wave("w1")},
            "setWaveDIO expects a const as the first argument"),
    refuses("setWaveDIOVarIndex", 2, "setWaveDIO", {var(1), wave("w1")},
            "setWaveDIO expects a const as the first argument"),
    refuses("setWaveDIOStringIndex", 2, "setWaveDIO", {text("w1"), wave("w1")},
            "setWaveDIO expects a const as the first argument"),
    refuses("setWaveDIOIndexNaN", 2, "setWaveDIO", {cst(std::numeric_limits<double>::quiet_NaN()), wave("w1")},
            "invalid value for argument 1 (index) of function setWaveDIO", 0),
    refuses("setWaveDIOIndexPast32Bits", 2, "setWaveDIO", {cst(4294967296.0), wave("w1")},
            "invalid value for argument 1 (index) of function setWaveDIO", 0),
    refuses("setWaveDIOOneArgument", 2, "setWaveDIO", {cst(1)},
            "function 'setWaveDIO' expects at least 2 argument(s), 1 arguments given"),
    refuses("setWaveDIOVarnLI", 1, "setWaveDIO", {cst(1), wave("w1")},
            "function 'setWaveDIO' not supported on VarnLI devices"),
    // Positions count in the whole call, the index included.
    refuses("setWaveDIOUnknownWaveform", 2, "setWaveDIO", {cst(1), wave("w1"), wave("nosuch")},
            "waveform 'nosuch' does not exist", 2),

    gives("playZeroCorvanAligned", 2, "playZero", {cst(100)},
          "play - sel=0x3fff rate=-1 off=R0 len=112 now=0 aux=0 second=0 lreg=0",
          "play length 100 is not aligned to 16 samples and will be extended to 112 samples"),
    gives("playZeroCorvanMinimum", 2, "playZero", {cst(10)},
          "play - sel=0x3fff rate=-1 off=R0 len=32 now=0 aux=0 second=0 lreg=0",
          "play length 10 is below minimum of 32 samples, will be extended"),
    gives("playZeroRate", 16, "playZero", {cst(64), cvar(3)},
          "play - sel=0x3fff rate=3 off=R0 len=64 now=0 aux=0 second=0 lreg=0"),
    gives("playZeroVarLength", 2, "playZero", {var(4)},
          "play - sel=0x3fff rate=-1 off=R0 len=0 now=0 aux=0 second=0 lreg=4"),
    gives("playZeroVarLengthVarnQA", 4, "playZero", {var(4)},
          "play - sel=0x3fff rate=-1 off=R0 len=0 now=0 aux=0 second=0 lreg=4"),
    gives("playZeroBelowCacheVarnQA", 4, "playZero", {cst(131056)},
          "play - sel=0x3fff rate=-1 off=R0 len=131056 now=0 aux=0 second=0 lreg=0"),
    gives("playZeroParameter", 1, "playZero", {param(vtCONST)}, ""),
    refuses("playZeroVarVarnLI", 1, "playZero", {var(4)}, "playZero can't be called with var arguments"),
    refuses("playZeroCacheVarnQA", 4, "playZero", {cst(131072)},
            "function 'playZero' expects argument 1 to be less than 131072"),
    refuses("playZeroNothing", 2, "playZero", {}, "function 'playZero' expects at least 1 argument(s), 0 arguments given"),
    refuses("playZeroThree", 2, "playZero", {cst(32), cst(1), cst(2)},
            "function 'playZero' expects 2 or fewer argument(s), 3 arguments given"),
    refuses("playZeroVarRate", 2, "playZero", {cst(32), var(1)},
            "playZero sample rate can only be described with a const, not with a var"),
    refuses("playZeroNegative", 16, "playZero", {cst(-32)}, "argument 1 (length) of playZero must be positive", 0),
    refuses("playZeroNaN", 2, "playZero", {cst(std::numeric_limits<double>::quiet_NaN())},
            "invalid value for argument 1 (length) of function playZero", 0),

    refuses("prefetchIndexedVarnLI", 1, "prefetchIndexed", {wave("w1"), cst(0), cst(16)},
            "function 'prefetchIndexed' not supported on VarnLI devices"),
    refuses("prefetchIndexedBriskSG", 16, "prefetchIndexed", {}, "function 'prefetchIndexed' not supported on BriskSG devices"),
    refuses("prefetchIndexedCorvan", 2, "prefetchIndexed", {wave("w1"), cst(0), cst(16)},
            "function 'prefetchIndexed' is deprecated as not compatible with AWG FIFO architecture"),
    refuses("prefetchBriskSG", 16, "prefetch", {wave("w1")}, "function 'prefetch' not supported on BriskSG devices"),
    refuses("playWaveDigTriggerTwoCores", 2, "playWaveDigTrigger", {cst(1), wave("w1")},
            "function 'playWaveDigTrigger' is not supported in multi-core mode", -1, 2),
};

INSTANTIATE_TEST_SUITE_P(Table, ExternalTriggerBuiltins, ::testing::ValuesIn(kExternalTrigger),
                         [](const auto& info) { return std::string(info.param.label); });

// DIO and Varsel exclude each other in one program, in either order; a call
// that fails keeps the mode it claimed.
struct ModeCase {
  const char* label;
  const char* first;
  std::vector<EvalResultValue> firstArgs;
  const char* second;
  std::vector<EvalResultValue> secondArgs;
  std::int32_t mode;  // the program's mode after both
  bool mixed;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.label; }

class ExternalTriggerMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ExternalTriggerMode, DioAndVarselExcludeEachOther) {
  const auto& c = GetParam();
  BuiltinHarness h(deviceCorvan);
  h.addWaveform("w1", 64);
  try {
    h.call(c.first, c.firstArgs);
  } catch (const CustomFunctionsException&) {
    // Only the mode the call claimed matters here.
  }
  if (c.mixed) {
    try {
      h.call(c.second, c.secondArgs);
      ADD_FAILURE() << "DIO and Varsel mixed";
    } catch (const CustomFunctionsException& e) {
      EXPECT_STREQ(e.what(), "DIO and Varsel external triggering can't be mixed in the same program");
    }
  } else {
    EXPECT_NO_THROW(h.call(c.second, c.secondArgs));
  }
  EXPECT_EQ(h.functions->externalTriggerMode(), c.mode);
}

const ModeCase kModes[] = {
    {"SetDIOThenVarsel", "setDIO", {cst(1)}, "playWaveVarsel", {cst(kRaw)}, 1, true},
    {"VarselThenSetDIO", "playWaveVarsel", {cst(kRaw)}, "setDIO", {cst(1)}, 2, true},
    {"VarselThenPlayWaveDIO", "playWaveVarsel", {cst(kRaw)}, "playWaveDIO", {}, 2, true},
    {"VarselThenSetWaveDIO", "playWaveVarsel", {cst(kRaw)}, "setWaveDIO", {cst(0), wave("w1")}, 2, true},
    {"FailedSetWaveDIOKeepsDIO", "setWaveDIO", {cvar(0), wave("w1")}, "playWaveVarsel", {cst(kRaw)}, 1, true},
    {"DIOTwice", "setWaveDIO", {cst(0), wave("w1")}, "playWaveDIO", {}, 1, false},
    {"VarselTwice", "playWaveVarsel", {cst(kRaw)}, "playWaveVarsel", {cst(kSyncorDecoder), cst(3)}, 2, false},
};

INSTANTIATE_TEST_SUITE_P(Table, ExternalTriggerMode, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.label); });

// setDIO reports the DIO output node as written where the device's table has it.
TEST(ExternalTriggerBuiltins, SetDIORecordsTheOutputNode) {
  BuiltinHarness corvan(deviceCorvan);
  corvan.call("setDIO", {cst(1)});
  corvan.call("setDIO", {var(2)});
  EXPECT_EQ(corvan.functions->writtenNodes(), (std::vector<std::uint32_t>{6668, 1}));
  BuiltinHarness varnli(deviceVarnLI);
  varnli.call("setDIO", {cst(1)});
  EXPECT_EQ(varnli.functions->writtenNodes(), (std::vector<std::uint32_t>{7180, 1}));
  BuiltinHarness brisk(deviceBriskSG);
  EXPECT_EQ(render(brisk.call("setDIO", {cst(1)})->asmList), "addi R1, R0, 1; st R1, 32");
  EXPECT_TRUE(brisk.functions->writtenNodes().empty());
}

// The DIO table's waveforms share the cache: the call that fills it fails,
// a second call with the same index replaces the first one's size.
TEST(ExternalTriggerBuiltins, SetWaveDIOFillsTheCache) {
  BuiltinHarness h(deviceCorvan);
  const auto& c = h.constants;
  // Bytes per sample of one channel; a waveform of half the cache's samples fills half of it.
  const std::uint64_t half = std::uint64_t{c.cacheSize} * 8 / c.bitsPerSample / 2;
  h.addWaveform("half", half);
  h.addWaveform("small", 64);
  EXPECT_NO_THROW(h.call("setWaveDIO", {cst(0), wave("half")}));
  EXPECT_NO_THROW(h.call("setWaveDIO", {cst(0), wave("half")}));  // replaces, does not add
  EXPECT_NO_THROW(h.call("setWaveDIO", {cst(1), wave("small")}));
  try {
    h.call("setWaveDIO", {cst(2), wave("half")});
    ADD_FAILURE() << "the cache is full";
  } catch (const CustomFunctionsException& e) {
    EXPECT_STREQ(e.what(), "setWaveDIO waveform too long; cache memory full");
  }
}

// A waveform whose size in bits passes 2^32 is no zero-size table entry.
TEST(ExternalTriggerBuiltins, SetWaveDIOSizesHugeWaveformsIn64Bits) {
  BuiltinHarness h(deviceCorvan);
  // 2 channels x 2^27 samples x bits per sample: 2^32 bits at 16 bits a sample.
  const std::uint64_t length = (std::uint64_t{1} << 32) / 2 / h.constants.bitsPerSample;
  // No samples held, and no file to read them from: only the size matters here.
  Signal signal(length, std::vector<std::uint8_t>(2, 0));
  h.wavetable->addLoadedSignal("huge", std::move(signal), "huge.csv")->kind = Waveform::kindComputed;
  try {
    h.call("setWaveDIO", {cst(0), wave("huge")});
    ADD_FAILURE() << "a huge waveform fits no cache";
  } catch (const CustomFunctionsException& e) {
    EXPECT_STREQ(e.what(), "setWaveDIO waveform too long; cache memory full");
  }
}

}  // namespace
}  // namespace qorvex::awg::test
