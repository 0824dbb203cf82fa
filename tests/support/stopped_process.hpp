#pragma once
// SIGSTOP takes effect asynchronously: a thread of the process still running
// could answer. Waits until every thread of `pid` has stopped (10 s at most).
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace qorvex::test {

inline bool waitUntilStopped(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  while (std::chrono::steady_clock::now() < deadline) {
    bool all = true;
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
      std::ifstream in(task.path() / "stat");
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const auto close = text.rfind(')');
      all = all && close != std::string::npos && close + 2 < text.size() &&
            (text[close + 2] == 'T' || text[close + 2] == 't');
    }
    if (all) return true;
    std::this_thread::yield();
  }
  return false;
}

}  // namespace qorvex::test
