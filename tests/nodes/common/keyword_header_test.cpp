#include "nodes/common/keyword_header.hpp"

#include "support/param_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qorvex {
namespace {

struct HeaderCase {
  std::string description;
  std::vector<std::string> keywords;
  std::string text;
};
void PrintTo(const HeaderCase& c, std::ostream* os) { test::printFields(c, os); }

class ParseKeywordHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ParseKeywordHeaderTest, SplitsKeywordsFromText) {
  const auto& c = GetParam();
  const auto header = parseKeywordHeader(c.description);
  EXPECT_EQ(header.keywords, c.keywords);
  EXPECT_EQ(header.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, ParseKeywordHeaderTest,
    ::testing::Values(HeaderCase{R"("a", "b": text)", {"a", "b"}, "text"},
                      HeaderCase{R"("a": )", {"a"}, ""},
                      HeaderCase{"plain text", {}, "plain text"},
                      HeaderCase{R"("on": Switch "on": again)", {"on"}, R"(Switch "on": again)"},
                      // The text after a header must be one line.
                      HeaderCase{"\"a\": first\nsecond", {}, "\"a\": first\nsecond"},
                      HeaderCase{"\"a\": first\rsecond", {}, "\"a\": first\rsecond"},
                      // Keywords are never empty; no ": " after the last one.
                      HeaderCase{R"("": text)", {}, R"("": text)"},
                      HeaderCase{R"("a", "b" text)", {}, R"("a", "b" text)"},
                      HeaderCase{R"("a",  "b": text)", {}, R"("a",  "b": text)"},
                      // A comma inside a keyword splits it.
                      HeaderCase{R"("x,y": t)", {"x", "y"}, "t"},
                      HeaderCase{"", {}, ""}), test::CaseName{.numbered = true});

TEST(FormatKeywordHeaderTest, QuotesAndJoinsKeywords) {
  EXPECT_EQ(formatKeywordHeader("T", {"on", "enable"}), R"("on", "enable": T)");
  EXPECT_EQ(formatKeywordHeader("T", {}), "T");
}

TEST(FormatKeywordHeaderTest, ParseUndoesFormat) {
  const std::vector<std::string> keywords{"sigin0", "signal_input0"};
  const auto header = parseKeywordHeader(formatKeywordHeader("Signal input 0", keywords));
  EXPECT_EQ(header.keywords, keywords);
  EXPECT_EQ(header.text, "Signal input 0");
}

TEST(ParseKeywordHeaderTest, LongDescriptionsDoNotExhaustTheStack) {
  // Tens of thousands of characters once overflowed a recursive matcher.
  std::vector<std::string> keywords(8000, "kw");
  const std::string longText(40000, 'x');
  const auto header = parseKeywordHeader(formatKeywordHeader(longText, keywords));
  EXPECT_EQ(header.keywords.size(), keywords.size());
  EXPECT_EQ(header.text, longText);

  const std::string unterminated = "\"" + std::string(60000, 'k');
  EXPECT_TRUE(parseKeywordHeader(unterminated).keywords.empty());
}

}  // namespace
}  // namespace qorvex
