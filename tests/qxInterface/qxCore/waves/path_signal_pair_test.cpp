#include "qxInterface/qxCore/waves/path_signal_pair.hpp"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <cmath>
#include <limits>

#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

TEST(DeviceIdFromPath, Cases) {
  EXPECT_EQ(deviceIdFromPath("/DEV1234/Demods/0/sample"), "dev1234");
  EXPECT_EQ(deviceIdFromPath("dev8"), "dev8");
  EXPECT_EQ(deviceIdFromPath("/device/x"), "");
  EXPECT_EQ(deviceIdFromPath("/dev/x"), "");
  EXPECT_EQ(deviceIdFromPath("/dev12ab/x"), "dev12ab");
  EXPECT_EQ(deviceIdFromPath(""), "");
  EXPECT_EQ(deviceIdFromPath("//zi/Dev77/x/"), "dev77");
  EXPECT_EQ(deviceIdFromPath("/devx9/dEv5"), "dev5");
  EXPECT_EQ(deviceIdFromPath("/fev1/deu1/d3v1"), "");
}

TEST(ExtractIndexFromPathLevel, Cases) {
  EXPECT_EQ(extractIndexFromPathLevel("//dev1234//demods/3", 2), 3u);
  try {
    extractIndexFromPathLevel("/a/b/c/d", 5);
    FAIL();
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "Index not found at level 5 in path /a/b/c/d");
  }
  for (const char* piece : {"3a", "-3"}) {
    try {
      extractIndexFromPathLevel(std::string("/dev1/demods/") + piece, 2);
      FAIL();
    } catch (const QXAPIException& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid index string at level 2 in path /dev1/demods/") + piece);
    }
  }
  EXPECT_THROW(extractIndexFromPathLevel("/a/99999999999999999999999", 1), boost::bad_lexical_cast);
}

TEST(PathSignalPair, SplitsPathSignalAndOperations) {
  const PathSignalPair a("/dev1234/demods/0/sample.r.avg");
  EXPECT_EQ(a.path, "/dev1234/demods/0/sample");
  EXPECT_EQ(a.signal, "r");
  EXPECT_EQ(a.fullSignal, "r.avg");
  EXPECT_EQ(a.operations, (std::deque<std::string>{"avg"}));

  const PathSignalPair b("/dev1/x", "x.fft.avg");
  EXPECT_EQ(b.signal, "x");
  EXPECT_EQ(b.operations, (std::deque<std::string>{"fft", "avg"}));
  EXPECT_EQ(b.fullSignal, "x.fft.avg");

  const PathSignalPair c("/dev1/x", "avg");
  EXPECT_EQ(c.signal, "");
  EXPECT_EQ(c.fullSignal, "avg");
  const PathSignalPair d("/LOCAL/x", "avg");
  EXPECT_EQ(d.signal, "avg");
  EXPECT_TRUE(d.operations.empty());

  const PathSignalPair e("/dev1/demods/0/sample");
  EXPECT_EQ(e.path, "/dev1/demods/0/sample");
  EXPECT_TRUE(e.signal.empty() && e.fullSignal.empty() && e.operations.empty());
  EXPECT_EQ(PathSignalPair("/dev1/sample..x").signal, "x");
  EXPECT_TRUE(e.moduleFlag0);
  EXPECT_FALSE(e.moduleFlag1);
}

TEST(ExtractSignalBit, Cases) {
  EXPECT_EQ(extractSignalBit(4, 102), 1u);
  EXPECT_EQ(extractSignalBit(4, 103), 0u);
  EXPECT_EQ(extractSignalBit(0x140000, 118), 5u);
  EXPECT_THROW(extractSignalBit(0, 99), QXAPIException);
  try {
    extractSignalBit(0, 119);
    FAIL();
  } catch (const QXAPIException& e) {
    EXPECT_STREQ(e.what(), "Illegal signal index 119.");
  }
}

struct PrefixCase {
  double value;
  const char* unit;
  const char* prefix;
  double scale;
};
void PrintTo(const PrefixCase& c, std::ostream* os) { test::printFields(c, os); }

class SiPrefixTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(SiPrefixTest, ChoosesPrefix) {
  const SiPrefix p = formatWithSiPrefix(GetParam().value, GetParam().unit);
  EXPECT_EQ(p.prefix, GetParam().prefix);
  EXPECT_EQ(p.scale, GetParam().scale);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SiPrefixTest,
    ::testing::Values(PrefixCase{1500, "V", "k", 1e-3}, PrefixCase{0.5, "V", "m", 1e3},
                      PrefixCase{2e-5, "V", "&#956;", 1e6}, PrefixCase{5e17, "V", "P", 1e-15},
                      PrefixCase{1500, "V^2", "e3", 1e-3}, PrefixCase{2, "V", "", 1.0}, PrefixCase{0, "V", "", 1.0},
                      PrefixCase{std::numeric_limits<double>::infinity(), "V", "", 1.0},
                      PrefixCase{std::nan(""), "V", "", 1.0}, PrefixCase{-3e-10, "A", "p", 1e12}), test::CaseName());

TEST(FormatFixedWidthValue, Forms) {
  EXPECT_EQ(formatFixedWidthValue(1.5, false, "", 9).text, "   1.500000000");
  EXPECT_EQ(formatFixedWidthValue(2e11, false, "", 9).text, " 2.00000000e11");
  EXPECT_EQ(formatFixedWidthValue(5e-9, false, "", 9).text, " 5.00000000e-9");
  EXPECT_EQ(formatFixedWidthValue(std::nan(""), false, "", 9).text, "           NaN");
  EXPECT_EQ(formatFixedWidthValue(1.5, false, "Hz", 3).text, " 1.500000000000");
  EXPECT_EQ(formatFixedWidthValue(1e150, false, "", 9).text, " 1.0000000e150");
  const FormattedValue si = formatFixedWidthValue(1500, true, "V", 3);
  EXPECT_EQ(si.text, "         1.500");
  EXPECT_EQ(si.prefix, "k");
}

TEST(FormatFixedWidthValue, HugeValuesAreNotCut) {
  // Far wider than any fixed buffer: the whole number is kept.
  const FormattedValue v = formatFixedWidthValue(1e300, true, "V", 9);
  EXPECT_GT(v.text.size(), 200u);
  EXPECT_EQ(v.text.substr(v.text.size() - 10), ".000000000");
  EXPECT_EQ(formatFixedWidthValue(-1e10, false, "Hz", 9).text.size(), 25u);
}

}  // namespace
}  // namespace qorvex
