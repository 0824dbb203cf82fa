// The compiler's tables stay valid through the process exit: an AWG module's
// worker still compiling then (left running when its join timed out) may
// still read them.
#include <gtest/gtest.h>


#include "qxAWG/qxAWGCompilerLib/backend/instruction.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_catalogue.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/mnemonic_table.hpp"
#include "support/param_names.hpp"
#include "support/statics_at_exit.hpp"

namespace qorvex::awg {
namespace {

using test::LateRead;
using test::StaticsAtExit;

const LateRead lateReads[] = {
    {"Mnemonics", [] { return mnemonicTable().at("brz") == 0xf3000000u; }},
    {"OpcodeMnemonic", [] { return mnemonicOf(asOpcode(mnemonicTable().at("addi"))) == "addi"; }},
    {"MessageCatalogue", [] { return !messageCatalogue().empty() && !messageCatalogue().begin()->second.empty(); }},
};

INSTANTIATE_TEST_SUITE_P(Compiler, StaticsAtExit, ::testing::ValuesIn(lateReads), test::CaseName());

}  // namespace
}  // namespace qorvex::awg
