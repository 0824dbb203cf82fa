#pragma once
// Numbered storage for frame bodies that crossed a receive boundary. Ids
// start at 32768 so that they never collide with receive-buffer ids.
#include <cstdint>
#include <vector>

namespace qorvex {

class TemporaryBuffers {
public:
  static constexpr std::uint32_t kFirstId = 0x8000;

  // Takes the body by exchange (the caller gets an empty vector back).
  std::uint16_t swapIn(std::vector<std::uint8_t>& body);
  void release(std::uint16_t id);
  const std::vector<std::uint8_t>& at(std::uint16_t id) const { return slots_.at(id - kFirstId); }
  std::size_t slotCount() const noexcept { return slots_.size(); }
  static bool isTemporaryId(std::uint32_t id) noexcept { return id >= kFirstId; }

private:
  std::vector<std::vector<std::uint8_t>> slots_;
};

}  // namespace qorvex
