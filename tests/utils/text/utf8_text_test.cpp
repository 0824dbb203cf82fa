#include "support/param_names.hpp"
#include "utils/text/utf8_text.hpp"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace qorvex
