#include "simserver/value_types.hpp"

#include <array>

namespace qorvex::simserver {
namespace {

constexpr std::array<ValueTypeInfo, 21> kValueTypes{{
    {ValueType::doubleValue, "double", 8},
    {ValueType::integerValue, "integer", 8},
    {ValueType::demodSample, "demodulator sample", 64},
    {ValueType::auxInSample, "auxiliary input sample", 24},
    {ValueType::dioSample, "DIO sample", 16},
    {ValueType::byteArray, "byte array", 0},
    {ValueType::treeChange, "tree change", 36},
    {ValueType::doubleWithTimestamp, "double with time stamp", 16},
    {ValueType::integerWithTimestamp, "integer with time stamp", 16},
    {ValueType::complexWithTimestamp, "complex", 24},
    {ValueType::scopeFrames, "scope frames", 0},
    {ValueType::byteArrayWithTimestamp, "byte array with time stamp", 0},
    {ValueType::counterSample, "counter sample", 16},
    {ValueType::triggerSample, "trigger sample", 40},
    {ValueType::treeChangeWithTimestamp, "tree change with time stamp", 48},
    {ValueType::asyncReply, "asynchronous reply", 24},
    {ValueType::vectorData, "vector data", 0},
    {ValueType::impedanceSample, "impedance sample", 80},
    {ValueType::resultLoggerVector, "Brisk result logger vector", 0},
    {ValueType::briskDemodVector, "Brisk demodulator vector", 0},
    {ValueType::none, "none", 0},
}};

constexpr std::array<VectorElementInfo, 9> kVectorElements{{
    {VectorElementType::uint8, "uint8", 1},
    {VectorElementType::uint16, "uint16", 2},
    {VectorElementType::uint32, "uint32", 4},
    {VectorElementType::uint64, "uint64", 8},
    {VectorElementType::float32, "float", 4},
    {VectorElementType::float64, "double", 8},
    {VectorElementType::asciiz, "asciiz", 1},
    {VectorElementType::complexFloat, "complex float", 8},
    {VectorElementType::complexDouble, "complex double", 16},
}};

}  // namespace

std::span<const ValueTypeInfo> valueTypeTable() { return kValueTypes; }

const ValueTypeInfo* findValueType(std::uint16_t code) {
  for (const auto& info : kValueTypes)
    if (static_cast<std::uint16_t>(info.type) == code) return &info;
  return nullptr;
}

std::size_t recordSize(ValueType type) {
  auto info = findValueType(static_cast<std::uint16_t>(type));
  return info ? info->recordSize : 0;
}

std::span<const VectorElementInfo> vectorElementTable() { return kVectorElements; }

const VectorElementInfo* findVectorElement(std::uint8_t code) {
  return code < kVectorElements.size() ? &kVectorElements[code] : nullptr;
}

}  // namespace qorvex::simserver
