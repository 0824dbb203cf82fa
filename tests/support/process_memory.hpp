#pragma once
// The process's own memory figures from /proc/self/status, for tests that
// bound what a reader holds. The reads run in a child process, whose
// resident high-water mark is reset through /proc/self/clear_refs first.
#include "utils/exception/qx_exception.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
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

// Runs `read` in a child process: it must throw QXException with `expected`
// in its text, having raised the resident high-water mark by less than
// `limitBytes`. `warmUp` runs before the mark is reset (a refusal of its own
// pages in what any throw needs, such as the unwind tables). Returns
// "refused within the limit" or what happened instead.
inline std::string refusalInChild(const std::function<void()>& read, const std::string& expected, long limitBytes,
                                  const std::function<void()>& warmUp = {}) {
  enum Outcome { kRefusedSmall, kRefusedLarge, kOtherMessage, kOtherFailure, kRead };
  const pid_t child = fork();
  if (child < 0) return "no child process";
  if (child == 0) {
    try {
      if (warmUp) warmUp();
    } catch (const QXException&) {
    }
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKiB("VmHWM:");
    try {
      read();
    } catch (const QXException& e) {
      if (std::string(e.what()).find(expected) == std::string::npos) _exit(kOtherMessage);
      _exit((statusKiB("VmHWM:") - before) * 1024 < limitBytes ? kRefusedSmall : kRefusedLarge);
    } catch (...) {
      _exit(kOtherFailure);
    }
    _exit(kRead);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "the child process did not exit";
  switch (WEXITSTATUS(status)) {
    case kRefusedSmall: return "refused within the limit";
    case kRefusedLarge: return "refused holding more than the limit";
    case kOtherMessage: return "refused with another message";
    case kOtherFailure: return "failed otherwise";
    default: return "read";
  }
}

}  // namespace qorvex::test
