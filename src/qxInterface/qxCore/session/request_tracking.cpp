#include "qxInterface/qxCore/session/request_tracking.hpp"

#include <boost/regex.hpp>

#include "logging/logger.hpp"

namespace qorvex {
namespace {
// Streams whose replies often never come; their overdue gets go silently.
const boost::regex& streamingPathRegex() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& re = *new boost::regex(
      "/dev[0-9]+/(aucarts/[0-9]+/sample|aupolars/[0-9]+/sample|auxins/[0-9]+/sample|boxcars/[0-9]+/sample|"
      "cnts/[0-9]+/sample|demods/[0-9]+/sample|dios/[0-9]+/input|features/code|inputpwas/[0-9]+/wave|"
      "outputpwas/[0-9]+/wave|pids/[0-9]+/stream/(shift|value|error)|scopes/[0-9]+/stream/sample|"
      "scopes/[0-9]+/wave|stats/cmdstream/packetslost|stats/datastream/packetslost)");
  return re;
}
}  // namespace

void RequestTracking::track(const std::shared_ptr<TimeTracker>& clock, std::int32_t command,
                            const std::string& path, std::uint32_t tag) {
  clock->update();
  requests_.push_back(TrackedRequestEntry{command, path, tag, DeadlineTracker(clock, timeoutNs_)});
  ++count_;
  index_.emplace(tag, std::prev(requests_.end()));
  // A cached miss of this tag would now be wrong.
  cached_.reset();
}

const TrackedRequestEntry& RequestTracking::find(std::uint32_t tag) {
  auto it = index_.find(tag);
  cachedTag_ = tag;
  cached_ = it;
  return it == index_.end() ? default_ : *it->second;
}

std::optional<TrackedRequest> RequestTracking::lookup(std::uint32_t tag) const {
  auto it = index_.find(tag);
  if (it == index_.end()) return std::nullopt;
  return TrackedRequest{static_cast<std::uint32_t>(it->second->command), it->second->path};
}

void RequestTracking::removeAt(std::map<std::uint32_t, List::iterator>::iterator position) {
  requests_.erase(position->second);
  --count_;
  if (cached_ && *cached_ == position) cached_.reset();
  index_.erase(position);
}

void RequestTracking::erase(std::uint32_t tag) {
  auto it = (cached_ && cachedTag_ == tag) ? *cached_ : index_.find(tag);
  cachedTag_ = tag;
  cached_ = it;
  if (it == index_.end()) return;
  removeAt(it);
}

void RequestTracking::dropExpired(TimeTracker& clock) {
  clock.update();
  while (!requests_.empty()) {
    TrackedRequestEntry& oldest = requests_.front();
    if (!oldest.deadline.hasExpired()) return;
    const bool quiet = oldest.command == kAsyncGetAsPollDataCommand &&
                       boost::regex_match(oldest.path, streamingPathRegex());
    if (!quiet) {
      QX_LOG(error) << "ASYNC: no reply for tag=" << oldest.tag << " within timeout=60s, cmd=" << oldest.command
                    << ", path=" << oldest.path << " - stop tracking";
    }
    auto position = index_.find(oldest.tag);
    if (position != index_.end() && position->second == requests_.begin()) {
      removeAt(position);
    } else {
      // A repeated tag: the index points at another entry of that tag.
      requests_.pop_front();
      --count_;
    }
  }
}

void RequestTracking::matchGetReply(const CoreAsyncReply& reply, std::set<std::string>& pending,
                                    const std::string& eventPath) {
  const TrackedRequestEntry& entry = find(reply.tag);
  if (entry.tag == 0) {
    QX_LOG(error) << "Get: no request tracking with tag=" << reply.tag << ", cmd=" << reply.command << " on path '"
                  << eventPath << "'.";
    return;
  }
  if (static_cast<std::int32_t>(reply.command) != entry.command) {
    QX_LOG(error) << "Get: cmd=" << reply.command << " in reply with tag=" << reply.tag
                  << " does not match cmd=" << entry.command << " in the request with the same tag";
  }
  if (reply.resultcode != 0) {
    QX_LOG(error) << "Get: got error=" << reply.resultcode << " reply for request with tag=" << reply.tag
                  << ", cmd=" << reply.command << ", path=" << entry.path;
    pending.erase(entry.path);
  }
  erase(reply.tag);
}

}  // namespace qorvex
