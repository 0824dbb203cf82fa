#pragma once
// The value types the server sends in node data frames and the vector element
// types it accepts, with their record sizes: the one place these layouts live.
#include <cstddef>
#include <cstdint>
#include <span>

namespace qorvex::simserver {

enum class ValueType : std::uint16_t {
  none = 0,
  doubleValue = 1,
  integerValue = 2,
  demodSample = 3,
  auxInSample = 5,
  dioSample = 6,
  byteArray = 7,
  treeChange = 16,
  doubleWithTimestamp = 32,
  integerWithTimestamp = 33,
  complexWithTimestamp = 34,
  scopeFrames = 35,
  byteArrayWithTimestamp = 38,
  counterSample = 46,
  triggerSample = 47,
  treeChangeWithTimestamp = 48,
  asyncReply = 50,
  vectorData = 67,
  impedanceSample = 68,
  resultLoggerVector = 70,
  briskDemodVector = 72,
};

struct ValueTypeInfo {
  ValueType type;
  const char* name;
  // Bytes of one record; 0 for layouts of variable length.
  std::size_t recordSize;
};

std::span<const ValueTypeInfo> valueTypeTable();
// Null for codes outside the table.
const ValueTypeInfo* findValueType(std::uint16_t code);
std::size_t recordSize(ValueType type);

enum class VectorElementType : std::uint8_t {
  uint8 = 0, uint16 = 1, uint32 = 2, uint64 = 3, float32 = 4, float64 = 5, asciiz = 6, complexFloat = 7, complexDouble = 8,
};

struct VectorElementInfo {
  VectorElementType type;
  const char* name;
  std::size_t size;
};

std::span<const VectorElementInfo> vectorElementTable();
// Null for unknown element type codes.
const VectorElementInfo* findVectorElement(std::uint8_t code);

}  // namespace qorvex::simserver
