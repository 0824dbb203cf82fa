#include "qxInterface/qxPython/interruptible_wait.hpp"

#include <pythread.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "threading/interrupt_check.hpp"

namespace qorvex::python {

namespace {

// Signals are handled on the interpreter's main thread only; module threads
// and other Python threads are never interrupted.
unsigned long mainThread = 0;

// The flag that the library's waits on this thread give up on, while a
// StopOnRequest lives; such a thread never looks at signals itself.
thread_local const std::atomic<bool>* stopFlag = nullptr;

// The exception a signal handler raised during a wait, kept out of the
// interpreter while the wait unwinds through the library and put back when
// it reaches Python.
struct KeptError {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
} kept;

bool checkSignals() {
  if (stopFlag != nullptr) return stopFlag->load();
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

// Threads that run the jobs of runOnWaitThread and wait for the next one.
// Never destroyed: a kept thread may still wait when the program exits.
class WaitThreads {
public:
  void run(std::function<void()> job) {
    {
      const std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      if (idle_ >= jobs_.size()) {
        jobArrived_.notify_one();
        return;
      }
    }
    std::thread([this] { serve(); }).detach();
  }

private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (jobs_.empty()) {
        ++idle_;
        jobArrived_.wait(lock, [this] { return !jobs_.empty(); });
        --idle_;
      }
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable jobArrived_;
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_ = 0;
};

}  // namespace

void runOnWaitThread(std::function<void()> job) {
  // A child made by fork() has none of its parent's kept threads, and their
  // lock may have been held at the fork: it keeps threads of its own. Called
  // with the interpreter lock held, which orders the callers.
  static WaitThreads* threads = nullptr;
  static pid_t owner = 0;
  if (threads == nullptr || owner != ::getpid()) {
    threads = new WaitThreads();
    owner = ::getpid();
  }
  threads->run(std::move(job));
}

StopOnRequest::StopOnRequest(const std::atomic<bool>& stop) noexcept : previous_(stopFlag) { stopFlag = &stop; }

StopOnRequest::~StopOnRequest() { stopFlag = previous_; }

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
