#include "utils/kj/task_failure.hpp"

#include "logging/logger.hpp"

namespace qorvex::kj_asio::detail {

void logTaskFailure(kj::Exception&& exception) noexcept {
  QX_LOG(error) << "A task on the event loop failed: " << kj::str(exception).cStr();
}

}  // namespace qorvex::kj_asio::detail
