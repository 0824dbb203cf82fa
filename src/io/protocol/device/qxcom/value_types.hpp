#pragma once
// The value types that the wire, the C records, the node data and the
// simulated server share, written once as data: how the values of one event
// are laid out in its value area. Readers, writers and the bounds checks all
// take strides and fixed sizes from this table instead of repeating them.
#include <qorvex/records.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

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

// Layouts of the records in the value area (little-endian):
//   1, 2      f64 / i64
//   32, 33    ts u64, f64 / i64
//   34        ts u64, re f64, im f64
//   3         ts, x, y, frequency, phase (f64), dio u32, trigger u32, auxin0, auxin1 (f64)
//   5         ts, ch0, ch1 (f64)
//   6         ts, bits u32, reserved u32
//   46        ts, counter i32, trigger u32
//   47        ts, sampletick u64, trigger, missedtriggers, awgtrigger, dio, sequenceindex (u32), pad
//   68        ts, realz, imagz, frequency, phase (f64), flags u32, trigger u32, param0, param1, drive, bias (f64)
//   50        ts, sampletimestamp u64, command u16, resultcode u16, tag u32
//   16        action u32, name char[32]
//   48        ts, action u32, name char[36]
//   7         length u32, bytes
//   38        ts, length u32, bytes
//   8         48-byte header, bins of 32 bytes
//   4, 35, 36 scope shots (header and samples of their own)
//   67, 69-72 vector transfer blocks of 304 bytes
inline constexpr std::array<ValueTypeInfo, 29> kValueTypeTable{{
    {0, "none", ValueLayout::None, 0, 0, false},
    {1, "double", ValueLayout::Records, 8, 0, false},
    {2, "integer", ValueLayout::Records, 8, 0, false},
    {3, "demodulator sample", ValueLayout::Records, 64, 0, true},
    {4, "scope wave", ValueLayout::SingleRecord, 0, 0, false},
    {5, "auxiliary-input sample", ValueLayout::Records, 24, 0, true},
    {6, "DIO sample", ValueLayout::Records, 16, 0, true},
    {7, "byte array", ValueLayout::SingleRecord, 4, 1, false},
    {8, "PWA wave", ValueLayout::SingleRecord, 48, 32, true},
    {16, "tree change", ValueLayout::Records, 36, 0, false},
    {32, "double with timestamp", ValueLayout::Records, 16, 0, true},
    {33, "integer with timestamp", ValueLayout::Records, 16, 0, true},
    {34, "complex with timestamp", ValueLayout::Records, 24, 0, true},
    {35, "scope wave with timestamp", ValueLayout::SingleRecord, 0, 0, true},
    {36, "scope wave extended", ValueLayout::SingleRecord, 0, 0, true},
    {38, "byte array with timestamp", ValueLayout::SingleRecord, 12, 1, true},
    {46, "counter sample", ValueLayout::Records, 16, 0, true},
    {47, "trigger sample", ValueLayout::Records, 40, 0, true},
    {48, "tree change with timestamp", ValueLayout::Records, 48, 0, true},
    {50, "asynchronous reply", ValueLayout::Records, 24, 0, true},
    {64, "sweeper wave", ValueLayout::None, 0, 0, true},
    {65, "spectrum wave", ValueLayout::None, 0, 0, true},
    {66, "advisor wave", ValueLayout::None, 0, 0, true},
    {67, "vector data", ValueLayout::Records, 304, 0, true},
    {68, "impedance sample", ValueLayout::Records, 80, 0, true},
    {69, "Brisk waveform vector", ValueLayout::Records, 304, 0, true},
    {70, "Brisk result logger vector", ValueLayout::Records, 304, 0, true},
    {71, "Brisk scope vector", ValueLayout::Records, 304, 0, true},
    {72, "Brisk demodulator vector", ValueLayout::Records, 304, 0, true},
}};

// Every known code, in ascending order.
std::span<const ValueTypeInfo> valueTypeTable() noexcept;
// The entry of a code, or nullptr for an unknown one.
const ValueTypeInfo* findValueType(std::uint32_t code) noexcept;
// Records of `stride` bytes that fit into the value area, at most `count`.
// Bytes per record of a value type sent as `count` records; 0 otherwise.
constexpr std::uint32_t recordStride(std::uint32_t code) noexcept {
  if (!std::is_constant_evaluated()) {
    const ValueTypeInfo* entry = findValueType(code);
    return entry != nullptr && entry->layout == ValueLayout::Records ? entry->recordSize : 0;
  }
  for (const ValueTypeInfo& entry : kValueTypeTable) {
    if (entry.code == code) return entry.layout == ValueLayout::Records ? entry.recordSize : 0;
  }
  return 0;
}
inline constexpr std::uint64_t recordsThatFit(std::uint64_t count, std::uint64_t stride) noexcept {
  return stride == 0 ? count : (count < kEventValueAreaSize / stride ? count : kEventValueAreaSize / stride);
}

}  // namespace qorvex
