#include "threading/interrupt_check.hpp"

#include <algorithm>
#include <atomic>

namespace qorvex::threading {

namespace {
std::atomic<InterruptCheck> installed{nullptr};
// The innermost GiveUpOnFlag of the thread.
thread_local const GiveUpOnFlag* innermostFlag = nullptr;
}  // namespace

GiveUpOnFlag::GiveUpOnFlag(const std::atomic<bool>& flag) noexcept : flag_(flag), outer_(innermostFlag) {
  innermostFlag = this;
}

GiveUpOnFlag::~GiveUpOnFlag() { innermostFlag = outer_; }

CarriedFlags CarriedFlags::ofThisThread() {
  CarriedFlags carried;
  for (const GiveUpOnFlag* scope = innermostFlag; scope != nullptr && carried.count_ < kMost; scope = scope->outer_)
    carried.flags_[carried.count_++] = &scope->flag_;
  return carried;
}

GiveUpOnCarried::GiveUpOnCarried(const CarriedFlags& carried) noexcept {
  // Outermost first, so that the innermost is pushed last.
  for (int i = carried.count_ - 1, k = 0; i >= 0; --i, ++k) scopes_[k].emplace(*carried.flags_[i]);
}

void setInterruptCheck(InterruptCheck check) noexcept { installed.store(check, std::memory_order_release); }

const char* WaitInterrupted::what() const noexcept { return "The wait was interrupted."; }

std::chrono::nanoseconds interruptSlice(std::chrono::nanoseconds limit) noexcept {
  if (installed.load(std::memory_order_acquire) == nullptr && innermostFlag == nullptr) return limit;
  return std::min<std::chrono::nanoseconds>(limit, kInterruptSlice);
}

bool interruptRequested() {
  for (const GiveUpOnFlag* scope = innermostFlag; scope != nullptr; scope = scope->outer_)
    if (scope->flag_.load(std::memory_order_acquire)) return true;
  const InterruptCheck check = installed.load(std::memory_order_acquire);
  return check != nullptr && check();
}

void throwIfInterruptRequested() {
  if (interruptRequested()) throw WaitInterrupted();
}

}  // namespace qorvex::threading
