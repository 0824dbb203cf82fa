#pragma once
// Makes the executor an option asks for: a dedicated event-loop thread, or the
// calling thread's own loop with deferred or immediate work.
#include "utils/kj/async_behavior.hpp"
#include "utils/kj/type_erased_executor.hpp"

#include <memory>

namespace qorvex::kj_asio {

std::unique_ptr<detail::TypeErasedExecutor> makeExecutor(ExecutorOption option);

}  // namespace qorvex::kj_asio
