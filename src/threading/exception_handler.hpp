#pragma once
// Receiver of exceptions that end a worker thread's loop. Worker threads never
// let an exception escape; they hand it to their handler instead.
#include <exception>

namespace qorvex::threading {

class ExceptionHandler {
public:
  virtual ~ExceptionHandler() = default;
  virtual void handle(const std::exception_ptr& exception) = 0;
};

}  // namespace qorvex::threading
