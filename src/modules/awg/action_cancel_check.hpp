#pragma once
// Cancel checks of the AWG module's long actions: each reads the module's
// parameters-changed flag, so that any parameter set interrupts the action.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace qorvex {

class ActionCancelCheck {
public:
  // `owner` names the check in the gap log line; `message` is the interrupt text.
  ActionCancelCheck(const std::atomic<bool>* flag, std::string owner, std::string message, bool logInterrupt);
  // False to go on; throws QXInterruptException when the flag is raised.
  bool cancel();

private:
  const std::atomic<bool>* flag_;
  std::string owner_;
  std::string message_;
  bool logInterrupt_;
  std::int64_t lastCallNs_;
};

}  // namespace qorvex
