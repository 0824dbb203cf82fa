#include "modules/common/worker_failure.hpp"

#include "logging/logger.hpp"
#include "threading/interrupt_check.hpp"

namespace qorvex {

namespace {
bool isCutWait(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const threading::WaitInterrupted&) {
    return true;
  } catch (...) {
    return false;
  }
}
}  // namespace

WorkerFailure::WorkerFailure(threading::ExceptionHandler& carrier,
                             std::function<void(const std::exception_ptr&)> onFailure)
    : carrier_(carrier), onFailure_(std::move(onFailure)) {}

WorkerFailure::WorkerFailure(threading::ExceptionHandler& carrier,
                             std::function<void(const std::exception_ptr&)> onFailure,
                             std::function<bool()> waitsCancelled)
    : carrier_(carrier), onFailure_(std::move(onFailure)), waitsCancelled_(std::move(waitsCancelled)) {}

void WorkerFailure::handle(const std::exception_ptr& failure) {
  const bool stopped = waitsCancelled_ && isCutWait(failure) && waitsCancelled_();
  {
    std::lock_guard lock(mutex_);
    if (!stopped) failure_ = failure;
    settling_ = true;
  }
  // Also when the carrier throws: the module must not look busy for ever.
  struct AfterCarrier {
    WorkerFailure& self;
    const std::exception_ptr& failure;
    ~AfterCarrier() {
      if (self.onFailure_) self.onFailure_(failure);
      {
        std::lock_guard lock(self.mutex_);
        self.settling_ = false;
      }
      self.settled_.notify_all();
    }
  } after{*this, failure};
  if (stopped) {
    QX_LOG(debug) << "A worker ended by its stop while it waited for the server.";
    return;
  }
  carrier_.handle(failure);
}

void WorkerFailure::waitUntilSettled(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  settled_.wait_for(lock, limit, [this] { return !settling_; });
}

std::exception_ptr WorkerFailure::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void WorkerFailure::rethrowIfFailed() const {
  if (std::exception_ptr stored = failure()) std::rethrow_exception(stored);
}

void WorkerFailure::clear() {
  std::lock_guard lock(mutex_);
  failure_ = nullptr;
}

}  // namespace qorvex
