// Numeric settings from the environment: whole numbers in range, or the
// default with one warning that names the variable, the value and the range.
#include "utils/environment/numeric_environment.hpp"

#include "support/log_capture.hpp"
#include "support/param_names.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace qorvex {
namespace {

constexpr NumericUnit kTimeUnits[] = {{"ms", 1}, {"s", 1000}, {"m", 60000}};
const NumericSetting kBytes{"QORVEX_TEST_NUMERIC_BYTES", 1 << 20, std::uint64_t{1} << 40, 256 << 20, "bytes"};
const NumericSetting kMilliseconds{"QORVEX_TEST_NUMERIC_MS", 0, 1000000000000, 10000, "ms", kTimeUnits};

struct ParseCase {
  const char* name;
  const NumericSetting* setting;
  const char* text;
  std::optional<std::uint64_t> value;
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class NumericSettingText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(NumericSettingText, IsAWholeNumberInRangeOrRefused) {
  EXPECT_EQ(parseNumericSetting(GetParam().text, *GetParam().setting), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NumericSettingText,
    ::testing::Values(
        ParseCase{"Smallest", &kBytes, "1048576", 1048576}, ParseCase{"Largest", &kBytes, "1099511627776", 1ull << 40},
        ParseCase{"BlanksAround", &kBytes, " 2097152\t", 2097152}, ParseCase{"BelowRange", &kBytes, "1048575", {}},
        ParseCase{"AboveRange", &kBytes, "1099511627777", {}}, ParseCase{"Zero", &kBytes, "0", {}},
        ParseCase{"MinusOne", &kBytes, "-1", {}}, ParseCase{"Plus", &kBytes, "+1048576", {}},
        ParseCase{"TooLargeForAnyInteger", &kBytes, "99999999999999999999999", {}},
        ParseCase{"LargestInteger", &kBytes, "18446744073709551615", {}},
        ParseCase{"OnePastLargestInteger", &kBytes, "18446744073709551616", {}},
        ParseCase{"NegativeThatWrapsIntoRange", &kBytes, "-18446744073609551616", {}},
        ParseCase{"UnitWhereNoneIsAllowed", &kBytes, "12MB", {}}, ParseCase{"Exponent", &kBytes, "1e7", {}},
        ParseCase{"Hexadecimal", &kBytes, "0x100000", {}}, ParseCase{"Fraction", &kBytes, "1048576.0", {}},
        ParseCase{"BlanksOnly", &kBytes, "  ", {}}, ParseCase{"Milliseconds", &kMilliseconds, "2500", 2500},
        ParseCase{"MillisecondUnit", &kMilliseconds, "20ms", 20},
        ParseCase{"Seconds", &kMilliseconds, "3s", 3000}, ParseCase{"Minutes", &kMilliseconds, "1m", 60000},
        ParseCase{"ZeroAllowed", &kMilliseconds, "0", 0}, ParseCase{"UnknownUnit", &kMilliseconds, "5h", {}},
        ParseCase{"UnitAlone", &kMilliseconds, "s", {}}, ParseCase{"FractionOfUnit", &kMilliseconds, "1.5s", {}},
        ParseCase{"UnitOverflows", &kMilliseconds, "18446744073709551615s", {}},
        ParseCase{"UnitOutOfRange", &kMilliseconds, "16666667m", {}},
        ParseCase{"BlankBeforeUnit", &kMilliseconds, "3 s", {}}),
    test::CaseName());

struct ReadCase {
  const char* name;
  std::optional<std::string> value;  // nothing: unset
  std::uint64_t read;
  bool warned;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class NumericSettingRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(NumericSettingRead, FallsBackAndSaysWhyOnce) {
  const test::ScopedEnv env(kBytes.variable, GetParam().value);
  const test::LogCapture log;
  EXPECT_EQ(readNumericSetting(kBytes), GetParam().read);
  EXPECT_EQ(readNumericSetting(kBytes), GetParam().read);
  const std::string text = log.text();
  if (!GetParam().warned) {
    EXPECT_EQ(text.find(kBytes.variable), std::string::npos) << text;
    return;
  }
  const std::string named = std::string(kBytes.variable) + "=\"" + *GetParam().value + "\"";
  const std::size_t first = text.find(named);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find(named, first + 1), std::string::npos) << "warned twice: " << text;
  EXPECT_NE(text.find("from 1048576 to 1099511627776 bytes"), std::string::npos) << text;
  EXPECT_NE(text.find("default 268435456 bytes"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, NumericSettingRead,
                         ::testing::Values(ReadCase{"Unset", std::nullopt, 256 << 20, false},
                                           ReadCase{"Empty", "", 256 << 20, false},
                                           ReadCase{"InRange", "4194304", 4194304, false},
                                           ReadCase{"MinusOne", "-1", 256 << 20, true},
                                           ReadCase{"Huge", "99999999999999999999999", 256 << 20, true},
                                           ReadCase{"NegativeHuge", "-18446744073609551616", 256 << 20, true}),
                         test::CaseName());

}  // namespace
}  // namespace qorvex
