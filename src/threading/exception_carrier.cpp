#include "threading/exception_carrier.hpp"

namespace qorvex::threading {

ExceptionCarrier::ExceptionCarrier(std::uint64_t capacity) : capacity_(capacity) {}

void ExceptionCarrier::handle(const std::exception_ptr& exception) {
  std::lock_guard lock(mutex_);
  if (!closed_ && queue_.size() < capacity_) queue_.push_back(exception);
}

std::exception_ptr ExceptionCarrier::pop() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return nullptr;
  std::exception_ptr oldest = std::move(queue_.front());
  queue_.pop_front();
  return oldest;
}

void ExceptionCarrier::rethrowOldest() {
  // pop() releases the mutex before the rethrow, so handlers on this thread
  // may use the carrier again.
  if (std::exception_ptr oldest = pop()) std::rethrow_exception(oldest);
}

void ExceptionCarrier::clear() {
  std::deque<std::exception_ptr> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
    closed_ = false;
  }
}

void ExceptionCarrier::reopen() {
  std::lock_guard lock(mutex_);
  closed_ = false;
}

void ExceptionCarrier::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

}  // namespace qorvex::threading
