#include "threading/detail/runner.hpp"

#include "utils/text/utf8_text.hpp"

#include "logging/logger.hpp"
#include "threading/exception_handler.hpp"
#include "threading/join_timeout_exception.hpp"
#include "threading/runnable.hpp"
#include "utils/exception/thread_start_failure.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

namespace qorvex::threading::detail {
namespace {

std::shared_future<void> readyFuture() {
  std::promise<void> done;
  done.set_value();
  return done.get_future().share();
}

void nameCurrentThread(const std::string& name) {
  // The system keeps 15 bytes of a thread's name.
  const std::string shortName(utf8Prefix(name, 15));
  logging::setThreadName(shortName);
  if (!shortName.empty()) pthread_setname_np(pthread_self(), shortName.c_str());
}

}  // namespace

Runner::Runner(std::weak_ptr<Runnable> runnable, std::string name, std::int64_t joinTimeoutMs,
               ExceptionHandler* handler)
    : runnable_(std::move(runnable)),
      name_(std::move(name)),
      joinTimeoutMs_(joinTimeoutMs),
      handler_(handler),
      loopFuture_(readyFuture()) {}

Runner::~Runner() {
  stopRequested_ = true;
  std::shared_lock startLock(startMutex_);
  std::lock_guard threadLock(threadMutex_);
  if (!thread_.joinable()) return;
  if (isLoopThread()) {
    // The last owner was released on the loop thread itself.
    thread_.detach();
    return;
  }
  try {
    waitLoopReturn(loopFuture());
    thread_.join();
  } catch (...) {
    // A loop that does not return is left running rather than blocking here.
    thread_.detach();
  }
}

std::shared_future<void> Runner::loopFuture() const {
  std::lock_guard lock(loopFutureMutex_);
  return loopFuture_;
}

bool Runner::isRunning() const {
  return loopFuture().wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void Runner::start() {
  if (isRunning()) return;  // a running loop is never restarted
  stopRequested_ = false;
  std::unique_lock startLock(startMutex_);
  {
    std::lock_guard threadLock(threadMutex_);
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
      thread_.join();
    }
    std::packaged_task<void()> task([this] { run(); });
    {
      std::lock_guard lock(loopFutureMutex_);
      loopFuture_ = task.get_future().share();
    }
    try {
      thread_ = std::thread(std::move(task));
    } catch (const std::system_error& e) {
      {
        std::lock_guard lock(loopFutureMutex_);
        loopFuture_ = readyFuture();
      }
      raiseThreadStartFailure("'" + name_ + "'", e);
    }
    loopThread_ = thread_.get_id();
  }
}

void Runner::run() {
  nameCurrentThread(name_);
  std::shared_ptr<Runnable> self = runnable_.lock();
  if (!self) return;
  loopThreadId_ = static_cast<std::uint32_t>(::syscall(SYS_gettid));
  loopThread_ = std::this_thread::get_id();
  try {
    try {
      self->onStart();
      while (!stopRequested_) {
        self->loopStep();
        // Nobody but this loop holds the Runnable any more: end it.
        if (self.use_count() == 1) stopRequested_ = true;
      }
      self->onStop();
    } catch (const QXException&) {
      self->translateRethrow(std::current_exception());
    }
  } catch (...) {
    threw_ = true;
    const std::exception_ptr failure = std::current_exception();
    try {
      self->stop();
    } catch (...) {
      QX_LOG(debug) << "Stopping " << self->name() << " after a failure failed.";
    }
    try {
      handler_->handle(failure);
    } catch (...) {
      QX_LOG(error) << "The exception handler of " << self->name() << " failed.";
    }
  }
  // May destroy the Runnable, and with it this Runner: no member access below.
  self.reset();
}

void Runner::waitLoopReturn(const std::shared_future<void>& loop) const {
  if (loop.wait_for(std::chrono::seconds(0)) == std::future_status::deferred) return;
  const bool returned =
      joinTimeoutMs_ <= 0
          ? loop.wait_for(std::chrono::seconds(0)) == std::future_status::ready
          : loop.wait_for(std::chrono::milliseconds(joinTimeoutMs_)) == std::future_status::ready;
  if (!returned)
    QX_THROW(JoinTimeoutException("Joining loop thread timed out for " + describe() + "."));
}

void Runner::joinThread() {
  std::lock_guard threadLock(threadMutex_);
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id())
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  thread_.join();
}

void Runner::join() {
  std::shared_lock startLock(startMutex_);
  if (isLoopThread()) return;
  waitLoopReturn(loopFuture());
  joinThread();
}

void Runner::stopAndJoin() {
  stopRequested_ = true;
  join();
}

std::string Runner::describe() const {
  const std::string id = std::to_string(loopThreadId_.load());
  if (name_.empty()) return "thread id " + id;
  return "runner " + name_ + " with thread id " + id;
}

}  // namespace qorvex::threading::detail
