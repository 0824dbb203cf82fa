#include "utils/exception/user_text.hpp"

#include <gtest/gtest.h>

#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

struct TextCase {
  const char* name;
  std::string what;
  const char* shown;
};
void PrintTo(const TextCase& c, std::ostream* os) { test::printFields(c, os); }

class UserText : public ::testing::TestWithParam<TextCase> {};

TEST_P(UserText, DropsClassNameAndCode) { EXPECT_EQ(userText(GetParam().what), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Messages, UserText,
    ::testing::Values(
        TextCase{"with_information", ClientException("QXAPIServerException", 0x8013, "Node /a is read-only.").what(),
                 "Attempt to set a read-only node: Node /a is read-only."},
        TextCase{"without_information", ApiTimeoutException().what(), "Command timed out."},
        TextCase{"unknown_code_keeps_only_the_information", ApiSampleLossException("Sample loss in '/a' detected.").what(),
                 "Sample loss in '/a' detected."},
        TextCase{"empty_information", ClientException("QXAPINotFoundException", 0x4003, "").what(), "Value or node not found."},
        TextCase{"plain_message_as_it_stands", "The node /a holds a double value.", "The node /a holds a double value."},
        TextCase{"status_words_inside_a_plain_message", "Path /a with status code: 3 - odd",
                 "Path /a with status code: 3 - odd"},
        TextCase{"truncated_form", "QXAPIServerException with status code: 12", "QXAPIServerException with status code: 12"}),
    test::CaseName());

}  // namespace
}  // namespace qorvex
