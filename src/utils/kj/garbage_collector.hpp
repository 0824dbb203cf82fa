#pragma once
// A kj task set of its own for the work that ends the life of objects handed
// across threads. Lives, is used and is destroyed on one event loop.
#include <kj/async.h>

namespace qorvex::kj_asio {

class GarbageCollector {
public:
  class ErrorHandler : public kj::TaskSet::ErrorHandler {
  public:
    void taskFailed(kj::Exception&& exception) override;
  };

  GarbageCollector() = default;

  void add(kj::Promise<void>&& work) { tasks_.add(kj::mv(work)); }
  kj::TaskSet& tasks() { return tasks_; }

private:
  ErrorHandler handler_;
  kj::TaskSet tasks_{handler_};
};

}  // namespace qorvex::kj_asio
