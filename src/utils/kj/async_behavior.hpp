#pragma once
// How an executor made from an option runs work, and the option itself.
#include "threading/runnable_owner.hpp"

#include <memory>
#include <variant>

namespace qorvex::kj_asio {

class KjIoContextThread;

enum class AsyncBehavior : int {
  defer = 0,      // on a later turn of the calling thread's event loop
  immediate = 1,  // at once, inside the call
};

using ExecutorOption = std::variant<AsyncBehavior, std::shared_ptr<threading::RunnableOwner<KjIoContextThread>>>;

}  // namespace qorvex::kj_asio
