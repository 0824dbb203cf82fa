#pragma once
// Ctrl-C during a blocking call of the Python face: the call ends within a
// slice with KeyboardInterrupt instead of after its whole wait.
//  - Waits inside the session and the modules ask the check installed by
//    installInterruptCheck() between slices; it runs the pending signal
//    handlers on a thread that holds the interpreter lock, and never takes
//    that lock (the waiting thread may hold a library lock: see
//    interpreter_lock.md). A call that gave the lock up ends by its own
//    time-out instead.
//  - poll and pollEvent, which give the lock up while they wait, wait in
//    slices here (waitInSlices).
//  - Calls that cannot be cut into slices (a set waits for its reply inside
//    the session) run on a thread of their own while the caller waits in
//    slices (runInterruptibly); Ctrl-C makes that thread's library waits
//    give up.
#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "qxInterface/qxPython/interpreter_lock_release.hpp"
#include "threading/interrupt_check.hpp"

namespace qorvex::python {

namespace py = pybind11;

// The longest poll and pollEvent go without looking at signals.
inline constexpr std::chrono::milliseconds kWaitSlice{100};

// Calls `slice()` with the interpreter lock released until it returns true.
// Between slices, with the lock taken back (and no library lock held),
// `between()` runs and then a signal handler that raises (KeyboardInterrupt
// for Ctrl-C) ends the wait with its exception. The slice that returns true
// is not followed by a look at signals: the caller looks once it has put
// what that slice brought where an interrupt leaves it.
// The interpreter's end (Python's atexit) stops the jobs of runInterruptibly
// and waits for them: their threads run library code that the process's
// exit tears down under them (libc's tables, static objects). From then on a
// thread other than the one that ends the interpreter (a daemon thread)
// never starts a job nor goes back into Python from a wait: it stays parked,
// with the interpreter lock given up, until the process is gone, so that
// nothing it would print or raise changes how the script ends.
bool interpreterEndingForThisThread() noexcept;
// Gives up what the thread holds for others (see GivenUpWhenParked), then
// waits for the process's end.
[[noreturn]] void parkUntilProcessEnds() noexcept;

// While it lives, `giveUp` runs if its thread parks for good at the
// interpreter's end: a turn that a parked thread holds or waits for would
// otherwise stall whatever still runs then (an atexit handler that polls).
// Scopes nest; a parking thread gives up the innermost first.
class GivenUpWhenParked {
public:
  explicit GivenUpWhenParked(std::function<void()> giveUp) noexcept;
  ~GivenUpWhenParked();
  GivenUpWhenParked(const GivenUpWhenParked&) = delete;
  GivenUpWhenParked& operator=(const GivenUpWhenParked&) = delete;

private:
  friend void parkUntilProcessEnds() noexcept;
  std::function<void()> giveUp_;
  GivenUpWhenParked* const outer_;
};

// Whether the calling thread is the interpreter's main thread, the only one
// on which Python runs signal handlers.
bool onMainThread() noexcept;

// Registers `stop` as a job in flight (parking the caller, with the
// interpreter lock given up, if the interpreter is ending), and drops it.
void enterJob(std::atomic<bool>& stop);
void leaveJob(std::atomic<bool>& stop) noexcept;

template <typename Slice, typename Between>
void waitInSlices(Slice&& slice, Between&& between) {
  for (;;) {
    bool done = false;
    {
      const InterpreterLockReleased released;
      done = slice();
      if (interpreterEndingForThisThread()) parkUntilProcessEnds();
    }
    if (done) return;
    between();
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
}

template <typename Slice>
void waitInSlices(Slice&& slice) {
  waitInSlices(std::forward<Slice>(slice), [] {});
}

// While it lives, the library's waits on the constructing thread give up once
// `stop` is true (the installed check answers with it on that thread).
class StopOnRequest {
public:
  explicit StopOnRequest(const std::atomic<bool>& stop) noexcept;
  ~StopOnRequest();
  StopOnRequest(const StopOnRequest&) = delete;
  StopOnRequest& operator=(const StopOnRequest&) = delete;

private:
  const std::atomic<bool>* previous_;
};

// Starts `job` on a thread kept for such jobs (a new one when all are busy):
// starting a thread costs more than many a call it would serve. Called with
// the interpreter lock held. Throws std::bad_alloc (MemoryError), with `job`
// dropped, when no thread is idle and none can be started.
void runOnWaitThread(std::function<void()> job);

// Runs `work(stop)` (no Python objects, no interpreter lock) on a thread of
// its own and returns its result or rethrows its failure, waiting in slices
// with the interpreter lock given up. A signal handler that raises between
// slices turns `stop` true, which the library's waits on that thread see
// themselves (work spread over threads of its own asks `stop`); once the work
// has ended, the call ends with the handler's exception. The requests such a
// wait gave up are over: their late replies are dropped, not taken by the
// next call.
template <typename Work>
std::invoke_result_t<Work&, const std::atomic<bool>&> runInterruptibly(Work&& work) {
  std::atomic<bool> stop{false};
  enterJob(stop);
  // Left here unless the task is handed to a thread, whose run leaves it: a
  // task that could not be made or started leaves no job in flight.
  bool handedOver = false;
  struct LeaveUnlessHandedOver {
    std::atomic<bool>& stop;
    const bool& handedOver;
    ~LeaveUnlessHandedOver() {
      if (!handedOver) leaveJob(stop);
    }
  } const notHandedOver{stop, handedOver};
  auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Work&, const std::atomic<bool>&>()>>([&] {
    struct Leave {
      std::atomic<bool>& stop;
      ~Leave() { leaveJob(stop); }
    } const leave{stop};
    const StopOnRequest giveUp(stop);
    const threading::GiveUpOnFlag carried(stop);
    return work(std::as_const(stop));
  });
  auto outcome = task->get_future();
  runOnWaitThread([task] { (*task)(); });
  handedOver = true;
  try {
    waitInSlices([&] { return outcome.wait_for(kWaitSlice) == std::future_status::ready; });
  } catch (...) {
    stop = true;
    const InterpreterLockReleased released;
    outcome.wait();
    throw;
  }
  return outcome.get();
}

// Runs `work()` (no Python objects) with the interpreter lock given up, so
// that every other Python thread goes on meanwhile, and returns its result
// or rethrows its failure. Every call of the Python face that may wait (for
// the server, a library lock or another thread's call) goes through here.
//  - On the main thread it runs through runInterruptibly: the main thread
//    runs the script's signal handlers between slices holding no library
//    lock, and a handler that raises ends the call within a slice.
//  - Elsewhere Python runs no signal handler: the work runs in place, as a
//    job that the interpreter's end stops; such a thread that comes back
//    after that end parks instead of going back into Python.
template <typename Work>
std::invoke_result_t<Work&> withoutInterpreterLock(Work&& work) {
  using Result = std::invoke_result_t<Work&>;
  // Already given up (a call nested in such work): run as it is.
  if (PyGILState_Check() == 0) return work();
  if (onMainThread()) return runInterruptibly([&](const std::atomic<bool>&) { return work(); });
  std::atomic<bool> stop{false};
  enterJob(stop);
  std::exception_ptr failure;
  std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> result;
  {
    const InterpreterLockReleased released;
    try {
      const StopOnRequest giveUp(stop);
      const threading::GiveUpOnFlag carried(stop);
      if constexpr (std::is_void_v<Result>) {
        work();
        result.emplace(true);
      } else {
        result.emplace(work());
      }
    } catch (...) {
      failure = std::current_exception();
    }
    leaveJob(stop);
    if (interpreterEndingForThisThread()) parkUntilProcessEnds();
  }
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<Result>) return std::move(*result);
}

// Lets the library's waits on the interpreter's main thread end when a signal
// handler raises; called once when the module is imported.
void installInterruptCheck();

// Raises, in place of an interrupted wait, the exception that the signal
// handler raised (KeyboardInterrupt when none is kept).
void raiseInterruption();

}  // namespace qorvex::python
