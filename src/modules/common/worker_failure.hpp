#pragma once
// Remembers the failure that ended a module's worker loop before handing it
// on to the user's exception carrier. The carrier reports a failure once; the
// module keeps it, so that it counts as finished and a later execute reports
// the failure again instead of waiting for a worker that is gone.
#include "threading/exception_handler.hpp"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

namespace qorvex {

class WorkerFailure final : public threading::ExceptionHandler {
public:
  // `onFailure` runs on the failing worker thread with the failure once the
  // carrier holds it (also when the carrier throws): a caller that sees its
  // effect (the module finished) finds the failure waiting for its next call.
  WorkerFailure(threading::ExceptionHandler& carrier, std::function<void(const std::exception_ptr&)> onFailure);
  // `waitsCancelled` tells whether the module's owner gave up the worker's
  // waits on the server: a wait cut that way (threading::WaitInterrupted)
  // ends the loop as the stop it comes with, not as a failure: nothing is
  // kept nor handed on, only `onFailure` runs.
  WorkerFailure(threading::ExceptionHandler& carrier, std::function<void(const std::exception_ptr&)> onFailure,
                std::function<bool()> waitsCancelled);

  void handle(const std::exception_ptr& failure) override;
  // Null while the worker has not failed (or since the failure was cleared).
  std::exception_ptr failure() const;
  // Waits at most `limit` for a failure under way to have run `onFailure`:
  // a caller that took the failure from the carrier then sees its effect.
  void waitUntilSettled(std::chrono::milliseconds limit) const;
  void rethrowIfFailed() const;
  // For a worker loop that starts again.
  void clear();

private:
  threading::ExceptionHandler& carrier_;
  const std::function<void(const std::exception_ptr&)> onFailure_;
  const std::function<bool()> waitsCancelled_;
  mutable std::mutex mutex_;
  mutable std::condition_variable settled_;
  std::exception_ptr failure_;
  bool settling_ = false;
};

}  // namespace qorvex
