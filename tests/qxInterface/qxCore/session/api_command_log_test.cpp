// The command log: mask, header, line composition per record kind, value
// texts and the file's life.
#include "qxInterface/qxCore/session/api_command_log.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "qxInterface/qxCore/session/api_command_codes.hpp"
#include "support/param_names.hpp"
#include "support/temp_dir.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

std::vector<std::string> fileLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(test::readFile(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CommandLogTest : public ::testing::Test {
protected:
  std::filesystem::path file() const { return dir / "log.txt"; }
  void open(std::uint32_t mask, int style) {
    log.enableLogging(mask, file().string());
    log.setFormat(style);
  }

  test::TempDir dir;
  ApiCommandLogFileStream log;
};

TEST(CommandValueTextTest, NumbersReadAsThePrintfRuleGivesThem) {
  EXPECT_EQ(ApiCommandLogWriter::valueText(2.5), "2.5");
  EXPECT_EQ(ApiCommandLogWriter::valueText(0.00001), "1e-05");
  EXPECT_EQ(ApiCommandLogWriter::valueText(1e10), "1e+10");
  EXPECT_EQ(ApiCommandLogWriter::valueText(999999999u), "999999999");
  EXPECT_EQ(ApiCommandLogWriter::valueText(1000000000u), "1e+09");
  EXPECT_EQ(ApiCommandLogWriter::valueText(4294967295u), "4.2949673e+09");
  EXPECT_EQ(ApiCommandLogWriter::valueText(-42LL), "-42");
}

TEST(CommandValueTextTest, VectorsReadAsAVariableName) {
  EXPECT_EQ(makeVectorDummyVar({5, 1024}), "vector_double_1024");
  EXPECT_EQ(makeVectorDummyVar({6, 3}), "vector_asciiz_3");
  EXPECT_EQ(makeVectorDummyVar({9, 5}), "vector_unknown_5");
  EXPECT_EQ(vectorElementTypeName(12, [](std::uint32_t t) { return "type" + std::to_string(t); }), "type12");
}

TEST(CommandRecordTest, TransactionItemsHaveAPlainForm) {
  const NodeValListItem<long long> item(command_code::transactionItem, "/dev1/a", 7);
  auto plain = item.toPlainCommand();
  auto* generic = dynamic_cast<GenericApiCommandInfo<long long>*>(plain.get());
  ASSERT_NE(generic, nullptr);
  EXPECT_EQ(generic->code, command_code::setInt);
  EXPECT_EQ(generic->path, "/dev1/a");
  EXPECT_EQ(generic->value, 7);
  auto vector = NodeValListItem<VectorParams>(command_code::transactionItem, "/v", {5, 2}).toPlainCommand();
  EXPECT_EQ(dynamic_cast<GenericApiCommandInfo<VectorParams>*>(vector.get())->code, command_code::setVector);
  EXPECT_EQ(GenericApiCommandInfo<double>(1, "/x", 1.0).toPlainCommand(), nullptr);
  EXPECT_EQ(BasicApiCommandInfo(command_code::sync).toPlainCommand(), nullptr);
}

TEST_F(CommandLogTest, MaskSelectsByTheHighestBitAndTheHeaderComesFirst) {
  log.log(ConnectServerInfo("localhost", 8004, 6));
  open(command_code::setDouble, 2);
  log.log(GenericApiCommandInfo<double>(command_code::syncSetDouble, "/dev1/x", 1.5));
  log.log(GenericApiCommandInfo<double>(command_code::setDouble, "/dev1/x", 1.5));
  const auto lines = fileLines(file());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].rfind("# Log sequence recorded on ", 0), 0u);
  EXPECT_EQ(lines[1], "import time");
  EXPECT_EQ(lines[2], "import qorvex.core");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "daq = qorvex.core.qxDAQServer('localhost', 8004, 6)");
  EXPECT_EQ(lines[5], "daq.setDouble('/dev1/x', 1.5)");
}

struct StyleLinesCase {
  int style;
  std::vector<std::string> lines;  // after the header lines
};
void PrintTo(const StyleLinesCase& c, std::ostream* os) { test::printFields(c, os); }

class CommandLogStyleTest : public CommandLogTest, public ::testing::WithParamInterface<StyleLinesCase> {};

// One record of every kind, in each style.
TEST_P(CommandLogStyleTest, WritesEveryRecordKind) {
  const StyleLinesCase& c = GetParam();
  open(0xffffffff, c.style);
  log.log(GenericApiCommandInfo<double>(command_code::setDouble, "/dev1/x", 1.5));
  log.log(BasicApiCommandInfo(command_code::getDouble, std::string("/dev1/x")));
  log.log(BasicApiCommandInfo(command_code::sync));
  log.log(GenericApiCommandInfo<std::string>(command_code::setString, "/dev1/s", "it's"));
  log.log(GenericApiCommandInfo<std::complex<double>>(command_code::setComplex, "/dev1/c", {0.5, -0.25}));
  log.log(GenericApiCommandInfo<VectorParams>(command_code::setVector, "/dev1/v", VectorParams{5, 4}));
  log.log(GenericApiCommandInfo<unsigned int>(command_code::listNodes, "/dev1/a,/dev1/b", 7));
  log.log(BasicApiCommandInfo(command_code::pollEvent, std::uint64_t{500}));
  log.log(BasicApiCommandInfo(command_code::poll, 0.1, 200));
  std::vector<std::string> lines = fileLines(file());
  const std::size_t header = c.style == 2 ? 4 : (c.style == 3 ? 2 : 1);
  ASSERT_GE(lines.size(), header);
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(header));
  EXPECT_EQ(lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, CommandLogStyleTest,
    ::testing::Values(
        StyleLinesCase{0,
                       {"set /dev1/x 1.5", "? /dev1/x", "# sync", "set /dev1/s it's", "set /dev1/c 0.5 + -0.25i",
                        "set /dev1/v vector_double_4", "ls /dev1/a,/dev1/b 7", "# pollEvent 500",
                        "# poll    0.100000000 200"}},
        StyleLinesCase{1,
                       {"qxDAQ('setDouble', '/dev1/x', 1.5);", "qxDAQ('getDouble', '/dev1/x');", "qxDAQ('sync');",
                        "qxDAQ('setString', '/dev1/s', 'it''s');", "qxDAQ('setComplex', '/dev1/c', 0.5 + -0.25i);",
                        "qxDAQ('setVector', '/dev1/v', vector_double_4);",
                        "qxDAQ('listNodes', '/dev1/a,/dev1/b', 7);", "qxDAQ('pollEvent', 500);",
                        "qxDAQ('poll',    0.100000000, 200);"}},
        StyleLinesCase{2,
                       {"daq.setDouble('/dev1/x', 1.5)", "daq.getDouble('/dev1/x')", "daq.sync()",
                        "daq.setString('/dev1/s', 'it\\'s')", "daq.setComplex('/dev1/c', 0.5 + -0.25j)",
                        "daq.setVector('/dev1/v', vector_double_4)", "daq.listNodes('/dev1/a,/dev1/b', 7)",
                        "daq.pollEvent(500)", "daq.poll(   0.100000000, 200)"}},
        StyleLinesCase{3,
                       {"daq.setDouble(\"/dev1/x\", 1.5);", "daq.getDouble(\"/dev1/x\");", "daq.sync();",
                        "daq.setString(\"/dev1/s\", \"it's\");",
                        "daq.setComplex(\"/dev1/c\", new Complex(0.5, -0.25));",
                        "daq.setVector(\"/dev1/v\", vector_double_4);",
                        "daq.listNodes(\"/dev1/a,/dev1/b\", 7);", "daq.pollEvent(500);",
                        "daq.poll(   0.100000000, 200);"}}), test::CaseName{"Style"});

TEST_F(CommandLogTest, TelnetHeaderIsFollowedByAnEmptyConnectLine) {
  log.log(ConnectServerInfo("localhost", 8004, 6));
  open(0xffffffff, 0);
  log.log(BasicApiCommandInfo(command_code::sync));
  const auto lines = fileLines(file());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "# sync");
}

TEST_F(CommandLogTest, APythonTransactionIsOneStatement) {
  open(command_code::transactionBegin, 2);
  log.log(BeginTransactionInfo());
  log.log(NodeValListItem<long long>(command_code::transactionItem, "/dev1/a", 1));
  log.log(NodeValListItem<long long>(command_code::transactionItem, "/dev1/b", 2));
  log.log(GenericApiCommandInfo<double>(command_code::setDouble, "/dev1/x", 1.5));  // masked out
  log.log(BasicApiCommandInfo(command_code::transactionEnd));
  const auto lines = fileLines(file());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4], "daq.set([['/dev1/a', 1], ");
  EXPECT_EQ(lines[5], "         ['/dev1/b', 2]])");
}

TEST_F(CommandLogTest, AZeroMaskCreatesAnEmptyFile) {
  open(0, 2);
  log.log(BasicApiCommandInfo(command_code::sync));
  EXPECT_TRUE(std::filesystem::exists(file()));
  EXPECT_EQ(test::readFile(file()), "");
}

TEST_F(CommandLogTest, ASecondEnableKeepsTheOpenFile) {
  open(0xffffffff, 0);
  log.log(BasicApiCommandInfo(command_code::sync));
  log.enableLogging(0xffffffff, (dir / "other.txt").string());
  log.setFormat(2);
  log.log(BasicApiCommandInfo(command_code::sync));
  EXPECT_FALSE(std::filesystem::exists(dir / "other.txt"));
  const auto lines = fileLines(file());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "# sync");
  EXPECT_EQ(lines[2], "daq.sync()");
}

TEST_F(CommandLogTest, AnUnopenableFileFailsAndChangesNothing) {
  try {
    log.enableLogging(0xffffffff, (dir / "missing" / "log.txt").string());
    FAIL() << "no exception";
  } catch (const QXException& e) {
    EXPECT_STREQ(e.what(), "Cannot open log file.");
  }
  EXPECT_FALSE(log.isOpen());
}

TEST_F(CommandLogTest, AfterDisableNothingMoreIsWrittenUntilANewFile) {
  open(0xffffffff, 0);
  log.log(BasicApiCommandInfo(command_code::sync));
  log.disableLogging();
  log.log(BasicApiCommandInfo(command_code::sync));
  EXPECT_EQ(fileLines(file()).size(), 2u);
  const auto second = dir / "second.txt";
  log.enableLogging(0xffffffff, second.string());
  log.log(BasicApiCommandInfo(command_code::update));
  // The header went to the first file; the second starts with commands.
  EXPECT_EQ(fileLines(second), std::vector<std::string>{"update"});
}

}  // namespace
}  // namespace qorvex
