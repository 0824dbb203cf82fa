#pragma once
// Long waits of the library can be given up by the program that called them
// (Ctrl-C in an interpreter). The face that knows how to tell installs a
// check; waits then go in short slices and ask it between them. The owner
// of a connection may cut the waits of the threads using it the same way
// (GiveUpOnFlag). Without either the waits are not cut at all.
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

#include "threading/timed_lock.hpp"

namespace qorvex::threading {

// Answers whether the calling thread's current wait should be given up. It
// runs on the waiting thread, with no lock of the library held, and must be
// cheap: a cut wait asks it after every slice.
using InterruptCheck = bool (*)();

// The longest a wait goes without asking the check.
inline constexpr std::chrono::milliseconds kInterruptSlice{50};

// Installs `check` for every thread (nullptr removes it).
void setInterruptCheck(InterruptCheck check) noexcept;

// A wait given up on request of the installed check. The caller that
// installed it knows what was requested (e.g. an interpreter's pending
// exception). Not a std::exception on purpose: it is no failure, so the
// handlers that log or convert failures let it pass to that caller.
class WaitInterrupted {
public:
  const char* what() const noexcept;
};

// One step of a wait that should end early on request: `limit` cut to a
// slice when a check is installed or a GiveUpOnFlag lives on this thread.
std::chrono::nanoseconds interruptSlice(std::chrono::nanoseconds limit) noexcept;

// While it lives, the waits of the constructing thread also give up once
// `flag` is true, with or without an installed check: how the owner of a
// connection cuts the waits of whichever thread uses it. Scopes nest; any
// raised flag among them gives up.
class GiveUpOnFlag {
public:
  explicit GiveUpOnFlag(const std::atomic<bool>& flag) noexcept;
  ~GiveUpOnFlag();
  GiveUpOnFlag(const GiveUpOnFlag&) = delete;
  GiveUpOnFlag& operator=(const GiveUpOnFlag&) = delete;

private:
  friend bool interruptRequested();
  friend class CarriedFlags;
  const std::atomic<bool>& flag_;
  const GiveUpOnFlag* const outer_;
};

// The flags of the calling thread's GiveUpOnFlag scopes, carried to a thread
// that does part of its work (a connection's event loop running the call's
// request), so that the waits there give up when the caller's would. The
// flags must outlive every GiveUpOnCarried made from them: the caller waits
// for the work it handed over.
class CarriedFlags {
public:
  // The calling thread's flags.
  static CarriedFlags ofThisThread();

private:
  friend class GiveUpOnCarried;
  static constexpr int kMost = 8;
  const std::atomic<bool>* flags_[kMost] = {};
  int count_ = 0;
};

// While it lives, the waits of the constructing thread also give up once any
// of the carried flags is raised.
class GiveUpOnCarried {
public:
  explicit GiveUpOnCarried(const CarriedFlags& carried) noexcept;
  GiveUpOnCarried(const GiveUpOnCarried&) = delete;
  GiveUpOnCarried& operator=(const GiveUpOnCarried&) = delete;

private:
  // Innermost last; each pushes itself on the thread's scopes.
  std::optional<GiveUpOnFlag> scopes_[CarriedFlags::kMost];
};

// `f`, made to run with the flags of the thread that wrapped it: for a
// continuation of a call that runs later on an event loop's thread (where a
// synchronous connection may wait inside it) and must give up when the
// calling thread's waits would. The call's owner drops the continuation
// before the flags go (it waits for, or drops, the work it handed over).
template <class F>
auto withCarriedFlags(F&& f) {
  return [carried = CarriedFlags::ofThisThread(), f = std::forward<F>(f)](auto&&... args) mutable -> decltype(auto) {
    const GiveUpOnCarried giveUp(carried);
    return f(std::forward<decltype(args)>(args)...);
  };
}

// Whether the installed check, or a raised flag of a GiveUpOnFlag on the
// calling thread, asks to give the wait up (false without either).
bool interruptRequested();

// Throws WaitInterrupted when interruptRequested() says so.
void throwIfInterruptRequested();

// Takes `mutex` (a timed one) in slices between which the caller may give
// up (WaitInterrupted): how a call waits for another thread's call that
// holds the same object.
template <class TimedMutex>
std::unique_lock<TimedMutex> lockInterruptibly(TimedMutex& mutex) {
  std::unique_lock<TimedMutex> lock(mutex, std::defer_lock);
  while (!tryLockFor(lock, interruptSlice(std::chrono::hours(1)))) throwIfInterruptRequested();
  return lock;
}

enum class WaitEnd { satisfied, timedOut, interrupted };

// `cv.wait_until(lock, deadline, done)` in slices between which the caller
// may give up; the check runs with `lock` released.
template <class Lock, class Condition, class Predicate>
WaitEnd waitInterruptibly(Lock& lock, Condition& cv, std::chrono::steady_clock::time_point deadline,
                          Predicate done) {
  for (;;) {
    const std::chrono::nanoseconds left = deadline - std::chrono::steady_clock::now();
    const std::chrono::nanoseconds step = interruptSlice(left);
    if (cv.wait_for(lock, step, done)) return WaitEnd::satisfied;
    if (step >= left) return WaitEnd::timedOut;
    lock.unlock();
    const bool stop = interruptRequested();
    lock.lock();
    if (done()) return WaitEnd::satisfied;
    if (stop) return WaitEnd::interrupted;
  }
}

}  // namespace qorvex::threading
