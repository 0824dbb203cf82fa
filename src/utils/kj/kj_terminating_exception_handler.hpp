#pragma once
// Exception handler of the event-loop threads. An exception that ends such a
// loop is logged; the loop's thread ends, the operations queued on it fail, and
// the host process goes on.
#include "threading/exception_handler.hpp"

namespace qorvex::kj_asio {

class KjTerminatingExceptionHandler : public threading::ExceptionHandler {
public:
  // The one process-wide instance, created on first use.
  static KjTerminatingExceptionHandler& instance();
  void handle(const std::exception_ptr& exception) override;
};

}  // namespace qorvex::kj_asio
