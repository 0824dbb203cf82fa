#include "io/protocol/device/qxcom/vector_element_type.hpp"

#include <array>
#include <string_view>

#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {
struct ElementTypeInfo {
  std::string_view text;
  std::size_t size;
};
constexpr std::array<ElementTypeInfo, 9> kElementTypes{{
    {"uint8", 1}, {"uint16", 2}, {"uint32", 4}, {"uint64", 8}, {"float", 4},
    {"double", 8}, {"asciiz", 1}, {"complex_float", 8}, {"complex_double", 16},
}};
}  // namespace

std::size_t vectorElementTypeSize(std::uint32_t code) noexcept {
  return code < kElementTypes.size() ? kElementTypes[code].size : 0;
}

void elementTypeError(std::uint32_t code) {
  QX_THROW(QXTypeMismatchException("Unknown vector element type " + std::to_string(code)));
}

std::size_t checkedElementTypeSize(std::uint32_t code) {
  const std::size_t size = vectorElementTypeSize(code);
  if (size == 0) elementTypeError(code);
  return size;
}

void failWithException(std::uint32_t value) {
  QX_THROW(QXException("Unsupported QXVectorElementType_enum value " + std::to_string(value) +
                       " found while converting to text"));
}

std::string elementTypeToString(std::uint32_t code) {
  if (code >= kElementTypes.size()) failWithException(code);
  return std::string(kElementTypes[code].text);
}

QXVectorElementType_enum stringToElementType(const std::string& text) {
  for (std::uint32_t i = 0; i < kElementTypes.size(); ++i) {
    if (kElementTypes[i].text == text) return static_cast<QXVectorElementType_enum>(i);
  }
  QX_THROW(QXException("Unrecognised text found while converting to QXVectorElementType_enum"));
}

}  // namespace qorvex
