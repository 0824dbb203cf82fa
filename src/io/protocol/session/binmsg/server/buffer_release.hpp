#pragma once
#include "io/session/session_raw_sequence.hpp"

#include <cstdint>
#include <deque>
#include <vector>

namespace qorvex {

// Gives back every buffer whose frames in the queue are all consumed, marks
// those frames released and drops released frames from the front, without a
// walk over the queue: every frame is put in the run of its buffer once,
// after it arrived, and a run whose last frame is consumed lists itself. A
// call then looks at the frames that arrived since the last one and at the
// runs emptied since, so that a backlog of unpolled frames costs nothing per
// receive. Frames keep pointers into the runs: the queue's frames go before
// this object does.
class BufferRelease {
public:
  BufferRelease() = default;
  BufferRelease(const BufferRelease&) = delete;
  BufferRelease& operator=(const BufferRelease&) = delete;

  template <typename GiveBack>
  void operator()(ReceiveQueue& queue, GiveBack&& giveBack) {
    admit(queue);
    for (const std::uint16_t id : takeEmptiedRuns(queue)) giveBack(id);
    dropReleasedFront(queue);
  }

  // Puts the frames that arrived since the last call in their runs (done by
  // every release; after a receive, it makes heldBuffers count them too).
  void admit(ReceiveQueue& queue);
  // Buffers held by frames not consumed yet: runs of one buffer's frames in
  // a row, not given back, one of whose frames is not consumed.
  std::uint64_t heldBuffers();

private:
  struct Run : FrameRun {
    std::uint16_t bufferId = 0;
    std::uint64_t firstSequence = 0;
    std::uint64_t frames = 0;
    bool held = false;      // counted in held_
    bool ready = false;     // in ready_
    bool released = false;  // its buffer went back
  };

  // Moves the runs that listed themselves to ready_ and out of the count.
  void settle();
  // Marks the frames of every ready run released and names their buffers,
  // in queue order.
  std::vector<std::uint16_t> takeEmptiedRuns(ReceiveQueue& queue);
  void dropReleasedFront(ReceiveQueue& queue);

  std::deque<Run> runs_;  // in queue order; a deque keeps their addresses
  FrameRun* emptied_ = nullptr;
  std::vector<Run*> ready_;
  std::uint64_t held_ = 0;
};

}  // namespace qorvex
