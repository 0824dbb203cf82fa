#pragma once
// The tests' one bounded wait: a condition asked until it holds, so that a
// broken case fails instead of hanging. Bounds are hang guards, not pace
// checks: give them room for a busy machine.
#include <chrono>
#include <functional>
#include <thread>

namespace qorvex::test {

// Whether `condition` came to hold within `limit`. Between asks the thread
// pauses briefly: spinning would take the processor from the threads being
// waited for, which a loaded machine has too little of already.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace qorvex::test
