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

constexpr std::uint32_t kNoRun = ~std::uint32_t{0};

// The buffers the queue's frames hold, grouped as they are given back: a run
// of frames of one buffer not yet given back holds it while any of them is
// not consumed.
struct HeldBuffers {
  std::vector<std::uint32_t> runOf;    // per frame; kNoRun once given back
  std::vector<std::uint32_t> waiting;  // per run: its frames not consumed
  std::uint64_t held = 0;              // runs with a frame not consumed
};

HeldBuffers countHeldBuffers(const ReceiveQueue& queue) {
  countFramesExamined(queue.size());
  HeldBuffers h;
  h.runOf.assign(queue.size(), kNoRun);
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const SessionRawSequence& f = queue[i];
    if (f.flags & SessionRawSequence::kReleased) continue;
    if (i == 0 || h.runOf[i - 1] == kNoRun || queue[i - 1].bufferId != f.bufferId) h.waiting.push_back(0);
    h.runOf[i] = static_cast<std::uint32_t>(h.waiting.size() - 1);
    if (!f.isConsumed() && h.waiting.back()++ == 0) ++h.held;
  }
  return h;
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

void ReceiveQueueBound::enforce(ReceiveQueue& queue, std::optional<std::uint64_t> heldBuffers) {
  if (queue.empty()) return;
  // Count the frames appended since the last call, newest first; each new
  // run of frames of one buffer may hold a buffer more.
  const SessionRawSequence* newer = nullptr;
  std::uint64_t examined = 0;
  bool newData = false;
  for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
    ++examined;
    if (anyCounted_ && it->sequenceNumber <= lastSequence_) break;
    if (counted(*it)) {
      counted_ += charge(*it);
      newData = true;
    }
    if (!heldBuffers && (!newer || newer->bufferId != it->bufferId)) ++buffers_;
    newer = &*it;
  }
  countFramesExamined(examined);
  lastSequence_ = queue.back().sequenceNumber;
  anyCounted_ = true;
  if (heldBuffers) buffers_ = *heldBuffers;
  if (counted_ <= limit_ && buffers_ <= bufferLimit_) {
    exhausted_ = false;
    return;
  }
  // Only stream data that came may go, or complete a scope shot that may:
  // replies, and what polls take, never make anything droppable.
  if (exhausted_ && !newData) return;

  // Frames taken by a poll since were counted too: count again before dropping.
  std::uint64_t held = 0;
  countFramesExamined(queue.size());
  for (const SessionRawSequence& f : queue)
    if (counted(f)) held += charge(f);
  HeldBuffers buffers = countHeldBuffers(queue);
  counted_ = held;
  buffers_ = buffers.held;
  const bool overBytes = held > limit_;
  const bool overBuffers = buffers.held > bufferLimit_;
  exhausted_ = false;
  if (!overBytes && !overBuffers) return;

  const std::uint64_t target = limit_ - limit_ / 4;
  const std::uint64_t bufferTarget = bufferLimit_ - bufferLimit_ / 4;
  auto over = [&] { return (overBytes && held > target) || (overBuffers && buffers.held > bufferTarget); };
  const std::vector<std::vector<std::size_t>> shots = wholeScopeShots(queue);
  std::size_t nextShot = 0;
  std::uint64_t dropped = 0;
  std::uint64_t droppedShots = 0;
  auto drop = [&](std::size_t k) {
    SessionRawSequence& f = queue[k];
    held -= charge(f);
    const std::uint32_t run = buffers.runOf[k];
    if (run != kNoRun && !f.isConsumed() && --buffers.waiting[run] == 0) --buffers.held;
    f.consume();
    ++dropped;
  };
  // Oldest first: a shot goes where its first message stands.
  std::size_t i = 0;
  for (; i < queue.size() && over(); ++i) {
    SessionRawSequence& f = queue[i];
    if (nextShot < shots.size() && shots[nextShot].front() == i) {
      lossPaths_.insert(asciiLowerCopy(dataPath(f)));
      for (const std::size_t k : shots[nextShot]) drop(k);
      ++nextShot;
      ++droppedShots;
      continue;
    }
    if (!droppable(f)) continue;
    lossPaths_.insert(asciiLowerCopy(dataPath(f)));
    drop(i);
  }
  countFramesExamined(i);
  counted_ = held;
  buffers_ = buffers.held;
  exhausted_ = held > limit_ || buffers.held > bufferLimit_;
  droppedFrames_ += dropped;
  droppedShots_ += droppedShots;
  if (!logged_) {
    logged_ = true;
    if (overBytes)
      QX_LOG(warning) << "Data not polled exceeds the receive queue limit of " << limit_
                      << " bytes: the oldest data is dropped and flagged as data loss on the next poll of its path.";
    else
      QX_LOG(warning) << "Data not polled holds more than " << bufferLimit_
                      << " receive buffers: the oldest data is dropped and flagged as data loss on the next poll of"
                         " its path.";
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
  exhausted_ = false;
  counted_ = 0;
  buffers_ = 0;
  lastSequence_ = 0;
  anyCounted_ = false;
  lossPaths_.clear();
}

}  // namespace qorvex
