#include "support/after_static_destructors.hpp"

#include <atomic>
#include <cstdlib>

namespace qorvex::test {
namespace {

std::atomic<bool (*)()> pendingCheck{nullptr};

void runPendingCheck() {
  if (const auto check = pendingCheck.load()) std::_Exit(check() ? 0 : 1);
}

// Registered before any static object of the program is built, so that exit
// runs it after all their destructors.
__attribute__((constructor(101))) void registerPendingCheck() { std::atexit(runPendingCheck); }

}  // namespace

void exitAndCheckAfterStaticDestructors(bool (*check)()) {
  pendingCheck = check;
  std::exit(2);
}

}  // namespace qorvex::test
