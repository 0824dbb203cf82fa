#pragma once
// The library's debug log. Records are written with
//   QX_LOG(warning) << "text " << value;
// and are formed only when logging is on and some sink takes the severity.
// Boost.Log stays inside logger.cpp so that this header is cheap to include.
#include <sstream>
#include <string>

namespace qorvex::logging {

enum class Severity : int { trace = 0, debug = 1, info = 2, status = 3, warning = 4, error = 5, fatal = 6 };

bool init(const std::string& programName, const std::string& directory, bool withFile);
bool initLogging(const std::string& programName);
void setLevel(int severity);
void setConsoleLevel(int severity);
void setFileLevel(int severity);
void setLogDirectory(const std::string& directory);
std::string getLogDirectory();
void stopLogging();
void setThreadName(const std::string& name);

namespace detail {
// True when a record of this severity would be written by some sink.
bool isOpen(int severity) noexcept;
void write(int severity, const std::string& message) noexcept;

class RecordStream {
public:
  explicit RecordStream(int severity) : severity_(severity), open_(isOpen(severity)) {}
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;
  ~RecordStream() { if (open_) write(severity_, stream_.str()); }
  explicit operator bool() const noexcept { return open_; }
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
#define QX_LOG_LEVEL(level)                                                      \
  if (::qorvex::logging::detail::RecordStream qx_log_record_{(level)}; !qx_log_record_) { \
  } else                                                                         \
    qx_log_record_.stream()
