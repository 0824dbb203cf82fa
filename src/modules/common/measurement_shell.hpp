#pragma once
// Pieces shared by the modules whose measurement this library does not
// carry yet: they exist, serve their parameters and save settings, and
// refuse to execute.
#include "threading/runnable.hpp"

#include <condition_variable>
#include <mutex>
#include <string>

namespace qorvex {

// Throws QXAPIException "The <measurement> measurement is not available in this library.".
[[noreturn]] void throwMeasurementNotAvailable(const std::string& measurement);

// A child worker with nothing to do yet: waits until it is stopped.
class IdleWorker final : public threading::Runnable {
public:
  IdleWorker(std::string name, threading::ExceptionHandler& handler);

  void stop() override;
  void join() override;
  void loopStep() override;
  void onStart() override;
  void onStop() override;

private:
  void wake();

  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopFlag_ = false;
};

}  // namespace qorvex
