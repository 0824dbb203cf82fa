#include "qxAWG/qxAWGCompilerLib/core/cancel_poll.hpp"

#include "qxAWG/qxAWGCompilerLib/core/compile_budget.hpp"

namespace qorvex::awg {

void CancelPoll::check() {
  done_ = 0;
  if (cancelRequested(callback_)) throw CompileCancelledException();
}

}  // namespace qorvex::awg
