// Which CSV separators are refused when set: those a CSV reader cannot split
// on (empty, more than one character, a quote, a line break) or that fields
// written unquoted hold (letters, digits, ".", "+", "-").
#include "qxInterface/qxCore/save/csv/csv_separator.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qorvex {
namespace {

struct SeparatorCase {
  const char* label;
  std::string separator;
  const char* refusedBecause;  // nullptr: accepted
};

void PrintTo(const SeparatorCase& c, std::ostream* os) { *os << c.label; }

const SeparatorCase kCases[] = {
    {"Semicolon", ";", nullptr},
    {"Comma", ",", nullptr},
    {"Tab", "\t", nullptr},
    {"Space", " ", nullptr},
    {"Bar", "|", nullptr},
    {"SectionSign", "\xc2\xa7", nullptr},
    {"Empty", "", "an empty separator runs the fields together."},
    {"LineFeed", "\n", "a line break ends the record; it cannot separate fields."},
    {"CarriageReturn", "\r", "a line break ends the record; it cannot separate fields."},
    {"Quote", "\"", "the quote encloses fields; it cannot separate them."},
    {"TwoCharacters", "ab", "a CSV reader splits fields on one character only."},
    {"BrokenUtf8", "\xc2", "a CSV reader splits fields on one character only."},
    {"Digit", "0", "numbers and names are written unquoted and may hold it."},
    {"Letter", "e", "numbers and names are written unquoted and may hold it."},
    {"Point", ".", "numbers and names are written unquoted and may hold it."},
    {"Minus", "-", "numbers and names are written unquoted and may hold it."},
};

class CsvSeparatorTest : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(CsvSeparatorTest, IsAcceptedOrRefusedNamingTheValue) {
  const auto& c = GetParam();
  const auto refusal = csvSeparatorRefusal(c.separator);
  if (c.refusedBecause == nullptr) {
    EXPECT_EQ(refusal, "");
    return;
  }
  EXPECT_EQ(refusal.rfind("The CSV separator '", 0), 0U) << refusal;
  EXPECT_NE(refusal.find(c.refusedBecause), std::string::npos) << refusal;
}

INSTANTIATE_TEST_SUITE_P(Values, CsvSeparatorTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CsvSeparator, TheRefusalShowsTheValue) {
  EXPECT_EQ(csvSeparatorRefusal("ab"),
            "The CSV separator 'ab' is refused: a CSV reader splits fields on one character only.");
  EXPECT_EQ(csvSeparatorRefusal("\n"),
            "The CSV separator '\\n' is refused: a line break ends the record; it cannot separate fields.");
}

}  // namespace
}  // namespace qorvex
