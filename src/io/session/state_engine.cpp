#include "io/session/state_engine.hpp"

#include "io/protocol/session/binmsg/server/temporary_buffers.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex::session_protocol {

void StateEngine::start(std::uint16_t id) {
  pending_.push_back(id);
  pool_[id]->readAsync();
  states_[id] = kPending;
}

void StateEngine::keepReceivesOutstanding() {
  for (std::size_t id = 0; id < pool_.size() && pending_.size() < kMaxPending; ++id)
    if (states_[id] == kNew || states_[id] == kFree) start(static_cast<std::uint16_t>(id));
  while (pending_.size() < kMaxPending) {
    if (pool_.size() >= TemporaryBuffers::kFirstId)
      QX_THROW(QXIOInternalException("Receive buffer pool is exhausted."));
    pool_.push_back(std::make_shared<ReadBufferTcpIp>(handle_));
    states_.push_back(kNew);
    start(static_cast<std::uint16_t>(pool_.size() - 1));
  }
}

void StateEngine::collectCompleted() {
  for (const std::uint16_t id : pending_) {
    if (pool_[id]->event().finished) continue;  // its handler ran during an earlier wait
    handle_->pollOnce();
    if (!pool_[id]->event().finished) break;
  }
  while (!pending_.empty() && pool_[pending_.front()]->event().finished) {
    const std::uint16_t id = pending_.front();
    waitAsync(*pool_[id], "Read");
    states_[id] = kReady;
    pending_.pop_front();
    ready_.push_back(id);
  }
}

void StateEngine::shrink() {
  if (pool_.size() >= kShrinkAbove && (states_.back() == kNew || states_.back() == kFree)) {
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
}

}  // namespace qorvex::session_protocol
