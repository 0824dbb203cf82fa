// What a user reads after a mistake: the first error only, not the
// complaints that follow from it, and waveforms named by the calls the user
// wrote, never by the names the wavetable makes up for them.
#include "qxAWG/builtins/program_messages.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qorvex::awg {
namespace {

using test::ProgramCase;

class FirstErrorOnlyTest : public ::testing::TestWithParam<ProgramCase> {};

// Each source holds one mistake; the messages are its error alone.
const ProgramCase firstErrorCases[] = {
    {"unknown_variable_in_a_sum", deviceVarnLI, "var v = x + 1;\n",
     "Compiler Error (line: 1): tried to access unknown variable 'x'\n"},
    {"failed_wave_then_played", deviceVarnLI, "wave w = zeros(x) + 1;\nplayWave(w);\n",
     "Compiler Error (line: 1): tried to access unknown variable 'x'\n"},
    {"failed_var_then_read_twice", deviceVarnLI, "var v = foo(1) + 2;\nvar k = v + 3;\nwait(k);\n",
     "Compiler Error (line: 1): calling unknown function 'foo'\n"},
    {"failed_operand_under_unary_and_condition", deviceVarnLI,
     "var v = -y;\nif (!v) wait(1);\nwhile (v) wait(2);\nrepeat (v) wait(3);\n",
     "Compiler Error (line: 1): tried to access unknown variable 'y'\n"},
    {"failed_argument_of_a_user_function", deviceVarnLI, "var f(var a) { return a; }\nvar r = f(q * 2);\nwait(r);\n",
     "Compiler Error (line: 2): tried to access unknown variable 'q'\n"},
    {"failed_return_value", deviceVarnLI, "wave w(const n) {\n  return zeros(-1);\n}\nplayWave(w(2));\n",
     "Compiler Error (line: 2): argument 1 (length) of zeros must be positive\n"},
    {"failed_generator_in_a_product", deviceVarnLI, "wave w = gauss(64, 32) * 2;\nplayWave(w);\n",
     "Compiler Error (line: 1): function 'gauss' expects 3 or 4 arguments, 2 argument(s) given\n"},
    {"failed_condition_of_a_conditional", deviceVarnLI, "var v = (z > 1) ? 1 : 2;\nwait(v);\n",
     "Compiler Error (line: 1): tried to access unknown variable 'z'\n"},
    // A later write that succeeds makes the variable good again.
    {"written_again_after_failing", deviceVarnLI, "var v = x;\nv = 2;\nwait(v - u);\n",
     "Compiler Error (line: 1): tried to access unknown variable 'x'\n"
     "Compiler Error (line: 3): tried to access unknown variable 'u'\n"},
    // Errors that do not follow from another stay.
    {"never_assigned_is_still_an_error", deviceVarnLI, "var v;\nwait(v);\n",
     "Compiler Error (line: 2): tried to access uninitialized variable 'v'\n"},
};

TEST_P(FirstErrorOnlyTest, ReportsTheCauseAlone) { EXPECT_EQ(test::compiledMessages(GetParam()), GetParam().messages); }

INSTANTIATE_TEST_SUITE_P(Programs, FirstErrorOnlyTest, ::testing::ValuesIn(firstErrorCases),
                         [](const auto& info) { return std::string(info.param.label); });

class WaveformNamedAsWrittenTest : public ::testing::TestWithParam<ProgramCase> {};

const ProgramCase waveformNameCases[] = {
    {"played_call", deviceVarnLI, "playWave(marker(10, 1));\n",
     "Warning (line: 1): waveform 'marker(10, 1)' size 10 is below the minimal waveform length and will be "
     "zero-extended to 16 samples\n"},
    {"call_with_a_constant_named", deviceVarnLI, "const n = 10;\nwave w = marker(n, 1);\nplayWave(w);\n",
     "Warning (line: 3): waveform 'marker(n, 1)' size 10 is below the minimal waveform length and will be "
     "zero-extended to 16 samples\n"},
    {"index_assigned_twice", deviceVarnLI, "wave w = marker(32, 1);\nassignWaveIndex(w, 1);\nassignWaveIndex(w, 2);\n",
     "Compiler Error (line: 3): waveform marker(32, 1) has already assigned index\n"},
    // A wave the compiler makes for an operator is named by what it adds.
    {"sum_of_a_wave_and_a_number", deviceVarnLI, "wave w = marker(8, 1);\nwave u = w + 1;\nplayWave(u);\n",
     "Warning (line: 3): waveform 'add(marker(8, 1), rect(8, 1))' size 8 is below the minimal waveform length and "
     "will be zero-extended to 16 samples\n"},
};

TEST_P(WaveformNamedAsWrittenTest, NoMadeUpName) {
  const auto messages = test::compiledMessages(GetParam());
  EXPECT_EQ(messages, GetParam().messages);
  EXPECT_EQ(messages.find("__"), std::string::npos) << messages;
}

INSTANTIATE_TEST_SUITE_P(Programs, WaveformNamedAsWrittenTest, ::testing::ValuesIn(waveformNameCases),
                         [](const auto& info) { return std::string(info.param.label); });

class AcceptedCountsTest : public ::testing::TestWithParam<ProgramCase> {};

// A waveform function called with a count it does not take names every
// count it takes, as its registration gives them.
const ProgramCase acceptedCountCases[] = {
    {"chirp_too_few", deviceVarnLI, "wave w = chirp(64, 0);\n",
     "Compiler Error (line: 1): function 'chirp' expects 3 to 5 arguments, 2 argument(s) given\n"},
    {"chirp_too_many", deviceVarnLI, "wave w = chirp(64, 1, 0, 0.1, 0, 0);\n",
     "Compiler Error (line: 1): function 'chirp' expects 3 to 5 arguments, 6 argument(s) given\n"},
    {"placeholder_too_many", deviceVarnLI, "wave w = placeholder(64, 1, 1, 1);\n",
     "Compiler Error (line: 1): function 'placeholder' expects 1 to 3 arguments, 4 argument(s) given\n"},
};

TEST_P(AcceptedCountsTest, NamesEveryCountTaken) { EXPECT_EQ(test::compiledMessages(GetParam()), GetParam().messages); }

INSTANTIATE_TEST_SUITE_P(Programs, AcceptedCountsTest, ::testing::ValuesIn(acceptedCountCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qorvex::awg
