#include "modules/awg/action_cancel_check.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {

namespace {
std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

ActionCancelCheck::ActionCancelCheck(const std::atomic<bool>* flag, std::string owner, std::string message,
                                     bool logInterrupt)
    : flag_(flag), owner_(std::move(owner)), message_(std::move(message)), logInterrupt_(logInterrupt), lastCallNs_(nowNs()) {}

bool ActionCancelCheck::cancel() {
  const std::int64_t now = nowNs();
  const std::int64_t gapMs = (now - lastCallNs_) / 1000000;
  if (gapMs > 500) QX_LOG(debug) << owner_ << " was not called for " << gapMs << " ms.";
  lastCallNs_ = now;
  if (flag_ != nullptr && flag_->load()) {
    if (logInterrupt_) QX_LOG(status) << "Compiler interrupted";
    QX_THROW(QXInterruptException(message_));
  }
  return false;
}

}  // namespace qorvex
