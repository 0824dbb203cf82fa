#include "utils/kj/executors_factory.hpp"

#include "utils/exception/qx_exception.hpp"
#include "utils/kj/dedicated_thread_executor.hpp"
#include "utils/kj/thread_local_executor.hpp"

namespace qorvex::kj_asio {

std::unique_ptr<detail::TypeErasedExecutor> makeExecutor(ExecutorOption option) {
  return std::visit(
      [](auto&& chosen) -> std::unique_ptr<detail::TypeErasedExecutor> {
        using Chosen = std::decay_t<decltype(chosen)>;
        if constexpr (std::is_same_v<Chosen, AsyncBehavior>) {
          switch (chosen) {
            case AsyncBehavior::defer:
              return std::make_unique<detail::TypeErasedExecutorImpl<ThreadLocalExecutor<0>>>(
                  ThreadLocalExecutor<0>(ThreadLocalExecutionContext::getOrCreate()));
            case AsyncBehavior::immediate:
              return std::make_unique<detail::TypeErasedExecutorImpl<ThreadLocalExecutor<1>>>(
                  ThreadLocalExecutor<1>(ThreadLocalExecutionContext::getOrCreate()));
          }
          QX_THROW(QXException("Unrecognized async behavior option"));
        } else {
          return std::make_unique<detail::TypeErasedExecutorImpl<DedicatedThreadExecutor>>(
              DedicatedThreadExecutor(std::move(chosen)));
        }
      },
      std::move(option));
}

}  // namespace qorvex::kj_asio
