#include "qxInterface/qxPython/interruptible_wait.hpp"

#include <pythread.h>

#include "threading/interrupt_check.hpp"

namespace qorvex::python {

namespace {

// Signals are handled on the interpreter's main thread only; module threads
// and other Python threads are never interrupted.
unsigned long mainThread = 0;

// The exception a signal handler raised during a wait, kept out of the
// interpreter while the wait unwinds through the library and put back when
// it reaches Python.
struct KeptError {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
} kept;

bool checkSignals() {
  if (PyThread_get_thread_ident() != mainThread || Py_IsInitialized() == 0) return false;
  // Never taken here: the wait may hold a library lock that the thread
  // holding the interpreter lock is waiting for.
  if (PyGILState_Check() == 0) return false;
  const bool raised = PyErr_CheckSignals() != 0;
  if (raised) {
    Py_XDECREF(kept.type);
    Py_XDECREF(kept.value);
    Py_XDECREF(kept.traceback);
    PyErr_Fetch(&kept.type, &kept.value, &kept.traceback);
  }
  return raised;
}

}  // namespace

void installInterruptCheck() {
  mainThread = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
  threading::setInterruptCheck(&checkSignals);
}

void raiseInterruption() {
  if (kept.type == nullptr) {
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    return;
  }
  PyErr_Restore(kept.type, kept.value, kept.traceback);
  kept = KeptError{};
}

}  // namespace qorvex::python
