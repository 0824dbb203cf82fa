#pragma once
// The library's debug log. Records are written with
//   QX_LOG(warning) << "text " << value;
// and are formed only when logging is on and some sink takes the severity.
// Boost.Log stays inside logger.cpp so that this header is cheap to include.
#include <cstdint>
#include <sstream>
#include <string>

namespace qorvex::logging {

enum class Severity : int { trace = 0, debug = 1, info = 2, status = 3, warning = 4, error = 5, fatal = 6 };

// Starts logging: console sink (std::clog), statistics sink and, with
// `withFile`, rotating files "<name>_%Y%m%d_%5N.log" in `directory` (UTF-8) or,
// when it is empty, in <per-user temp dir>/Qorvex/Tessra/<name>Log. A repeated
// call with the same arguments while logging runs keeps the running sinks; with
// other arguments it replaces them (never more than one set of sinks).
// Failures are written to standard error; never throws.
bool init(const std::string& programName, const std::string& directory, bool withFile);
// init(programName, getLogDirectory(), true).
bool initLogging(const std::string& programName);
// Thresholds: records of a severity >= the threshold are written (both start at 3).
void setLevel(int severity);
void setConsoleLevel(int severity);
void setFileLevel(int severity);
int consoleLevel();
int fileLevel();
// Stores the directory; while logging runs, restarts it with file output there.
void setLogDirectory(const std::string& directory);
std::string getLogDirectory();
// Flushes and removes all sinks and disables logging.
void stopLogging();
bool isEnabled() noexcept;
// Names the calling thread (first 15 characters); a named thread keeps its name.
void setThreadName(const std::string& name);

namespace detail {
// Records counted by the statistics sink for a severity 0..6 since the last
// start (0 for other values or when no statistics sink runs). For tests.
std::uint64_t statisticsCount(int severity);
// True when a record of this severity would be written by some sink.
bool isOpen(int severity) noexcept;
void write(int severity, const std::string& message) noexcept;

class RecordStream {
public:
  explicit RecordStream(int severity) : severity_(severity), open_(isOpen(severity)) {}
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;
  ~RecordStream() { finish(); }
  explicit operator bool() const noexcept { return open_; }
  // Writes the record once; the stream is closed afterwards.
  void finish() noexcept {
    if (open_) write(severity_, stream_.str());
    open_ = false;
  }
  std::ostringstream& stream() noexcept { return stream_; }

private:
  int severity_;
  bool open_;
  std::ostringstream stream_;
};
}  // namespace detail

}  // namespace qorvex::logging

// Severity by name (trace, debug, info, status, warning, error, fatal).
#define QX_LOG(sev) QX_LOG_LEVEL(static_cast<int>(::qorvex::logging::Severity::sev))
// Severity as an int (values outside 0..6 are written with an empty name).
// A for statement that runs its body at most once rather than an if/else, so
// that `if (c) QX_LOG(x) << ...;` has no dangling else.
#define QX_LOG_LEVEL(level)                                                                                   \
  for (::qorvex::logging::detail::RecordStream qx_log_record_{(level)}; qx_log_record_; qx_log_record_.finish()) \
  qx_log_record_.stream()
