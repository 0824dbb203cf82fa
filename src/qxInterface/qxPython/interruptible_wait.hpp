#pragma once
// Blocking calls of the Python face wait in short slices with the interpreter
// lock released and run the pending signal handlers between slices, so that
// Ctrl-C ends a long wait within a slice instead of after the whole wait.
#include <pybind11/pybind11.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace qorvex::python {

namespace py = pybind11;

// The longest a blocking call goes without looking at signals.
inline constexpr std::chrono::milliseconds kWaitSlice{100};

// Calls `slice()` with the interpreter lock released until it returns true.
// Between slices, with the lock taken back, a signal handler that raises
// (KeyboardInterrupt for Ctrl-C) ends the wait with its exception.
template <typename Slice>
void waitInSlices(Slice&& slice) {
  for (;;) {
    bool done = false;
    {
      py::gil_scoped_release release;
      done = slice();
    }
    if (done) return;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
}

// Session calls that wait on a server or a module thread for seconds run on a
// thread of their own while the caller waits for them in slices. A call the
// caller gave up on runs to its end in the background and its result is
// dropped; the owner of the session waits for such calls before the session
// goes.
class InterruptibleCalls {
public:
  InterruptibleCalls() = default;
  InterruptibleCalls(const InterruptibleCalls&) = delete;
  InterruptibleCalls& operator=(const InterruptibleCalls&) = delete;
  ~InterruptibleCalls() { waitForAbandoned(); }

  template <typename Fn>
  std::invoke_result_t<Fn&> run(Fn fn) {
    using Result = std::invoke_result_t<Fn&>;
    if constexpr (std::is_void_v<Result>) {
      std::future<void> call = std::async(std::launch::async, std::move(fn));
      await(call);
      call.get();
    } else {
      auto result = std::make_shared<std::optional<Result>>();
      std::future<void> call =
          std::async(std::launch::async, [fn = std::move(fn), result]() mutable { result->emplace(fn()); });
      await(call);
      call.get();
      return std::move(**result);
    }
  }

  // Blocks until every abandoned call has ended (the interpreter lock, when
  // held, is released meanwhile).
  void waitForAbandoned();

private:
  void await(std::future<void>& call);

  std::mutex mutex_;
  std::vector<std::future<void>> abandoned_;
};

}  // namespace qorvex::python
