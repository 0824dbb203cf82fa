// The compiler's tables stay valid through the process exit: an AWG module's
// worker still compiling then (left running when its join timed out) may
// still read them.
#include <gtest/gtest.h>

#include <ostream>

#include "qxAWG/qxAWGCompilerLib/backend/instruction.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_catalogue.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/mnemonic_table.hpp"
#include "support/after_static_destructors.hpp"
#include "support/param_names.hpp"

namespace qorvex::awg {
namespace {

struct LateRead {
  const char* name;
  bool (*read)();  // reads the static through its accessor and checks what it holds
};
void PrintTo(const LateRead& c, std::ostream* os) { *os << c.name; }

const LateRead lateReads[] = {
    {"Mnemonics", [] { return mnemonicTable().at("brz") == 0xf3000000u; }},
    {"OpcodeMnemonic", [] { return mnemonicOf(asOpcode(mnemonicTable().at("addi"))) == "addi"; }},
    {"MessageCatalogue", [] { return !messageCatalogue().empty() && !messageCatalogue().begin()->second.empty(); }},
};

class CompilerStaticsAtExit : public ::testing::TestWithParam<LateRead> {};

TEST_P(CompilerStaticsAtExit, StayValidThroughTheProcessExit) {
  const LateRead c = GetParam();
  EXPECT_EXIT(test::exitAndCheckAfterStaticDestructors(c.read), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Compiler, CompilerStaticsAtExit, ::testing::ValuesIn(lateReads), test::CaseName());

}  // namespace
}  // namespace qorvex::awg
