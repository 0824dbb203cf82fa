#include "utils/kj/run_captured.hpp"

namespace qorvex::kj_asio {

utils::ts::ExceptionOr<void> runCaptured(kj::Function<void()>& work) {
  try {
    work();
    return {};
  } catch (...) {
    return utils::ts::ExceptionOr<void>::captureCurrent();
  }
}

}  // namespace qorvex::kj_asio
