#pragma once
// The pool of receive buffers of one socket session and their states: up to
// 13 receives stay outstanding; a parsed buffer stays held while frames in
// the receive queue point into it.
#include "io/interface/ethernet/tcp_transport.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace qorvex::session_protocol {

class StateEngine {
public:
  enum State : int { kNew = 1, kFree = 2, kPending = 16, kReady = 32, kHeld = 64 };
  static constexpr std::size_t kMaxPending = 13;
  static constexpr std::size_t kShrinkAbove = 15;

  explicit StateEngine(std::shared_ptr<HandleTcpIp> handle) : handle_(std::move(handle)) {}

  // Starts receives until kMaxPending are outstanding.
  void keepReceivesOutstanding();
  // Moves finished receives to the ready queue (raising their errors).
  void collectCompleted();
  void shrink();
  // Ready buffer ids in completion order; the caller parses and settles each.
  bool hasReady() const noexcept { return !ready_.empty(); }
  std::uint16_t popReady();
  ReadBufferTcpIp& buffer(std::uint16_t id) { return *pool_.at(id); }
  void setHeld(std::uint16_t id) { states_.at(id) = kHeld; }
  void giveBack(std::uint16_t id);
  std::size_t poolSize() const noexcept { return pool_.size(); }
  std::size_t pendingCount() const noexcept { return pending_.size(); }

private:
  void start(std::uint16_t id);

  std::vector<std::shared_ptr<ReadBufferTcpIp>> pool_;
  std::vector<int> states_;
  std::deque<std::uint16_t> pending_;
  std::deque<std::uint16_t> ready_;
  std::shared_ptr<HandleTcpIp> handle_;
};

}  // namespace qorvex::session_protocol
