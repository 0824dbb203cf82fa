#include "qxAWG/qxAWGCompilerLib/front-end/front_end_exception.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/value.hpp"

#include <boost/numeric/conversion/converter_policies.hpp>
#include <gtest/gtest.h>

#include <functional>

namespace qorvex::awg {
namespace {

struct ConversionCase {
  const char* name;
  std::function<std::string()> convert;  // the result as text, or the failure's what()
  std::string expected;
};
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

template <typename F>
std::function<std::string()> outcome(F f) {
  return [f] {
    try {
      return std::string("= ") + f();
    } catch (const std::exception& e) {
      return std::string("! ") + e.what();
    }
  };
}
auto asInt(Value v) { return outcome([v] { return std::to_string(v.toInt()); }); }
auto asUint(Value v) { return outcome([v] { return std::to_string(v.toUint()); }); }
auto asBool(Value v) { return outcome([v] { return std::string(v.toBool() ? "true" : "false"); }); }
auto asText(Value v) { return outcome([v] { return v.toString(); }); }
auto asDouble(Value v) { return outcome([v] { return std::to_string(v.toDouble()); }); }

const ConversionCase conversionCases[] = {
    {"IntOfLargestDouble", asInt(2147483647.9), "= 2147483647"},
    {"IntOfSmallestDouble", asInt(-2147483648.9), "= -2147483648"},
    {"IntNegativeOverflow", asInt(-2147483649.0), "! bad numeric conversion: negative overflow"},
    {"IntOfUnsignedRangeDouble", asInt(4294967295.0), "= -1"},
    {"IntOfTwoPow31", asInt(2147483648.0), "= -2147483648"},
    {"IntPositiveOverflow", asInt(4294967296.0), "! bad numeric conversion: positive overflow"},
    {"IntOfUnsigned", asInt(std::uint32_t{4294967295u}), "= -1"},
    {"IntOfBool", asInt(true), "= 1"},
    {"IntOfTextWithBlankAndTail", asInt(" 42abc"), "= 42"},
    {"IntOfTextWithoutDigits", asInt("abc"), "! invalid stol argument"},
    {"IntOfTextBeyond32Bits", asInt("3000000000"), "! stol argument out of range"},
    {"IntOfSmallestText", asInt("-2147483648"), "= -2147483648"},
    {"IntOfEmpty", asInt(Value()), "! unknown value type detected in toInt conversion"},
    {"UintOfSmallNegativeDouble", asUint(-0.9), "= 0"},
    {"UintOfMinusOne", asUint(-1.0), "! bad numeric conversion: negative overflow"},
    {"UintOfNegativeInt", asUint(std::int32_t{-1}), "! bad numeric conversion: negative overflow"},
    {"UintOfMinusOneText", asUint("-1"), "= 4294967295"},
    {"UintOfTextBeyond32Bits", asUint("4294967296"), "! stoul argument out of range"},
    {"UintOfTextWithoutDigits", asUint("x"), "! invalid stoul argument"},
    {"UintPositiveOverflow", asUint(4294967296.0), "! bad numeric conversion: positive overflow"},
    {"BoolOfCapitalTrue", asBool("True"), "= false"},
    {"BoolOfOneText", asBool("1"), "= false"},
    {"BoolOfTrueText", asBool("true"), "= true"},
    {"BoolOfTinyDouble", asBool(1e-16), "= false"},
    {"BoolOfSmallDouble", asBool(1e-15), "= true"},
    {"TextOfDouble", asText(0.1), "= 0.100000"},
    {"TextOfBool", asText(true), "= 1"},
    {"TextOfUnsigned", asText(std::uint32_t{4294967295u}), "= 4294967295"},
    {"TextOfNegativeInt", asText(std::int32_t{-7}), "= -7"},
    {"DoubleOfText", asDouble("2.5e1"), "= 25.000000"},
    {"DoubleOfBadText", asDouble("e5"), "! invalid stod argument"},
    {"DoubleOfHugeText", asDouble("1e999"), "! stod argument out of range"},
    {"DoubleOfEmpty", asDouble(Value()), "! unknown value type detected in toDouble conversion"},
};

class ValueConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ValueConversionTest, ConvertsOrFails) { EXPECT_EQ(GetParam().convert(), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Value, ValueConversionTest, ::testing::ValuesIn(conversionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ValueTest, EqualityNeedsTheSameTagAndToleratesTinyDoubleDifferences) {
  EXPECT_TRUE(Value(0.0) == Value(1e-16));
  EXPECT_FALSE(Value(0.0) == Value(1e-15));
  EXPECT_FALSE(Value(std::int32_t{1}) == Value(std::uint32_t{1}));
  EXPECT_FALSE(Value(std::int32_t{1}) == Value(1.0));
  EXPECT_TRUE(Value("a") == Value("a"));
  EXPECT_THROW((void)(Value() == Value()), ValueException);
  EXPECT_STREQ(ValueException().what(), "Value Exception");
}

TEST(ValueTest, OverflowsAreTheNumericCastErrors) {
  EXPECT_THROW(Value(-5.0).toUint(), boost::numeric::bad_numeric_cast);
  EXPECT_THROW(Value(1e10).toInt(), boost::numeric::positive_overflow);
}

TEST(ValueTest, EvalResultValueDefaults) {
  const EvalResultValue v;
  EXPECT_EQ(v.varType, vtNONE);
  EXPECT_EQ(v.argKind, akNONE);
  EXPECT_EQ(v.value.tag(), tagNONE);
  EXPECT_EQ(v.reg, -1);
}

}  // namespace
}  // namespace qorvex::awg
