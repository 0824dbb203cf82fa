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
#include <pybind11/pybind11.h>

#include <chrono>
#include <utility>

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
template <typename Slice, typename Between>
void waitInSlices(Slice&& slice, Between&& between) {
  for (;;) {
    bool done = false;
    {
      py::gil_scoped_release release;
      done = slice();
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

// Lets the library's waits on the interpreter's main thread end when a signal
// handler raises; called once when the module is imported.
void installInterruptCheck();

// Raises, in place of an interrupted wait, the exception that the signal
// handler raised (KeyboardInterrupt when none is kept).
void raiseInterruption();

}  // namespace qorvex::python
