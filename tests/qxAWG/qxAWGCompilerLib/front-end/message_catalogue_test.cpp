#include "qxAWG/qxAWGCompilerLib/front-end/message_catalogue.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/message_format.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

namespace qorvex::awg {
namespace {

TEST(MessageCatalogueTest, HoldsEveryCodeFrom0To247AndNoOther) {
  const auto& table = messageCatalogue();
  ASSERT_EQ(table.size(), 248u);
  for (int code = 0; code < 248; ++code) {
    ASSERT_TRUE(table.count(code)) << code;
    EXPECT_FALSE(messageTemplate(code).empty()) << code;
  }
}

TEST(MessageCatalogueTest, MissingCodeFailsLikeTheMapLookup) {
  for (int code : {-1, 248, 1000}) {
    try {
      messageTemplate(code);
      FAIL() << code;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
  }
}

TEST(MessageCatalogueTest, UnusedCodesAreNeutral) {
  for (int code : {1, 2, 19, 20, 80, 103, 133, 162, 163, 164, 166, 243})
    EXPECT_EQ(messageTemplate(code), "unused message " + std::to_string(code));
}

// The numbers n of the "%n%" placeholders of a template.
std::set<int> placeholders(const std::string& text) {
  std::set<int> numbers;
  for (std::size_t pos = text.find('%'); pos != std::string::npos; pos = text.find('%', pos + 1)) {
    std::size_t end = pos + 1;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end > pos + 1 && end < text.size() && text[end] == '%') {
      numbers.insert(std::stoi(text.substr(pos + 1, end - pos - 1)));
      pos = end;
    }
  }
  return numbers;
}

TEST(MessageCatalogueTest, PlaceholdersAreNumberedFromOneWithoutGaps) {
  for (const auto& [code, text] : messageCatalogue()) {
    const auto numbers = placeholders(text);
    if (!numbers.empty()) {
      EXPECT_EQ(*numbers.rbegin(), static_cast<int>(numbers.size())) << code << ": " << text;
    }
  }
  EXPECT_EQ(placeholders(messageTemplate(57)), (std::set<int>{1, 2, 3}));
}

struct FormatCase {
  const char* name;
  std::string (*format)();
  const char* expected;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

const FormatCase formatCases[] = {
    {"EmptyFunction", [] { return formatMessageSSS(57, "void", "f", "()"); }, "function 'void f()' is empty"},
    {"MisspeltStatement", [] { return formatMessage(29); }, "case should only be called out of a switch statment"},
    {"MisspeltPositive", [] { return formatMessage(199); }, "PRNG seed expected to be positve"},
    {"MisspeltThan", [] { return formatMessageI(219, 100); },
     "using vect with more that 100 arguments is discouraged, use CSV files to define your waveforms instead"},
    {"ArgumentTypeChosenText", [] { return formatMessageSSIS(67, "var", "f", 1, "const"); },
     "type var given to function 'f' for argument 1, expected const"},
    {"TemplateWithSampleCall", [] { return formatMessageS(232, "playWave"); },
     "mixing of numbered and unnumbered channels [ playWave(1,w1,w2) ] is not allowed"},
    {"SecondPlaceholderFirst", [] { return formatMessageArgs(96, -5, 3, "marker"); },
     "marker value -5 is larger than the maximum possible value 3, will be capped to 3"},
    {"DoubleInDefaultForm", [] { return formatMessageArgs(5, 5e9, 32); }, "value 5e+09 is out of range for 32 bits"},
    {"UnsignedInDecimal", [] { return formatMessageArgs(12, 4294967296ull, 16384); },
     "program is too large to fit into memory - has 4294967296 instructions, maximum is 16384"},
    {"CStringAndCounts", [] { return formatMessageCIU(58, "wait", 1, 0); },
     "function 'wait' expects at least 1 argument(s), 0 arguments given"},
    {"TypeMismatch", [] { return formatMessageSS(171, "const", "CVAR"); }, "type mismatch, can't write const to CVAR"},
    {"Unexpected", [] { return formatMessage(247); }, "unexpected error"},
};

class MessageFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(MessageFormatTest, FillsTheTemplate) { EXPECT_EQ(GetParam().format(), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Catalogue, MessageFormatTest, ::testing::ValuesIn(formatCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MessageFormatTest, WrongValueCountsThrowSoACallSiteCannotSlipThrough) {
  EXPECT_THROW(formatMessage(57), boost::io::too_few_args);
  EXPECT_THROW(formatMessageS(57, "void"), boost::io::too_few_args);
  EXPECT_THROW(formatMessageS(247, "extra"), boost::io::too_many_args);
  EXPECT_THROW(formatMessageS(248, "x"), std::out_of_range);
}

}  // namespace
}  // namespace qorvex::awg
