#include "io/protocol/session/binmsg/client/receive_queue_bound.hpp"

#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "io/protocol/session/binmsg/client/queued_scope_shots.hpp"
#include "logging/logger.hpp"
#include "utils/environment/numeric_environment.hpp"
#include "utils/text/ascii_case.hpp"

#include <vector>

namespace qorvex {
namespace {

// The path of a data frame; empty when its body is too short to hold one.
std::string_view dataPath(const SessionRawSequence& f) {
  if (f.length < 8) return {};
  const std::uint16_t n = static_cast<std::uint16_t>(f.data[6] | (f.data[7] << 8));
  if (f.length - 8 < n) return {};
  return {reinterpret_cast<const char*>(f.data + 8), n};
}

}  // namespace

const NumericSetting& ReceiveQueueBound::limitSetting() {
  static const NumericSetting setting{kLimitVariable, kSmallestLimitBytes, kLargestLimitBytes, kDefaultLimitBytes,
                                      "bytes"};
  return setting;
}

std::uint64_t ReceiveQueueBound::configuredLimit() { return readNumericSetting(limitSetting()); }

bool ReceiveQueueBound::droppable(const SessionRawSequence& f) noexcept {
  return f.isAvailable() && f.type == kMsgNodeData && f.reference == 0 && f.length >= 2 && !isScopeData(f);
}

bool ReceiveQueueBound::counted(const SessionRawSequence& f) noexcept {
  if (droppable(f)) return true;
  return f.isAvailable() && (f.flags & SessionRawSequence::kScopeTaken) == 0 && scopeMessagePlace(f).has_value();
}

void ReceiveQueueBound::enforce(ReceiveQueue& queue) {
  if (queue.empty()) return;
  // Count the frames appended since the last call, newest first.
  for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
    if (anyCounted_ && it->sequenceNumber <= lastSequence_) break;
    if (counted(*it)) counted_ += charge(*it);
  }
  lastSequence_ = queue.back().sequenceNumber;
  anyCounted_ = true;
  if (counted_ <= limit_) return;

  // Frames taken by a poll since were counted too: count again before dropping.
  std::uint64_t held = 0;
  for (const SessionRawSequence& f : queue)
    if (counted(f)) held += charge(f);
  counted_ = held;
  if (held <= limit_) return;

  const std::uint64_t target = limit_ - limit_ / 4;
  const std::vector<std::vector<std::size_t>> shots = wholeScopeShots(queue);
  std::size_t nextShot = 0;
  std::uint64_t dropped = 0;
  std::uint64_t droppedShots = 0;
  auto drop = [&](SessionRawSequence& f) {
    held -= charge(f);
    f.consume();
    ++dropped;
  };
  // Oldest first: a shot goes where its first message stands.
  for (std::size_t i = 0; i < queue.size() && held > target; ++i) {
    SessionRawSequence& f = queue[i];
    if (nextShot < shots.size() && shots[nextShot].front() == i) {
      lossPaths_.insert(asciiLowerCopy(dataPath(f)));
      for (const std::size_t k : shots[nextShot]) drop(queue[k]);
      ++nextShot;
      ++droppedShots;
      continue;
    }
    if (!droppable(f)) continue;
    lossPaths_.insert(asciiLowerCopy(dataPath(f)));
    drop(f);
  }
  counted_ = held;
  droppedFrames_ += dropped;
  droppedShots_ += droppedShots;
  if (!logged_) {
    logged_ = true;
    QX_LOG(warning) << "Data not polled exceeds the receive queue limit of " << limit_
                    << " bytes: the oldest data is dropped and flagged as data loss on the next poll of its path.";
  }
  QX_LOG(debug) << "Dropped " << dropped << " data messages (" << droppedShots
                << " whole scope shots among them) beyond the receive queue limit.";
}

bool ReceiveQueueBound::takeLoss(std::string_view path) {
  if (lossPaths_.empty()) return false;
  const auto it = lossPaths_.find(asciiLowerCopy(path));
  if (it == lossPaths_.end()) return false;
  lossPaths_.erase(it);
  return true;
}

void ReceiveQueueBound::reset() noexcept {
  counted_ = 0;
  lastSequence_ = 0;
  anyCounted_ = false;
  lossPaths_.clear();
}

}  // namespace qorvex
