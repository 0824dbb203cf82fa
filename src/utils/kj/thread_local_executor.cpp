#include "utils/kj/thread_local_executor.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

#include <memory>

namespace qorvex::kj_asio::detail {

void requireOwnThread(const ThreadLocalExecutionContext& context) {
  if (!context.isOwnThread())
    QX_THROW(QXInternalException("A thread-local executor was used outside the thread that created it."));
}

void releaseContext(kj::Own<ThreadLocalExecutionContext>& context) noexcept {
  if (context.get() == nullptr || context->isOwnThread()) {
    context = nullptr;
    return;
  }
  // The count is not atomic and the loop belongs to another thread: neither
  // may be touched here.
  QX_LOG(error) << "A thread-local executor was destroyed outside the thread that created it; "
                   "its event loop is left to that thread.";
  new kj::Own<ThreadLocalExecutionContext>(kj::mv(context));  // deliberately never freed
}

}  // namespace qorvex::kj_asio::detail
