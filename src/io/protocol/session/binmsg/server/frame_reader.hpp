#pragma once
// Cuts the received byte stream into binmsg frames. It keeps its state
// across calls because frames span receives: a frame whose body lies in one
// receive buffer points into it; a body that crosses buffers is gathered
// once into a temporary buffer.
#include "io/protocol/session/binmsg/server/temporary_buffers.hpp"
#include "io/session/session_raw_sequence.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace qorvex {

class FrameReader {
public:
  // Longest frame accepted, header included. A data message carries at most
  // the 4 MiB value area of an event and vector frames stay below 64 KiB;
  // listings and byte arrays are not bounded by the protocol, and 64 MiB is
  // far beyond any of them. A longer length can only be a broken stream.
  static constexpr std::uint32_t kMaxFrameLength = 64u << 20;

  // True for the message types whose body starts with a path string.
  static bool typeHasPath(std::uint16_t type, std::uint32_t length) noexcept;

  // Parses data[readPosition, size) of buffer `bufferId`, appending the
  // frames it completes to `queue`; readPosition ends at size.
  void parse(std::uint16_t bufferId, const std::uint8_t* data, std::size_t& readPosition, std::size_t size,
             ReceiveQueue& queue);
  // Whether a frame pointing into the last parsed buffer was emitted; clears it.
  bool takeBufferReferenced() noexcept {
    const bool r = bufferReferenced_;
    bufferReferenced_ = false;
    return r;
  }

  // A header with a length below 12 or above kMaxFrameLength was read: the
  // stream has lost its framing and nothing after it can be cut into frames.
  bool framingLost() const noexcept { return framingLost_; }

  // A frame has begun (some of its header or body was read) but not ended.
  bool midFrame() const noexcept { return state_ != 0; }

  TemporaryBuffers& temporaryBuffers() noexcept { return temporaries_; }
  std::uint64_t frameCounter() const noexcept { return frameCounter_; }

private:
  void step(const std::uint8_t* data, std::size_t& pos, std::size_t size, ReceiveQueue& queue);
  void decideAfterHeader(ReceiveQueue& queue);
  void takeHeader(const std::uint8_t* bytes);
  void skipRestOfFrame(std::uint32_t consumed);
  void emit(ReceiveQueue& queue, const std::uint8_t* body, std::uint32_t length, std::uint16_t bufferId);
  std::uint64_t bodyLength() const noexcept;

  int state_ = 0;
  std::uint64_t collected_ = 0;
  std::uint64_t toSkip_ = 0;
  std::vector<std::uint8_t> spanningBody_;
  std::vector<std::uint8_t> headerAccumulator_;
  std::string path_;
  std::uint16_t pathRemaining_ = 0;
  std::uint16_t pathLength_ = 0;
  bool pathPresent_ = false;
  TemporaryBuffers temporaries_;
  std::uint16_t currentBuffer_ = 0;
  bool bufferReferenced_ = false;
  bool framingLost_ = false;
  std::uint64_t frameCounter_ = 0;
  std::uint16_t headerType_ = 0;
  std::uint32_t headerLength_ = 0;
  std::uint16_t headerReference_ = 0;
};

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
