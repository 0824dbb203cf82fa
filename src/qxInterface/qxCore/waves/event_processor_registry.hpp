#pragma once
// The event processors of a session, one per node path, made at the path's
// first event and kept with their transfer state.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "qxInterface/qxCore/waves/node_data.hpp"
#include "qxInterface/qxCore/waves/poll_session.hpp"

namespace qorvex {

class EventProcessorRegistry {
public:
  // `session` is not owned and outlives the registry.
  explicit EventProcessorRegistry(PollSession& session) : session_(&session) {}

  // Polls until an event completes some data or the time-out passes.
  std::unique_ptr<NodeData> pollNodeData(std::uint64_t timeoutMs);
  std::unique_ptr<NodeData> pollOnce(std::uint64_t timeoutMs);
  // Discards every processor, then stores the mode.
  void setDemodSampleMode(bool on);
  bool demodSampleMode() const noexcept { return demodSampleMode_; }
  void removePaths(const std::vector<std::string>& paths);
  void clear() { processors_.clear(); }
  std::size_t size() const noexcept { return processors_.size(); }

private:
  PollSession* session_;
  std::unordered_map<std::string, std::unique_ptr<detail::QxEventProcessor>> processors_;
  // The lower-cased path of the event at hand, its memory kept across events.
  std::string key_;
  bool demodSampleMode_ = false;
};

}  // namespace qorvex
