#pragma once
// One received binmsg frame in a connection's receive queue. Its body stays
// in the receive buffer (or temporary buffer) it arrived in, so `data` is
// valid only until the frame is consumed and the next processIncoming runs.
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include "utils/mem/recycling_allocator.hpp"

namespace qorvex {

// Frames looked at by the walks over receive queues in this process: the
// work a request costs must not grow with the frames waiting unpolled.
inline std::atomic<std::uint64_t> queueFramesExamined{0};
inline void countFramesExamined(std::uint64_t n) noexcept { queueFramesExamined.fetch_add(n, std::memory_order_relaxed); }

// The frames of one receive buffer that lie in a row in a queue, and how many
// of them are not consumed yet. When the last one is, the run puts itself on
// its owner's list, so that the buffer goes back without a walk over the
// queue to find it (intrusive: consuming never allocates).
struct FrameRun {
  std::uint32_t pending = 0;
  bool listed = false;
  FrameRun* nextListed = nullptr;
  FrameRun** list = nullptr;

  void frameConsumed() noexcept {
    if (pending > 0 && --pending == 0) listEmptied();
  }
  void listEmptied() noexcept {
    if (listed || list == nullptr) return;
    listed = true;
    nextListed = *list;
    *list = this;
  }
};

struct SessionRawSequence {
  static constexpr std::uint16_t kConsumed = 1;
  static constexpr std::uint16_t kReleased = 2;
  static constexpr std::uint16_t kScopeTaken = 4;
  static constexpr std::uint16_t kHeld = 8;

  std::uint16_t type = 0;
  std::uint32_t length = 0;  // body bytes, header and path excluded
  std::uint16_t reference = 0;
  const std::uint8_t* data = nullptr;
  std::string path;
  std::uint64_t sequenceNumber = 0;
  std::uint16_t bufferId = 0;
  std::uint16_t flags = 0;
  // Set once the queue's owner keeps account of the frame's buffer.
  FrameRun* run = nullptr;

  bool isAvailable() const noexcept { return (flags & (kConsumed | kHeld)) == 0; }
  bool isConsumed() const noexcept { return (flags & kConsumed) != 0; }
  void consume() noexcept {
    const bool first = !isConsumed();
    flags = static_cast<std::uint16_t>((flags | kConsumed) & ~kHeld);
    if (first && run) run->frameConsumed();
  }
  const std::uint8_t* end() const noexcept { return data + length; }
};

// The queue's blocks are kept as frames leave it, for the frames that come:
// a stream fills and drains it all the time.
using ReceiveQueue = std::deque<SessionRawSequence, RecyclingAllocator<SessionRawSequence>>;

// Keeps a frame from other readers while its owner reads it; releasing
// marks it consumed. Elements of a deque keep their address while frames
// are added at the back, and a held frame is never removed from the front.
class HeldSequence {
public:
  HeldSequence() = default;
  explicit HeldSequence(SessionRawSequence& frame) noexcept : frame_(&frame) { frame.flags |= SessionRawSequence::kHeld; }
  HeldSequence(HeldSequence&& other) noexcept : frame_(other.frame_) { other.frame_ = nullptr; }
  HeldSequence& operator=(HeldSequence&& other) noexcept {
    if (this != &other) {
      release();
      frame_ = other.frame_;
      other.frame_ = nullptr;
    }
    return *this;
  }
  HeldSequence(const HeldSequence&) = delete;
  HeldSequence& operator=(const HeldSequence&) = delete;
  ~HeldSequence() { release(); }

  void release() noexcept {
    if (frame_) frame_->consume();
    frame_ = nullptr;
  }
  // Forgets the frame without touching it (its queue is gone).
  void abandon() noexcept { frame_ = nullptr; }

  explicit operator bool() const noexcept { return frame_ != nullptr; }
  SessionRawSequence& operator*() const noexcept { return *frame_; }
  SessionRawSequence* operator->() const noexcept { return frame_; }
  SessionRawSequence* get() const noexcept { return frame_; }

private:
  SessionRawSequence* frame_ = nullptr;
};

}  // namespace qorvex
