#pragma once
// A kj task set for work nobody waits for: a failure of such work is logged
// under the work's name. Lives, is used and is destroyed on one event loop;
// destroying it cancels the tasks still running.
#include "utils/kj/hopefully.hpp"

#include <kj/async.h>

#include <string>

namespace qorvex::kj_asio {

class LoggingTaskSet {
public:
  class LoggingErrorHandler : public kj::TaskSet::ErrorHandler {
  public:
    void taskFailed(kj::Exception&& exception) override;
  };

  LoggingTaskSet() = default;

  // Runs the work to its end; a failure it reports is logged at trace severity.
  void fireAndForget(Hopefully<void>&& work, std::string name = "an unknown task");
  void fireAndForget(kj::Promise<void>&& work, std::string name = "an unknown task");

private:
  LoggingErrorHandler handler_;
  kj::TaskSet tasks_{handler_};
};

}  // namespace qorvex::kj_asio
