#include "qxAWG/qxAWGCompilerLib/backend/asm_commands.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/front_end_exception.hpp"
#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"
#include "qxAWG/qxAWGCompilerLib/waveforms/waveform.hpp"
#include "support/param_names.hpp"
#include "support/sequencer_model/sequencer_model.hpp"

#include <gtest/gtest.h>

#include <random>

namespace qorvex::awg {
namespace {

std::vector<Assembler> records(const AsmList& list) {
  std::vector<Assembler> out;
  for (const auto& e : list) out.push_back(e.instruction);
  return out;
}

// rs loaded with addi/addiu halves, then the builder, then rd stored.
std::uint32_t runImmediate(const AsmCommands& commands, std::uint32_t op, std::uint32_t rsValue, std::int32_t v) {
  AsmList list;
  for (auto& e : commands.addi(2, 0, static_cast<std::int32_t>(rsValue))) list.push_back(e);
  AsmList built;
  switch (op) {
    case opcode::addi: built = commands.addi(1, 2, v); break;
    case opcode::andi: built = commands.andi(1, 2, v); break;
    case opcode::ori: built = commands.oriValue(1, 2, Value(v)); break;
    default: built = commands.xnori(1, 2, v); break;
  }
  for (auto& e : built) list.push_back(e);
  list.push_back(commands.st(1, 5));
  const auto result = test::runRecords(records(list));
  EXPECT_TRUE(result.finished);
  return result.userRegisters[5];
}

TEST(ImmediateBuilderTest, RandomValuesGiveTheExactResultOnTheModel) {
  const AsmCommands commands(deviceBriskSG);
  std::mt19937 random(1214);
  std::vector<std::int32_t> values{0, 1, -1, 524286, 524287, -524287, -524288, 0x7fffffff, INT32_MIN, 0x800000, 4095,
                                   4096, -4096};
  for (int i = 0; i < 400; ++i) values.push_back(static_cast<std::int32_t>(random()));
  for (const auto v : values) {
    const auto rs = static_cast<std::uint32_t>(random());
    const auto u = static_cast<std::uint32_t>(v);
    EXPECT_EQ(runImmediate(commands, opcode::addi, rs, v), rs + u) << v;
    EXPECT_EQ(runImmediate(commands, opcode::andi, rs, v), rs & u) << v;
    EXPECT_EQ(runImmediate(commands, opcode::ori, rs, v), rs | u) << v;
    EXPECT_EQ(runImmediate(commands, opcode::xnori, rs, v), ~(rs ^ u)) << v;
  }
}

struct SplitCase {
  std::string name;
  std::uint32_t op;
  std::int32_t value;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // opcode, immediate (0 for register forms)
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class ImmediateSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ImmediateSplitTest, Entries) {
  const auto& c = GetParam();
  const AsmCommands commands(deviceVarnLI);
  const auto list = c.op == opcode::addi ? commands.addi(3, 4, c.value)
                    : c.op == opcode::andi ? commands.andi(3, 4, c.value)
                                           : commands.xnori(3, 4, c.value);
  ASSERT_EQ(list.size(), c.entries.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].instruction.opcode, asOpcode(c.entries[i].first)) << i;
    const auto& imm = list[i].instruction.immediates;
    EXPECT_EQ(imm.empty() ? 0u : imm[0], c.entries[i].second) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, ImmediateSplitTest,
    ::testing::Values(SplitCase{"addi_524286_fits", opcode::addi, 524286, {{opcode::addi, 524286}}},
                      SplitCase{"addi_524287_splits", opcode::addi, 524287, {{opcode::addi, 4095}, {opcode::addiu, 127}}},
                      SplitCase{"addi_minus_524287_fits", opcode::addi, -524287, {{opcode::addi, 0xfff80001u}}},
                      SplitCase{"addi_minus_524288_splits", opcode::addi, -524288,
                                {{opcode::addi, 0}, {opcode::addiu, 0xfff80}}},
                      SplitCase{"andi_0x800000_three", opcode::andi, 0x800000,
                                {{opcode::addi, 0}, {opcode::addiu, 0x800}, {opcode::andr, 0}}},
                      SplitCase{"xnori_31_one", opcode::xnori, 31, {{opcode::xnori, 31}}}),
    test::CaseName());

TEST(AsmCommandsTest, AndiSplitBuildsTheConstantInRdThenCombinesWithRs) {
  const AsmCommands commands(deviceVarnLI);
  const auto list = commands.andi(3, 4, 0x800000);
  EXPECT_EQ(list[0].instruction.regA, 3);
  EXPECT_EQ(list[0].instruction.regC, 0);
  EXPECT_EQ(list[1].instruction.regA, 3);
  EXPECT_EQ(list[1].instruction.regC, 3);
  EXPECT_EQ(list[2].instruction.regB, 3);
  EXPECT_EQ(list[2].instruction.regC, 4);
}

TEST(AsmCommandsTest, OverflowingValueSaturatesWithAWarning) {
  std::vector<std::string> warnings;
  const AsmCommands commands(deviceVarnLI, [&](const std::string& w) { warnings.push_back(w); });
  const auto list = commands.addiValue(1, 0, Value(5e9));
  ASSERT_EQ(warnings, std::vector<std::string>{"value 5000000000 is out of range for 32 bits, clamped to 2147483647"});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].instruction.immediates[0], 0xfffu);
  EXPECT_EQ(list[1].instruction.immediates[0], 0x7ffffu);
  EXPECT_EQ(commands.toImmediate(Value(-5e9)), INT32_MIN);
  EXPECT_EQ(warnings.size(), 2u);
  // The value as written (whole numbers in full) and what the register gets.
  EXPECT_EQ(commands.toImmediate(Value(-2147483649.0)), INT32_MIN);
  EXPECT_EQ(commands.toImmediate(Value(1e300)), INT32_MAX);
  EXPECT_EQ(std::vector<std::string>(warnings.begin() + 1, warnings.end()),
            (std::vector<std::string>{"value -5000000000 is out of range for 32 bits, clamped to -2147483648",
                                      "value -2147483649 is out of range for 32 bits, clamped to -2147483648",
                                      "value 1e+300 is out of range for 32 bits, clamped to 2147483647"}));
}

struct RegisterCheckCase {
  std::string name;
  std::function<void(const AsmCommands&)> call;
  std::string message;
};
void PrintTo(const RegisterCheckCase& c, std::ostream* os) { *os << c.name; }

class RegisterCheckTest : public ::testing::TestWithParam<RegisterCheckCase> {};

TEST_P(RegisterCheckTest, RefusedWithMessage0) {
  const AsmCommands commands(deviceBriskSG);
  const auto before = nextAsmId();
  try {
    GetParam().call(commands);
    FAIL() << "no exception";
  } catch (const ResourcesException& e) {
    EXPECT_EQ(e.message(), GetParam().message);
  }
  EXPECT_EQ(nextAsmId(), before + 1) << "no id drawn for a refused builder";
}

INSTANTIATE_TEST_SUITE_P(
    Builders, RegisterCheckTest,
    ::testing::Values(
        RegisterCheckCase{"addi_rd", [](auto& c) { c.addi(-1, 0, 1); }, "addi command without valid register"},
        RegisterCheckCase{"andi_rs", [](auto& c) { c.andi(1, -1, 1); }, "andi command without valid register"},
        RegisterCheckCase{"ld", [](auto& c) { c.ld(-1, 3); }, "LD command without valid register"},
        RegisterCheckCase{"lcnt", [](auto& c) { c.lcnt(-1, 3); }, "LCNT command without valid register"},
        RegisterCheckCase{"st", [](auto& c) { c.st(-1, 3); }, "ST command without valid register"},
        RegisterCheckCase{"subr", [](auto& c) { c.subr(1, -1); }, "subr command without valid register"},
        RegisterCheckCase{"smap", [](auto& c) { c.smap(1, -1, 3); }, "SMAP command without valid register"},
        RegisterCheckCase{"brnz", [](auto& c) { c.brnz(-1, "L", 0); }, "BRNZ command without valid register"},
        RegisterCheckCase{"wvf", [](auto& c) { c.wvf(-1, 0, 0); }, "WVF command without valid register"},
        RegisterCheckCase{"prf", [](auto& c) { c.prf(1, -1, 0); }, "PRF command without valid register"},
        RegisterCheckCase{"wtrig", [](auto& c) { c.wtrig(-1, 1); }, "WTRIG command without valid register"},
        RegisterCheckCase{"ssl", [](auto& c) { c.ssl(-1); }, "SSL command without valid register"},
        RegisterCheckCase{"wvfs_flag_2", [](auto& c) { c.wvfs(2, 1, 0); }, "value 2 is out of range for 1 bits"}),
    test::CaseName());

std::shared_ptr<Waveform> waveformWith(const DeviceConstants& constants, std::vector<std::uint8_t> markerBits) {
  auto w = std::make_shared<Waveform>(constants, "w", Waveform::kindComputed);
  w->signal = Signal(32, std::move(markerBits));
  return w;
}

TEST(PlayConfigTest, ChannelMaskAndMarkerBits) {
  const auto constants = getDeviceConstants(deviceBriskSG);
  const AsmCommands mosket(deviceBriskSG);
  const AsmCommands vornik(deviceVarnLI);
  auto one = waveformWith(constants, {1});
  auto two = waveformWith(constants, {1, 2});
  EXPECT_EQ(mosket.makePlayConfig(one, true, 1, 0, false, -1, 0, false, 0).channelMask, 2);
  EXPECT_EQ(mosket.makePlayConfig(two, true, 1, 0, false, -1, 0, false, 0).channelMask, 3);
  EXPECT_EQ(mosket.makePlayConfig(two, false, 1, 0, false, -1, 0, false, 0).markerBits, 13);
  EXPECT_EQ(mosket.makePlayConfig(one, true, 1, 0, false, -1, 0, false, 0).markerBits, 4);
  EXPECT_EQ(vornik.makePlayConfig(two, false, 1, 0, false, -1, 0, false, 0).markerBits, 0);
  const auto none = mosket.makePlayConfig(nullptr, false, 1, 0, false, -1, 0, false, 0);
  EXPECT_EQ(none.noWaveform, 1);
  EXPECT_EQ(none.channelMask, 0);
}

TEST(PlayConfigTest, WordPacking) {
  PlayConfig hold;
  hold.channelMask = 3;
  hold.waveSelect = 0x3fff;
  hold.hold = 1;
  hold.rate = 2;
  const auto h = hold.toWord(-1);
  EXPECT_EQ(h & 3u, 1u);
  EXPECT_EQ((h >> 6) & 0x3fffu, 636u);
  EXPECT_EQ((h >> 23) & 1u, 1u);
  PlayConfig plain;
  plain.channelMask = 3;
  plain.rate = -1;
  const auto p = plain.toWord(-1);
  EXPECT_EQ((p >> 22) & 1u, 1u);
  EXPECT_EQ((p >> 2) & 0xfu, 0u);
  EXPECT_EQ(plain.toWord(5) >> 2 & 0xfu, 5u) << "the default stands in for a negative rate";
  PlayConfig full;
  full.channelMask = 2;
  full.rate = 9;
  full.waveSelect = 0x1234;
  full.auxOutput = 1;
  full.markerBits = 0x1f;
  full.modeBits = 7;
  full.precompFlags = 6;
  EXPECT_EQ(full.toWord(-1), 2u | 9u << 2 | 0x1234u << 6 | 2u << 20 | 0xfu << 24 | 3u << 28 | 2u << 30);
}

TEST(PlayConfigTest, EqualityLooksAtHoldOnlyWhenTheSecondRateIsPositive) {
  PlayConfig a, b;
  b.hold = 1;
  b.rate = 0;
  a.rate = 0;
  EXPECT_TRUE(configsEqual(a, b));
  a.rate = b.rate = 3;
  EXPECT_FALSE(configsEqual(a, b));
  b.callerFlag = 1;
  a.hold = 1;
  EXPECT_TRUE(configsEqual(a, b)) << "the caller flag is never compared";
}

TEST(AsmCommandsTest, PlayAttachesANodeAndRecordsTheWordOnAnUnindexedWaveform) {
  const auto constants = getDeviceConstants(deviceBriskSG);
  AsmCommands commands(deviceBriskSG);
  commands.setLine(17);
  auto w = waveformWith(constants, {0});
  const auto e = commands.play(w, false, 0, false, -1, 5, false, -1, 0, -1, 0);
  EXPECT_EQ(e.instruction.opcode, opNone);
  EXPECT_EQ(e.line, 17);
  ASSERT_TRUE(e.node);
  EXPECT_EQ(e.node->type, Node::typePlay);
  EXPECT_EQ(e.node->asmID, e.asmId);
  EXPECT_EQ(e.node->waveform, w);
  EXPECT_TRUE(w->used);
  EXPECT_EQ(w->playConfig, e.node->config.toWord(-1));
  w->index = 0;
  w->playConfig = 0;
  (void)commands.play(w, false, 0, false, 3, 5, false, -1, 0, -1, 0);
  EXPECT_EQ(w->playConfig, 0u) << "an indexed waveform keeps its word";
}

TEST(AsmCommandsTest, LabelsMessagesAndConsecutiveIds) {
  AsmCommands commands(deviceCorvan);
  commands.setLine(9);
  const auto a = commands.label("L");
  const auto b = commands.message("boom", true);
  const auto c = commands.branchLabel("L", 1);
  EXPECT_EQ(b.asmId, a.asmId + 1);
  EXPECT_EQ(c.asmId, a.asmId + 2);
  EXPECT_EQ(a.line, 0);
  EXPECT_EQ(b.instruction.label, "eboom");
  EXPECT_EQ(commands.message("note", false).instruction.label, "inote");
  EXPECT_EQ(c.instruction.opcode, asOpcode(opcode::jmp));
  EXPECT_EQ(c.protectedFlag, 1);
  EXPECT_EQ(c.line, 9);
}

TEST(AsmCommandsTest, SyncVornikSequences) {
  const AsmCommands commands(deviceVarnLI);
  auto texts = [](const AsmList& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.instruction.toText());
    return out;
  };
  EXPECT_EQ(texts(commands.syncVornik(5, 6, true)),
            (std::vector<std::string>{"\taddi R6, R0, 0", "\taddiu R6, R6, 1024", "\taddi R5, R0, 1", "\tst R5, 68",
                                      "\taddi R5, R0, 0", "\taddiu R5, R5, 2048", "\twtrig R5, R5", "\tst R0, 68",
                                      "\twtrig R6, R6", "\tst R0, 68"}));
  EXPECT_EQ(texts(commands.syncVornik(5, 6, false)),
            (std::vector<std::string>{"\taddi R6, R0, 0", "\taddiu R6, R6, 1024", "\taddi R5, R0, 0",
                                      "\taddiu R5, R5, 2048", "\twtrig R5, R5", "\taddi R5, R0, 1", "\tst R5, 69",
                                      "\twtrig R6, R6", "\tst R0, 69"}));
}

}  // namespace
}  // namespace qorvex::awg
