#include "io/protocol/session/binmsg/server/temporary_buffers.hpp"

#include "utils/exception/qx_exception.hpp"

namespace qorvex {

std::uint16_t TemporaryBuffers::swapIn(std::vector<std::uint8_t>& body) {
  std::size_t index = 0;
  while (index < slots_.size() && !slots_[index].empty()) ++index;
  if (kFirstId + index > 0xFFFF) QX_THROW(QXIOInternalException("Temporary buffer id is too large."));
  if (index == slots_.size()) slots_.emplace_back();
  slots_[index].swap(body);
  body.clear();
  return static_cast<std::uint16_t>(kFirstId + index);
}

void TemporaryBuffers::release(std::uint16_t id) {
  if (id < kFirstId) return;
  const std::size_t index = id - kFirstId;
  if (index >= slots_.size()) return;
  slots_[index].clear();
  while (slots_.size() > 4 && slots_.back().empty()) slots_.pop_back();
}

}  // namespace qorvex
