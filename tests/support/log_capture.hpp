#pragma once
// Captures the library's console log for one test: stops any running
// logging, starts it console-only with the given console threshold and
// redirects std::clog into a string. Restores everything when destroyed.
#include "logging/logger.hpp"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace qorvex::test {

class LogCapture {
public:
  explicit LogCapture(int consoleLevel = 0) : console_(logging::consoleLevel()), file_(logging::fileLevel()) {
    logging::stopLogging();
    previous_ = std::clog.rdbuf(buffer_.rdbuf());
    logging::init("qxTest", "", false);
    logging::setConsoleLevel(consoleLevel);
  }
  ~LogCapture() {
    logging::stopLogging();
    std::clog.rdbuf(previous_);
    logging::setConsoleLevel(console_);
    logging::setFileLevel(file_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return buffer_.str(); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(buffer_.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
  void clear() { buffer_.str(""); }

private:
  int console_;
  int file_;
  std::ostringstream buffer_;
  std::streambuf* previous_ = nullptr;
};

// Redirects a standard stream (std::cerr, std::cout, ...) into a string.
class StreamCapture {
public:
  explicit StreamCapture(std::ostream& stream) : stream_(stream), previous_(stream.rdbuf(buffer_.rdbuf())) {}
  ~StreamCapture() { stream_.rdbuf(previous_); }
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;
  std::string text() const { return buffer_.str(); }

private:
  std::ostream& stream_;
  std::ostringstream buffer_;
  std::streambuf* previous_;
};

}  // namespace qorvex::test
