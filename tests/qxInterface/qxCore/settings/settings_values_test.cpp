#include "qxInterface/qxCore/settings/settings_values.hpp"
#include "support/param_names.hpp"

#include "io/protocol/device/qxcom/vector_element_type.hpp"
#include "qxInterface/qxCore/waves/core_vector_data.hpp"
#include "support/exception_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace qorvex {
namespace {

template <class T>
std::vector<std::uint8_t> bytesOf(std::initializer_list<T> values) {
  std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

struct ScalarCase {
  const char* name;
  double value;
  const char* text;
};
void PrintTo(const ScalarCase& c, std::ostream* os) { test::printFields(c, os); }

class ScalarForms : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(ScalarForms, WriteSeventeenDigitsAndReadBack) {
  const auto& c = GetParam();
  EXPECT_EQ(formatSettingScalar(c.value), c.text);
  const double back = parseSettingScalar(c.text);
  if (std::isnan(c.value)) {
    EXPECT_TRUE(std::isnan(back));
  } else {
    EXPECT_EQ(back, c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, ScalarForms,
                         ::testing::Values(ScalarCase{"one", 1, "1"}, ScalarCase{"tenth", 0.1, "0.10000000000000001"},
                                           ScalarCase{"small", 1e-05, "1.0000000000000001e-05"},
                                           ScalarCase{"large", 1234567, "1234567"},
                                           ScalarCase{"negative", -2.5, "-2.5"},
                                           ScalarCase{"nan", std::numeric_limits<double>::quiet_NaN(), "nan"},
                                           ScalarCase{"negativeNan", -std::numeric_limits<double>::quiet_NaN(), "nan"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScalarText, OnlyWhiteSpaceMayFollowTheNumber) {
  EXPECT_EQ(parseSettingScalar("  2.5 "), 2.5);
  EXPECT_TRUE(std::isnan(parseSettingScalar("1.5 V")));
  EXPECT_TRUE(std::isnan(parseSettingScalar("")));
  EXPECT_TRUE(std::isnan(parseSettingScalar("abc")));
}

TEST(ComplexForm, WritesRealImagAndTypeAndReadsThemBack) {
  SettingsTree element;
  putComplexSetting(element, {1.5, -0.1});
  EXPECT_EQ(element.get<std::string>("real"), "1.5");
  EXPECT_EQ(element.get<std::string>("imag"), "-0.10000000000000001");
  EXPECT_EQ(element.get<std::string>("<xmlattr>.complextype"), "double");
  EXPECT_EQ(readComplexSetting(element), std::complex<double>(1.5, -0.1));
  element.erase("imag");
  EXPECT_EQ(test::messageOf([&] { readComplexSetting(element); }), "complex value without 'imag'");
  element.put("imag", "x");
  EXPECT_EQ(test::messageOf([&] { readComplexSetting(element); }), "complex value whose 'imag' is no number: 'x'");
}

struct VectorCase {
  const char* name;
  std::uint32_t type;
  std::vector<std::uint8_t> bytes;
  const char* text;
  const char* typeText;
};
void PrintTo(const VectorCase& c, std::ostream* os) { test::printFields(c, os); }

class VectorForms : public ::testing::TestWithParam<VectorCase> {};

TEST_P(VectorForms, WriteAndParseBack) {
  const auto& c = GetParam();
  CoreVectorData vector;
  vector.elementType = c.type;
  vector.setData(std::make_shared<ByteBuffer>(c.bytes));
  SettingsTree nodes;
  ASSERT_TRUE(putVectorSetting(nodes, "a.ch0.b", vector));
  const SettingsTree& element = nodes.get_child("a.ch0.b");
  EXPECT_EQ(element.data(), c.text);
  EXPECT_EQ(element.get<std::string>("<xmlattr>.vectortype"), c.typeText);
  const ParsedVector parsed = parseVectorText(parseVectorType(c.typeText), c.text);
  EXPECT_EQ(parsed.elementType, c.type);
  if (c.type == QX_VECTOR_ELEMENT_TYPE_ASCIIZ) {
    EXPECT_EQ(parsed.bytes, (std::vector<std::uint8_t>{'a', 'b', 'c', 0}));
    EXPECT_EQ(parsed.count, 4u);
  } else if (c.type != QX_VECTOR_ELEMENT_TYPE_FLOAT && c.type != QX_VECTOR_ELEMENT_TYPE_DOUBLE) {
    EXPECT_EQ(parsed.bytes, c.bytes);  // exact for the integer and the short complex texts
    EXPECT_EQ(parsed.count * vectorElementTypeSize(c.type), c.bytes.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, VectorForms,
    ::testing::Values(
        VectorCase{"uint8", 0, {1, 200}, "1,200", "uint8"},
        VectorCase{"uint16", 1, bytesOf<std::uint16_t>({0, 65535}), "0,65535", "uint16"},
        VectorCase{"uint32", 2, bytesOf<std::uint32_t>({7, 4294967295u}), "7,4294967295", "uint32"},
        VectorCase{"uint64", 3, bytesOf<std::uint64_t>({18446744073709551615ull}), "18446744073709551615", "uint64"},
        VectorCase{"float", 4, bytesOf<float>({0.1f, 1234567.f}), "0.1,1.23457e+06", "float"},
        VectorCase{"double", 5, bytesOf<double>({0.1, 1234567}), "0.1,1.23457e+06", "double"},
        VectorCase{"asciiz", 6, {'a', 'b', 'c', 0, 'x'}, "abc", "6"},
        VectorCase{"complexFloat", 7, bytesOf<float>({1, -2, 0.5f, 0}), "1|-2,0.5|0", "complex_float"},
        VectorCase{"complexDouble", 8, bytesOf<double>({1, -2, 0.5, 0}), "1|-2,0.5|0", "complex_double"},
        VectorCase{"empty", 5, {}, "", "double"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TokenError {
  const char* name;
  std::uint32_t type;
  const char* text;
  const char* message;
};
void PrintTo(const TokenError& c, std::ostream* os) { test::printFields(c, os); }

class VectorTokenErrors : public ::testing::TestWithParam<TokenError> {};

TEST_P(VectorTokenErrors, AreRefusedNotWrapped) {
  const auto& c = GetParam();
  EXPECT_EQ(test::messageOf([&] { parseVectorText(c.type, c.text); }), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, VectorTokenErrors,
    ::testing::Values(TokenError{"uint8Above", 0, "1,300", "stoul argument out of range"},
                      TokenError{"uint16Above", 1, "65536", "stoul argument out of range"},
                      TokenError{"uint32Above", 2, "4294967296", "stoul argument out of range"},
                      TokenError{"uint64Above", 3, "18446744073709551616", "stoull argument out of range"},
                      TokenError{"uint8Negative", 0, "-1", "stoul argument out of range"},
                      TokenError{"uint64Negative", 3, " -5", "stoull argument out of range"},
                      TokenError{"uint32NoNumber", 2, "1,x", "invalid stoul argument"},
                      TokenError{"floatAbove", 4, "1e40", "stof argument out of range"},
                      TokenError{"doubleNoNumber", 5, "abc", "invalid stod argument"},
                      TokenError{"complexWithoutBar", 8, "1|2,3", "complex vector element '3' has no '|' between its parts"},
                      TokenError{"complexSpace", 7, " 1|2",
                                 "bad lexical cast: source type value could not be interpreted as target"},
                      TokenError{"complexExponentOnly", 8, "1e|2",
                                 "bad lexical cast: source type value could not be interpreted as target"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VectorTokens, EmptyTokensAreDroppedAndTrailingTextIgnored) {
  const ParsedVector v = parseVectorText(0, ",5,,7x,");
  EXPECT_EQ(v.bytes, (std::vector<std::uint8_t>{5, 7}));
  const ParsedVector c = parseVectorText(8, "nan|-inf");
  ASSERT_EQ(c.count, 1u);
}

TEST(VectorType, IntegerTextIsTheCodeAndNamesAreExact) {
  EXPECT_EQ(parseVectorType("6"), 6u);
  EXPECT_EQ(parseVectorType("9"), 9u);
  EXPECT_EQ(parseVectorType("complex_double"), 8u);
  EXPECT_EQ(test::messageOf([] { parseVectorType("Double"); }),
            "Unrecognised text found while converting to QXVectorElementType_enum");
}

// Random texts through every parser: only the documented exceptions may leave.
TEST(VectorTokenFuzz, RandomTextsThrowOnlyDocumentedErrors) {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  const char alphabet[] = "0123456789,|-+.eEnaiNfx \t()";
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t length = next() % 40;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[next() % (sizeof(alphabet) - 1)];
    const std::uint32_t type = static_cast<std::uint32_t>(next() % 9);
    try {
      const ParsedVector v = parseVectorText(type, text);
      const std::size_t size = vectorElementTypeSize(type);
      ASSERT_EQ(v.bytes.size(), v.count * size) << text;
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
  }
}

}  // namespace
}  // namespace qorvex
