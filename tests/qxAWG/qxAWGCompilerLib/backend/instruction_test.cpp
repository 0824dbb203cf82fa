#include "qxAWG/qxAWGCompilerLib/backend/instruction.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/mnemonic_table.hpp"
#include "support/param_names.hpp"

#include <gtest/gtest.h>

namespace qorvex::awg {
namespace {

struct TraitsCase {
  std::string name;
  std::uint32_t op;
  std::int32_t formatClass;
  std::int32_t registerUse;
  std::int32_t cycles;
};
void PrintTo(const TraitsCase& c, std::ostream* os) { test::printFields(c, os); }

class OpcodeTraitsTest : public ::testing::TestWithParam<TraitsCase> {};

TEST_P(OpcodeTraitsTest, TableColumns) {
  const auto& c = GetParam();
  EXPECT_EQ(formatClass(asOpcode(c.op)), c.formatClass);
  EXPECT_EQ(registerUse(asOpcode(c.op)), c.registerUse);
  EXPECT_EQ(cycleCount(asOpcode(c.op)), c.cycles);
}

INSTANTIATE_TEST_SUITE_P(
    Opcodes, OpcodeTraitsTest,
    ::testing::Values(TraitsCase{"end", 0x0, 0, 0, 0}, TraitsCase{"nop", 0x1, 3, 0, 1},
                      TraitsCase{"prf", 0x10000000, 3, 1, 1}, TraitsCase{"wvfs", 0x30000001, 3, 1, 1},
                      TraitsCase{"addi", 0x40000000, 3, 3, 1}, TraitsCase{"xorr", 0x60000007, 3, 7, 1},
                      TraitsCase{"xnoriu", 0xc0000000, 3, 3, 1}, TraitsCase{"ld", 0xd0000000, 1, 2, 1},
                      TraitsCase{"wtrig", 0xe0000000, 3, 1, 1}, TraitsCase{"wprf", 0xf0000000, 4, 0, 1},
                      TraitsCase{"brz", 0xf3000000, 4, 1, 3}, TraitsCase{"brgz", 0xf5000000, 4, 1, 3},
                      TraitsCase{"st", 0xf6000000, 4, 1, 1}, TraitsCase{"cwvfr", 0xf9000000, 4, 1, 1},
                      TraitsCase{"wtrigi", 0xfd000000, 4, 0, 1}, TraitsCase{"sync", 0xff000000, 4, 0, 1},
                      TraitsCase{"label", 2, 0, 0, 0}, TraitsCase{"none", 0xffffffff, 0, 0, 0},
                      TraitsCase{"unknown", 0x60000008, 0, 0, 0}),
    test::CaseName());

TEST(MnemonicOfTest, EveryOpcodeOfTheTableMapsBackToItsFirstName) {
  for (const auto& [name, op] : mnemonicTable()) {
    const auto& back = mnemonicOf(asOpcode(op));
    EXPECT_EQ(mnemonicTable().at(back), op) << name;
    EXPECT_LE(back, name) << "the first key in table order wins";
  }
  EXPECT_EQ(mnemonicOf(asOpcode(opcode::wprf)), "wprf");
  EXPECT_EQ(mnemonicOf(-1), "");
  EXPECT_EQ(mnemonicOf(0x60000008), "");
}

struct TextCase {
  std::string name;
  Assembler record;
  std::string text;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class ToTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ToTextTest, OneLine) { EXPECT_EQ(GetParam().record.toText(), GetParam().text); }

Assembler record(std::uint32_t op, std::int32_t a, std::int32_t b, std::int32_t c, std::vector<std::uint32_t> imm = {},
                 std::string label = {}, std::string comment = {}, std::vector<std::uint32_t> leading = {}) {
  Assembler r;
  r.opcode = asOpcode(op);
  r.regA = a;
  r.regB = b;
  r.regC = c;
  r.immediates = std::move(imm);
  r.label = std::move(label);
  r.comment = std::move(comment);
  r.operands = std::move(leading);
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Records, ToTextTest,
    ::testing::Values(
        TextCase{"addi", record(opcode::addi, 1, -1, 0, {5}), "\taddi R1, R0, 5"},
        TextCase{"branch", record(opcode::brz, -1, -1, 3, {}, "L"), "\tbrz R3, L"},
        TextCase{"label", record(opLabel, -1, -1, -1, {}, "L"), "L:"},
        TextCase{"no_operands", record(opcode::wwvf, -1, -1, -1), "\twwvf"},
        TextCase{"negative_immediate_unsigned", record(opcode::addi, 1, -1, 0, {0xffffffffu}),
                 "\taddi R1, R0, 4294967295"},
        TextCase{"leading_operand", record(opcode::wvfs, -1, -1, 2, {7}, {}, {}, {1}), "\twvfs 1, R2, 7"},
        TextCase{"short_comment_padded", record(opcode::nop, -1, -1, -1, {}, {}, "x"),
                 "\tnop" + std::string(21, ' ') + "// x"},
        TextCase{"long_text_not_cut", record(opcode::addi, 10, -1, 11, {4294967295u}, {}, "c"),
                 "\taddi R10, R11, 4294967295// c"}),
    test::CaseName());

}  // namespace
}  // namespace qorvex::awg
