#include "utils/kj/garbage_collector.hpp"

#include "utils/kj/task_failure.hpp"

namespace qorvex::kj_asio {

void GarbageCollector::ErrorHandler::taskFailed(kj::Exception&& exception) {
  detail::logTaskFailure(kj::mv(exception));
}

}  // namespace qorvex::kj_asio
