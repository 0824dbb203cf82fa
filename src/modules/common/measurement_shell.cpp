#include "modules/common/measurement_shell.hpp"

#include "utils/exception/qx_exception.hpp"

namespace qorvex {

void throwMeasurementNotAvailable(const std::string& measurement) {
  QX_THROW(QXAPIException("The " + measurement + " measurement is not available in this library."));
}

IdleWorker::IdleWorker(std::string name, threading::ExceptionHandler& handler)
    : Runnable(std::move(name), handler, 10000) {}

void IdleWorker::wake() {
  {
    std::lock_guard lock(mutex_);
    stopFlag_ = true;
  }
  stopped_.notify_all();
}

void IdleWorker::stop() {
  Runnable::stop();
  wake();
}

void IdleWorker::join() {
  Runnable::stop();
  wake();
  Runnable::join();
}

void IdleWorker::loopStep() {
  std::unique_lock lock(mutex_);
  stopped_.wait(lock, [this] { return stopFlag_; });
}

// A wake asked for after the last loop had ended (a join after a stop) is
// not this loop's: left standing, every step would return at once.
void IdleWorker::onStart() {
  std::lock_guard lock(mutex_);
  stopFlag_ = false;
}

void IdleWorker::onStop() {
  std::lock_guard lock(mutex_);
  stopFlag_ = false;
}

}  // namespace qorvex
