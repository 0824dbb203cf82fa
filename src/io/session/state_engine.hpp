#pragma once
// The pool of receive buffers of one socket session and their states. What
// the socket holds is taken into free buffers when the reader asks for it;
// a parsed buffer stays held while frames in the receive queue point into it.
#include "io/interface/ethernet/tcp_transport.hpp"
#include "io/protocol/session/binmsg/server/temporary_buffers.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <vector>

namespace qorvex::session_protocol {

class StateEngine {
public:
  enum State : int { kNew = 1, kFree = 2, kReady = 32, kHeld = 64 };
  static constexpr std::size_t kShrinkAbove = 15;
  // At most this many receives per call, so that a fast sender cannot keep
  // one call receiving for ever.
  static constexpr std::size_t kMaxReceivesPerCall = 13;
  // Receive buffer ids lie below the ids of spanning-frame storage.
  static constexpr std::size_t kMaxBuffers = TemporaryBuffers::kFirstId;

  // At most `maxBuffers` receive buffers (kMaxBuffers when above it or 0).
  explicit StateEngine(std::shared_ptr<HandleTcpIp> handle, std::size_t maxBuffers = kMaxBuffers)
      : handle_(std::move(handle)), maxBuffers_(maxBuffers == 0 || maxBuffers > kMaxBuffers ? kMaxBuffers : maxBuffers) {}

  // Receives what the socket holds now into free buffers, which become
  // ready in stream order; never waits. Raises the receive's error.
  void receiveAvailable();
  // Waits up to `limit` for the socket's next bytes and takes them, in the
  // same system call, into a free buffer that becomes ready. True when that
  // receive emptied the socket (nothing more to look for now).
  bool receiveWithin(std::chrono::nanoseconds limit);
  void shrink();
  // Ready buffer ids in stream order; the caller parses and settles each.
  bool hasReady() const noexcept { return !ready_.empty(); }
  std::uint16_t popReady();
  ReadBufferTcpIp& buffer(std::uint16_t id) { return *pool_.at(id); }
  void setHeld(std::uint16_t id) { states_.at(id) = kHeld; }
  void giveBack(std::uint16_t id);
  std::size_t poolSize() const noexcept { return pool_.size(); }
  std::size_t maxBuffers() const noexcept { return maxBuffers_; }

private:
  enum class Received { nothing, emptied, filled };
  Received receiveOnce(std::chrono::nanoseconds wait);
  std::uint16_t freeBuffer();

  std::vector<std::unique_ptr<ReadBufferTcpIp>> pool_;
  std::vector<int> states_;
  // Ids of the buffers free to receive into (new or given back), lowest
  // first: a receive never walks the buffers that unpolled frames hold.
  std::set<std::uint16_t> free_;
  std::deque<std::uint16_t> ready_;
  std::shared_ptr<HandleTcpIp> handle_;
  std::size_t maxBuffers_;
};

}  // namespace qorvex::session_protocol
