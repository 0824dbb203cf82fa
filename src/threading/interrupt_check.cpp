#include "threading/interrupt_check.hpp"

#include <algorithm>
#include <atomic>

namespace qorvex::threading {

namespace {
std::atomic<InterruptCheck> installed{nullptr};
}

void setInterruptCheck(InterruptCheck check) noexcept { installed.store(check, std::memory_order_release); }

const char* WaitInterrupted::what() const noexcept { return "The wait was interrupted."; }

std::chrono::nanoseconds interruptSlice(std::chrono::nanoseconds limit) noexcept {
  if (installed.load(std::memory_order_acquire) == nullptr) return limit;
  return std::min<std::chrono::nanoseconds>(limit, kInterruptSlice);
}

bool interruptRequested() {
  const InterruptCheck check = installed.load(std::memory_order_acquire);
  return check != nullptr && check();
}

void throwIfInterruptRequested() {
  if (interruptRequested()) throw WaitInterrupted();
}

}  // namespace qorvex::threading
