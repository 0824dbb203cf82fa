#include "qxInterface/qxPython/interruptible_wait.hpp"

#include <exception>

#include "logging/logger.hpp"

namespace qorvex::python {

void InterruptibleCalls::await(std::future<void>& call) {
  try {
    waitInSlices([&call] { return call.wait_for(kWaitSlice) == std::future_status::ready; });
  } catch (...) {
    std::lock_guard lock(mutex_);
    // Calls that ended meanwhile are let go here, so the list stays short.
    std::erase_if(abandoned_, [](std::future<void>& f) {
      if (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
      try {
        f.get();
      } catch (const std::exception& e) {
        QX_LOG(debug) << "An interrupted call ended with: " << e.what();
      } catch (...) {
      }
      return true;
    });
    abandoned_.push_back(std::move(call));
    throw;
  }
}

void InterruptibleCalls::waitForAbandoned() {
  std::vector<std::future<void>> calls;
  {
    std::lock_guard lock(mutex_);
    calls.swap(abandoned_);
  }
  if (calls.empty()) return;
  auto waitAll = [&calls] {
    for (auto& call : calls) {
      try {
        call.get();
      } catch (...) {
        // Nobody waits for the result of an interrupted call.
      }
    }
  };
  if (Py_IsInitialized() != 0 && PyGILState_Check() != 0) {
    py::gil_scoped_release release;
    waitAll();
  } else {
    waitAll();
  }
}

}  // namespace qorvex::python
