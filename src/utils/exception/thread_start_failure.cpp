#include "utils/exception/thread_start_failure.hpp"

#include "utils/exception/qx_exception.hpp"

namespace qorvex {

std::string threadStartFailureText(std::string_view what, const std::system_error& cause) {
  return "Could not start the thread of " + std::string(what) + ": " + cause.code().message() +
         ". The process has reached its limit of memory or of threads (ulimit -v, ulimit -u): end sessions or "
         "modules it no longer needs, or raise the limit.";
}

void raiseThreadStartFailure(std::string_view what, const std::system_error& cause) {
  QX_THROW(QXException(threadStartFailureText(what, cause), 0x8002));
}

}  // namespace qorvex
