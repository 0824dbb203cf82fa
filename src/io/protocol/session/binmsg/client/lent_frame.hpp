#pragma once
// A data frame whose values a lending poll left in the receive buffer for the
// caller to read in place. The frame is held, so its buffer is not reused,
// until the next poll gives it back; after the receive queue was discarded
// there is nothing left to give back.
#include "io/session/session_raw_sequence.hpp"

#include <memory>

namespace qorvex {

class LentFrame {
public:
  LentFrame() = default;
  LentFrame(const LentFrame&) = delete;
  LentFrame& operator=(const LentFrame&) = delete;
  ~LentFrame() { giveBack(); }

  // `queueLife` expires when the connection discards its receive queue.
  void lend(SessionRawSequence& frame, std::weak_ptr<int> queueLife) {
    giveBack();
    frame_ = HeldSequence(frame);
    queueLife_ = std::move(queueLife);
  }
  // Marks the frame consumed (or forgets it when its queue is gone).
  void giveBack() noexcept {
    if (queueLife_.expired()) frame_.abandon();
    frame_.release();
  }

private:
  HeldSequence frame_;
  std::weak_ptr<int> queueLife_;
};

}  // namespace qorvex
