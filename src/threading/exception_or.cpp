#include "threading/exception_or.hpp"

#include "logging/logger.hpp"

namespace qorvex::utils::ts {

std::exception_ptr detail::noActiveException() {
  return std::make_exception_ptr(
      QXException("Attempting to capture an exception, but no exception is active.", 0x8000));
}

void logStreamAtDebug(const std::ostringstream& stream) { QX_LOG(debug) << stream.str(); }

}  // namespace qorvex::utils::ts
