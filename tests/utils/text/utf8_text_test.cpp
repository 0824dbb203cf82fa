#include "support/param_names.hpp"
#include "utils/text/utf8_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace qorvex {
namespace {

struct CutCase {
  const char* name;
  std::string text;
  std::size_t maxBytes;
  std::string kept;
};
void PrintTo(const CutCase& c, std::ostream* os) { test::printFields(c, os); }

class Utf8Cut : public ::testing::TestWithParam<CutCase> {};

TEST_P(Utf8Cut, EndsOnACharacterBoundary) {
  const auto& c = GetParam();
  EXPECT_EQ(std::string(utf8Prefix(c.text, c.maxBytes)), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Cut,
    ::testing::Values(CutCase{"AsciiIsCutWhereAsked", "abcdef", 3, "abc"},
                      CutCase{"ShortTextStaysWhole", "fr\xC3\xA9q", 10, "fr\xC3\xA9q"},
                      CutCase{"TwoByteCharacterIsNotSplit", "fr\xC3\xA9q", 3, "fr"},
                      CutCase{"TwoByteCharacterEndingAtTheLimitStays", "fr\xC3\xA9q", 4, "fr\xC3\xA9"},
                      CutCase{"ThreeByteCharacterIsNotSplit", "a\xE2\x82\xAC", 3, "a"},
                      CutCase{"FourByteCharacterIsNotSplit", "a\xF0\x9F\x98\x80z", 4, "a"},
                      CutCase{"ZeroBytes", "\xC3\xA9", 0, ""},
                      CutCase{"StrayContinuationBytesAreCutLikeBytes", "a\x80\x80\x80\x80\x80", 4, "a\x80\x80\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8Character, IsTheWholeSequence) {
  const std::string text = "/fr\xC3\xA9q";
  EXPECT_EQ(std::string(utf8CharacterAt(text, 3)), "\xC3\xA9");
  EXPECT_EQ(std::string(utf8CharacterAt(text, 0)), "/");
  EXPECT_EQ(std::string(utf8CharacterAt(text, 99)), "");
}

// Received names that are not UTF-8 are refused naming them escaped: the
// message must itself decode, and say which bytes were wrong.
TEST(Utf8Check, TellsWellFormedTextAndEscapesTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"/dev1/demods/0/sample", "/dev1/demods/0/sample"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"/\xFF" "ev1", "/\\xffev1"},
      {"caf\xE9", "caf\\xe9"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},  // a surrogate is not UTF-8
      {"a\xE2\x82", "a\\xe2\\x82"},          // cut inside a character
      {"", ""},
  };
  for (const auto& [text, escaped] : cases) {
    EXPECT_EQ(isUtf8(text), text == escaped) << escaped;
    EXPECT_EQ(escapeForMessage(text), escaped);
  }
}

}  // namespace
}  // namespace qorvex
