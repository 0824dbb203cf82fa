#pragma once
// A cached steady-clock reading shared by a connection's deadlines, so that
// most deadline checks compare two integers instead of reading the clock.
#include <chrono>
#include <cstdint>
#include <memory>

namespace qorvex::binmsg {

class TimeTracker {
public:
  TimeTracker() { update(); }
  std::int64_t update() noexcept {
    now_ = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count();
    return now_;
  }
  std::int64_t now() const noexcept { return now_; }

private:
  std::int64_t now_ = 0;
};

class DeadlineTracker {
public:
  // `refreshEvery`: the clock is re-read on every (refreshEvery + 1)-th check.
  DeadlineTracker(std::shared_ptr<TimeTracker> clock, std::int64_t timeoutNs, std::uint64_t refreshEvery = 0)
      : clock_(std::move(clock)), timeout_(timeoutNs), refreshEvery_(refreshEvery), deadline_(clock_->now()) {}

  void setTimeout(std::int64_t timeoutNs) noexcept { timeout_ = timeoutNs; }
  std::int64_t timeout() const noexcept { return timeout_; }
  void restart() noexcept {
    stopped_ = false;
    counter_ = 0;
    deadline_ = clock_->now() + timeout_;
  }
  void resetDeadline() noexcept { deadline_ = clock_->now() + timeout_; }
  void stop() noexcept { stopped_ = true; }
  bool isStopped() const noexcept { return stopped_; }
  bool hasExpired() noexcept {
    if (!stopped_) expired_ = clock_->now() > deadline_;
    return expired_;
  }
  bool checkExpired() noexcept {
    if (stopped_) return expired_;
    if (counter_ == refreshEvery_) {
      clock_->update();
      counter_ = 0;
    } else {
      ++counter_;
    }
    return hasExpired();
  }
  // Time left until the deadline on the last clock reading (0 when past).
  std::chrono::nanoseconds remaining() const noexcept {
    const std::int64_t left = deadline_ - clock_->now();
    return std::chrono::nanoseconds(left > 0 ? left : 0);
  }

private:
  std::shared_ptr<TimeTracker> clock_;
  std::int64_t timeout_;
  std::uint64_t refreshEvery_;
  std::int64_t deadline_;
  std::uint64_t counter_ = 0;
  bool stopped_ = false;
  bool expired_ = false;
};

}  // namespace qorvex::binmsg
