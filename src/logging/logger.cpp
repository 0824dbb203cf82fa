// Provisional logger: console only. Replaced by the Boost.Log implementation.
#include "logging/logger.hpp"

#include <atomic>
#include <iostream>
#include <mutex>

namespace qorvex::logging {
namespace {
std::atomic<bool> enabled{false};
std::atomic<int> consoleLevel{3};
std::mutex writeMutex;
std::string logDirectory;
}  // namespace

bool init(const std::string&, const std::string&, bool) { enabled = true; return true; }
bool initLogging(const std::string& n) { return init(n, logDirectory, true); }
void setLevel(int s) { consoleLevel = s; }
void setConsoleLevel(int s) { consoleLevel = s; }
void setFileLevel(int) {}
void setLogDirectory(const std::string& d) { logDirectory = d; }
std::string getLogDirectory() { return logDirectory; }
void stopLogging() { enabled = false; }
void setThreadName(const std::string&) {}

namespace detail {
bool isOpen(int severity) noexcept { return enabled && severity >= consoleLevel; }
void write(int severity, const std::string& message) noexcept {
  std::lock_guard lock(writeMutex);
  std::clog << "[" << severity << "] " << message << std::endl;
}
}  // namespace detail
}  // namespace qorvex::logging
