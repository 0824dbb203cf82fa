// Texts across the boundary: UTF-32 wide texts to and from UTF-8, and the
// 65536-byte limit of the setters, cut at character boundaries.
#include <gtest/gtest.h>

#include <qorvex/result_codes.h>

#include <cstring>
#include <ostream>
#include <string>

#include "api/c/out_params.hpp"
#include "api/c/wide_text.hpp"

namespace qorvex::capi {
namespace {

struct LimitCase {
  std::string name;
  wchar_t character;
  std::size_t repeat;
  std::size_t expectedBytes;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class WideTextLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(WideTextLimit, CutsAtACharacterBoundary) {
  const LimitCase& c = GetParam();
  const std::wstring text(c.repeat, c.character);
  EXPECT_EQ(limitedWideText(text.c_str()).size(), c.expectedBytes);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WideTextLimit,
                         ::testing::Values(LimitCase{"Ascii70000", L'a', 70000, 65536},
                                           LimitCase{"TwoByte30000", L'\u00e9', 30000, 60000},
                                           LimitCase{"ThreeByte25000", L'\u20ac', 25000, 65535},
                                           LimitCase{"FourByte20000", L'\U0001F600', 20000, 65536}),
                         [](const auto& info) { return info.param.name; });

TEST(WideText, ConvertsCharactersBeyondTheBasicPlane) {
  EXPECT_EQ(limitedWideText(L"a\u00e9\u20ac\U0001F600"), "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  EXPECT_EQ(utf8ToWide("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), L"a\u00e9\u20ac\U0001F600");
}

TEST(WideText, JoinsSurrogatePairsAndDropsLoneSurrogates) {
  const wchar_t pair[] = {0xD83D, 0xDE00, 0};
  EXPECT_EQ(limitedWideText(pair), "\xf0\x9f\x98\x80");
  const wchar_t lone[] = {L'a', 0xD800, L'b', 0xDC00, 0x110000, L'c', 0};
  EXPECT_EQ(limitedWideText(lone), "abc");
}

TEST(WideText, DropsInvalidUtf8) {
  EXPECT_EQ(utf8ToWide("a\x80" "b\xc3"), L"ab");                // stray continuation, truncated tail
  EXPECT_EQ(utf8ToWide("\xc0\xaf" "x"), L"x");                  // overlong
  EXPECT_EQ(utf8ToWide("\xed\xa0\x80" "y"), L"y");              // encoded surrogate
}

TEST(NarrowText, StopsAtTheFirstNulOrTheLimit) {
  EXPECT_EQ(limitedText("abc"), "abc");
  const std::string big(70000, 'x');
  EXPECT_EQ(limitedText(big.c_str()).size(), kMaxSetTextBytes);
}

TEST(OutParams, StringResultReportsTheLengthAlways) {
  char buffer[8] = "zzzzzzz";
  unsigned int length = 0;
  EXPECT_EQ(copyStringResult(0, "abc", buffer, 3, &length), QX_ERROR_LENGTH);
  EXPECT_EQ(length, 4u);
  EXPECT_STREQ(buffer, "zzzzzzz");
  EXPECT_EQ(copyStringResult(0, "abc", buffer, 0, &length), QX_ERROR_LENGTH);
  EXPECT_EQ(copyStringResult(0, "abc", buffer, 4, &length), 0);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(copyStringResult(0x800D, "abc", buffer, 8, &length), 0x800D);
}

TEST(OutParams, WideResultCountsUnits) {
  wchar_t buffer[4];
  unsigned int length = 0;
  const std::wstring text = utf8ToWide("\xf0\x9f\x98\x80" "a");
  EXPECT_EQ(copyWideStringResult(0, text, buffer, 2, &length), QX_ERROR_LENGTH);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(copyWideStringResult(0, text, buffer, 3, &length), 0);
  EXPECT_EQ(std::wstring(buffer), text);
}

TEST(OutParams, BufferCopyNeedsRoomForTheTerminator) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(copyStringToBuffer(0, "abcd", buffer, 4), QX_ERROR_LENGTH);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(copyStringToBuffer(0, "", buffer, 0), QX_ERROR_LENGTH);
  EXPECT_EQ(copyStringToBuffer(0, "abcd", buffer, 8), 0);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(buffer[7], '\0');
}

TEST(OutParams, BytesReportTheirCount) {
  unsigned char buffer[3] = {9, 9, 9};
  unsigned int length = 0;
  EXPECT_EQ(copyBytesResult(0, {1, 2, 3}, buffer, 2, &length), QX_ERROR_LENGTH);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(copyBytesResult(0, {1, 2, 3}, buffer, 3, &length), 0);
  EXPECT_EQ(buffer[2], 3);
  EXPECT_EQ(copyBytesResult(0, {}, buffer, 0, &length), 0);
  EXPECT_EQ(length, 0u);
}

}  // namespace
}  // namespace qorvex::capi
