#pragma once
// A shared, cached steady-clock reading and deadlines measured against it.
// Checking a deadline re-reads the clock only every
// (checkInterval + 1)-th time; the other checks compare two integers.
#include "utils/shared_maker.hpp"

#include <chrono>
#include <cstdint>
#include <memory>

namespace qorvex {

// The steady clock in nanoseconds.
inline std::int64_t steadyNowNs() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Created only as a shared object (makeTimeTracker or TimeTracker::makeShared).
class TimeTracker : public std::enable_shared_from_this<TimeTracker>, public SharedMaker<TimeTracker> {
public:
  TimeTracker() noexcept : now_(steadyNowNs()) {}
  ~TimeTracker() override = default;

  // Re-reads the steady clock; returns the new reading.
  std::int64_t update() noexcept { return now_ = steadyNowNs(); }
  std::int64_t now() const noexcept { return now_; }

private:
  std::int64_t now_;
};

inline std::shared_ptr<TimeTracker> makeTimeTracker() { return std::make_shared<TimeTracker>(); }

// A time-out on a shared clock. Used from its owner's thread only.
struct Deadline {
  std::shared_ptr<TimeTracker> clock;
  std::int64_t timeout = 0;       // ns
  std::int64_t deadline = 0;      // steady-clock ns
  std::uint64_t checkInterval = 0;
  std::uint64_t counter = 0;
  bool stopped = false;
  bool expired = false;

  // A fresh clock of its own; deadline = its reading, everything else zero.
  Deadline() : clock(makeTimeTracker()), deadline(clock->now()) {}
  // On a shared clock; deadline = the clock's reading + timeout.
  Deadline(std::shared_ptr<TimeTracker> sharedClock, std::int64_t timeoutNs, std::uint64_t interval = 0)
      : clock(std::move(sharedClock)), timeout(timeoutNs), checkInterval(interval) {
    resetDeadline();
  }

  // The clock's reading (no re-read).
  std::int64_t now() const noexcept { return clock->now(); }

  // Compares the clock's reading with the deadline (strictly later = expired).
  bool hasExpired() noexcept {
    if (!stopped) expired = clock->now() > deadline;
    return expired;
  }
  // As hasExpired, re-reading the clock on every (checkInterval + 1)-th call.
  bool checkExpired() noexcept {
    if (!stopped) {
      if (counter == checkInterval) {
        clock->update();
        counter = 0;
      } else {
        ++counter;
      }
      expired = clock->now() > deadline;
    }
    return expired;
  }
  void restart() noexcept {
    stopped = false;
    counter = 0;
    deadline = clock->now() + timeout;
  }
  void resetDeadline() noexcept { deadline = clock->now() + timeout; }
  void stop() noexcept { stopped = true; }
  bool isStopped() const noexcept { return stopped; }
  // Time left until the deadline on the clock's last reading (0 when past).
  std::chrono::nanoseconds remaining() const noexcept {
    const std::int64_t left = deadline - clock->now();
    return std::chrono::nanoseconds(left > 0 ? left : 0);
  }
};

// The name other Parts use for it.
using DeadlineTracker = Deadline;

}  // namespace qorvex
