#pragma once
// The per-path records of a session's polls, one per node path, made at the
// path's first event and kept with the path's decoder and its transfer state.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "qxInterface/qxCore/waves/node_data.hpp"
#include "qxInterface/qxCore/waves/poll_session.hpp"
#include "qxInterface/qxCore/waves/stream_path_record.hpp"
#include "utils/text/text_hash.hpp"

namespace qorvex {

class EventProcessorRegistry {
public:
  // `session` is not owned and outlives the registry.
  explicit EventProcessorRegistry(PollSession& session) : session_(&session) {}

  // Polls until an event completes some data or the time-out passes.
  std::unique_ptr<NodeData> pollNodeData(std::uint64_t timeoutMs);
  std::unique_ptr<NodeData> pollOnce(std::uint64_t timeoutMs);

  // Data lent by the record of its path: valid until the next poll.
  struct Lent {
    StreamPathRecord* record = nullptr;
    NodeData* data = nullptr;
  };
  // As pollNodeData, lending the data instead of handing it over. The
  // time-out counts from `startNs` (the steady clock in ns; 0: now), so that a
  // caller that has just read the clock spares the poll another reading.
  Lent pollLent(std::uint64_t timeoutMs, std::uint64_t startNs = 0);
  Lent pollLentOnce(std::uint64_t timeoutMs);

  // Discards every record, then stores the mode.
  void setDemodSampleMode(bool on);
  bool demodSampleMode() const noexcept { return demodSampleMode_; }
  void removePaths(const std::vector<std::string>& paths);
  void clear() {
    arrived_.clear();
    byNumber_.clear();
    records_.clear();
  }
  std::size_t size() const noexcept { return records_.size(); }
  // The record of a lower-cased path; null when there is none.
  const StreamPathRecord* find(const std::string& path) const {
    const auto it = records_.find(path);
    return it == records_.end() ? nullptr : &it->second;
  }

private:
  StreamPathRecord& recordOf(const QXEvent& event);
  StreamPathRecord& recordByPath(const QXEvent& event);
  // The lent data made the caller's own.
  static std::unique_ptr<NodeData> handOver(const Lent& lent);

  void forget(std::unordered_map<std::string, StreamPathRecord>::iterator record);

  PollSession* session_;
  // Keyed by the lower-cased path. A record depends on the connection its
  // events came on (a decoder may hold half a transfer) and on the path's
  // subscription: removePaths drops it at unsubscribe, clear at disconnect
  // and at every new connection.
  std::unordered_map<std::string, StreamPathRecord> records_;
  // The records by the paths as events bring them (the connection writes
  // them in upper case), so that an event finds its record without the path
  // being copied or changed. A record is indexed by a few such forms at most.
  std::unordered_map<std::string, StreamPathRecord*, TextHash, std::equal_to<>> arrived_;
  // The records by the connection's numbers of their paths (null: not yet
  // found by number), of the numbering generation numbersGeneration_: an
  // event the connection numbered finds its record without a lookup.
  std::vector<StreamPathRecord*> byNumber_;
  std::uint64_t numbersGeneration_ = 0;
  // The lower-cased path of an event not found as it arrived, its memory kept.
  std::string key_;
  bool demodSampleMode_ = false;
};

}  // namespace qorvex
