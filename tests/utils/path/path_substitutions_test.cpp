#include "utils/path/path_substitutions.hpp"

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include <random>

namespace qorvex {
namespace {

TEST(PathSubstitutions, ExpandsTemplates) {
  PathSubstitutions subs("device", "dev123");
  fillPathPlaceholderNumber(subs, "demod", 0);
  EXPECT_EQ(subs.apply("/$device$/demods/$demod$/order"), "/dev123/demods/0/order");
  EXPECT_EQ(subs.apply("/dev1/demods/0"), "/dev1/demods/0");
  EXPECT_EQ(subs.apply("/$other$/x/$Device$"), "/$other$/x/$Device$");
  fillPathPlaceholderNumber(subs, "n", 18446744073709551615ull);
  EXPECT_EQ(subs.apply("$n$"), "18446744073709551615");
}

TEST(PathSubstitutions, SetReplacesInPlace) {
  PathSubstitutions subs("a", "1");
  subs.set("b", "2");
  subs.set("a", "3");
  ASSERT_EQ(subs.entries().size(), 2u);
  EXPECT_EQ(subs.entries()[0], (std::pair<std::string, std::string>{"$a$", "3"}));
  EXPECT_EQ(subs.entries()[1].first, "$b$");
  subs.set("relativePath", "x");
  subs.set("relativepath", "y");
  EXPECT_EQ(subs.apply("$relativePath$/$relativepath$"), "x/y");
}

TEST(PathSubstitutions, EdgeCases) {
  PathSubstitutions subs("a", "A");
  subs.set("b", "B");
  EXPECT_EQ(subs.apply("/$a$$b$"), "/AB");
  EXPECT_EQ(subs.apply("$"), "$");
  EXPECT_EQ(subs.apply("$$"), "$$");
  EXPECT_EQ(subs.apply("x$a"), "x$a");
  EXPECT_EQ(subs.apply(""), "");
  subs.set("loop", "$a$");
  subs.set("esc", "\\1$&");
  EXPECT_EQ(subs.apply("$loop$"), "$a$");  // values are not expanded again
  EXPECT_EQ(subs.apply("$esc$"), "\\1$&");
}

// The scan finds what the expression "\$.+?\$" finds.
TEST(PathSubstitutions, AgreesWithTheExpression) {
  const boost::regex placeholder(R"(\$.+?\$)");
  PathSubstitutions subs("a", "<A>");
  subs.set("ab", "<AB>");
  subs.set("$", "<D>");
  subs.set("\n", "<N>");
  std::mt19937 rng(7);
  const std::string alphabet = "$$$ab/\n";
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    const int n = std::uniform_int_distribution<int>(0, 12)(rng);
    for (int i = 0; i < n; ++i) text += alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    std::string expected = boost::regex_replace(
        text, placeholder,
        [&subs](const boost::smatch& m) {
          for (const auto& [key, value] : subs.entries())
            if (key == m.str()) return value;
          return m.str();
        });
    ASSERT_EQ(subs.apply(text), expected) << text;
  }
}

}  // namespace
}  // namespace qorvex
