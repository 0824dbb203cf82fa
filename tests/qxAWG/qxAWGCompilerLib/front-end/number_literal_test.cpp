#include "qxAWG/qxAWGCompilerLib/front-end/cadl_parse_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qorvex::awg {
namespace {

struct LiteralCase {
  const char* name;
  const char* literal;
  double value;
};
void PrintTo(const LiteralCase& c, std::ostream* os) { *os << c.name; }

const LiteralCase literalCases[] = {
    {"Integer", "131072", 131072},
    {"LeadingZerosStayDecimal", "00012", 12},
    {"Fraction", "0.5", 0.5},
    {"TrailingPoint", "5.", 5},
    {"LeadingPoint", ".25", 0.25},
    {"Exponent", "1e6", 1e6},
    {"SignedExponent", "1.5E-3", 1.5e-3},
    {"Hexadecimal", "0x10", 16},
    {"UpperHexadecimal", "0X1f", 31},
    {"LargeInteger", "3000000000", 3000000000.0},
    {"SixteenDigits", "1234567890123456789", 1234567890123456789.0},
    {"HexRoundsToEven", "0x20000000000001", 9007199254740992.0},
    {"HexRoundsUp", "0x20000000000003", 9007199254740996.0},
    {"LongHex", "0x10000000000000000000", 75557863725914323419136.0},
    {"Largest", "1.7976931348623157e308", std::numeric_limits<double>::max()},
    {"DecimalOverflow", "1e400", std::numeric_limits<double>::infinity()},
};

class NumberLiteralTest : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(NumberLiteralTest, IsTheDoubleTheCLibraryReads) {
  const auto result = test::parseCadl(std::string("x = ") + GetParam().literal + ";");
  ASSERT_FALSE(result.failed) << result.messageLines();
  EXPECT_EQ(result.root->children[1]->number, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Literals, NumberLiteralTest, ::testing::ValuesIn(literalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NumberLiteralTest, IncompleteFormsSplitIntoTokens) {
  // "0x" without digits is 0 then x; "1e" is 1 then e; both are then syntax errors.
  EXPECT_EQ(test::parseCadl("y = 0x;").messageLines(), "Compiler Error (line: 1): syntax error, unexpected 'x' (column: 6)\n");
  EXPECT_EQ(test::parseCadl("y = 1e;").messageLines(), "Compiler Error (line: 1): syntax error, unexpected 'e' (column: 6)\n");
  EXPECT_EQ(test::parseCadl("y = 1.2.3;").messageLines(), "Compiler Error (line: 1): syntax error, unexpected '.3' (column: 8)\n");
}

}  // namespace
}  // namespace qorvex::awg
