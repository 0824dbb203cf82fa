#include "modules/common/worker_failure.hpp"

namespace qorvex {

WorkerFailure::WorkerFailure(threading::ExceptionHandler& carrier,
                             std::function<void(const std::exception_ptr&)> onFailure)
    : carrier_(carrier), onFailure_(std::move(onFailure)) {}

void WorkerFailure::handle(const std::exception_ptr& failure) {
  {
    std::lock_guard lock(mutex_);
    failure_ = failure;
  }
  // Also when the carrier throws: the module must not look busy for ever.
  struct AfterCarrier {
    const std::function<void(const std::exception_ptr&)>& onFailure;
    const std::exception_ptr& failure;
    ~AfterCarrier() {
      if (onFailure) onFailure(failure);
    }
  } after{onFailure_, failure};
  carrier_.handle(failure);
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
