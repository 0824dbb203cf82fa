#include "qxInterface/qxPython/exclusive_turn.hpp"

#include "qxInterface/qxPython/interruptible_wait.hpp"

namespace qorvex::python {

ExclusiveTurn::Held ExclusiveTurn::claim() {
  while (!tryTake()) {
    waitInSlices([this] {
      std::unique_lock lock(mutex_);
      return freed_.wait_for(lock, kWaitSlice, [this] { return !held_; });
    });
  }
  return Held(*this);
}

bool ExclusiveTurn::tryTake() {
  const std::lock_guard lock(mutex_);
  if (held_) return false;
  held_ = true;
  return true;
}

void ExclusiveTurn::release() noexcept {
  {
    const std::lock_guard lock(mutex_);
    held_ = false;
  }
  freed_.notify_all();
}

}  // namespace qorvex::python
