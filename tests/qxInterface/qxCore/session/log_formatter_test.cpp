// The texts of the four command-log styles, and the escaping that keeps
// every value inside its literal.
#include "qxInterface/qxCore/session/log_formatter.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "support/param_names.hpp"

namespace qorvex {
namespace {

struct PrefixCase {
  int style;
  std::uint32_t code;
  const char* text;
};
void PrintTo(const PrefixCase& c, std::ostream* os) { test::printFields(c, os); }

class CommandPrefixTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(CommandPrefixTest, GivesTheStyleText) {
  const PrefixCase& c = GetParam();
  EXPECT_EQ(makeLogFormatter(c.style)->commandPrefix(c.code), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, CommandPrefixTest,
    ::testing::Values(PrefixCase{0, 0x1, "set"}, PrefixCase{0, 0x20000000, "set"}, PrefixCase{0, 0x40, "syncSet"},
                      PrefixCase{0, 0x400, "?"}, PrefixCase{0, 0x8000000, "?"}, PrefixCase{0, 0x10000, "ls"},
                      PrefixCase{0, 0x20000, "subs"}, PrefixCase{0, 0x40000, "unsubs"},
                      PrefixCase{0, 0x2000000, "# sync"}, PrefixCase{0, 0x4000000, "# echoDevice"},
                      PrefixCase{0, 0x40000000, "# unknown"}, PrefixCase{1, 0x1, "qxDAQ('setDouble'"},
                      PrefixCase{1, 0x1000, "qxDAQ('getSample'"}, PrefixCase{1, 0x20000000, "qxDAQ('setVector'"},
                      PrefixCase{1, 0x40000000, "% Unknown command code for qxDAQ('nnn'"},
                      PrefixCase{2, 0x1, "daq.setDouble("}, PrefixCase{2, 0x8000000, "daq.get("},
                      PrefixCase{2, 0x2000, "daq.getDIO("}, PrefixCase{2, 0x40000000, "daq.set(["},
                      PrefixCase{2, 0x40000001, "]"}, PrefixCase{2, 0x40000002, ""},
                      PrefixCase{2, 0x3, "# Unknown command code 3"}, PrefixCase{3, 0x1000, "daq.getDemodSample("},
                      PrefixCase{3, 0x2000, "daq.getDIOSample("}, PrefixCase{3, 0x4000, "daq.getAuxInSample("},
                      PrefixCase{3, 0x40000000, "# Unknown command code 1073741824"}), test::CaseName());

struct QuoteCase {
  int style;
  const char* input;
  const char* quoted;
};
void PrintTo(const QuoteCase& c, std::ostream* os) { test::printFields(c, os); }

class QuoteTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTest, KeepsTheTextInsideItsLiteral) {
  const QuoteCase& c = GetParam();
  EXPECT_EQ(makeLogFormatter(c.style)->quote(c.input), c.quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, QuoteTest,
    ::testing::Values(
        // Plain texts.
        QuoteCase{0, "/dev1/x", "/dev1/x"}, QuoteCase{1, "/dev1/x", "'/dev1/x'"},
        QuoteCase{2, "/dev1/x", "'/dev1/x'"}, QuoteCase{3, "/dev1/x", "\"/dev1/x\""},
        // Backslashes.
        QuoteCase{1, "a\\b", "'a\\b'"}, QuoteCase{2, "a\\b", "'a\\\\b'"}, QuoteCase{3, "a\\b", "\"a\\\\b\""},
        // The style's own quote character can no longer end the literal.
        QuoteCase{1, "it's", "'it''s'"}, QuoteCase{2, "it's", "'it\\'s'"}, QuoteCase{3, "say \"hi\"", "\"say \\\"hi\\\"\""},
        QuoteCase{2, "say \"hi\"", "'say \"hi\"'"},
        // Line breaks stay on one line.
        QuoteCase{0, "a\nb", "a\\nb"}, QuoteCase{1, "a\nb", "['a' char(10) 'b']"}, QuoteCase{1, "\n", "char(10)"},
        QuoteCase{2, "a\r\nb", "'a\\r\\nb'"}, QuoteCase{3, "a\nb\t", "\"a\\nb\\t\""},
        QuoteCase{2, "a\001b", "'a\\x01b'"}, QuoteCase{3, "\x1b", "\"\\u001b\""},
        QuoteCase{1, "", "''"}), test::CaseName());

TEST(LogFormatterTest, ComplexValuesPerStyle) {
  EXPECT_EQ(makeLogFormatter(0)->complexValue(1, -2), "1 + -2i");
  EXPECT_EQ(makeLogFormatter(1)->complexValue(0.5, -0.25), "0.5 + -0.25i");
  EXPECT_EQ(makeLogFormatter(2)->complexValue(0.5, -0.25), "0.5 + -0.25j");
  EXPECT_EQ(makeLogFormatter(3)->complexValue(0.5, -0.25), "new Complex(0.5, -0.25)");
  EXPECT_EQ(makeLogFormatter(2)->complexValue(1.0 / 3, 1234567), "0.333333 + 1.23457e+06j");
}

TEST(LogFormatterTest, ConnectLinesEscapeTheHost) {
  EXPECT_EQ(makeLogFormatter(0)->connectLine("localhost", 8004, 6), "");
  EXPECT_EQ(makeLogFormatter(1)->connectLine("localhost", 8004, 6), "qxDAQ('connect', 'localhost', 8004, 6);");
  EXPECT_EQ(makeLogFormatter(2)->connectLine("localhost", 8004, 6),
            "daq = qorvex.core.qxDAQServer('localhost', 8004, 6)");
  EXPECT_EQ(makeLogFormatter(3)->connectLine("localhost", 8004, 6),
            "daq.init(\"localhost\", Convert.ToUInt16(8004), (QXAPIVersion_enum)6);");
  EXPECT_EQ(makeLogFormatter(2)->connectLine("h'); import os; ('", 1, 1),
            "daq = qorvex.core.qxDAQServer('h\\'); import os; (\\'', 1, 1)");
  EXPECT_EQ(makeLogFormatter(1)->connectLine("h'x", 1, 1), "qxDAQ('connect', 'h''x', 1, 1);");
  EXPECT_EQ(makeLogFormatter(3)->connectLine("h\"x", 1, 1),
            "daq.init(\"h\\\"x\", Convert.ToUInt16(1), (QXAPIVersion_enum)1);");
}

TEST(LogFormatterTest, HeaderLinesPerStyle) {
  const std::string python = makeLogFormatter(2)->headerLine();
  EXPECT_EQ(python.rfind("# Log sequence recorded on ", 0), 0u);
  EXPECT_NE(python.find("\nimport time\nimport qorvex.core\n"), std::string::npos);
  EXPECT_EQ(makeLogFormatter(0)->headerLine().rfind("# Log sequence recorded on ", 0), 0u);
  EXPECT_EQ(makeLogFormatter(1)->headerLine().rfind("% Log sequence recorded on ", 0), 0u);
  const std::string net = makeLogFormatter(3)->headerLine();
  EXPECT_EQ(net.rfind("// Log sequence recorded on ", 0), 0u);
  EXPECT_NE(net.find("\nqxDotNET daq = new qxDotNET();"), std::string::npos);
}

TEST(LogFormatterTest, FixedPiecesPerStyle) {
  auto telnet = makeLogFormatter(0);
  auto matlab = makeLogFormatter(1);
  auto python = makeLogFormatter(2);
  auto net = makeLogFormatter(3);
  EXPECT_EQ(telnet->valueSeparator(), " ");
  EXPECT_EQ(matlab->pathSeparator(), ", ");
  EXPECT_EQ(python->pathSeparator(), "");
  EXPECT_EQ(python->lineEnd(), ")");
  EXPECT_EQ(net->lineEnd(), ");");
  EXPECT_EQ(telnet->lineEnd(), "");
  EXPECT_EQ(net->listIndent(), "         ");
  EXPECT_EQ(python->compactSeparator(), ",");
}

TEST(LogFormatterTest, UnknownStyleFallsBackToTelnetAndSaysSo) {
  test::LogCapture log(0);
  auto formatter = makeLogFormatter(7);
  EXPECT_EQ(formatter->commandPrefix(0x1), "set");
  EXPECT_TRUE(log.contains("Unknown format type for logger. Will fall back to default."));
}

}  // namespace
}  // namespace qorvex
