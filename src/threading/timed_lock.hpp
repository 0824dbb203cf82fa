#pragma once

#include <chrono>
#include <mutex>

namespace qorvex::threading {

// One timed attempt at a lock. ThreadSanitizer (as shipped with GCC 12) does
// not intercept pthread_mutex_clocklock, which try_lock_for takes with the
// steady clock: it sees the unlock without the lock and takes every access
// under the mutex for a race. Its build waits by the system clock instead
// (pthread_mutex_timedlock, which it sees); callers wait in short slices.
template <class Lock, class Duration>
bool tryLockFor(Lock& lock, Duration slice) {
#if defined(__SANITIZE_THREAD__)
  return lock.try_lock_until(std::chrono::system_clock::now() + slice);
#else
  return lock.try_lock_for(slice);
#endif
}

}  // namespace qorvex::threading
