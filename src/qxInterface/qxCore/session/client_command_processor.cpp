#include "qxInterface/qxCore/session/client_command_processor.hpp"

#include "qxInterface/qxCore/session/api_command_codes.hpp"

namespace qorvex::detail {

void ClientCommandProcessor::visit(PollAndAppend& command) {
  if (sink_ != nullptr) {
    const BasicApiCommandInfo record(command_code::poll, command.duration, command.timeout);
    sink_->log(record);
  }
  *lastPollEnd_ = static_cast<std::int64_t>(command.run(*session_, tracking_));
  tracking_->dropExpired(*clock_);
}

}  // namespace qorvex::detail
