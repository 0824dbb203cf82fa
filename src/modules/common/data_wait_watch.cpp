#include "modules/common/data_wait_watch.hpp"

#include "logging/console_warning.hpp"

#include <utility>

namespace qorvex {

DataWaitWatch::DataWaitWatch(Clock clock) : clock_(std::move(clock)), since_(clock_()) {}

void DataWaitWatch::restart(std::chrono::steady_clock::duration expected) {
  since_ = clock_();
  allowed_ = quietLimit + (expected > std::chrono::steady_clock::duration::zero() ? expected : std::chrono::steady_clock::duration::zero());
  said_ = false;
}

bool DataWaitWatch::check(const std::function<std::string(double waitedSeconds)>& describe) {
  if (said_) return false;
  const auto waited = clock_() - since_;
  if (waited <= allowed_) return false;
  said_ = true;
  logging::warnOnConsole(describe(std::chrono::duration<double>(waited).count()));
  return true;
}

std::string DataWaitWatch::describe(std::string_view stalled, double waitedSeconds, std::string_view detail,
                                   std::string_view waiter) {
  std::string text(stalled);
  text += " for " + std::to_string(static_cast<long long>(waitedSeconds)) + " s";
  text += detail;
  text += " The ";
  text += waiter;
  text += " goes on waiting.";
  return text;
}

}  // namespace qorvex
