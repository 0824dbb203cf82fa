#include "qxAWG/qxAWGCompilerLib/backend/awg_assembler.hpp"

#include "qxAWG/qxAWGCompilerLib/backend/instruction.hpp"
#include "support/param_names.hpp"
#include "support/sequencer_model/word_decoder.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace qorvex::awg {
namespace {

Assembler insn(std::uint32_t op, std::int32_t a, std::int32_t b, std::int32_t c, std::vector<std::uint32_t> imm = {},
               std::string label = {}, std::vector<std::uint32_t> leading = {}) {
  Assembler r;
  r.opcode = asOpcode(op);
  r.regA = a;
  r.regB = b;
  r.regC = c;
  r.immediates = std::move(imm);
  r.label = std::move(label);
  r.operands = std::move(leading);
  return r;
}

Assembler labelRecord(const std::string& name) {
  Assembler r;
  r.opcode = opLabel;
  r.label = name;
  return r;
}

struct Assembled {
  std::vector<std::uint32_t> words;
  std::string errors;
  bool threw = false;
};

Assembled assemble(const std::vector<Assembler>& records) {
  AWGAssembler assembler(getDeviceConstants(deviceBriskSG));
  Assembled out;
  try {
    assembler.assembleAsmList(records);
  } catch (const QXAWGCompilerException& e) {
    out.threw = true;
    EXPECT_STREQ(e.what(), "Syntax error while assembling machine code");
  }
  out.words = assembler.machineWords();
  out.errors = assembler.errorText();
  return out;
}

// One instruction, a label at address 12 for the branches, and the word
// decoded back into the fields it came from.
struct EncodingCase {
  std::string name;
  Assembler record;
  std::uint32_t word;
  test::DecodedWord decoded;
  bool mosket = true;
};
void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

class EncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(EncodingTest, RecordToWordToFields) {
  const auto& c = GetParam();
  std::vector<Assembler> records{c.record};
  for (int i = 0; i < 11; ++i) records.push_back(insn(opcode::nop, -1, -1, -1));
  records.push_back(labelRecord("L"));
  records.push_back(insn(opcode::end, -1, -1, -1));
  const auto out = assemble(records);
  ASSERT_FALSE(out.threw) << out.errors;
  ASSERT_FALSE(out.words.empty());
  EXPECT_EQ(out.words[0], c.word) << std::hex << out.words[0];
  const auto d = test::decodeWord(out.words[0], c.mosket);
  EXPECT_EQ(d.opcode, c.decoded.opcode);
  EXPECT_EQ(d.regHigh, c.decoded.regHigh);
  EXPECT_EQ(d.regLow, c.decoded.regLow);
  EXPECT_EQ(d.value, c.decoded.value);
  EXPECT_EQ(d.flag, c.decoded.flag);
}

using D = test::DecodedWord;
INSTANTIATE_TEST_SUITE_P(
    EveryFormat, EncodingTest,
    ::testing::Values(
        EncodingCase{"end", insn(opcode::end, -1, -1, -1), 0x00000000, D{0, 0, 0, 0, 0}},
        EncodingCase{"nop_is_addi_zero", insn(opcode::nop, -1, -1, -1), 0x40000000, D{opcode::addi, 0, 0, 0, 0}},
        EncodingCase{"prf", insn(opcode::prf, -1, 4, 5, {9}), 0x14500009, D{opcode::prf, 4, 5, 9, 0}},
        EncodingCase{"wvf", insn(opcode::wvf, -1, 2, 3, {0x80}), 0x22300080, D{opcode::wvf, 2, 3, 0x80, 0}},
        EncodingCase{"wvfi_vornik", insn(opcode::wvfi, -1, 6, 0, {3}), 0x36000003, D{opcode::wvfi, 6, 0, 3, 0},
                     false},
        EncodingCase{"wvfs_flag_in_bit_24", insn(opcode::wvfs, -1, -1, 2, {7}, {}, {1}), 0x31200007,
                     D{opcode::wvfs, 0, 2, 7, 1}},
        EncodingCase{"addi", insn(opcode::addi, 1, -1, 0, {5}), 0x41000005, D{opcode::addi, 1, 0, 5, 0}},
        EncodingCase{"addi_negative_cut_to_20_bits", insn(opcode::addi, 1, -1, 2, {0xffffffffu}), 0x412fffff,
                     D{opcode::addi, 1, 2, 0xfffff, 0}},
        EncodingCase{"addiu", insn(opcode::addiu, 3, -1, 3, {0x400}), 0x53300400, D{opcode::addiu, 3, 3, 0x400, 0}},
        EncodingCase{"addr", insn(opcode::addr, -1, 2, 3), 0x62300000, D{opcode::addr, 2, 3, 0, 0}},
        EncodingCase{"subr", insn(opcode::subr, -1, 2, 3), 0x62300001, D{opcode::subr, 2, 3, 0, 0}},
        EncodingCase{"andr", insn(opcode::andr, -1, 4, 1), 0x64100002, D{opcode::andr, 4, 1, 0, 0}},
        EncodingCase{"orr", insn(opcode::orr, -1, 4, 1), 0x64100003, D{opcode::orr, 4, 1, 0, 0}},
        EncodingCase{"xnorr", insn(opcode::xnorr, -1, 4, 1), 0x64100004, D{opcode::xnorr, 4, 1, 0, 0}},
        EncodingCase{"ssl", insn(opcode::ssl, -1, 4, 0), 0x64000005, D{opcode::ssl, 4, 0, 0, 0}},
        EncodingCase{"ssr", insn(opcode::ssr, -1, 4, 4), 0x64400006, D{opcode::ssr, 4, 4, 0, 0}},
        EncodingCase{"xorr", insn(opcode::xorr, -1, 15, 14), 0x6fe00007, D{opcode::xorr, 15, 14, 0, 0}},
        EncodingCase{"andi", insn(opcode::andi, 7, -1, 8, {0x7ffff}), 0x7787ffff, D{opcode::andi, 7, 8, 0x7ffff, 0}},
        EncodingCase{"andiu", insn(opcode::andiu, 7, -1, 8, {1}), 0x87800001, D{opcode::andiu, 7, 8, 1, 0}},
        EncodingCase{"ori", insn(opcode::ori, 1, -1, 1, {2}), 0x91100002, D{opcode::ori, 1, 1, 2, 0}},
        EncodingCase{"oriu", insn(opcode::oriu, 1, -1, 1, {2}), 0xa1100002, D{opcode::oriu, 1, 1, 2, 0}},
        EncodingCase{"xnori", insn(opcode::xnori, 1, -1, 1, {31}), 0xb110001f, D{opcode::xnori, 1, 1, 31, 0}},
        EncodingCase{"xnoriu", insn(opcode::xnoriu, 1, -1, 1, {31}), 0xc110001f, D{opcode::xnoriu, 1, 1, 31, 0}},
        EncodingCase{"ld", insn(opcode::ld, 4, -1, -1, {34}), 0xd4000022, D{opcode::ld, 4, 0, 34, 0}},
        EncodingCase{"wtrig", insn(opcode::wtrig, -1, 5, 5), 0xe5500000, D{opcode::wtrig, 5, 5, 0, 0}},
        EncodingCase{"wprf", insn(opcode::wprf, -1, -1, -1), 0xf0000000, D{opcode::wprf, 0, 0, 0, 0}},
        EncodingCase{"wwvf", insn(opcode::wwvf, -1, -1, -1), 0xf1000000, D{opcode::wwvf, 0, 0, 0, 0}},
        EncodingCase{"cwvf_24_bits", insn(opcode::cwvf, -1, -1, -1, {0xabcdef}), 0xf2abcdef,
                     D{opcode::cwvf, 0, 0, 0xabcdef, 0}},
        EncodingCase{"brz_to_label", insn(opcode::brz, -1, -1, 1, {}, "L"), 0xf310000c, D{opcode::brz, 0, 1, 12, 0}},
        EncodingCase{"brnz", insn(opcode::brnz, -1, -1, 2, {}, "L"), 0xf420000c, D{opcode::brnz, 0, 2, 12, 0}},
        EncodingCase{"brgz", insn(opcode::brgz, -1, -1, 3, {}, "L"), 0xf530000c, D{opcode::brgz, 0, 3, 12, 0}},
        EncodingCase{"st", insn(opcode::st, -1, -1, 4, {34}), 0xf6400022, D{opcode::st, 0, 4, 34, 0}},
        EncodingCase{"st_last_user_register", insn(opcode::st, -1, -1, 4, {1023}), 0xf64003ff,
                     D{opcode::st, 0, 4, 1023, 0}},
        EncodingCase{"trap", insn(opcode::trap, -1, -1, -1), 0xf7000000, D{opcode::trap, 0, 0, 0, 0}},
        EncodingCase{"irpt", insn(opcode::irpt, -1, -1, -1), 0xf8000000, D{opcode::irpt, 0, 0, 0, 0}},
        EncodingCase{"cwvfr", insn(opcode::cwvfr, -1, -1, 9), 0xf9900000, D{opcode::cwvfr, 0, 9, 0, 0}},
        EncodingCase{"wvfe", insn(opcode::wvfe, -1, -1, 9, {16}), 0xfa900010, D{opcode::wvfe, 0, 9, 16, 0}},
        EncodingCase{"wvfei", insn(opcode::wvfei, -1, -1, 9, {16}), 0xfb900010, D{opcode::wvfei, 0, 9, 16, 0}},
        EncodingCase{"wvfet", insn(opcode::wvfet, -1, -1, 9, {16}), 0xfc900010, D{opcode::wvfet, 0, 9, 16, 0}},
        EncodingCase{"wtrigi", insn(opcode::wtrigi, -1, -1, -1, {31}), 0xfd00001f, D{opcode::wtrigi, 0, 0, 31, 0}},
        EncodingCase{"jmp_to_label", insn(opcode::jmp, -1, -1, -1, {}, "L"), 0xfe00000c, D{opcode::jmp, 0, 0, 12, 0}},
        EncodingCase{"sync", insn(opcode::sync, -1, -1, -1), 0xff000000, D{opcode::sync, 0, 0, 0, 0}}),
    test::CaseName());

// One faulty record after two labels: the error is filed under its
// position counting labels (3), and the word is still produced.
struct ErrorCase {
  std::string name;
  Assembler record;
  std::string message;
  std::uint32_t word;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class OperandErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(OperandErrorTest, RecordedUnderTheRecordAndAssemblyThrows) {
  const auto& c = GetParam();
  const auto out = assemble({labelRecord("A"), labelRecord("B"), c.record});
  EXPECT_TRUE(out.threw);
  EXPECT_EQ(out.errors, "Assembler Error (line: 3): " + c.message + "\n");
  ASSERT_EQ(out.words.size(), 1u) << "no end word after a failed assembly";
  EXPECT_EQ(out.words[0], c.word) << std::hex << out.words[0];
}

INSTANTIATE_TEST_SUITE_P(
    Messages, OperandErrorTest,
    ::testing::Values(
        ErrorCase{"register_16", insn(opcode::addi, 16, -1, 0, {5}), "register does not exist", 0x40000005},
        ErrorCase{"register_20", insn(opcode::addi, 20, -1, 0, {5}), "register does not exist", 0x40000005},
        ErrorCase{"class3_one_operand", insn(opcode::addi, 1, -1, -1),
                  "instruction addi (opcode 3) expects at least 2 argument(s), 1 argument(s) given", 0},
        ErrorCase{"class4_missing_operand", insn(opcode::brz, -1, -1, -1),
                  "instruction brz (opcode 4) expects at least 1 argument(s), 0 argument(s) given", 0},
        ErrorCase{"value_too_wide", insn(opcode::addi, 1, -1, 0, {0x100000}),
                  "value 1048576 is out of range for 20 bits", 0x41000000},
        ErrorCase{"wvfs_flag_2", insn(opcode::wvfs, -1, -1, 2, {7}, {}, {2}), "value 2 is out of range for 1 bits",
                  0x30200007},
        ErrorCase{"wtrigi_32", insn(opcode::wtrigi, -1, -1, -1, {32}), "value 32 is out of range for 5 bits",
                  0xfd000000},
        ErrorCase{"register_arithmetic_three_operands", insn(opcode::addr, -1, 2, 3, {5}),
                  "addr, subr, andr, orr and xnorr expect exactly 2 arguments", 0x62300005},
        ErrorCase{"end_with_operand", insn(opcode::end, 1, -1, -1),
                  "instruction end (opcode 0) expects 0 arguments", 0},
        ErrorCase{"ld_one_operand", insn(opcode::ld, 1, -1, -1), "instruction ld (opcode 1) expects 2 arguments", 0},
        ErrorCase{"class4_three_operands", insn(opcode::st, -1, 1, 2, {3}),
                  "instruction st (opcode 4) expects 2 arguments", 0xf6000000},
        ErrorCase{"trap_with_operand", insn(opcode::trap, -1, -1, 1),
                  "instruction trap (opcode 4) expects 2 arguments", 0},
        ErrorCase{"value_where_register_expected", insn(opcode::cwvfr, -1, -1, -1, {3}),
                  "wrong argument type, expected register", 0xf9000000},
        ErrorCase{"register_where_value_expected", insn(opcode::jmp, -1, -1, 2),
                  "wrong argument type, expected value", 0xfe000000},
        ErrorCase{"user_register_1024", insn(opcode::st, -1, -1, 4, {1024}),
                  "user register does not exist, just 1024 registers available", 0xf6400000},
        ErrorCase{"label_not_found", insn(opcode::brz, -1, -1, 1, {}, "nowhere"), "label 'nowhere' not found",
                  0xf3100000}),
    test::CaseName());

TEST(AssemblerTest, ResolvesForwardLabelsAppendsEndAndPrintsTheListing) {
  AWGAssembler assembler(getDeviceConstants(deviceVarnLI));
  assembler.assembleAsmList({labelRecord("L"), insn(opcode::addi, 1, -1, 0, {5}), insn(opcode::brz, -1, -1, 1, {}, "L"),
                             insn(opcode::jmp, -1, -1, -1, {}, "M"), labelRecord("M")});
  EXPECT_EQ(assembler.machineWords(), (std::vector<std::uint32_t>{0x41000005, 0xf3100000, 0xfe000003, 0}));
  EXPECT_EQ(assembler.errorText(), "");
  std::ostringstream listing;
  assembler.printListing(0, listing);
  EXPECT_EQ(listing.str(),
            "L\n"
            "00000000: 41000005 \taddi R1, R0, 5\n"
            "00000001: f3100000 \tbrz R1, L\n"
            "00000002: fe000003 \tjmp M\n"
            "M\n"
            "00000003: 00000000\tend\n");
}

TEST(AssemblerTest, ListThatEndsWithEndGetsNoSecondEndAndEmptyListNoWords) {
  AWGAssembler assembler(getDeviceConstants(deviceVarnLI));
  assembler.assembleAsmList({insn(opcode::nop, -1, -1, -1), insn(opcode::end, -1, -1, -1)});
  EXPECT_EQ(assembler.machineWords(), (std::vector<std::uint32_t>{0x40000000, 0}));
  assembler.assembleAsmList({});
  EXPECT_TRUE(assembler.machineWords().empty());
  EXPECT_EQ(assembler.errorText(), "");
}

TEST(AssemblerTest, DuplicateLabelIsAnErrorUnderLineOneAndBranchesTakeTheFirst) {
  const auto out = assemble({labelRecord("L"), insn(opcode::nop, -1, -1, -1), labelRecord("L"),
                             insn(opcode::jmp, -1, -1, -1, {}, "L")});
  EXPECT_TRUE(out.threw);
  EXPECT_EQ(out.errors, "Assembler Error (line: 1): label L defined more than once\n\n");
  EXPECT_EQ(out.words, (std::vector<std::uint32_t>{0x40000000, 0xfe000000}));
}

TEST(AssemblerTest, CollectsEveryErrorOfAProgramInOrder) {
  const auto out = assemble({insn(opcode::addi, 16, -1, 0, {5}), insn(opcode::nop, -1, -1, -1),
                             insn(opcode::brz, -1, -1, 1, {}, "X")});
  EXPECT_TRUE(out.threw);
  EXPECT_EQ(out.errors,
            "Assembler Error (line: 1): register does not exist\n"
            "Assembler Error (line: 3): label 'X' not found\n");
  EXPECT_EQ(out.words.size(), 3u);
}

}  // namespace
}  // namespace qorvex::awg
