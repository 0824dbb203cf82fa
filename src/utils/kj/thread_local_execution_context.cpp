#include "utils/kj/thread_local_execution_context.hpp"

#include "logging/logger.hpp"

namespace qorvex::kj_asio {
namespace {
thread_local ThreadLocalExecutionContext* currentContext = nullptr;
}  // namespace

kj::Own<ThreadLocalExecutionContext> ThreadLocalExecutionContext::getOrCreate() {
  if (currentContext != nullptr) {
    QX_LOG(trace) << "This thread already has a KJ context. Returning.";
    return kj::addRef(*currentContext);
  }
  QX_LOG(trace) << "No KJ context in this thread. One will be created";
  auto context = kj::refcounted<ThreadLocalExecutionContext>();
  currentContext = context.get();
  return context;
}

ThreadLocalExecutionContext::ThreadLocalExecutionContext()
    : io_(kj::setupAsyncIo()), owner_(std::this_thread::get_id()) {}

ThreadLocalExecutionContext::~ThreadLocalExecutionContext() noexcept {
  if (currentContext == this) currentContext = nullptr;
}

kj::Network& ThreadLocalExecutionContext::network() { return io_.provider->getNetwork(); }

kj::Timer& ThreadLocalExecutionContext::timer() { return io_.provider->getTimer(); }

}  // namespace qorvex::kj_asio
