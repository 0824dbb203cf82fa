#pragma once
// The one place where the sync module and its strategies wait for time to
// pass. Tests swap in a sleeper that moves a simulated clock instead.
#include <chrono>
#include <functional>

namespace qorvex {

class SyncSleeper {
public:
  virtual ~SyncSleeper() = default;
  // Waits `duration`; returns false as soon as `abandon` answers true (the
  // wait may then have lasted less).
  virtual bool sleep(std::chrono::milliseconds duration, const std::function<bool()>& abandon) = 0;
};

}  // namespace qorvex
