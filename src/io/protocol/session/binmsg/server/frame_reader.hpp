#pragma once
// Cuts the received byte stream into binmsg frames. It keeps its state
// across calls because frames span receives: a frame whose body lies in one
// receive buffer points into it; a body that crosses buffers is gathered
// once into a temporary buffer.
#include "io/protocol/session/binmsg/server/temporary_buffers.hpp"
#include "io/session/session_raw_sequence.hpp"

#include <cstddef>
#include <cstdint>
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

}  // namespace qorvex
