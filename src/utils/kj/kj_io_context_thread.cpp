#include "utils/kj/kj_io_context_thread.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

#include <kj/debug.h>

namespace qorvex::kj_asio {

class KjIoContextThread::ExecutionContext final : public IoProvider {
public:
  ExecutionContext() : context(ThreadLocalExecutionContext::getOrCreate()) {}
  ~ExecutionContext() noexcept override = default;

  kj::Network& network() override { return context->network(); }
  kj::Timer& timer() override { return context->timer(); }

  // Resolves with the failure of the run, if any.
  kj::Promise<std::optional<kj::Exception>> run() {
    return promise.then([]() { return std::optional<kj::Exception>(); },
                        [](kj::Exception&& e) { return std::optional<kj::Exception>(kj::mv(e)); });
  }

  // Destroyed in reverse: the run's work first, then the thread's kj context.
  kj::Own<ThreadLocalExecutionContext> context;
  kj::Promise<void> promise = nullptr;
};

namespace {
std::string describe(const kj::Exception& e) { return kj::str(e).cStr(); }

threading::ExceptionHandler& requireHandler(threading::ExceptionHandler* handler) {
  if (handler == nullptr) QX_THROW(QXInternalException("An event-loop thread needs an exception handler."));
  return *handler;
}
}  // namespace

KjIoContextThread::KjIoContextThread(std::string name, threading::ExceptionHandler* handler,
                                     bool propagateLaunchFailure, std::int64_t joinTimeoutMs)
    : Runnable(std::move(name), requireHandler(handler), joinTimeoutMs),
      propagateLaunchFailure_(propagateLaunchFailure),
      contextFulfiller_(std::make_shared<threading::StdFulfiller<ContextInterface>>()) {
  contextFuture_ = contextFulfiller_->future();
}

// The loop holds a reference while it runs, so the thread has ended here.
KjIoContextThread::~KjIoContextThread() = default;

void KjIoContextThread::stop() {
  Runnable::stop();
  stopSlot_.set(std::monostate{});
}

void KjIoContextThread::join() {
  Runnable::stop();
  stopSlot_.set(std::monostate{});
  Runnable::join();
}

kj::Promise<AnyMovable> KjIoContextThread::launchProcess(IoProvider&) { return AnyMovable(); }

kj::Promise<AnyMovable> KjIoContextThread::doLaunchProcess(IoProvider& provider) {
  return kj::evalNow([&]() { return launchProcess(provider); })
      .then(
          [this, &provider](AnyMovable result) {
            contextSlot_.set(ContextInterface(kj::getCurrentThreadExecutor().addRef(), &provider));
            if (contextFulfiller_) {
              contextFulfiller_->fulfill(ContextInterface(kj::getCurrentThreadExecutor().addRef(), &provider));
              contextFulfiller_.reset();
            }
            return result;
          },
          [this](kj::Exception&& e) -> AnyMovable {
            contextSlot_.setException(kj::cp(e));
            if (contextFulfiller_) {
              contextFulfiller_->reject(std::make_exception_ptr(QXException(describe(e))));
              contextFulfiller_.reset();
            }
            kj::throwRecoverableException(kj::mv(e));
            return AnyMovable();
          });
}

std::unique_ptr<KjIoContextThread::ExecutionContext> KjIoContextThread::makeExecutionContext() {
  auto execution = std::make_unique<ExecutionContext>();
  kj::Promise<AnyMovable> launch = doLaunchProcess(*execution);
  if (!propagateLaunchFailure_) {
    launch = launch.catch_([](kj::Exception&& e) {
      QX_LOG(debug) << "Process launch failed. Exception won't be propagated in this thread. Failure description: "
                    << describe(e);
      return AnyMovable();
    });
  }
  // The launch's result lives until the stop. A stop that comes while the
  // launch is still pending cancels it, so a launch that hangs cannot keep the
  // thread from being joined.
  execution->promise =
      launch
          .then([](AnyMovable result) { return kj::Promise<void>(kj::NEVER_DONE).attach(kj::mv(result)); })
          .exclusiveJoin(stopSlot_.get());
  return execution;
}

void KjIoContextThread::loopStep() {
  auto execution = makeExecutionContext();
  std::optional<kj::Exception> failure = execution->run().wait(execution->context->waitScope());
  execution.reset();
  if (contextFulfiller_) {
    // Stopped before the launch completed: nothing will be published, so
    // callers of contextInterface() must not wait for it.
    contextFulfiller_->reject(
        std::make_exception_ptr(QXException("The event loop was stopped before it was running.")));
    contextFulfiller_.reset();
  }
  if (failure) QX_THROW(QXException(describe(*failure)));
}

KjIoContextThread::ContextInterface& KjIoContextThread::contextInterface() {
  std::lock_guard lock(cachedContextMutex_);
  if (!cachedContext_) {
    try {
      cachedContext_.emplace(std::move(*contextFuture_.get()));
    } catch (...) {
      cachedContext_.emplace(utils::ts::ExceptionOr<ContextInterface>::captureCurrent());
    }
  }
  return cachedContext_->unwrap();
}

kj::Network& KjIoContextThread::network() { return contextInterface().ioProvider->network(); }

kj::Timer& KjIoContextThread::timer() { return contextInterface().ioProvider->timer(); }

std::shared_ptr<threading::RunnableOwner<KjIoContextThread>> makeKjIoContextThread(
    const std::string& name, threading::ExceptionHandler* handler, std::int64_t joinTimeoutMs) {
  auto owner = std::make_shared<threading::RunnableOwner<KjIoContextThread>>(
      std::make_shared<KjIoContextThread>(name, handler, true, joinTimeoutMs));
  (*owner)->start();
  (*owner)->contextInterface();  // waits for the loop; throws a launch failure
  return owner;
}

}  // namespace qorvex::kj_asio
