#include "modules/common/worker_failure.hpp"

namespace qorvex {

WorkerFailure::WorkerFailure(threading::ExceptionHandler& carrier,
                             std::function<void(const std::exception_ptr&)> onFailure)
    : carrier_(carrier), onFailure_(std::move(onFailure)) {}

void WorkerFailure::handle(const std::exception_ptr& failure) {
  {
    std::lock_guard lock(mutex_);
    failure_ = failure;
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
