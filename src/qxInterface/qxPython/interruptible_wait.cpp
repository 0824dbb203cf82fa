#include "qxInterface/qxPython/interruptible_wait.hpp"

#include <pthread.h>
#include <pythread.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "threading/interrupt_check.hpp"
#include "utils/exception/thread_start_failure.hpp"
#include "utils/mem/thread_start.hpp"

namespace qorvex::python {

namespace {

// Signals are handled on the interpreter's main thread only; module threads
// and other Python threads are never interrupted.
unsigned long mainThread = 0;

// The flag that the library's waits on this thread give up on, while a
// StopOnRequest lives; such a thread never looks at signals itself.
thread_local const std::atomic<bool>* stopFlag = nullptr;

// What tells whether Ctrl-C goes to Python's own handler; kept for the whole
// process (the interrupt check may run while the interpreter ends).
PyObject* getSignal = nullptr;
PyObject* defaultIntHandler = nullptr;
PyObject* sigintNumber = nullptr;

// Whether Ctrl-C is pending for Python's own handler, which only raises
// KeyboardInterrupt. Runs no Python code: the wait that asks may hold a lock
// of the library, and Python code there could hand the interpreter lock to a
// thread that waits for that lock, or call the library again. The signal
// stays pending, so that its handler runs where the call leaves the library.
// A handler of the script's own is not run here: it runs once the call
// returns, as after any call that does not look at signals.
bool ctrlCForDefaultHandler() {
  // _signal.getsignal hands back the handler it holds: no object is made, so
  // no collection (and no finaliser) can run here either.
  PyObject* handler = PyObject_CallOneArg(getSignal, sigintNumber);
  if (handler == nullptr) {
    PyErr_Clear();
    return false;
  }
  const bool byDefault = handler == defaultIntHandler;
  Py_DECREF(handler);
  if (!byDefault || PyOS_InterruptOccurred() == 0) return false;
  PyErr_SetInterrupt();
  return true;
}

bool checkSignals() {
  if (stopFlag != nullptr) return stopFlag->load();
  if (PyThread_get_thread_ident() != mainThread || Py_IsInitialized() == 0) return false;
  // Never taken here: the wait may hold a library lock that the thread
  // holding the interpreter lock is waiting for.
  if (PyGILState_Check() == 0) return false;
  return ctrlCForDefaultHandler();
}

// Threads that run the jobs of runOnWaitThread and wait for the next one.
// Never destroyed: a kept thread may still wait when the program exits.
class WaitThreads {
public:
  // Throws std::bad_alloc, with the job not queued, when no thread is idle
  // and none can be started: the process is out of memory (or of threads).
  void run(std::function<void()> job) {
    std::uint64_t id = 0;
    {
      const std::lock_guard lock(mutex_);
      id = ++lastId_;
      jobs_.emplace_back(id, std::move(job));
      if (idle_ >= jobs_.size()) {
        jobArrived_.notify_one();
        return;
      }
    }
    try {
      std::thread([this] { serve(); }).detach();
    } catch (const std::system_error& e) {
      const std::lock_guard lock(mutex_);
      const auto queued = std::find_if(jobs_.begin(), jobs_.end(), [id](const auto& j) { return j.first == id; });
      // Taken meanwhile by a thread that finished its job: it runs there.
      if (queued == jobs_.end()) return;
      jobs_.erase(queued);
      throw ThreadStartMemoryError(threadStartFailureText("the call's worker", e));
    }
  }

private:
  void serve() {
    // Taken before any job can use the memory up, so that a job's failure
    // to allocate reaches its caller as MemoryError instead of ending the
    // process; when even this finds no memory, the jobs' own allocations
    // fail as usual.
    (void)prepareThreadForWork();
    std::unique_lock lock(mutex_);
    for (;;) {
      if (jobs_.empty()) {
        ++idle_;
        jobArrived_.wait(lock, [this] { return !jobs_.empty(); });
        --idle_;
      }
      std::function<void()> job = std::move(jobs_.front().second);
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable jobArrived_;
  // (id, job): the id finds a job again whose thread could not be started.
  std::deque<std::pair<std::uint64_t, std::function<void()>>> jobs_;
  std::uint64_t lastId_ = 0;
  std::size_t idle_ = 0;
};

// The stop flags of the jobs of runInterruptibly under way, and whether the
// interpreter is ending. Never destroyed: parked threads and late jobs may
// still use it while the process exits.
class JobsInFlight {
public:
  void enter(std::atomic<bool>& stop) {
    const std::lock_guard lock(mutex_);
    stops_.push_back(&stop);
  }

  void leave(std::atomic<bool>& stop) noexcept {
    const std::lock_guard lock(mutex_);
    std::erase(stops_, &stop);
    if (stops_.empty()) emptied_.notify_all();
  }

  // Called by the thread that ends the interpreter, with the interpreter lock
  // given up: stops every job and waits for them, `bound` at most (a job that
  // ignores its stop is left to the process's exit).
  void endAll(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    for (auto* stop : stops_) *stop = true;
    emptied_.wait_for(lock, bound, [this] { return stops_.empty(); });
  }

  void markEnding(unsigned long thread) noexcept {
    const std::lock_guard lock(mutex_);
    endingThread_ = thread;
    ending_.store(true);
  }

  bool endingFor(unsigned long thread) noexcept {
    if (!ending_.load()) return false;
    const std::lock_guard lock(mutex_);
    return thread != endingThread_;
  }

private:
  std::mutex mutex_;
  std::condition_variable emptied_;
  std::vector<std::atomic<bool>*> stops_;
  std::atomic<bool> ending_{false};
  unsigned long endingThread_ = 0;
};

// Replaced in a child made by fork(): the parent's jobs are not the child's
// (their threads are not there), and the parent's lock may have been held
// at the fork.
std::atomic<JobsInFlight*> jobs{new JobsInFlight()};

JobsInFlight& jobsInFlight() { return *jobs.load(std::memory_order_acquire); }

// In a child made by fork(): the thread that forked is the child's only and
// main thread.
void forgetParentJobs() noexcept {
  jobs.store(new JobsInFlight(), std::memory_order_release);
  mainThread = PyThread_get_thread_ident();
}

// The innermost GivenUpWhenParked of the thread.
thread_local GivenUpWhenParked* innermostGiveUp = nullptr;

// How long the interpreter's end waits for stopped jobs.
constexpr std::chrono::seconds kJobEndBound{10};

void endJobsAtExit() {
  jobsInFlight().markEnding(PyThread_get_thread_ident());
  const InterpreterLockReleased released;
  jobsInFlight().endAll(kJobEndBound);
}

}  // namespace

bool interpreterEndingForThisThread() noexcept { return jobsInFlight().endingFor(PyThread_get_thread_ident()); }

void parkUntilProcessEnds() noexcept {
  for (GivenUpWhenParked* scope = innermostGiveUp; scope != nullptr; scope = scope->outer_) {
    try {
      scope->giveUp_();
    } catch (...) {
      // What cannot be given up stays held; the others still go.
    }
  }
  innermostGiveUp = nullptr;
  for (;;) ::pause();
}

GivenUpWhenParked::GivenUpWhenParked(std::function<void()> giveUp) noexcept
    : giveUp_(std::move(giveUp)), outer_(innermostGiveUp) {
  innermostGiveUp = this;
}

GivenUpWhenParked::~GivenUpWhenParked() { innermostGiveUp = outer_; }

bool onMainThread() noexcept { return PyThread_get_thread_ident() == mainThread; }

void enterJob(std::atomic<bool>& stop) {
  if (interpreterEndingForThisThread()) {
    PyEval_SaveThread();
    parkUntilProcessEnds();
  }
  jobsInFlight().enter(stop);
}

void leaveJob(std::atomic<bool>& stop) noexcept { jobsInFlight().leave(stop); }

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
  // The C module itself: `signal.getsignal` is Python code.
  const py::module_ signalModule = py::module_::import("_signal");
  getSignal = py::object(signalModule.attr("getsignal")).release().ptr();
  defaultIntHandler = py::object(signalModule.attr("default_int_handler")).release().ptr();
  sigintNumber = py::int_(SIGINT).release().ptr();
  threading::setInterruptCheck(&checkSignals);
  static std::once_flag forkHook;
  std::call_once(forkHook, [] { ::pthread_atfork(nullptr, nullptr, &forgetParentJobs); });
  py::module_::import("atexit").attr("register")(py::cpp_function(&endJobsAtExit));
}

void raiseInterruption() {
  // The signal that ended the wait is still pending: its handler runs now,
  // with no lock of the library held.
  if (PyErr_CheckSignals() != 0) return;
  PyErr_SetNone(PyExc_KeyboardInterrupt);
}

}  // namespace qorvex::python
