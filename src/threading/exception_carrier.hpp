#pragma once
// Hand-over point between worker threads and the thread that serves the
// user's calls: workers push the exceptions that ended their loops, the
// caller's next call takes the oldest one out and rethrows it.
#include "threading/exception_handler.hpp"

#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>

namespace qorvex::threading {

class ExceptionCarrier : public ExceptionHandler {
public:
  explicit ExceptionCarrier(std::uint64_t capacity);
  ~ExceptionCarrier() override = default;

  // Stores a copy while open and below capacity; otherwise drops it silently.
  void handle(const std::exception_ptr& exception) override;
  // The oldest stored exception, or null when none is stored.
  std::exception_ptr pop();
  // Rethrows the oldest stored exception (after releasing the lock), if any.
  void rethrowOldest();
  // Discards everything stored and reopens the carrier.
  void clear();
  // Accepts pushes again; what is stored stays until it is taken out.
  void reopen();
  // Later pushes are dropped; stored exceptions can still be popped.
  void close();

private:
  const std::uint64_t capacity_;
  std::deque<std::exception_ptr> queue_;
  std::mutex mutex_;
  bool closed_ = false;
};

}  // namespace qorvex::threading
