#include "utils/kj/dedicated_thread_executor.hpp"

#include "utils/kj/run_captured.hpp"

namespace qorvex::kj_asio {

void DedicatedThreadExecutor::execute(kj::Function<void()>&& work) {
  (*owner_)->contextInterface().executor->executeSync([&work]() { work(); });
}

void DedicatedThreadExecutor::execute(kj::Function<kj::Promise<void>()>&& work) {
  (*owner_)->contextInterface().executor->executeSync([&work]() { return work(); });
}

Hopefully<void> DedicatedThreadExecutor::executeAsync(kj::Function<void()>&& work) {
  return (*owner_)->contextSlot().get().then(
      [work = kj::mv(work)](KjIoContextThread::ContextInterface context) mutable {
        return context.executor->executeAsync([work = kj::mv(work)]() mutable { return runCaptured(work); });
      });
}

}  // namespace qorvex::kj_asio
