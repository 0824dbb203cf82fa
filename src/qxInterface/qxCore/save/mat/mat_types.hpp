#pragma once
// The data type and array class codes of MAT level-5 files, with the one
// table that gives each its element size and name.
#include <cstdint>

namespace qorvex {

enum MatDataType : std::uint32_t {
  miINT8 = 1,
  miUINT8 = 2,
  miINT16 = 3,
  miUINT16 = 4,
  miINT32 = 5,
  miUINT32 = 6,
  miSINGLE = 7,
  miDOUBLE = 9,
  miINT64 = 12,
  miUINT64 = 13,
  miMATRIX = 14,
  miCOMPRESSED = 15,
  miUTF8 = 16,
  miUTF16 = 17,
  miUTF32 = 18,
};

enum MatClass : std::uint32_t {
  mxCELL_CLASS = 1,
  mxSTRUCT_CLASS = 2,
  mxOBJECT_CLASS = 3,
  mxCHAR_CLASS = 4,
  mxSPARSE_CLASS = 5,
  mxDOUBLE_CLASS = 6,
  mxSINGLE_CLASS = 7,
  mxINT8_CLASS = 8,
  mxUINT8_CLASS = 9,
  mxINT16_CLASS = 10,
  mxUINT16_CLASS = 11,
  mxINT32_CLASS = 12,
  mxUINT32_CLASS = 13,
  mxINT64_CLASS = 14,
  mxUINT64_CLASS = 15,
};

inline constexpr std::uint32_t kMatFlagComplex = 0x0800;
inline constexpr std::uint32_t kMatFlagGlobal = 0x0400;
inline constexpr std::uint32_t kMatFlagLogical = 0x0200;

// Bytes per value of a numeric data type; 0 for the others.
std::uint32_t matDataTypeSize(std::uint32_t dataType) noexcept;
// "miDOUBLE", ...; "Illegal type" for codes without a name.
const char* matDataTypeName(std::uint32_t dataType) noexcept;
// "mxDOUBLE_CLASS", ...; "Illegal type" for codes without a name.
const char* matClassName(std::uint32_t classCode) noexcept;
// The data type that holds the values of a numeric or character class (0 for
// cell, struct and the classes without values).
std::uint32_t matClassDataType(std::uint32_t classCode) noexcept;

// The class and data type of a C++ value type.
template <typename T>
struct MatValueType;
#define QORVEX_MAT_VALUE_TYPE(T, cls, type)               \
  template <>                                              \
  struct MatValueType<T> {                                 \
    static constexpr std::uint32_t classCode = cls;        \
    static constexpr std::uint32_t dataType = type;        \
  };
QORVEX_MAT_VALUE_TYPE(std::int8_t, mxINT8_CLASS, miINT8)
QORVEX_MAT_VALUE_TYPE(std::uint8_t, mxUINT8_CLASS, miUINT8)
QORVEX_MAT_VALUE_TYPE(std::int16_t, mxINT16_CLASS, miINT16)
QORVEX_MAT_VALUE_TYPE(std::uint16_t, mxUINT16_CLASS, miUINT16)
QORVEX_MAT_VALUE_TYPE(std::int32_t, mxINT32_CLASS, miINT32)
QORVEX_MAT_VALUE_TYPE(std::uint32_t, mxUINT32_CLASS, miUINT32)
QORVEX_MAT_VALUE_TYPE(float, mxSINGLE_CLASS, miSINGLE)
QORVEX_MAT_VALUE_TYPE(double, mxDOUBLE_CLASS, miDOUBLE)
QORVEX_MAT_VALUE_TYPE(std::int64_t, mxINT64_CLASS, miINT64)
QORVEX_MAT_VALUE_TYPE(std::uint64_t, mxUINT64_CLASS, miUINT64)
#undef QORVEX_MAT_VALUE_TYPE

}  // namespace qorvex
