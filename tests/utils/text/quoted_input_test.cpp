#include "utils/text/quoted_input.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qorvex {
namespace {

TEST(QuotedInput, ShortInputIsQuotedWhole) {
  EXPECT_EQ(quotedInput("/dev1/oscs/0/freq"), "'/dev1/oscs/0/freq'");
  EXPECT_EQ(inputForMessage("sweep"), "sweep");
  const std::string head(256, 'a');
  EXPECT_EQ(quotedInput(head), "'" + head + "'");
}

TEST(QuotedInput, LongInputGivesItsHeadAndLength) {
  const std::string megabyte(1 << 20, 'x');
  EXPECT_EQ(quotedInput(megabyte), "'" + std::string(256, 'x') + "...' (1048576 bytes)");
  EXPECT_EQ(inputForMessage(std::string(257, 'y')), std::string(256, 'y') + "... (257 bytes)");
}

TEST(QuotedInput, HeadEndsOnACharacterBoundary) {
  // 255 ASCII bytes and a two-byte character: the character does not fit the head.
  const std::string text = std::string(255, 'a') + "\xC3\xA9" + "bc";
  EXPECT_EQ(quotedInput(text), "'" + std::string(255, 'a') + "...' (259 bytes)");
}

TEST(QuotedInput, UnreadableBytesAreEscaped) {
  EXPECT_EQ(quotedInput(std::string("a\0b", 3)), "'a\\x00b'");
  EXPECT_EQ(quotedInput("\xFF"), "'\\xff'");
}

TEST(QuotedInput, LongWordsOfAServerTextAreShortened) {
  const std::string path = "/dev1/" + std::string(100000, 'y');
  EXPECT_EQ(shortenQuotedInputs("Node " + path + " not found."),
            "Node /dev1/" + std::string(250, 'y') + "... (100006 bytes) not found.");
  EXPECT_EQ(shortenQuotedInputs("Vector too long."), "Vector too long.");
  EXPECT_EQ(shortenQuotedInputs(""), "");
}

}  // namespace
}  // namespace qorvex
