#include "qxInterface/qxPython/interpreter_lock_release.hpp"

#include <cxxabi.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>

namespace qorvex::python {

namespace {

// The interpreter is gone for this thread: it waits here until the process
// ends. Signals go to the other threads.
[[noreturn]] void stopForGood() noexcept {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  for (;;) ::pause();
}

}  // namespace

void InterpreterLockReleased::retake(PyThreadState* state) noexcept {
  try {
    PyEval_RestoreThread(state);
  } catch (abi::__forced_unwind&) {
    // The interpreter ends this thread (it is shutting down): not through our
    // frames, which hold no lock of the library and may hold Python objects.
    stopForGood();
  }
}

}  // namespace qorvex::python
