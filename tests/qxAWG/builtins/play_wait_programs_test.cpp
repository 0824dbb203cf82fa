// Plays, waits and external triggers in whole programs through the compile
// driver: the messages a user sees, and what reaches the image (waveform
// sections, the wave index, the version record).
#include "qxAWG/qxAWGCompilerLib/backend/elf_reader.hpp"
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_impl.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"

#include "program_messages.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace qorvex::awg {
namespace {

using test::compiledMessages;
using test::ProgramCase;
using test::programConfigFor;

class PlayWaitPrograms : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(PlayWaitPrograms, Messages) {
  const auto& c = GetParam();
  EXPECT_EQ(compiledMessages(c), c.messages);
}

const ProgramCase kPrograms[] = {
    {"IndexedPlayAndWaits", 1, "wave w = zeros(64);\nplayWaveIndexed(w, 16, 32);\nwait(100);\nwaitWave();\nsync();\n", ""},
    {"IndexedPlayLengthZero", 1, "wave w = zeros(64);\nplayWaveIndexed(w, 0, 0);\n",
     "Warning (line: 2): playWaveIndexed length is 0, no wave will be played\n"},
    {"IndexedPlayOffsetPastTheEnd", 4, "wave w = zeros(16);\nplayWaveIndexed(w, 20, 4);\n",
     "Compiler Error (line: 2): playWaveIndexed offset is higher than the waveform length itself\n"},
    {"IndexedPlayInFifoMode", 2, "wave w = zeros(64);\nplayWaveIndexed(w, 0, 32);\n",
     "Compiler Error (line: 2): function 'playWaveIndexed' is deprecated as not compatible with AWG FIFO architecture\n"},
    {"NegativeWait", 2, "wait(-5);\n", "Compiler Error (line: 1): wait expects a positive argument\n"},
    {"WaitOfACondition", 16, "var a = 3;\nwait(a > 2);\n",
     "Warning (line: 2): function 'wait' called with logical value instead of cycle count\n"},
    {"DioThenVarsel", 2, "setDIO(1);\nplayWaveVarsel(VARSEL_DATA_RAW);\n",
     "Compiler Error (line: 2): DIO and Varsel external triggering can't be mixed in the same program\n"},
    {"PlayZeroAligned", 2, "playZero(100);\n",
     "Warning (line: 1): play length 100 is not aligned to 16 samples and will be extended to 112 samples\n"},
    {"UnlockOfAString", 1, "wave w = zeros(64);\nunlock(w);\nunlock(\"w\");\n",
     "Compiler Error (line: 3): it's just possible to unlock variables of type wave\n"},
    {"SyncOnBriskQA", 8, "sync();\n", "Compiler Error (line: 1): function 'sync' not supported on BriskQA devices\n"},
    {"SetWaveDIOCvarIndex", 2, "cvar i = 0;\nwave w = zeros(64);\nsetWaveDIO(i, w);\n",
     "Compiler Error (line: 3): setWaveDIO expects a const as the first argument\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, PlayWaitPrograms, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.label); });

struct Image {
  std::string bytes;
  std::unique_ptr<ElfReader> reader;
  std::string section(const std::string& name) const {
    const auto& s = reader->getSection(name);
    return std::string(reinterpret_cast<const char*>(s.data.data()), s.data.size());
  }
};

Image compileToImage(AWGCompilerImpl& driver, const std::string& source) {
  driver.compileString(source);
  std::ostringstream out;
  driver.writeElf(out, "program.elf");
  Image image{out.str(), nullptr};
  image.reader = std::make_unique<ElfReader>(
      std::span(reinterpret_cast<const std::uint8_t*>(image.bytes.data()), image.bytes.size()), "program.elf");
  return image;
}

// An indexed play on VarnLI: the played waveform reaches its ".wf_" section
// (one 16-bit word a sample, two marker bits below the sample) and the wave index.
TEST(PlayWaitPrograms, IndexedPlayReachesTheImage) {
  const auto config = programConfigFor(deviceVarnLI);
  AWGCompilerImpl driver(config);
  const auto image = compileToImage(driver, "wave w = ramp(64, 0, 1);\nplayWaveIndexed(w, 16, 32);\nwait(10);\n");
  EXPECT_EQ(driver.getMessages(), "");
  const auto& used = driver.wavetable()->usedWaveforms();
  ASSERT_EQ(used.size(), 1u);
  const auto& waveform = used.front();
  const std::string data = image.section(".wf_" + waveform->name);
  ASSERT_EQ(data.size(), 2 * waveform->length());
  for (std::size_t i = 0; i < waveform->length(); ++i) {
    std::int16_t word;
    std::memcpy(&word, data.data() + 2 * i, 2);
    const double sample = (word & ~3) / 32767.0;
    EXPECT_NEAR(sample, static_cast<double>(i) / 63.0, 4.0 / 32767) << i;
  }
  EXPECT_NE(image.section(".waveforms").find(waveform->name), std::string::npos);
}

// DIO table entries on Corvan: the table's waveforms reach the image, and the
// version record names the program's DIO triggering.
TEST(PlayWaitPrograms, DioTableReachesTheImage) {
  const auto config = programConfigFor(deviceCorvan);
  AWGCompilerImpl driver(config);
  const auto image = compileToImage(
      driver, "wave a = ones(64);\nwave b = zeros(128);\nsetWaveDIO(0, a);\nsetWaveDIO(1, b);\nplayWaveDIO();\n"
              "waitPlayQueueEmpty();\nsetDIO(3);\n");
  EXPECT_EQ(driver.getMessages(), "");
  std::size_t tableWaveforms = 0;
  for (const auto& w : driver.wavetable()->usedWaveforms()) {
    EXPECT_NO_THROW(image.reader->getSection(".wf_" + w->name)) << w->name;
    ++tableWaveforms;
  }
  EXPECT_EQ(tableWaveforms, 2u);
  EXPECT_NE(image.section(".version_json").find("\"external_triggering\":\"dio\""), std::string::npos)
      << image.section(".version_json");
}

TEST(PlayWaitPrograms, VarselIsNamedInTheVersionRecord) {
  const auto config = programConfigFor(deviceBriskSG);
  AWGCompilerImpl driver(config);
  const auto image = compileToImage(driver, "playWaveVarsel(VARSEL_DATA_SYNCOR_DECODER, 2);\nplayZero(64);\n");
  EXPECT_EQ(driver.getMessages(), "");
  EXPECT_NE(image.section(".version_json").find("\"external_triggering\":\"varsel\""), std::string::npos)
      << image.section(".version_json");
}

}  // namespace
}  // namespace qorvex::awg
