// Whole compiles of programs that make waveforms and play them, run on the
// sequencer model: the planner's prefetches and plays must hand every
// played waveform's bytes to the output once per play, in program order.
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_impl.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/prefetch.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/wavetable.hpp"
#include "support/sequencer_model/sequencer_model.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace qorvex::awg {
namespace {

const std::string declarations = "wave w = gauss(1024, 512, 100);\nwave v = drag(1024, 512, 100);\n";

struct PlayCase {
  const char* name;
  std::string source;
  // Channel count of each waveform played, in play order (1: w alone, 2: w and v).
  std::vector<std::uint16_t> plays;
};
void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.name; }

const PlayCase playCases[] = {
    {"OnePlay", declarations + "playWave(w);\n", {1}},
    {"LoopOfPlays", declarations + "repeat (3) {\n  playWave(w);\n}\n", {1, 1, 1}},
    {"TwoChannels", declarations + "playWave(w, v);\n", {2}},
    {"LoopThenTwoChannels", declarations + "repeat (2) {\n  playWave(w);\n}\nplayWave(w, v);\nplayWave(w);\n",
     {1, 1, 2, 1}},
    {"NoPlay", declarations, {}},
};

class CompiledPlaysTest : public ::testing::TestWithParam<PlayCase> {};

TEST_P(CompiledPlaysTest, EveryPlayedByteComesFromItsWaveformThroughTheCache) {
  AWGCompilerConfig config;
  config.deviceType = deviceVarnLI;
  config.baseAddress = 0x80000000u;
  AWGCompilerImpl driver(config);
  driver.compileString(GetParam().source);
  EXPECT_EQ(driver.getMessages(), "");

  // Only played waveforms are placed; the merged two-channel one stands for
  // w and v, which is not placed on its own.
  std::map<std::uint16_t, std::shared_ptr<Waveform>> byChannels;
  for (const auto& waveform : driver.wavetable()->usedWaveforms()) {
    EXPECT_FALSE(byChannels.count(waveform->signal.channels)) << waveform->name;
    byChannels[waveform->signal.channels] = waveform;
  }
  EXPECT_EQ(byChannels.size(), std::set(GetParam().plays.begin(), GetParam().plays.end()).size());
  std::vector<std::int64_t> expected;
  for (const auto channels : GetParam().plays) {
    ASSERT_TRUE(byChannels.count(channels)) << channels;
    const auto& waveform = *byChannels[channels];
    ASSERT_EQ(Prefetch::sizeInBytes(waveform), 2048u * channels);
    for (std::uint32_t i = 0; i < Prefetch::sizeInBytes(waveform); ++i) expected.push_back(waveform.address + i);
  }

  std::vector<Assembler> records;
  for (const auto& entry : driver.compiler().finalAsmList())
    if (entry.instruction.opcode != opNone) records.push_back(entry.instruction);
  const auto run = test::runRecords(records, {.mosket = false, .virtualRegisters = true});
  ASSERT_TRUE(run.finished);
  // The wave memory address each cache byte holds, filled by the prefetches.
  const auto cacheSize = getDeviceConstants(deviceVarnLI).cacheSize;
  std::vector<std::int64_t> cache(cacheSize, -1);
  std::vector<std::int64_t> played;
  for (const auto& event : run.trace) {
    if (event.what == "prf") {
      const auto [source, destination, length] = std::tuple(event.values[0], event.values[1], event.values[2]);
      ASSERT_LE(destination + length, cache.size());
      for (std::uint32_t i = 0; i < length; ++i) cache[destination + i] = std::int64_t{source} + i;
    } else if (event.what == "wvf" || event.what == "wvfi") {
      const auto address = event.values[0];
      const auto length = event.values[1] != 0 ? event.values[1] : event.values[2];
      ASSERT_LE(address + length, cache.size());
      for (std::uint32_t i = 0; i < length; ++i) played.push_back(cache[address + i]);
    }
  }
  ASSERT_EQ(played.size(), expected.size());
  // Wave memory addresses in the model are the sequencer's: the upper bits
  // the program loads with addiu, which the image addresses share.
  for (std::size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], expected[i]) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Compile, CompiledPlaysTest, ::testing::ValuesIn(playCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex::awg
