#pragma once
// Runs the poll commands of one client session on the caller's thread and
// keeps the per-path decoding state from one poll to the next.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qxInterface/qxCore/session/api_command_info.hpp"
#include "qxInterface/qxCore/session/request_tracking.hpp"
#include "qxInterface/qxCore/waves/poll_commands.hpp"
#include "utils/clock/time_tracker.hpp"

namespace qorvex::detail {

class ClientCommandProcessor final : public ClientCommandVisitor {
public:
  ClientCommandProcessor(PollSession& session, RequestTracking& tracking, std::int64_t& lastPollEnd,
                         std::shared_ptr<TimeTracker> clock, int apiLevel)
      : runner_(session, apiLevel, &tracking),
        session_(&session),
        tracking_(&tracking),
        lastPollEnd_(&lastPollEnd),
        clock_(std::move(clock)) {}

  void visit(PollNodeData& command) override { runner_.visit(command); }
  void visit(PollToNodeTree& command) override { runner_.visit(command); }
  void visit(PollAndAppend& command) override;

  void setCommandInfoSink(ApiCommandInfoSink* sink) noexcept { sink_ = sink; }
  DeviceTimestampList& deviceTimestamps() noexcept { return runner_.deviceTimestamps(); }
  // Where each path's sample stream ended at the last poll.
  SampleStreamEnds& streamEnds() { return runner_.missingSampleHandler().streamEnds(); }
  // After unsubscribe: the decoders and sample-loss state of these paths go.
  void forgetPaths(const std::vector<std::string>& paths) { runner_.removePaths(paths); }
  // After disconnect: all per-path state goes.
  void reset() { runner_.reset(); }
  // Before a new connection: all per-path state and the device timestamps go.
  void forgetConnection() { runner_.forgetConnection(); }
  // After a sync: the streams start afresh.
  void forgetStreamEnds() { runner_.forgetStreamEnds(); }
  const SampleStreamEnds::End* startedFrom(const std::string& path) const { return runner_.startedFrom(path); }

private:
  PollCommandRunner runner_;
  PollSession* session_;
  RequestTracking* tracking_;
  std::int64_t* lastPollEnd_;
  std::shared_ptr<TimeTracker> clock_;
  ApiCommandInfoSink* sink_ = nullptr;
};

}  // namespace qorvex::detail
