#include "api/c/handle_turns.hpp"

namespace qorvex::capi {

void HandleTurns::lockShared(bool pastWaiting) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !alone_ && (pastWaiting || waitingAlone_ == 0); });
  ++sharing_;
}

void HandleTurns::unlockShared() noexcept {
  std::lock_guard lock(mutex_);
  if (--sharing_ == 0 && waitingAlone_ > 0) changed_.notify_all();
}

void HandleTurns::lock() {
  std::unique_lock lock(mutex_);
  ++waitingAlone_;
  changed_.wait(lock, [this] { return !alone_ && sharing_ == 0; });
  --waitingAlone_;
  alone_ = true;
}

void HandleTurns::unlock() noexcept {
  {
    std::lock_guard lock(mutex_);
    alone_ = false;
  }
  changed_.notify_all();
}

}  // namespace qorvex::capi
