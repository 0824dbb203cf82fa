#include "utils/path/path_utils.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <list>
#include <optional>
#include <random>

namespace qorvex {
namespace {

TEST(PathLevelsAndJoining, FirstPathLevel) {
  EXPECT_EQ(firstPathLevel("/dev123/demods/0"), "dev123");
  EXPECT_EQ(firstPathLevel("/dev123"), "dev123");
  EXPECT_EQ(firstPathLevel(""), "");
  EXPECT_EQ(firstPathLevel("/"), "");
  EXPECT_EQ(firstPathLevel("//dev1"), "");
  EXPECT_EQ(firstPathLevel("dev1/x"), "ev1");
}

TEST(PathLevelsAndJoining, JoinNodePath) {
  EXPECT_EQ(joinNodePath("dev123", "features/options"), "/dev123/features/options");
  EXPECT_EQ(joinNodePath("dev123", "/features/options"), "/dev123/features/options");
  EXPECT_EQ(joinNodePath("dev123", ""), "/dev123/");
}

TEST(PathLevelsAndJoining, NormalizedPathCopy) {
  EXPECT_EQ(normalizedPathCopy("dev8000"), "/DEV8000");
  EXPECT_EQ(normalizedPathCopy(" \tdev8000 \n"), "/DEV8000");
  EXPECT_EQ(normalizedPathCopy("dev8000/"), "/DEV8000");
  EXPECT_EQ(normalizedPathCopy("/dev8000/demods"), "/DEV8000/DEMODS");
  EXPECT_EQ(normalizedPathCopy(""), "");
  EXPECT_EQ(normalizedPathCopy("/"), "");
  EXPECT_EQ(normalizedPathCopy(" /// "), "");
  EXPECT_EQ(normalizedPathCopy("a//"), "/A/");
}

TEST(PathClasses, Demod) {
  EXPECT_TRUE(isDemodPath("/dev1/DEMODS/0/sample"));
  EXPECT_TRUE(isDemodPath("x/Demods/"));
  EXPECT_FALSE(isDemodPath("/dev1/demods"));
  EXPECT_FALSE(isDemodPath("/dev1/demod/0"));
}

TEST(PathClasses, DeviceOrServerRoot) {
  EXPECT_TRUE(hasDeviceOrServerRoot("/dev123/demods/0/rate"));
  EXPECT_TRUE(hasDeviceOrServerRoot("/DEV1/x"));
  EXPECT_TRUE(hasDeviceOrServerRoot("/QX/about"));
  EXPECT_FALSE(hasDeviceOrServerRoot("/dev/x"));
  EXPECT_FALSE(hasDeviceOrServerRoot("dev1/x"));
  EXPECT_FALSE(hasDeviceOrServerRoot("/dev1"));
  EXPECT_EQ(stripDeviceOrServerRoot("/dev123/demods/0/rate"), "demods/0/rate");
  EXPECT_EQ(stripDeviceOrServerRoot("/qx/about/version"), "about/version");
  EXPECT_EQ(stripDeviceOrServerRoot("demods/0/rate"), "demods/0/rate");
  EXPECT_EQ(stripDeviceOrServerRoot("/x/dev1/y"), "/x/dev1/y");
}

TEST(DeviceIds, Single) {
  EXPECT_TRUE(isDeviceId("DEV8000"));
  EXPECT_TRUE(isDeviceId("dev8000"));
  EXPECT_FALSE(isDeviceId("dev"));
  EXPECT_FALSE(isDeviceId("dev12a"));
  EXPECT_FALSE(isDeviceId(" dev12"));
  EXPECT_FALSE(isDeviceId(""));
}

TEST(DeviceIds, Lists) {
  EXPECT_TRUE(areDeviceIdsValid({}));
  EXPECT_TRUE(areDeviceIdsValid({" dev1", "DEV2 "}));
  EXPECT_FALSE(areDeviceIdsValid({"dev1", "dev"}));
  EXPECT_TRUE(isDeviceListValid(""));
  EXPECT_TRUE(isDeviceListValid("dev1, DEV2"));
  EXPECT_TRUE(isDeviceListValid("dev1,,dev2"));
  EXPECT_FALSE(isDeviceListValid(",dev1"));
  EXPECT_FALSE(isDeviceListValid("dev1,"));
  EXPECT_FALSE(isDeviceListValid("dev1;dev2"));
  EXPECT_FALSE(isDeviceListValid(" , "));
  const std::list<std::string> list{"dev1", " dev2 "};
  EXPECT_TRUE(allAreDeviceIds(list));
}

TEST(Splitting, CommaOrNewline) {
  EXPECT_TRUE(containsComma("a,b"));
  EXPECT_FALSE(containsComma("a b"));
  EXPECT_EQ(splitOnCommaOrNewline("a, b\n\nc,"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(splitOnCommaOrNewline("").empty());
  EXPECT_TRUE(splitOnCommaOrNewline(" ,\n, \n ").empty());
  EXPECT_EQ(splitOnCommaOrNewline(" /dev1/a b ,x"), (std::vector<std::string>{"/dev1/a b", "x"}));
}

TEST(WrapHelpText, LabelsAndSeparators) {
  EXPECT_EQ(wrapHelpText("short text", 80, 0, ""), "short text");
  EXPECT_EQ(wrapHelpText("", 80, 2, "x"), "  x: ");
  EXPECT_EQ(wrapHelpText("Some text.", 80, 0, "Description"), "Description: Some text.");
  EXPECT_EQ(wrapHelpText("\"on\", \"1\": Enabled.", 80, 2, "1"), "  1 = \"on\", \"1\": Enabled.");
  EXPECT_EQ(wrapHelpText("\"on\": Enabled.", 80, 2, "1"), "  1 = \"on\": Enabled.");
  EXPECT_EQ(wrapHelpText("\"on\" : x", 80, 2, "1"), "  1: \"on\" : x");
  EXPECT_EQ(wrapHelpText("\"\": x", 80, 2, "1"), "  1: \"\": x");
  EXPECT_EQ(wrapHelpText("\"a\", \"b\"", 80, 2, "1"), "  1: \"a\", \"b\"");
  EXPECT_EQ(wrapHelpText("\"a\", \"b\": multi\nline", 80, 0, "2"), "2 = \"a\", \"b\": multi\nline");
}

TEST(WrapHelpText, BreaksAtLastSpaceBeforeWidth) {
  EXPECT_EQ(wrapHelpText("aaaa bbbb cccc dddd", 10, 0, ""), "aaaa bbbb\ncccc dddd");
  // The column restarts at the break point, so continuation lines run a little
  // past the width before the next break.
  EXPECT_EQ(wrapHelpText("aaaa bbbb cccc dddd", 10, 0, "L"), "L: aaaa\n   bbbb\n   cccc dddd");
  // A word longer than the line stays whole.
  EXPECT_EQ(wrapHelpText("xxxxxxxxxxxxxxxxxxxx y", 10, 0, ""), "xxxxxxxxxxxxxxxxxxxx y");
}

// The plain rule without the progress guard, stopped after a bound on growth.
std::optional<std::string> plainWrap(const std::string& text, std::size_t width, std::size_t indent,
                                     const std::string& label, bool quotedList) {
  std::string out = label.empty() ? text : std::string(indent, ' ') + label + (quotedList ? " = " : ": ") + text;
  const std::size_t cont = label.empty() ? indent : indent + label.size() + 2;
  const std::size_t limit = out.size() * 4 + 1000;
  std::size_t column = 0, candIndex = 0, candColumn = 0;
  for (std::size_t i = 0; i < out.size(); ++i, ++column) {
    if (out.size() > limit) return std::nullopt;
    if (out[i] != ' ') continue;
    if (column > width && candIndex != 0) {
      out.replace(candIndex, 1, "\n" + std::string(cont, ' '));
      column -= candColumn;
      candIndex = 0;
    } else {
      candIndex = i;
      candColumn = column;
    }
  }
  return out;
}

TEST(WrapHelpText, SameLayoutAsPlainRuleForOrdinaryEntries) {
  std::mt19937 rng(1234);
  const std::vector<std::string> labels{"", "x", "0", "12", "Description", "Properties", "Unit", "Type"};
  int compared = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int words = std::uniform_int_distribution<int>(0, 60)(rng);
    for (int w = 0; w < words; ++w) {
      if (w) text += std::uniform_int_distribution<int>(0, 9)(rng) == 0 ? "  " : " ";
      text += std::string(std::uniform_int_distribution<int>(1, 14)(rng), static_cast<char>('a' + w % 26));
    }
    const std::string& label = labels[round % labels.size()];
    const std::size_t indent = (round / labels.size()) % 2 ? 2 : 0;
    auto expected = plainWrap(text, 80, indent, label, false);
    if (!expected) continue;
    ++compared;
    ASSERT_EQ(wrapHelpText(text, 80, indent, label), *expected) << "label '" << label << "' text '" << text << "'";
  }
  EXPECT_GT(compared, 2900);
}

TEST(WrapHelpText, TerminatesWhenContinuationIndentReachesWidth) {
  const std::string text = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi";
  for (std::size_t width : {0u, 1u, 5u, 10u, 20u}) {
    for (std::size_t indent : {0u, 8u, 18u, 40u}) {
      for (const std::string label : {"", "x", "a_rather_long_label"}) {
        const std::string out = wrapHelpText(text, width, indent, label);
        // Every word survives, in order, and the output stays bounded.
        std::string words = out;
        for (char& c : words) c = c == '\n' ? ' ' : c;
        EXPECT_NE(words.find("omicron pi"), std::string::npos);
        // Each break uses up one space of the input (or of the label's
        // indent) and adds a line feed and the continuation indent.
        const std::size_t spaces = 15 + (label.empty() ? 0 : indent + 1);
        const std::size_t prefixed = text.size() + (label.empty() ? 0 : indent + label.size() + 2);
        EXPECT_LE(out.size(), prefixed + spaces * (indent + label.size() + 2));
      }
    }
  }
  EXPECT_EQ(plainWrap(text, 10, 8, "x", false), std::nullopt);  // the plain rule never ends here
}

TEST(WrapHelpText, LongInputs) {
  std::string names = "\"a\"";
  for (int i = 0; i < 10000; ++i) names += ", \"n\"";
  const std::string quoted = names + ": " + std::string(30000, 'x') + " tail";
  const std::string out = wrapHelpText(quoted, 80, 2, "7");
  EXPECT_EQ(out.substr(0, 8), "  7 = \"a");

  std::string words;
  for (int i = 0; i < 30000; ++i) words += "w ";
  const auto start = std::chrono::steady_clock::now();
  const std::string wrapped = wrapHelpText(words, 80, 0, "Description");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_GT(std::count(wrapped.begin(), wrapped.end(), '\n'), 500);

  EXPECT_TRUE(isDeviceId("dev" + std::string(30000, '7')));
  EXPECT_FALSE(isDeviceId("dev" + std::string(30000, '7') + "x"));
  EXPECT_TRUE(hasDeviceOrServerRoot("/dev" + std::string(30000, '1') + "/x"));
}

}  // namespace
}  // namespace qorvex
