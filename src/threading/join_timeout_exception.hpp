#pragma once
// Thrown when a worker thread did not return within its join time-out.
#include "utils/exception/qx_exception.hpp"

#include <string>

namespace qorvex::threading {

class JoinTimeoutException : public QXException {
public:
  explicit JoinTimeoutException(std::string message) : QXException(std::move(message), 0x8000) {}
};

}  // namespace qorvex::threading
