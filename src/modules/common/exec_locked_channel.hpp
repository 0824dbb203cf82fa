#pragma once
// One kind of request from a user thread to a module's worker thread:
// the caller posts and waits (bounded); the worker serves it at its next
// safe point and hands back a failure, if any.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

namespace qorvex {

struct NoArgument {};

template <class Arg>
struct ExecLockedChannel {
  ExecLockedChannel(std::string channelName, std::function<void()> after)
      : name(std::move(channelName)), postAction(std::move(after)) {}

  const std::string name;
  // Run by the waiting caller after its wait, under the channel's mutex.
  const std::function<void()> postAction;
  // How long the caller waits for the worker.
  std::chrono::nanoseconds timeout{std::chrono::seconds(5)};
  // A caller that gives up takes its request back: for arguments that point
  // into the caller, which the worker must not touch once the caller left.
  bool withdrawOnTimeout = false;
  Arg argument{};
  std::exception_ptr error;
  std::atomic<bool> pending{false};
  // Counts the requests posted, so that the worker recognises a request
  // posted while it served an earlier one without the lock.
  std::uint64_t posted = 0;
  std::condition_variable served;
  std::mutex mutex;
};

}  // namespace qorvex
