#pragma once
// Bounds the stream data a receive queue holds unpolled. Every wait for a
// reply drains the socket into the queue, so a script that sets and waits
// while a fast stream runs, polling only now and then, keeps more data than
// it takes: without a bound the process grows until the kernel ends it. Past
// the bound the oldest stream data goes, scope data by whole shots only;
// replies never do (a waiting call owns each). The paths that lost data are
// kept until their next poll reports the loss.
// Queued frames also hold the receive buffers they arrived in, of which a
// session has a fixed number: stream data that comes a little at a time, one
// receive for a few small frames, holds many buffers with few bytes. So the
// bound counts held buffers as well, and past their limit the oldest stream
// data goes the same way, giving back the buffers it held.
#include "io/session/session_raw_sequence.hpp"
#include "io/session/state_engine.hpp"
#include "utils/environment/numeric_environment.hpp"
#include "utils/text/ascii_case.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qorvex {

class ReceiveQueueBound {
public:
  // 256 MiB: about 10 s of the fastest demodulator stream (the poll guard's
  // period), and small beside the memory of a measurement computer.
  static constexpr std::uint64_t kDefaultLimitBytes = std::uint64_t{256} << 20;
  // Overrides the default for the connections created afterwards (bytes).
  static constexpr const char* kLimitVariable = "QORVEX_RECEIVE_QUEUE_LIMIT";
  // What the variable may set: room for a few stream frames at least, and
  // never so much that the bound stops bounding.
  static constexpr std::uint64_t kSmallestLimitBytes = std::uint64_t{64} << 10;
  static constexpr std::uint64_t kLargestLimitBytes = std::uint64_t{1} << 40;
  static const NumericSetting& limitSetting();
  // A quarter of the receive buffers a session may have: thousands of
  // receives of backlog, and room to spare for replies and the receives of
  // one call before the next check.
  static constexpr std::uint64_t kBufferShare = 4;
  static constexpr std::uint64_t bufferLimitFor(std::uint64_t sessionBuffers) noexcept {
    return sessionBuffers / kBufferShare;
  }
  static constexpr std::uint64_t kDefaultBufferLimit = session_protocol::StateEngine::kMaxBuffers / kBufferShare;

  // The default, or the environment's override when it is a whole number in
  // range (a refused value is logged and the default holds).
  static std::uint64_t configuredLimit();

  explicit ReceiveQueueBound(std::uint64_t limitBytes = configuredLimit()) noexcept : limit_(limitBytes) {}

  void setLimit(std::uint64_t bytes) noexcept {
    if (bytes != limit_) exhausted_ = false;
    limit_ = bytes;
  }
  std::uint64_t limit() const noexcept { return limit_; }
  // Receive (and spanning-frame) buffers the queue may hold, at least one.
  void setBufferLimit(std::uint64_t buffers) noexcept {
    bufferLimit_ = buffers == 0 ? 1 : buffers;
    exhausted_ = false;
  }
  std::uint64_t bufferLimit() const noexcept { return bufferLimit_; }

  // Called after frames were appended: counts them, and when the queue may
  // hold more stream data than the limit, or its frames more buffers than
  // the buffer limit, drops the oldest available stream data until what went
  // over holds at most three quarters of its limit (so that a queue at the
  // bound is not walked on every receive). A scope shot goes whole or not at
  // all, and only while no shot assembler has taken a part of it: a shot
  // still arriving stays. `heldBuffers`, when the caller keeps that account,
  // is what the queue's frames hold now; without it the bound estimates it
  // from the frames that arrived since the last call.
  void enforce(ReceiveQueue& queue, std::optional<std::uint64_t> heldBuffers = std::nullopt);

  // Data of `path` was dropped otherwise (a refused message): flagged as the bound's own drops are.
  void noteLoss(std::string_view path) { lossPaths_.insert(asciiLowerCopy(path)); }
  // Whether data of `path` (any case) was dropped since its last poll; forgets it.
  bool takeLoss(std::string_view path);
  bool hasLoss() const noexcept { return !lossPaths_.empty(); }
  // Stream data bytes last counted in the queue (an upper estimate between walks).
  std::uint64_t queuedBytes() const noexcept { return counted_; }
  // Buffers last counted as held by queued frames (an upper estimate between walks).
  std::uint64_t heldBuffers() const noexcept { return buffers_; }
  std::uint64_t droppedFrames() const noexcept { return droppedFrames_; }
  std::uint64_t droppedScopeShots() const noexcept { return droppedShots_; }

  // The queue was emptied (disconnect): nothing counted, nothing lost.
  void reset() noexcept;

  // The memory a stream frame keeps while it waits: its body, its entry and path.
  static std::uint64_t charge(const SessionRawSequence& f) noexcept {
    return f.length + sizeof(SessionRawSequence) + f.path.size();
  }
  // An unsolicited, not scope, data frame nobody has taken yet: it may go alone.
  static bool droppable(const SessionRawSequence& f) noexcept;
  // Stream data the bound counts: what may go alone, and scope messages
  // nobody has taken yet, which may go with their shot.
  static bool counted(const SessionRawSequence& f) noexcept;

private:
  std::uint64_t limit_;
  std::uint64_t bufferLimit_ = kDefaultBufferLimit;
  std::uint64_t counted_ = 0;
  std::uint64_t buffers_ = 0;
  std::uint64_t lastSequence_ = 0;
  bool anyCounted_ = false;
  std::uint64_t droppedFrames_ = 0;
  std::uint64_t droppedShots_ = 0;
  bool logged_ = false;
  // The last walk left the queue over the bound with nothing more that
  // could go: until stream data comes, another walk would find the same.
  bool exhausted_ = false;
  std::set<std::string> lossPaths_;  // lower-cased
};

}  // namespace qorvex
