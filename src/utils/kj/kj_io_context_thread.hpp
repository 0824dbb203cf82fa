#pragma once
// A worker thread that owns a kj event loop for its whole life. It publishes
// an interface through which other threads post work to the loop (its
// kj::Executor) and keeps the loop turning until it is stopped. Other threads
// never touch the loop directly.
#include "threading/exception_or.hpp"
#include "threading/fulfiller.hpp"
#include "threading/runnable.hpp"
#include "threading/runnable_owner.hpp"
#include "utils/kj/any_movable.hpp"
#include "utils/kj/cross_thread_value.hpp"
#include "utils/kj/io_provider.hpp"
#include "utils/kj/thread_local_execution_context.hpp"

#include <kj/async.h>

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace qorvex::threading {
class ExceptionHandler;
}

namespace qorvex::kj_asio {

class KjIoContextThread : public threading::Runnable, public IoProvider {
public:
  static constexpr std::int64_t kJoinTimeoutMs = 10000;

  // How other threads reach the running loop. The I/O provider may be used
  // only on the loop thread, typically inside posted work.
  struct ContextInterface {
    ContextInterface(kj::Own<const kj::Executor> executor, IoProvider* ioProvider)
        : executor(kj::mv(executor)), ioProvider(ioProvider) {}
    ContextInterface(const ContextInterface& other)
        : executor(other.executor->addRef()), ioProvider(other.ioProvider) {}
    ContextInterface(ContextInterface&&) = default;
    ContextInterface& operator=(const ContextInterface& other) {
      executor = other.executor->addRef();
      ioProvider = other.ioProvider;
      return *this;
    }
    ContextInterface& operator=(ContextInterface&&) = default;

    kj::Own<const kj::Executor> executor;
    IoProvider* ioProvider;
  };

  // `handler` receives what ends the loop and must outlive the thread.
  KjIoContextThread(std::string name, threading::ExceptionHandler* handler, bool propagateLaunchFailure,
                    std::int64_t joinTimeoutMs = kJoinTimeoutMs);
  ~KjIoContextThread() override;

  void stop() override;
  void join() override;

  // The published interface; the first call blocks until the loop runs or its
  // launch failed, and a launch failure is rethrown on every call.
  ContextInterface& contextInterface();
  // The slot in which the loop publishes its interface (promises on the
  // caller's own event loop).
  CrossThreadValue<ContextInterface>& contextSlot() { return contextSlot_; }

  kj::Network& network() override;
  kj::Timer& timer() override;

  // One run of the loop: launch, then turn the loop until the stop.
  void loopStep() override;

protected:
  // Work started on the loop before it waits for the stop; what the result
  // holds lives until the run ends.
  virtual kj::Promise<AnyMovable> launchProcess(IoProvider& provider);

private:
  class ExecutionContext;
  std::unique_ptr<ExecutionContext> makeExecutionContext();
  kj::Promise<AnyMovable> doLaunchProcess(IoProvider& provider);

  const bool propagateLaunchFailure_;
  CrossThreadValue<ContextInterface> contextSlot_;
  std::future<threading::StdFulfiller<ContextInterface>::Result> contextFuture_;
  std::optional<utils::ts::ExceptionOr<ContextInterface>> cachedContext_;
  std::mutex cachedContextMutex_;
  std::shared_ptr<threading::StdFulfiller<ContextInterface>> contextFulfiller_;
  CrossThreadValue<std::monostate> stopSlot_;
};

// Creates the thread, starts it and returns once its loop runs; throws when
// the launch failed (the thread is then stopped and joined).
std::shared_ptr<threading::RunnableOwner<KjIoContextThread>> makeKjIoContextThread(
    const std::string& name, threading::ExceptionHandler* handler,
    std::int64_t joinTimeoutMs = KjIoContextThread::kJoinTimeoutMs);

}  // namespace qorvex::kj_asio
