#pragma once
// What the kj task sets of the library do with a task that failed at the kj
// level: log it. A peer, a disconnect or a shutdown must never end the host
// process, so the failure stays with the task.
#include <kj/exception.h>

namespace qorvex::kj_asio::detail {

void logTaskFailure(kj::Exception&& exception) noexcept;

}  // namespace qorvex::kj_asio::detail
