#pragma once
// Captures the library's console log for one test: stops any running
// logging, starts it console-only with the given console threshold and
// redirects std::clog into a string. Restores everything when destroyed.
#include "logging/logger.hpp"

#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace qorvex::test {

// A string that the logging threads write and the test reads, each under one
// lock: a test waits for a record while a module's thread is still logging.
class LockedStringBuf : public std::streambuf {
public:
  std::string str() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    text_.clear();
  }

protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    std::lock_guard lock(mutex_);
    text_.push_back(traits_type::to_char_type(c));
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard lock(mutex_);
    text_.append(s, static_cast<std::size_t>(n));
    return n;
  }

private:
  mutable std::mutex mutex_;
  std::string text_;
};

class LogCapture {
public:
  explicit LogCapture(int consoleLevel = 0) : console_(logging::consoleLevel()), file_(logging::fileLevel()) {
    logging::stopLogging();
    previous_ = std::clog.rdbuf(&buffer_);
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
  void clear() { buffer_.clear(); }

private:
  int console_;
  int file_;
  LockedStringBuf buffer_;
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
