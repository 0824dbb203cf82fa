#pragma once
// The socket session of a binmsg connection: frames go out through a
// payload buffer, received frames come back through the receive queue.
#include "io/session/session_raw_sequence.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qorvex {

class ClientSocket {
public:
  virtual ~ClientSocket() = default;
  // Recycles buffers of consumed frames, keeps receives outstanding and
  // appends what has arrived to `queue`. Never waits for data.
  virtual void processIncoming(ReceiveQueue& queue) = 0;
  // Receive buffers the frames in the queue hold, counted without a walk
  // over it; none when this socket does not keep that account.
  virtual std::optional<std::uint64_t> heldBuffers() { return std::nullopt; }
  // The peer's first text line; false when it did not come within `timeout`.
  virtual bool readLine(std::string& line, std::chrono::milliseconds timeout) = 0;
  virtual void appendRaw(const void* bytes, std::size_t length) = 0;
  // Frames the payload buffer as one message and leaves the payload empty.
  virtual void transfer(std::uint16_t type, std::uint16_t reference) = 0;
  virtual void write() = 0;
  // Called while a write waits for the socket to take the one before it. A
  // server stops reading while its replies back up, so the replies must be
  // taken in meanwhile (into the receive queue) or both sides wait for ever.
  virtual void setWriteWaitDrain(std::function<void()> drain) = 0;
  // A write the socket takes nothing of for `limit` ends the waiting call
  // with its time-out, and the connection with it: part of a frame is out.
  virtual void setWriteStallLimit(std::chrono::milliseconds limit) = 0;
  // Bytes the socket has taken of every write so far: rises while a write
  // goes on, so that a wait for its reply can count from its last piece.
  virtual std::uint64_t bytesWritten() const = 0;
  // A wait for a reply ran out (after `waited`) while its request was still
  // going out: closes the connection and raises the write's time-out as
  // above. Nothing when no write is under way.
  virtual void endUnfinishedWrite(std::chrono::milliseconds waited) = 0;
  virtual std::vector<std::uint8_t>& payload() = 0;
  // Blocks until some transfer completes or `limit` passes, so that a
  // waiting caller wakes when data arrives instead of sleeping on a tick.
  virtual void waitForActivity(std::chrono::nanoseconds limit) = 0;
  // The current write buffer is full while the in-flight write is still busy.
  virtual bool isWriteBlocked() = 0;
  // False once the connection was lost or its stream broke: the socket is
  // closed then, and every later transfer fails with "not connected".
  virtual bool isOpen() const = 0;
  // Open, and the server has not ended the connection; one that has is
  // closed here (checkOpen then says why). Looks at the socket without waiting.
  virtual bool confirmOpen() = 0;
  // Raises the "not connected" ApiConnectionException when not open.
  virtual void checkOpen() const = 0;
  // Part of a frame has arrived and the rest has not.
  virtual bool isMidFrame() const = 0;
  // Closes the connection for good; checkOpen then names `reason`.
  virtual void abandon(const std::string& reason) = 0;
};

}  // namespace qorvex
