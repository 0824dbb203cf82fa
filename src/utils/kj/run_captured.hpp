#pragma once
// Runs work and captures what it throws into the result.
#include "threading/exception_or.hpp"

#include <kj/function.h>

namespace qorvex::kj_asio {

utils::ts::ExceptionOr<void> runCaptured(kj::Function<void()>& work);

}  // namespace qorvex::kj_asio
