#include "utils/kj/kj_terminating_exception_handler.hpp"

#include "logging/logger.hpp"

#include <kj/exception.h>

namespace qorvex::kj_asio {

KjTerminatingExceptionHandler& KjTerminatingExceptionHandler::instance() {
  // Never destroyed: a thread left running at exit may still use it.
  static auto& handler = *new KjTerminatingExceptionHandler();
  return handler;
}

void KjTerminatingExceptionHandler::handle(const std::exception_ptr& exception) {
  // The library lives inside the user's process: a failed connection thread
  // must not end it, so the failure is only logged.
  try {
    std::rethrow_exception(exception);
  } catch (const kj::Exception& e) {
    QX_LOG(fatal) << "A fatal exception escaped from thread: " << kj::str(e).cStr();
  } catch (...) {
    QX_LOG(fatal) << "A fatal, unknown, exception escaped from thread.";
  }
}

}  // namespace qorvex::kj_asio
