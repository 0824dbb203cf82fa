#include "utils/text/system_error_text.hpp"

#include <cstring>

namespace qorvex {

std::string systemErrorText(int error) {
  if (error == 0) return "Input/output error";
  char buffer[256];
  // The GNU strerror_r returns its text, which may or may not be the buffer.
  return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace qorvex
