#include "logging/logger.hpp"

#include "logging/console_warning.hpp"

#include "support/after_static_destructors.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "utils/filesystem/private_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace qorvex {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::StreamCapture;
using test::TempDir;

std::vector<fs::path> filesIn(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<fs::path> logFilesIn(const fs::path& dir, const std::string& name) {
  std::vector<fs::path> out;
  const std::regex re(name + R"(_\d{8}_\d{5}\.log)");
  for (const auto& p : filesIn(dir))
    if (std::regex_match(p.filename().string(), re)) out.push_back(p);
  return out;
}

std::string allLogText(const fs::path& dir, const std::string& name) {
  std::string text;
  for (const auto& p : logFilesIn(dir, name)) text += test::readFile(p);
  return text;
}

// Stops logging and restores the thresholds, stdout/stderr captures aside.
class LoggerTest : public ::testing::Test {
protected:
  void SetUp() override {
    logging::stopLogging();
    logging::setLevel(3);
  }
  void TearDown() override {
    logging::stopLogging();
    logging::setLevel(3);
    setTemporaryRootForTesting({});
  }
};

TEST_F(LoggerTest, BeforeAnyStartRecordsAreDiscarded) {
  StreamCapture err(std::clog);
  EXPECT_FALSE(logging::isEnabled());
  EXPECT_FALSE(logging::detail::isOpen(6));
  bool formed = false;
  QX_LOG(fatal) << "dropped" << (formed = true);
  EXPECT_FALSE(formed) << "values streamed into a closed record are not evaluated";
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(logging::detail::statisticsCount(6), 0u);
}

TEST(LoggerFreshProcess, DirectoryIsEmptyUntilSetOrStarted) {
  // "threadsafe" death tests re-run the test binary: a fresh process state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool emptyAtFirst = logging::getLogDirectory().empty() && !logging::isEnabled() &&
                                  logging::consoleLevel() == 3 && logging::fileLevel() == 3;
        logging::init("qxTest", "", false);
        const bool stillEmpty = logging::getLogDirectory().empty();
        logging::stopLogging();
        std::exit(emptyAtFirst && stillEmpty ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(LoggerTest, DefaultThresholdsShowStatusAndAbove) {
  LogCapture log(3);
  QX_LOG(trace) << "m-trace";
  QX_LOG(debug) << "m-debug";
  QX_LOG(info) << "m-info";
  QX_LOG(status) << "m-status";
  QX_LOG(warning) << "m-warning";
  QX_LOG(error) << "m-error";
  QX_LOG(fatal) << "m-fatal";
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 4u) << log.text();
  const char* names[] = {"status", "warning", "error", "fatal"};
  const std::regex format(R"(\d\d:\d\d\.\d\d\.\d{6} \[0x[0-9a-f]+/.{15}\] \[\d+\] \[(\w+)\] m-(\w+))");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, format)) << lines[i];
    EXPECT_EQ(m[1], names[i]);
    EXPECT_EQ(m[2], names[i]);
  }
  // Every record is formed and counted, whatever the text sinks take.
  for (int s = 0; s <= 6; ++s) EXPECT_EQ(logging::detail::statisticsCount(s), 1u) << s;
}

// A warning the user must see reaches the console at the default threshold,
// also before any start (a script that never set a log level), once.
TEST_F(LoggerTest, ConsoleWarningsReachTheConsoleWithLoggingOnOrOff) {
  {
    StreamCapture err(std::clog);
    logging::warnOnConsole("no data for 10 s");
    EXPECT_EQ(err.text(), "Warning: no data for 10 s\n");
  }
  {
    LogCapture log(3);
    logging::warnOnConsole("no data for 10 s");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << log.text();
    EXPECT_NE(lines[0].find("[warning] no data for 10 s"), std::string::npos) << lines[0];
  }
}

TEST_F(LoggerTest, LineIdsCountUp) {
  LogCapture log(0);
  QX_LOG(status) << "a";
  QX_LOG(status) << "b";
  const std::regex lineId(R"(.*\] \[(\d+)\] \[status\] .*)");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  std::smatch a, b;
  ASSERT_TRUE(std::regex_match(lines[0], a, lineId));
  ASSERT_TRUE(std::regex_match(lines[1], b, lineId));
  EXPECT_EQ(std::stoul(b[1]), std::stoul(a[1]) + 1);
}

// The macro is one statement: it stands unbraced under an if (no dangling
// else for the compiler to warn about) or before an else, and writes its
// record once.
TEST_F(LoggerTest, RecordIsOneStatementUnderAnUnbracedIfAndWrittenOnce) {
  LogCapture log(0);
  int elseTaken = 0;
  for (const bool write : {true, false}) {
    if (write) QX_LOG(status) << "first";
    if (write) QX_LOG(status) << "second";
    else ++elseTaken;
  }
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("first"), std::string::npos);
  EXPECT_NE(lines[1].find("second"), std::string::npos);
  EXPECT_EQ(elseTaken, 1);
  EXPECT_EQ(logging::detail::statisticsCount(3), 2u);
}

TEST_F(LoggerTest, ThresholdChangesTakeEffectAtTheNextRecord) {
  LogCapture log(3);
  QX_LOG(info) << "hidden";
  logging::setConsoleLevel(2);
  QX_LOG(info) << "shown";
  logging::setLevel(6);
  QX_LOG(error) << "hidden too";
  EXPECT_EQ(logging::consoleLevel(), 6);
  EXPECT_EQ(logging::fileLevel(), 6);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u) << log.text();
  EXPECT_NE(lines[0].find("[info] shown"), std::string::npos);
}

TEST_F(LoggerTest, ThreadNames) {
  LogCapture log(0);
  std::thread([] { QX_LOG(status) << "from unnamed"; }).join();
  std::thread([] {
    logging::setThreadName("a-very-long-thread-name");
    logging::setThreadName("second");
    QX_LOG(status) << "from named";
  }).join();
  const std::string text = log.text();
  EXPECT_NE(text.find("/unnamed_thread ] [") , std::string::npos) << text;
  EXPECT_NE(text.find("/a-very-long-thr] [") , std::string::npos) << text;
  EXPECT_EQ(text.find("second"), std::string::npos);
}

TEST_F(LoggerTest, StartingThreadOfTheFirstStartIsMain) {
  LogCapture log(0);
  QX_LOG(status) << "on the test thread";
  // The first logging::init in the process names its thread "main"; the tests
  // all start logging on gtest's main thread.
  EXPECT_NE(log.text().find("/main           ] ["), std::string::npos) << log.text();
}

TEST_F(LoggerTest, OutOfRangeSeverityHasAnEmptyNameAndIsNotCounted) {
  LogCapture log(0);
  QX_LOG_LEVEL(7) << "seven";
  EXPECT_NE(log.text().find("] [] seven"), std::string::npos) << log.text();
  for (int s = 0; s <= 6; ++s) EXPECT_EQ(logging::detail::statisticsCount(s), 0u) << s;
  EXPECT_EQ(logging::detail::statisticsCount(7), 0u);
}

TEST_F(LoggerTest, RepeatedStartKeepsOneSetOfSinks) {
  TempDir dir;
  StreamCapture out(std::cout);
  StreamCapture err(std::clog);
  ASSERT_TRUE(logging::init("qxAPI", dir.str(), true));
  ASSERT_TRUE(logging::init("qxAPI", dir.str(), true));
  ASSERT_TRUE(logging::initLogging("qxAPI"));  // the stored directory: the same settings
  QX_LOG(status) << "once";
  EXPECT_EQ(logging::detail::statisticsCount(3), 1u);
  const std::string console = err.text();
  EXPECT_EQ(console.find("once"), console.rfind("once")) << console;
  EXPECT_NE(console.find("once"), std::string::npos);
  const std::string file = allLogText(dir.path(), "qxAPI");
  EXPECT_NE(file.find("once"), std::string::npos);
  EXPECT_EQ(file.find("once"), file.rfind("once")) << file;
  EXPECT_EQ(logFilesIn(dir.path(), "qxAPI").size(), 1u);

  // Other settings replace the running sinks instead of adding to them.
  ASSERT_TRUE(logging::init("qxPython", dir.str(), true));
  QX_LOG(status) << "twice?";
  const std::string console2 = err.text();
  EXPECT_EQ(console2.find("twice?"), console2.rfind("twice?"));
  EXPECT_EQ(logging::detail::statisticsCount(3), 1u) << "a fresh statistics sink";
  EXPECT_NE(allLogText(dir.path(), "qxPython").find("twice?"), std::string::npos);
  EXPECT_EQ(allLogText(dir.path(), "qxAPI").find("twice?"), std::string::npos);
}

TEST_F(LoggerTest, FileSinkWritesFormattedRecords) {
  TempDir dir;
  StreamCapture out(std::cout);
  StreamCapture err(std::clog);
  ASSERT_TRUE(logging::init("qxPython", dir.str(), true));
  EXPECT_EQ(out.text(), "Will log to directory '" + dir.str() + "'\n");
  EXPECT_EQ(logging::getLogDirectory(), dir.str());
  logging::setConsoleLevel(6);
  logging::setFileLevel(0);
  QX_LOG(trace) << "to file only";
  QX_LOG(warning) << "no line end added twice\n";
  const auto files = logFilesIn(dir.path(), "qxPython");
  ASSERT_EQ(files.size(), 1u);
  const std::string text = test::readFile(files[0]);
  const std::regex line(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d\.\d\d\.\d{6} \[0x[0-9a-f]+/main           \] \[\d+\] \[trace\] to file only\n)"
      R"(.*\[warning\] no line end added twice\n)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(files[0].filename().string().substr(0, 9), "qxPython_");
  EXPECT_EQ(files[0].filename().string().substr(17), "_00000.log");
}

TEST_F(LoggerTest, FilesRotateAt100KiB) {
  TempDir dir;
  StreamCapture out(std::cout);
  StreamCapture err(std::clog);
  ASSERT_TRUE(logging::init("qxRot", dir.str(), true));
  const std::string chunk(1000, 'x');
  for (int i = 0; i < 150; ++i) QX_LOG(status) << chunk;
  const auto files = logFilesIn(dir.path(), "qxRot");
  ASSERT_EQ(files.size(), 2u);
  // A record that would pass the rotation size starts the next file.
  EXPECT_LE(fs::file_size(files[0]), 102400u);
  EXPECT_GE(fs::file_size(files[0]), 102400u - 1100u);
}

// Mended: the clean-up deletes only files named like the log files.
TEST_F(LoggerTest, StartUpCleanUpKeepsTheNewest512LogFiles) {
  TempDir dir;
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1000);
  std::vector<fs::path> logs;
  for (int i = 0; i < 600; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "qxPython_20240101_%05d.log", i);
    // Counter order and age order differ: age decides.
    const fs::path p = test::writeFile(dir / name, "old\n");
    fs::last_write_time(p, base + std::chrono::minutes((i * 7) % 600));
    logs.push_back(p);
  }
  // Files of the user that begin with the program name, older than all logs.
  const std::vector<std::string> keep = {"qxPython_notes.txt", "qxPythonLog.log", "qxPython_2024_1.log",
                                         "qxPython_20240101_00001.log.bak", "qxPython_x"};
  for (const auto& k : keep) fs::last_write_time(test::writeFile(dir / k, "mine"), base - std::chrono::hours(1));

  StreamCapture out(std::cout);
  StreamCapture err(std::clog);
  ASSERT_TRUE(logging::init("qxPython", dir.str(), true));
  QX_LOG(status) << "new record";

  std::size_t oldLeft = 0;
  for (int i = 0; i < 600; ++i) {
    const int age = (i * 7) % 600;  // minutes after base; the 88 smallest go
    EXPECT_EQ(fs::exists(logs[i]), age >= 88) << logs[i];
    oldLeft += fs::exists(logs[i]);
  }
  EXPECT_EQ(oldLeft, 512u);
  for (const auto& k : keep) EXPECT_EQ(test::readFile(dir / k), "mine") << k;

  // The counter continues after the highest one found.
  std::vector<fs::path> fresh;
  for (const auto& p : logFilesIn(dir.path(), "qxPython"))
    if (p.filename().string().find("_20240101_") == std::string::npos) fresh.push_back(p);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].filename().string().substr(17), "_00600.log");
  EXPECT_NE(test::readFile(fresh[0]).find("new record"), std::string::npos);
}

TEST_F(LoggerTest, ProbeLeavesAUsersFilesAlone) {
  TempDir dir;
  test::writeFile(dir / "qxPythonLog.log", "keep me");
  test::writeFile(dir / "Info.txt", "keep me too");
  StreamCapture out(std::cout);
  StreamCapture err(std::clog);
  ASSERT_TRUE(logging::init("qxPython", dir.str(), true));
  EXPECT_EQ(test::readFile(dir / "qxPythonLog.log"), "keep me");
  EXPECT_EQ(test::readFile(dir / "Info.txt"), "keep me too");
  for (const auto& p : filesIn(dir.path()))
    EXPECT_EQ(p.filename().string().find(".qorvex_probe"), std::string::npos) << p;
}

TEST_F(LoggerTest, SetLogDirectoryWhileRunningMovesTheFiles) {
  TempDir a, b;
  StreamCapture out(std::cout);
  StreamCapture err(std::clog);
  ASSERT_TRUE(logging::init("qxPython", a.str(), true));
  QX_LOG(status) << "first";
  logging::setLogDirectory(b.str());
  EXPECT_TRUE(logging::isEnabled());
  EXPECT_EQ(logging::getLogDirectory(), b.str());
  QX_LOG(status) << "second";
  EXPECT_NE(allLogText(a.path(), "qxPython").find("first"), std::string::npos);
  EXPECT_EQ(allLogText(a.path(), "qxPython").find("second"), std::string::npos);
  EXPECT_NE(allLogText(b.path(), "qxPython").find("second"), std::string::npos);
}

TEST_F(LoggerTest, SetLogDirectoryWhileStoppedOnlyStores) {
  TempDir a;
  logging::setLogDirectory(a.str());
  EXPECT_FALSE(logging::isEnabled());
  EXPECT_EQ(logging::getLogDirectory(), a.str());
  EXPECT_TRUE(filesIn(a.path()).empty());
  StreamCapture out(std::cout);
  StreamCapture err(std::clog);
  ASSERT_TRUE(logging::initLogging("qxPython"));
  QX_LOG(status) << "stored";
  EXPECT_NE(allLogText(a.path(), "qxPython").find("stored"), std::string::npos);
}

TEST_F(LoggerTest, DefaultDirectoryIsBelowThePrivateUserDirectory) {
  TempDir root;
  setTemporaryRootForTesting(root.path());
  StreamCapture out(std::cout);
  StreamCapture err(std::clog);
  ASSERT_TRUE(logging::init("qxPython", "", true));
  const fs::path priv = root / ("qorvex-" + std::to_string(::geteuid()));
  const fs::path expected = priv / "Qorvex" / "Tessra" / "qxPythonLog";
  EXPECT_EQ(logging::getLogDirectory(), expected.string());
  struct stat st {};
  ASSERT_EQ(::stat(priv.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  QX_LOG(status) << "in temp";
  EXPECT_NE(allLogText(expected, "qxPython").find("in temp"), std::string::npos);
  EXPECT_EQ(err.text().find("Warning"), std::string::npos) << err.text();
}

TEST_F(LoggerTest, FallsBackToTheWorkingDirectory) {
  TempDir root, work;
  setTemporaryRootForTesting(root.path());
  const fs::path priv = root / ("qorvex-" + std::to_string(::geteuid()));
  fs::create_directory(priv);
  fs::permissions(priv, fs::perms::owner_all, fs::perm_options::replace);
  test::writeFile(priv / "Qorvex", "a file where a folder should be");
  test::ScopedCurrentPath cwd(work.path());
  StreamCapture out(std::cout);
  StreamCapture err(std::cerr);
  StreamCapture clog(std::clog);
  ASSERT_TRUE(logging::init("qxPython", "", true));
  const fs::path tried = priv / "Qorvex" / "Tessra" / "qxPythonLog";
  EXPECT_EQ(err.text(), "Warning: Could not create directory '" + tried.string() +
                            "'. Will try to log into the local directory.\n");
  QX_LOG(status) << "local";
  EXPECT_NE(allLogText(work / "qxPythonLog", "qxPython").find("local"), std::string::npos);
  // The stored directory is the one tried first; starting again with it keeps
  // the running sinks (no new file, no new warning).
  EXPECT_EQ(logging::getLogDirectory(), tried.string());
  ASSERT_TRUE(logging::initLogging("qxPython"));
  EXPECT_EQ(logFilesIn(work / "qxPythonLog", "qxPython").size(), 1u);
  EXPECT_EQ(err.text().find("Warning"), err.text().rfind("Warning"));
}

TEST_F(LoggerTest, UnusableDirectoryLeavesTheConsole) {
  TempDir root, work;
  test::writeFile(work / "qxPythonLog", "a file");
  test::writeFile(root / "blocker", "a file");
  test::ScopedCurrentPath cwd(work.path());
  StreamCapture out(std::cout);
  StreamCapture err(std::cerr);
  StreamCapture clog(std::clog);
  ASSERT_TRUE(logging::init("qxPython", (root / "blocker" / "sub").string(), true));
  EXPECT_NE(err.text().find("Warning: Could not get create directory '" + (work / "qxPythonLog").string() +
                            "'. Will not be able to create the log file.\n"),
            std::string::npos)
      << err.text();
  QX_LOG(status) << "console still";
  EXPECT_NE(clog.text().find("console still"), std::string::npos);
  EXPECT_EQ(out.text(), "");
}

TEST_F(LoggerTest, UnsafeTemporaryDirectoryIsRefused) {
  TempDir root, elsewhere;
  setTemporaryRootForTesting(root.path());
  const fs::path priv = root / ("qorvex-" + std::to_string(::geteuid()));
  fs::create_directory_symlink(elsewhere.path(), priv);
  StreamCapture out(std::cout);
  StreamCapture err(std::cerr);
  StreamCapture clog(std::clog);
  ASSERT_TRUE(logging::init("qxPython", "", true));
  EXPECT_EQ(err.text(), "Warning: Could not get system temp path. Will not be able to create the log file.\n");
  EXPECT_TRUE(filesIn(elsewhere.path()).empty());
}

TEST_F(LoggerTest, StopRemovesTheSinks) {
  LogCapture log(0);
  logging::stopLogging();
  EXPECT_FALSE(logging::isEnabled());
  QX_LOG(fatal) << "after stop";
  EXPECT_EQ(log.text(), "");
}

TEST_F(LoggerTest, ConcurrentRecordsAreWrittenWhole) {
  LogCapture log(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) QX_LOG(status) << "t" << t << " i" << i << " end";
    });
  for (auto& th : threads) th.join();
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 800u);
  std::set<std::string> ids;
  for (const auto& l : lines) {
    EXPECT_EQ(l.substr(l.size() - 4), " end") << l;
    ids.insert(l.substr(l.find("] [") + 3, l.find("] [status]") - l.find("] [") - 3));
  }
  EXPECT_EQ(ids.size(), 800u) << "line ids are unique";
}

// A thread still running while the process exits (a module's worker left
// running when its join timed out) may still write a record after the
// destructors of the static objects ran; console logging, which has no file to
// close at exit, must not leave it writing into the destroyed logging core.
TEST(LoggerAtExit, ARecordAfterTheStaticDestructorsIsDroppedWithConsoleLogging) {
  EXPECT_EXIT(
      {
        logging::setLevel(3);
        if (!logging::init("atexit", "", false)) std::_Exit(3);
        test::exitAndCheckAfterStaticDestructors([] {
          QX_LOG(warning) << "A record from a thread still running at exit.";
          return true;
        });
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qorvex
