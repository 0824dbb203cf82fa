// Node writes through the registry: the table of each device type, the
// nodes recorded for the .nodes section, device options and oscillator
// masks of the configured core group.
#include "builtin_harness.hpp"

#include <gtest/gtest.h>

namespace qorvex::awg::test {
namespace {

struct LookupCase {
  std::uint32_t device;
  const char* path;
  std::uint32_t address;  // 0: not in the table
  std::uint32_t words;
};

TEST(NodeWrites, LookupThroughEveryDeviceTable) {
  const LookupCase cases[] = {
      {1, "sigouts/0/on", 7680, 1},      {1, "pids/0/center", 18548, 2},       {1, "demods/8/rate", 0, 0},
      {2, "oscs/phasereset", 56492, 1},  {2, "oscs/1/freq", 5144, 2},          {2, "demods/0/rate", 0, 0},
      {4, "qas/0/integration/length", 26428, 1}, {4, "__setDIO/dios/0/output", 0, 0},
      {8, "qachannels/1/oscs/0/freq", 538144, 2}, {8, "qachannels/0/oscs/1/freq", 0, 0},
      {16, "sgchannels/1/sines/0/phaseshift", 589916, 1}, {32, "sgchannels/7/oscs/7/freq", 595952, 2},
  };
  for (const auto& c : cases) {
    BuiltinHarness h(c.device);
    if (c.address == 0) {
      try {
        h.functions->lookupNodeRegister(c.path);
        FAIL() << c.path;
      } catch (const CustomFunctionsValueException& e) {
        EXPECT_EQ(e.what(), "node '" + std::string(c.path) + "' doesn't exist");
        EXPECT_EQ(e.argumentIndex(), 0u);
      }
      continue;
    }
    const NodeRegister entry = h.functions->lookupNodeRegister(c.path);
    EXPECT_EQ(entry.address, c.address) << c.path;
    EXPECT_EQ(nodeRegisterWords(entry.type), c.words) << c.path;
    h.functions->recordNodeWriteIfKnown(c.path);
    h.functions->recordNodeWriteIfKnown(c.path);
    EXPECT_EQ(h.functions->writtenNodes(), (std::vector<std::uint32_t>{c.address, c.words})) << c.path;
  }
}

TEST(NodeWrites, UnknownDeviceTypeFailsEveryLookup) {
  AWGCompilerConfig config;
  config.deviceType = 64;
  const DeviceConstants constants = getDeviceConstants(1);
  auto wavetable = std::make_shared<Wavetable>(constants, 0, 0, std::filesystem::path());
  CustomFunctions functions(config, constants, wavetable, std::make_shared<WaveformGenerator>(wavetable, nullptr),
                            std::make_shared<AsmCommands>(1), nullptr);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      functions.lookupNodeRegister("sigouts/0/on");
      FAIL();
    } catch (const CustomFunctionsException& e) {
      EXPECT_STREQ(e.what(), "unknown target device '64'");
    }
  }
  functions.recordNodeWriteIfKnown("sigouts/0/on");
  EXPECT_TRUE(functions.writtenNodes().empty());
}

TEST(NodeWrites, SinePhaseStepsRecordTheirNodeOnce) {
  BuiltinHarness corvan(2, 2);
  corvan.config.awgIndex = 1;
  corvan.config.coreIndex = 1;
  corvan.call("incrementSinePhase", {cst(1), cst(10)});
  corvan.call("incrementSinePhase", {cst(1), cst(20)});
  // Sine ((1 x 2) + 1) x 2 + 1 = 7: 5392 + 64 x 7 + 4.
  EXPECT_EQ(corvan.functions->writtenNodes(), (std::vector<std::uint32_t>{5844, 1}));

  BuiltinHarness sg(16);
  sg.config.awgIndex = 3;
  sg.call("incrementSinePhase", {cst(10)});
  sg.call("configFreqSweep", {cst(2), cst(1e6), cst(1e3)});
  EXPECT_EQ(sg.functions->writtenNodes(), (std::vector<std::uint32_t>{589852 + 192, 1, 594944 + 384 + 32, 2}));

  BuiltinHarness qa(8);
  qa.call("configFreqSweep", {cst(0), cst(1e6), cst(1e3)});
  EXPECT_TRUE(qa.functions->writtenNodes().empty());
}

TEST(NodeWrites, OptionsAreExactAndRecordedOnce) {
  BuiltinHarness h(2, 1, {"pell", "Pell"});
  EXPECT_FALSE(h.functions->hasOption("PELL"));
  EXPECT_TRUE(h.functions->requiredOptions().empty());
  EXPECT_TRUE(h.functions->hasOption("Pell"));
  EXPECT_TRUE(h.functions->hasOption("Pell"));
  EXPECT_EQ(h.functions->requiredOptions(), (std::set<std::string>{"Pell"}));
  BuiltinHarness lower(2, 1, {"pell"});
  EXPECT_FALSE(lower.functions->hasOption("Pell"));
  EXPECT_TRUE(lower.functions->requiredOptions().empty());
}

TEST(NodeWrites, OscillatorMasksOfTheConfiguredGroup) {
  BuiltinHarness pell(2, 1, {"Pell"});
  pell.config.awgIndex = 2;
  EXPECT_TRUE(pell.functions->isValidOscMask(0x0F00));
  EXPECT_FALSE(pell.functions->isValidOscMask(0x1000));
  EXPECT_EQ(pell.functions->requiredOptions(), (std::set<std::string>{"Pell"}));
  BuiltinHarness plain(2, 2);
  plain.config.awgIndex = 1;
  EXPECT_TRUE(plain.functions->isValidOscMask(12));
  EXPECT_FALSE(plain.functions->isValidOscMask(1));
  EXPECT_TRUE(plain.functions->requiredOptions().empty());
}

}  // namespace
}  // namespace qorvex::awg::test
