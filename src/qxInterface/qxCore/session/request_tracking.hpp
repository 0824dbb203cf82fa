#pragma once
// Asynchronous requests awaiting their reply, by tag, in request order. An
// entry goes when its reply is matched or when it has waited its time-out.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/waves/poll_session.hpp"
#include "utils/clock/time_tracker.hpp"

namespace qorvex {

// Command code of an asynchronous get of a node value as poll data.
inline constexpr std::int32_t kAsyncGetAsPollDataCommand = 6;
inline constexpr std::int64_t kRequestTrackingTimeoutNs = 60'000'000'000;

struct TrackedRequestEntry {
  std::int32_t command = 0;
  std::string path;
  std::uint32_t tag = 0;
  DeadlineTracker deadline;
};

class RequestTracking final : public AsyncRequestTracker {
public:
  // `timeoutNs`: how long a request waits for its reply (shortened by tests).
  explicit RequestTracking(std::int64_t timeoutNs = kRequestTrackingTimeoutNs) : timeoutNs_(timeoutNs) {}

  void track(const std::shared_ptr<TimeTracker>& clock, std::int32_t command, const std::string& path,
             std::uint32_t tag);
  // The entry of the tag, or the default entry (command 0, tag 0).
  const TrackedRequestEntry& find(std::uint32_t tag);
  void erase(std::uint32_t tag);
  // Drops the overdue entries, oldest first; logs those that are not streams.
  void dropExpired(TimeTracker& clock);
  // Matches one reply of an emulated sub-tree read; a failed reply takes its
  // path out of `pending`.
  void matchGetReply(const CoreAsyncReply& reply, std::set<std::string>& pending, const std::string& eventPath);

  std::uint64_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }

  // The poll conversion's view.
  std::optional<TrackedRequest> lookup(std::uint32_t tag) const override;
  void stopTracking(std::uint32_t tag) override { erase(tag); }

private:
  using List = std::list<TrackedRequestEntry>;
  void removeAt(std::map<std::uint32_t, List::iterator>::iterator position);

  std::int64_t timeoutNs_;
  TrackedRequestEntry default_;
  List requests_;
  std::uint64_t count_ = 0;
  std::map<std::uint32_t, List::iterator> index_;
  std::uint32_t cachedTag_ = 0;
  std::optional<std::map<std::uint32_t, List::iterator>::iterator> cached_;
};

// Hands out tags 1, 2, ...; 0 is never issued (after 0xFFFFFFFF comes 1).
inline std::uint32_t nextTag(std::uint32_t& counter) noexcept {
  ++counter;
  if (counter == 0) counter = 1;
  return counter;
}

}  // namespace qorvex
