#pragma once
// The value types that the wire, the C records, the node data and the
// simulated server share, written once as data: how the values of one event
// are laid out in its value area. Readers, writers and the bounds checks all
// take strides and fixed sizes from this table instead of repeating them.
#include <qorvex/records.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace qorvex {

inline constexpr std::size_t kEventValueAreaSize = QX_EVENT_VALUE_AREA_SIZE;

enum class ValueLayout : std::uint8_t {
  None,          // carries nothing (code 0) or is never sent in an event
  Records,       // `count` records of `recordSize` bytes each
  SingleRecord,  // one variable-size record at the start of the value area
};

struct ValueTypeInfo {
  std::uint32_t code;
  const char* name;
  ValueLayout layout;
  // Records: bytes per record. SingleRecord: bytes of the fixed part before
  // the variable part (length-prefixed bytes, bins, samples).
  std::uint32_t recordSize;
  // SingleRecord: bytes per item of the variable part (1 for byte arrays,
  // 32 for PWA bins); 0 where the variable part has a layout of its own.
  std::uint32_t itemSize;
  // Each record starts with its own u64 device timestamp.
  bool timestamped;
};

// Every known code, in ascending order.
std::span<const ValueTypeInfo> valueTypeTable() noexcept;
// The entry of a code, or nullptr for an unknown one.
const ValueTypeInfo* findValueType(std::uint32_t code) noexcept;
// Records of `stride` bytes that fit into the value area, at most `count`.
inline constexpr std::uint64_t recordsThatFit(std::uint64_t count, std::uint64_t stride) noexcept {
  return stride == 0 ? count : (count < kEventValueAreaSize / stride ? count : kEventValueAreaSize / stride);
}

}  // namespace qorvex
