#pragma once
// Gives the interpreter lock up for a scope and takes it back at its end.
//
// A thread that takes the lock back once the interpreter has begun to end
// (a daemon thread, or one whose join Ctrl-C cut short at exit) is ended by
// the interpreter on the spot, by unwinding its stack. That unwind cannot
// pass a destructor, so here such a thread stops for good instead: it never
// touches the interpreter again, and the process ends around it with the
// script's own exit status.
#include <Python.h>

namespace qorvex::python {

class InterpreterLockReleased {
public:
  InterpreterLockReleased() noexcept : state_(PyEval_SaveThread()) {}
  ~InterpreterLockReleased() { retake(state_); }
  InterpreterLockReleased(const InterpreterLockReleased&) = delete;
  InterpreterLockReleased& operator=(const InterpreterLockReleased&) = delete;

private:
  static void retake(PyThreadState* state) noexcept;

  PyThreadState* state_;
};

}  // namespace qorvex::python
