#pragma once
// Counts the warning and error records written while it lives (the console
// log is captured meanwhile).
#include <algorithm>
#include <cstdint>
#include <string>

#include "support/log_capture.hpp"

namespace qorvex::testing {

class LogCount {
public:
  LogCount() : capture_(4) {}
  std::uint64_t warnings() const { return count("[warning]"); }
  std::uint64_t errors() const { return count("[error]"); }
  bool contains(const std::string& text) const { return capture_.contains(text); }

private:
  std::uint64_t count(const std::string& tag) const {
    const auto lines = capture_.lines();
    return static_cast<std::uint64_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(tag) != std::string::npos; }));
  }

  test::LogCapture capture_;
};

}  // namespace qorvex::testing
