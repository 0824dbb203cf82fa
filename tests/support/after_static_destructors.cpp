#include "support/after_static_destructors.hpp"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace qorvex::test {
namespace {

// Trivially destructible, so still usable after the static destructors.
enum Step : int { starting, ready, go, passed, failed, failedEarly };
std::atomic<bool (*)()> pendingCheck{nullptr};
std::atomic<int> step{starting};

void moveTo(Step next) {
  step = next;
  step.notify_all();
}

Step awaitFrom(int from) {
  int now = step.load();
  while (now == from) {
    step.wait(now);
    now = step.load();
  }
  return static_cast<Step>(now);
}

void lateReader(bool (*check)()) {
  if (!check()) return moveTo(failedEarly);
  moveTo(ready);
  awaitFrom(ready);
  moveTo(check() ? passed : failed);
}

void runPendingCheck() {
  if (pendingCheck.load() == nullptr) return;
  moveTo(go);
  const Step result = awaitFrom(go);
  std::_Exit(result == passed ? 0 : 1);
}

// Registered before any static object of the program is built, so that exit
// runs it after all their destructors.
__attribute__((constructor(101))) void registerPendingCheck() { std::atexit(runPendingCheck); }

}  // namespace

void exitAndCheckAfterStaticDestructors(bool (*check)()) {
  std::thread(lateReader, check).detach();
  if (awaitFrom(starting) != ready) std::_Exit(3);
  pendingCheck = check;
  std::exit(2);
}

}  // namespace qorvex::test
