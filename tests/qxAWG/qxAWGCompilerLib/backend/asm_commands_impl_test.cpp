#include "qxAWG/qxAWGCompilerLib/backend/asm_commands_impl.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/front_end_exception.hpp"
#include "qxAWG/qxAWGUtils/device_constants.hpp"
#include "support/param_names.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace qorvex::awg {
namespace {

struct Expected {
  std::int32_t opcode;
  std::int32_t a = -1;
  std::int32_t b = -1;
  std::int32_t c = -1;
  std::vector<std::uint32_t> immediates = {};
  std::vector<std::uint32_t> leading = {};
  std::string label = {};
};

struct GenerationCase {
  std::string name;
  std::uint32_t deviceType;
  std::function<AsmEntry(const AsmCommandsImpl&)> make;
  Expected expected;
};
void PrintTo(const GenerationCase& c, std::ostream* os) { *os << c.name; }

class GenerationTest : public ::testing::TestWithParam<GenerationCase> {};

TEST_P(GenerationTest, EmitsTheGenerationsForm) {
  const auto& c = GetParam();
  const auto impl = makeAsmCommandsImpl(c.deviceType);
  const AsmEntry e = c.make(*impl);
  const auto& r = e.instruction;
  EXPECT_EQ(r.opcode, c.expected.opcode);
  EXPECT_EQ(r.regA, c.expected.a);
  EXPECT_EQ(r.regB, c.expected.b);
  EXPECT_EQ(r.regC, c.expected.c);
  EXPECT_EQ(r.immediates, c.expected.immediates);
  EXPECT_EQ(r.operands, c.expected.leading);
  EXPECT_EQ(r.label, c.expected.label);
  EXPECT_EQ(e.line, 42);
  EXPECT_FALSE(e.node);
}

constexpr std::int32_t op(std::uint32_t v) { return asOpcode(v); }

INSTANTIATE_TEST_SUITE_P(
    Encoders, GenerationTest,
    ::testing::Values(
        GenerationCase{"vornik_branch_reg0_is_brz", 1, [](auto& i) { return i.branch(0, "L", 1, 42); },
                       {op(opcode::brz), -1, -1, 0, {}, {}, "L"}},
        GenerationCase{"mosket_branch_reg0_is_jmp", 2, [](auto& i) { return i.branch(0, "L", 1, 42); },
                       {op(opcode::jmp), -1, -1, -1, {}, {}, "L"}},
        GenerationCase{"mosket_branch_reg5_is_brz", 16, [](auto& i) { return i.branch(5, "L", 0, 42); },
                       {op(opcode::brz), -1, -1, 5, {}, {}, "L"}},
        GenerationCase{"vornik_wvf_rb0_stays_wvf", 4, [](auto& i) { return i.wvf(3, 0, 7, 42); },
                       {op(opcode::wvf), -1, 3, 0, {7}}},
        GenerationCase{"mosket_wvf_rb0_is_wvfe", 8, [](auto& i) { return i.wvf(3, 0, 7, 42); },
                       {op(opcode::wvfe), -1, -1, 3, {7}}},
        GenerationCase{"mosket_wvf_rb2", 8, [](auto& i) { return i.wvf(3, 2, 7, 42); },
                       {op(opcode::wvf), -1, 3, 2, {7}}},
        GenerationCase{"vornik_wvfi", 1, [](auto& i) { return i.wvfi(3, 0, 7, 42); },
                       {op(opcode::wvfi), -1, 3, 0, {7}}},
        GenerationCase{"mosket_wvfs_negative_flag_is_1", 2, [](auto& i) { return i.wvfs(-1, 4, 9, 42); },
                       {op(opcode::wvfs), -1, -1, 4, {9}, {1}}},
        GenerationCase{"mosket_wvfs_flag_0", 2, [](auto& i) { return i.wvfs(0, 4, 9, 42); },
                       {op(opcode::wvfs), -1, -1, 4, {9}, {0}}},
        GenerationCase{"mosket_wvft_is_wvfet", 32, [](auto& i) { return i.wvft(4, 9, 42); },
                       {op(opcode::wvfet), -1, -1, 4, {9}}},
        GenerationCase{"vornik_ssl_reg_reg", 1, [](auto& i) { return i.ssl(6, 42); }, {op(opcode::ssl), -1, 6, 6}},
        GenerationCase{"mosket_ssr_reg_zero", 2, [](auto& i) { return i.ssr(6, 42); }, {op(opcode::ssr), -1, 6, 0}},
        GenerationCase{"vornik_ldiotrig_96", 1, [](auto& i) { return i.ldiotrig(6, 42); },
                       {op(opcode::ld), 6, -1, -1, {96}}},
        GenerationCase{"mosket_ldiotrig_104", 2, [](auto& i) { return i.ldiotrig(6, 42); },
                       {op(opcode::ld), 6, -1, -1, {104}}},
        GenerationCase{"vornik_prefetch_is_wprf", 1, [](auto& i) { return i.prefetch(42); }, {op(opcode::wprf)}},
        GenerationCase{"mosket_prefetch_no_instruction", 2, [](auto& i) { return i.prefetch(42); }, {opNone}},
        GenerationCase{"mosket_wwvfq", 2, [](auto& i) { return i.wwvfq(42); }, {op(opcode::wprf)}},
        GenerationCase{"unknown_type_is_vornik", 3, [](auto& i) { return i.branch(0, "L", 0, 42); },
                       {op(opcode::brz), -1, -1, 0, {}, {}, "L"}}),
    test::CaseName());

struct RefusalCase {
  std::string name;
  std::uint32_t deviceType;
  std::function<AsmEntry(const AsmCommandsImpl&)> make;
  std::string message;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, ThrowsResourcesException) {
  const auto& c = GetParam();
  const auto impl = makeAsmCommandsImpl(c.deviceType);
  try {
    c.make(*impl);
    FAIL() << "no exception";
  } catch (const ResourcesException& e) {
    EXPECT_EQ(e.message(), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Missing, RefusalTest,
    ::testing::Values(RefusalCase{"vornik_wwvfq", 1, [](auto& i) { return i.wwvfq(1); }, "WWVFQ is not a valid opcode"},
                      RefusalCase{"vornik_wvfs", 4, [](auto& i) { return i.wvfs(0, 1, 2, 1); },
                                  "WVFS is not a valid opcode"},
                      RefusalCase{"vornik_wvft", 1, [](auto& i) { return i.wvft(1, 2, 1); },
                                  "WVFT is not a valid opcode"},
                      RefusalCase{"mosket_wvfi", 2, [](auto& i) { return i.wvfi(1, 0, 2, 1); },
                                  "WVFI is not a valid opcode"},
                      RefusalCase{"vornik_wvfi_second_register", 1, [](auto& i) { return i.wvfi(1, 2, 2, 1); },
                                  "WVFI command without valid register"}),
    test::CaseName());

TEST(AsmCommandsImplTest, MarkerBitsOnlyOnMosketAndEntriesDrawConsecutiveIds) {
  EXPECT_FALSE(makeAsmCommandsImpl(deviceVarnLI)->hasMarkerBits());
  EXPECT_TRUE(makeAsmCommandsImpl(deviceCorvan)->hasMarkerBits());
  const auto impl = makeAsmCommandsImpl(deviceBriskQA);
  const auto first = impl->ssl(1, 0).asmId;
  EXPECT_EQ(impl->ssr(1, 0).asmId, first + 1);
  EXPECT_EQ(impl->prefetch(0).asmId, first + 2);
}

}  // namespace
}  // namespace qorvex::awg
