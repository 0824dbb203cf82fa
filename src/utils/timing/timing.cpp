#include "utils/timing/timing.hpp"

#include <atomic>
#include <chrono>
#include <system_error>
#include <filesystem>
#include <thread>

namespace qorvex {
namespace {
std::atomic<int> outstandingRaises{0};
}

void sleepMilliseconds(std::int64_t milliseconds) {
  if (milliseconds <= 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

unsigned timerMinimumPeriod() {
  static const unsigned period = 1;
  return period;
}

void raiseTimerResolution() {
  if (timerMinimumPeriod() != 0) outstandingRaises.fetch_add(1);
}

void restoreTimerResolution() {
  if (timerMinimumPeriod() != 0) outstandingRaises.fetch_sub(1);
}

int outstandingTimerResolutionRaises() { return outstandingRaises.load(); }

bool isManifestPresent() {
  static const bool present = [] {
    std::error_code ec;
    return std::filesystem::exists("/opt/qx/Tessra/manifest.json", ec);
  }();
  return present;
}

}  // namespace qorvex
