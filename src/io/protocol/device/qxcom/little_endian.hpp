#pragma once
// Reads of little-endian fields out of received byte buffers. The callers
// check the bounds; these only avoid unaligned access.
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace qorvex {

template <typename T>
T readLittleEndian(const std::uint8_t* p) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  std::memcpy(&value, p, sizeof(T));  // the supported hosts are little-endian
  return value;
}

template <typename T>
void writeLittleEndian(std::uint8_t* p, T value) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(p, &value, sizeof(T));
}

}  // namespace qorvex
