#pragma once
// The process's own memory figures from /proc/self/status, for tests that
// bound what a reader holds (run them in a child process: the high-water
// mark is reset through /proc/self/clear_refs).
#include <fstream>
#include <string>

namespace qorvex::test {

// A line of /proc/self/status in KiB, e.g. "VmHWM:"; -1 when missing.
inline long statusKiB(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return -1;
}

// Starts a new resident high-water mark at the current resident size.
inline void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace qorvex::test
