// Built-ins called from whole programs through the compile driver: the
// messages a user sees, with their lines.
#include "qxAWG/qxAWGCompilerLib/core/awg_compiler_impl.hpp"

#include "program_messages.hpp"

#include <gtest/gtest.h>

namespace qorvex::awg {
namespace {

using test::compiledMessages;
using test::ProgramCase;
using test::programConfigFor;

class BuiltinPrograms : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(BuiltinPrograms, Messages) {
  const auto& c = GetParam();
  EXPECT_EQ(compiledMessages(c), c.messages);
}

const ProgramCase kPrograms[] = {
    {"UserRegisterRead", 1, "var a = getUserReg(3);\nvar b = getDigTrigger(2) + a;\n", ""},
    {"UserRegisterOutOfRange", 4, "var a;\na = getUserReg(16);\n",
     "Compiler Error (line: 2): getUserReg register arguments must be in the range of 0 to 15\n"},
    {"DigitalTrigger3OnCorvan", 2, "var t = getDigTrigger(3);\n",
     "Compiler Error (line: 1): 'getDigTrigger' index must be 1 or 2\n"},
    {"CounterOnVarnLI", 1, "var c = getCnt(0);\n", "Compiler Error (line: 1): function 'getCnt' not supported on VarnLI devices\n"},
    {"InfoFormatsConsts", 16, "const n = 3;\ninfo(\"n is %1%\", n);\n", "Info (line: 2): n is 3\n"},
    {"ErrorWithAVar", 16, "var v = 1;\nerror(\"%1%\", v);\n",
     "Compiler Error (line: 2): type var given to function 'error' for argument 2, expected string\n"},
    {"PlayOfAWaveVariable", 1, "wave w = zeros(64);\nplayWave(1, w);\nplayWave(w, w);\n", ""},
    {"PlayNegativeChannel", 16, "wave w = zeros(64);\nplayWave(-1, w);\n",
     "Compiler Error (line: 2): can't play channel -1, valid values for channel are from 1 to 2\n"},
    {"PlayThreeChannels", 1, "wave w = zeros(64);\nplayWave(w, w, w);\n",
     "Compiler Error (line: 2): can't play channel 3, valid values for channel are from 1 to 2\n"},
    {"IndexWithoutIndex", 2, "wave w = zeros(64);\nassignWaveIndex(w);\n",
     "Compiler Error (line: 2): assignWaveIndex: only const waveform index allowed\n"},
    // A failed argument is the only cause reported: no count complaint after it.
    {"FailedArgumentIsTheOnlyCause", 16, "wait(1);\nsetUserReg(0, undefinedName);\nsetUserReg(1, 2);\n",
     "Compiler Error (line: 2): tried to access unknown variable 'undefinedName'\n"},
    {"FailedArgumentOfANestedCall", 16, "setUserReg(0, getUserReg(nothing));\n",
     "Compiler Error (line: 1): tried to access unknown variable 'nothing'\n"},
    {"IndexBeyondTheTableNamesIndexAndSize", 16, "wave w = zeros(64);\nassignWaveIndex(w, 16000);\nplayWave(w);\n",
     "Compiler Error (line: 2): waveform index exceeds wavetable size - index 16000, wavetable size 16000\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, BuiltinPrograms, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qorvex::awg
