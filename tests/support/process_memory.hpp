#pragma once
// The process's own memory figures from /proc/self/status and its CPU time,
// for tests that bound what a reader holds and how long it takes. The reads
// run in a child process, whose resident high-water mark is reset through
// /proc/self/clear_refs first.
#include "utils/exception/qx_exception.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <exception>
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

// What one read costs, measured in a child process (whatever it throws).
struct ReadCost {
  // Rise of the resident high-water mark in bytes; -2 when the read ran out
  // of the memory allowed, -1 when the child gave no figure.
  long long peakRise = -1;
  // CPU time (user and system) of one read in seconds; -1 when the child ran
  // out of the CPU time allowed or gave no figure.
  double cpuSeconds = -1;
  // How the timed reads ended: "read", or "refused: " and the head of what
  // the first refusal said, so that a caller comparing costs can tell a read
  // from a refusal.
  char outcome[120] = {};
};

inline double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs `read` in a child process that may allocate at most `dataLimitBytes`
// beyond what it holds at the start (so that a reader far past its bound
// fails there instead of swamping the machine) and may use at most
// `cpuLimitSeconds` of CPU time (0: no limit; so that a reader whose time
// grows too fast is stopped). The read is repeated until it has taken
// `minCpuSeconds` together, so that a quick read is timed past the clock's
// noise (after an untimed first read, which faults its memory in); the time
// given is that of one read.
inline ReadCost readCostInChild(const std::function<void()>& read, long long dataLimitBytes,
                                double minCpuSeconds = 0, unsigned cpuLimitSeconds = 0) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    close(fds[0]);
    const rlimit data{static_cast<rlim_t>(statusKiB("VmData:") * 1024 + dataLimitBytes),
                      static_cast<rlim_t>(statusKiB("VmData:") * 1024 + dataLimitBytes)};
    setrlimit(RLIMIT_DATA, &data);
    if (cpuLimitSeconds > 0) {
      const auto used = static_cast<rlim_t>(processCpuSeconds()) + 1;
      const rlimit cpu{used + cpuLimitSeconds, used + cpuLimitSeconds + 5};
      setrlimit(RLIMIT_CPU, &cpu);
    }
    // Heap freed before the read would be reused unseen: give it back first.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKiB("VmHWM:");
    ReadCost cost{0, 0};
    const auto noteOutcome = [&](const std::string& text) {
      if (cost.outcome[0] == '\0') text.copy(cost.outcome, sizeof cost.outcome - 1);
    };
    const auto readOnce = [&] {
      try {
        read();
        noteOutcome("read");
      } catch (const std::bad_alloc&) {
        cost.peakRise = -2;
        noteOutcome("out of memory");
      } catch (const std::exception& e) {
        noteOutcome(std::string("refused: ") + e.what());
      } catch (...) {
        noteOutcome("refused");
      }
    };
    if (minCpuSeconds > 0) {
      // Timed reads reuse the memory of the ones before, as in a process
      // that reads again and again: freed memory is kept, not handed back
      // and faulted in anew, whose cost (large in a virtual machine) would
      // grow with the pages and not with the reader's work.
      mallopt(M_MMAP_THRESHOLD, 1 << 30);
      mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    // A timed read is never the first, which faults its memory in: every
    // size is timed in the same state.
    if (minCpuSeconds > 0) readOnce();
    const double start = processCpuSeconds();
    long reads = 0;
    do {
      readOnce();
      ++reads;
    } while (cost.peakRise == 0 && processCpuSeconds() - start < minCpuSeconds);
    cost.cpuSeconds = (processCpuSeconds() - start) / static_cast<double>(reads);
    if (cost.peakRise == 0) cost.peakRise = static_cast<long long>(statusKiB("VmHWM:") - before) * 1024;
    const bool written = write(fds[1], &cost, sizeof cost) == static_cast<ssize_t>(sizeof cost);
    _exit(written ? 0 : 1);
  }
  close(fds[1]);
  ReadCost cost;
  if (::read(fds[0], &cost, sizeof cost) != static_cast<ssize_t>(sizeof cost)) cost = {};
  close(fds[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return {};
  return cost;
}

// How far `read` raises the resident high-water mark, in bytes, when run in
// a child process (whatever it throws); -2 when it ran out of the
// `dataLimitBytes` it may allocate, -1 when the child gave no figure.
inline long long peakRiseInChild(const std::function<void()>& read, long long dataLimitBytes) {
  return readCostInChild(read, dataLimitBytes).peakRise;
}

}  // namespace qorvex::test
