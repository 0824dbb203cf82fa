// Case mapping of paths and names: ASCII letters only, whatever the locale.
#include "device/types/device_interface.hpp"
#include "support/turkish_locale.hpp"
#include "utils/node_path.hpp"
#include "utils/path/path_utils.hpp"
#include "utils/text/ascii_case.hpp"
#include "utils/text/closest_path.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <random>
#include <string>

namespace qorvex {
namespace {

struct MatchCase {
  const char* name;
  std::function<bool(std::string_view, std::string_view)> match;
  std::string text;
  std::string part;
  bool expected;
};
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class AsciiMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(AsciiMatch, FoldsOnlyAsciiLetters) {
  const auto& c = GetParam();
  EXPECT_EQ(c.match(c.text, c.part), c.expected);
}

const auto startsWith = [](std::string_view t, std::string_view p) { return asciiStartsWithIgnoringCase(t, p); };
const auto endsWith = [](std::string_view t, std::string_view p) { return asciiEndsWithIgnoringCase(t, p); };
const auto contains = [](std::string_view t, std::string_view p) { return asciiContainsIgnoringCase(t, p); };
const auto less = [](std::string_view a, std::string_view b) { return asciiLessIgnoringCase(a, b); };

INSTANTIATE_TEST_SUITE_P(
    Texts, AsciiMatch,
    ::testing::Values(MatchCase{"StartsWithOtherCase", startsWith, "DEV1234", "dev", true},
                      MatchCase{"StartsWithEmpty", startsWith, "dev", "", true},
                      MatchCase{"PrefixLongerThanText", startsWith, "de", "dev", false},
                      MatchCase{"EndsWithOtherCase", endsWith, "/dev1/oscs/0/FREQ", "/freq", true},
                      MatchCase{"EndsWithOtherText", endsWith, "/dev1/oscs/0/freq", "/rate", false},
                      MatchCase{"ContainsInTheMiddle", contains, "/dev1/DEMODS/0/sample", "/demods/", true},
                      MatchCase{"ContainsAtTheEnd", contains, "/dev1/Demods/", "/demods/", true},
                      MatchCase{"ContainsNothingLonger", contains, "/demods", "/demods/", false},
                      MatchCase{"TurkishDotlessIIsNoI", contains, "/s\xFDgins", "sigins", false},
                      MatchCase{"TurkishDottedCapitalIIsNoI", startsWith, "\xDD", "i", false},
                      MatchCase{"LessIgnoresCase", less, "pcie", "USB", true},
                      MatchCase{"EqualIsNotLess", less, "PCIe", "pcie", false},
                      MatchCase{"PrefixIsLess", less, "usb", "USB3", true},
                      MatchCase{"ComparedUpperCased", less, "a", "_", true}),
    [](const auto& info) { return std::string(info.param.name); });

using test::LocaleCase;

class AsciiCaseInTurkishLocale : public test::TurkishLocaleTest, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(AsciiCaseInTurkishLocale, MapsAsInTheCLocale) { EXPECT_EQ(GetParam().result(), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Paths, AsciiCaseInTurkishLocale,
    ::testing::Values(
        LocaleCase{"NodePathIsLowerCased", [] { return NodePath("/DEV1/SIGINS/0/Range").str(); },
                   "/dev1/sigins/0/range"},
        LocaleCase{"NormalizedPathIsUpperCased", [] { return normalizedPathCopy(" dev1/sigins/0/ "); },
                   "/DEV1/SIGINS/0"},
        LocaleCase{"ClosestPathIgnoresCase",
                   [] {
                     return closestNodePath("SIGINS/0/RANGE", {"/dev1/sigouts/0/range", "/dev1/sigins/0/range"}, 0);
                   },
                   "/dev1/sigins/0/range"},
        LocaleCase{"InterfaceNameIgnoresCase", [] { return std::to_string(parseDeviceInterfaces("pcie")); },
                   std::to_string(device_interface::pcie)},
        LocaleCase{"HelperUpperCopy", [] { return asciiUpperCopy("/dev1/sigins/0"); }, "/DEV1/SIGINS/0"},
        LocaleCase{"HelperLowerCopy", [] { return asciiLowerCopy("/DEV1/SIGINS/0"); }, "/dev1/sigins/0"},
        // "É" in UTF-8: the locale would lower-case its first byte (Latin-5 "Ã").
        LocaleCase{"Utf8BytesStay", [] { return asciiLowerCopy("/FR\xC3\x89Q"); }, "/fr\xC3\x89q"}),
    [](const auto& info) { return std::string(info.param.name); });

// The word-at-a-time comparison and upper-casing give what a byte at a time
// gives, for every byte value at every place of texts of every length
// around the word size, and for texts equal but for case.
TEST(AsciiWords, AgreeWithTheByteRulesForEveryByte) {
  const auto byteEqual = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
  };
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t length = random() % 40;
    std::string a(length, '\0');
    for (char& c : a) c = static_cast<char>(random() % 4 == 0 ? random() % 256 : "aZ@[`{zA/09"[random() % 11]);
    std::string b = a;
    // Another case at some places, another byte at one place now and then.
    for (char& c : b)
      if (random() % 3 == 0) c = static_cast<char>(c ^ 0x20);
    if (length > 0 && random() % 4 == 0) b[random() % length] = static_cast<char>(random() % 256);
    SCOPED_TRACE(::testing::PrintToString(a) + " " + ::testing::PrintToString(b));
    ASSERT_EQ(asciiEqualIgnoringCase(a, b), byteEqual(a, b));
    std::string upper(length, '\0');
    asciiUpperCopyTo(a, upper.data());
    std::string expected = a;
    for (char& c : expected) c = asciiUpper(c);
    ASSERT_EQ(upper, expected);
  }
  for (int value = 0; value < 256; ++value) {
    for (std::size_t at = 0; at < 17; ++at) {
      std::string a(17, 'q');
      a[at] = static_cast<char>(value);
      std::string upper(17, '\0');
      asciiUpperCopyTo(a, upper.data());
      ASSERT_EQ(static_cast<unsigned char>(upper[at]), static_cast<unsigned char>(asciiUpper(static_cast<char>(value))));
      std::string flipped = a;
      flipped[at] = static_cast<char>(value ^ 0x20);
      ASSERT_EQ(asciiEqualIgnoringCase(a, flipped), byteEqual(a, flipped)) << value << " at " << at;
    }
  }
}

}  // namespace
}  // namespace qorvex
