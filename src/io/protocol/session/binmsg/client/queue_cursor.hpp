#pragma once
// A reader's position in a receive queue that loses frames at its front:
// the position is kept relative to the sequence number of the front frame.
#include "io/session/session_raw_sequence.hpp"

#include <cstdint>

namespace qorvex {

struct QueueCursor {
  bool synced = false;
  std::uint64_t frontSequence = 0;
  std::uint64_t index = 0;

  void synchronise(const ReceiveQueue& queue) noexcept {
    if (queue.empty()) {
      index = 0;
      return;
    }
    const std::uint64_t front = queue.front().sequenceNumber;
    if (synced) {
      const std::uint64_t removed = front - frontSequence;
      index = removed < index ? index - removed : 0;
    } else {
      synced = true;
    }
    frontSequence = front;
  }
  bool more(const ReceiveQueue& queue) const noexcept { return index < queue.size(); }
  SessionRawSequence& next(ReceiveQueue& queue) noexcept { return queue[index++]; }
  void stepBack() noexcept {
    if (index > 0) --index;
  }
};

}  // namespace qorvex
