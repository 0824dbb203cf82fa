#pragma once
// Runs a function once when the guard is destroyed, on a normal exit and when
// an exception passes.
#include <functional>
#include <utility>

namespace qorvex {

class CleanupGuard {
public:
  explicit CleanupGuard(std::function<void()> onExit) : onExit_(std::move(onExit)) {}
  ~CleanupGuard() {
    // An empty function is skipped (calling it would throw from a destructor).
    if (onExit_) onExit_();
  }
  CleanupGuard(const CleanupGuard&) = delete;
  CleanupGuard& operator=(const CleanupGuard&) = delete;

private:
  std::function<void()> onExit_;
};

}  // namespace qorvex
