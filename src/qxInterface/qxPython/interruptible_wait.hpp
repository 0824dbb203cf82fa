#pragma once
// Ctrl-C during a blocking call of the Python face: the call ends within a
// slice with KeyboardInterrupt instead of after its whole wait.
//  - Waits inside the session and the modules ask the check installed by
//    installInterruptCheck() between slices; it runs the pending signal
//    handlers with the interpreter lock held.
//  - poll and pollEvent, which give the lock up while they wait, wait in
//    slices here (waitInSlices).
#include <pybind11/pybind11.h>

#include <chrono>

namespace qorvex::python {

namespace py = pybind11;

// The longest poll and pollEvent go without looking at signals.
inline constexpr std::chrono::milliseconds kWaitSlice{100};

// Calls `slice()` with the interpreter lock released until it returns true.
// Between slices, with the lock taken back, a signal handler that raises
// (KeyboardInterrupt for Ctrl-C) ends the wait with its exception.
template <typename Slice>
void waitInSlices(Slice&& slice) {
  for (;;) {
    bool done = false;
    {
      py::gil_scoped_release release;
      done = slice();
    }
    if (done) return;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
}

// Lets the library's waits on the interpreter's main thread end when a signal
// handler raises; called once when the module is imported.
void installInterruptCheck();

// Raises, in place of an interrupted wait, the exception that the signal
// handler raised (KeyboardInterrupt when none is kept).
void raiseInterruption();

}  // namespace qorvex::python
