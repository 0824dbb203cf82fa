#pragma once
// Shared handle of a running Runnable: the last owner stops and joins it.
#include "logging/logger.hpp"
#include "threading/join_timeout_exception.hpp"

#include <memory>

namespace qorvex::threading {

template <typename T>
class RunnableOwner {
public:
  explicit RunnableOwner(std::shared_ptr<T> runnable) : runnable_(std::move(runnable)) {}
  RunnableOwner(const RunnableOwner&) = delete;
  RunnableOwner& operator=(const RunnableOwner&) = delete;
  ~RunnableOwner() {
    if (!runnable_) return;
    try {
      runnable_->join();
    } catch (const JoinTimeoutException& e) {
      QX_LOG(debug) << e.message();
    } catch (...) {
      QX_LOG(debug) << "Stopping " << runnable_->name() << " failed.";
    }
  }

  T& operator*() const { return *runnable_; }
  T* operator->() const { return runnable_.get(); }
  const std::shared_ptr<T>& get() const { return runnable_; }

private:
  std::shared_ptr<T> runnable_;
};

}  // namespace qorvex::threading
