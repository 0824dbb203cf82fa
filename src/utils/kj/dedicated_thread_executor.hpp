#pragma once
// Runs work on a dedicated event-loop thread. Usable from any thread; every
// copy shares the thread, which lives as long as any copy (or its factory)
// holds it.
#include "utils/kj/async_behavior.hpp"
#include "utils/kj/hopefully.hpp"
#include "utils/kj/kj_io_context_thread.hpp"

#include <kj/function.h>

#include <memory>

namespace qorvex::kj_asio {

class DedicatedThreadExecutor {
public:
  using Owner = std::shared_ptr<threading::RunnableOwner<KjIoContextThread>>;
  explicit DedicatedThreadExecutor(Owner owner) : owner_(std::move(owner)) {}

  // Run on the loop thread while the caller waits; failures are thrown here
  // as kj exceptions.
  void execute(kj::Function<void()>&& work);
  // Waits until the promise the work returned on the loop thread resolved.
  void execute(kj::Function<kj::Promise<void>()>&& work);
  // Posts the work; the result arrives on the calling thread's event loop. The
  // work's failure is captured in the ExceptionOr; a loop that is gone or never
  // ran rejects the promise.
  Hopefully<void> executeAsync(kj::Function<void()>&& work);
  IoProvider& ioProvider() { return **owner_; }
  AsyncBehavior asyncBehavior() const { return AsyncBehavior::defer; }
  DedicatedThreadExecutor clone() const { return DedicatedThreadExecutor(owner_); }

private:
  Owner owner_;
};

}  // namespace qorvex::kj_asio
