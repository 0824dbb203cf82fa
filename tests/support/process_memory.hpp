#pragma once
// The process's own memory figures from /proc/self/status, for tests that
// bound what a reader holds. The reads run in a child process, whose
// resident high-water mark is reset through /proc/self/clear_refs first.
#include "utils/exception/qx_exception.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <new>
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

// How far `read` raises the resident high-water mark, in bytes, when run in
// a child process (whatever it throws). The child may allocate at most
// `dataLimitBytes` beyond what it holds at the start, so that a reader far
// past its bound fails there instead of swamping the machine: -2 then; -1
// when the child gave no figure.
inline long long peakRiseInChild(const std::function<void()>& read, long long dataLimitBytes) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    close(fds[0]);
    const rlimit data{static_cast<rlim_t>(statusKiB("VmData:") * 1024 + dataLimitBytes),
                      static_cast<rlim_t>(statusKiB("VmData:") * 1024 + dataLimitBytes)};
    setrlimit(RLIMIT_DATA, &data);
    // Heap freed before the read would be reused unseen: give it back first.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKiB("VmHWM:");
    long long rise = 0;
    try {
      read();
    } catch (const std::bad_alloc&) {
      rise = -2;
    } catch (...) {
    }
    if (rise == 0) rise = static_cast<long long>(statusKiB("VmHWM:") - before) * 1024;
    const bool written = write(fds[1], &rise, sizeof rise) == static_cast<ssize_t>(sizeof rise);
    _exit(written ? 0 : 1);
  }
  close(fds[1]);
  long long rise = -1;
  if (::read(fds[0], &rise, sizeof rise) != static_cast<ssize_t>(sizeof rise)) rise = -1;
  close(fds[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return rise;
}

}  // namespace qorvex::test
