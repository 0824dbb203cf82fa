#pragma once
// Runs work on the calling thread's own event loop, at once (N = 1) or on a
// later turn of the loop (N = 0). An executor and its clones belong to the
// thread that created them.
#include "utils/kj/async_behavior.hpp"
#include "utils/kj/hopefully.hpp"
#include "utils/kj/run_captured.hpp"
#include "utils/kj/thread_local_execution_context.hpp"

#include <kj/async.h>
#include <kj/function.h>

namespace qorvex::kj_asio {

namespace detail {
// Checks that a thread-local executor is used on its own thread; throws otherwise.
void requireOwnThread(const ThreadLocalExecutionContext& context);
// Drops a reference on the owning thread; elsewhere the reference is kept
// (leaked) rather than raced on, and the misuse is logged.
void releaseContext(kj::Own<ThreadLocalExecutionContext>& context) noexcept;
}  // namespace detail

template <int N>
class ThreadLocalExecutor {
  static_assert(N == 0 || N == 1);

public:
  explicit ThreadLocalExecutor(kj::Own<ThreadLocalExecutionContext> context) : context_(kj::mv(context)) {}
  ThreadLocalExecutor(ThreadLocalExecutor&&) = default;
  ThreadLocalExecutor& operator=(ThreadLocalExecutor&&) = delete;
  ~ThreadLocalExecutor() noexcept { detail::releaseContext(context_); }

  void execute(kj::Function<void()>&& work) { work(); }
  // Turns this thread's event loop until the work's promise resolves.
  void execute(kj::Function<kj::Promise<void>()>&& work) {
    detail::requireOwnThread(*context_);
    work().wait(context_->waitScope());
  }
  Hopefully<void> executeAsync(kj::Function<void()>&& work) {
    if constexpr (N == 1) {
      return kj::evalNow([&]() { return readyHopefully(runCaptured(work)); });
    } else {
      return kj::evalLater([work = kj::mv(work)]() mutable { return runCaptured(work); });
    }
  }
  IoProvider& ioProvider() { return *context_; }
  AsyncBehavior asyncBehavior() const { return static_cast<AsyncBehavior>(N); }
  ThreadLocalExecutor clone() const {
    detail::requireOwnThread(*context_);
    return ThreadLocalExecutor(kj::addRef(*context_));
  }

private:
  mutable kj::Own<ThreadLocalExecutionContext> context_;  // clone() adds references
};

}  // namespace qorvex::kj_asio
