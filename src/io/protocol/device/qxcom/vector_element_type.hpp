#pragma once
// Element types of vector nodes with their texts and sizes.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qorvex {

enum QXVectorElementType_enum : std::uint32_t {
  QX_VECTOR_ELEMENT_TYPE_UINT8 = 0,
  QX_VECTOR_ELEMENT_TYPE_UINT16 = 1,
  QX_VECTOR_ELEMENT_TYPE_UINT32 = 2,
  QX_VECTOR_ELEMENT_TYPE_UINT64 = 3,
  QX_VECTOR_ELEMENT_TYPE_FLOAT = 4,
  QX_VECTOR_ELEMENT_TYPE_DOUBLE = 5,
  QX_VECTOR_ELEMENT_TYPE_ASCIIZ = 6,
  QX_VECTOR_ELEMENT_TYPE_COMPLEX_FLOAT = 7,
  QX_VECTOR_ELEMENT_TYPE_COMPLEX_DOUBLE = 8,
};

// Bytes per element; 0 for a code outside the table.
std::size_t vectorElementTypeSize(std::uint32_t code) noexcept;
// As vectorElementTypeSize, but an unknown code throws QXTypeMismatchException
// "Unknown vector element type <code>".
std::size_t checkedElementTypeSize(std::uint32_t code);
inline std::size_t vectorElementTypeSizeOrThrow(std::uint32_t code) { return checkedElementTypeSize(code); }
[[noreturn]] void elementTypeError(std::uint32_t code);

// "uint8" ... "complex_double"; other codes throw through failWithException.
std::string elementTypeToString(std::uint32_t code);
// Exact, case-sensitive match of the text; anything else throws QXException.
QXVectorElementType_enum stringToElementType(const std::string& text);
[[noreturn]] void failWithException(std::uint32_t value);

}  // namespace qorvex
