#pragma once
// Captures the log records written to the console sink while it lives.
#include "logging/logger.hpp"

#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

namespace qorvex::testing {

class LogCapture {
public:
  LogCapture() : previous_(std::clog.rdbuf(buffer_.rdbuf())) {
    logging::init("threading_tests", "", false);
    logging::setConsoleLevel(0);
  }
  ~LogCapture() {
    logging::stopLogging();
    std::clog.rdbuf(previous_);
  }
  std::string text() {
    std::clog.flush();
    return buffer_.str();
  }
  bool contains(const std::string& part) { return text().find(part) != std::string::npos; }
  std::size_t count(const std::string& part) {
    const std::string all = text();
    std::size_t n = 0;
    for (auto pos = all.find(part); pos != std::string::npos; pos = all.find(part, pos + 1)) ++n;
    return n;
  }

private:
  std::stringstream buffer_;
  std::streambuf* previous_;
};

}  // namespace qorvex::testing
