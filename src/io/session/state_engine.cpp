#include "io/session/state_engine.hpp"

#include "utils/exception/qx_exception.hpp"

namespace qorvex::session_protocol {

std::uint16_t StateEngine::freeBuffer() {
  if (!free_.empty()) return *free_.begin();
  if (pool_.size() >= maxBuffers_) QX_THROW(QXIOInternalException("Receive buffer pool is exhausted."));
  pool_.push_back(std::make_unique<ReadBufferTcpIp>(handle_));
  states_.push_back(kNew);
  const auto id = static_cast<std::uint16_t>(pool_.size() - 1);
  free_.insert(id);
  return id;
}

StateEngine::Received StateEngine::receiveOnce(std::chrono::nanoseconds wait) {
  const std::uint16_t id = freeBuffer();
  ReadBufferTcpIp& buffer = *pool_[id];
  if (!buffer.receiveWithin(wait)) return Received::nothing;
  states_[id] = kReady;
  free_.erase(id);
  ready_.push_back(id);
  // A receive that did not fill its buffer has emptied the socket.
  return buffer.bytes < buffer.requestSize ? Received::emptied : Received::filled;
}

void StateEngine::receiveAvailable() {
  for (std::size_t n = 0; n < kMaxReceivesPerCall; ++n)
    if (receiveOnce(std::chrono::nanoseconds::zero()) != Received::filled) return;
}

bool StateEngine::receiveWithin(std::chrono::nanoseconds limit) { return receiveOnce(limit) == Received::emptied; }

void StateEngine::shrink() {
  if (pool_.size() >= kShrinkAbove && (states_.back() == kNew || states_.back() == kFree)) {
    free_.erase(static_cast<std::uint16_t>(pool_.size() - 1));
    pool_.pop_back();
    states_.pop_back();
  }
}

std::uint16_t StateEngine::popReady() {
  const std::uint16_t id = ready_.front();
  ready_.pop_front();
  return id;
}

void StateEngine::giveBack(std::uint16_t id) {
  if (id >= pool_.size()) return;
  pool_[id]->empty();
  states_[id] = kFree;
  free_.insert(id);
}

}  // namespace qorvex::session_protocol
