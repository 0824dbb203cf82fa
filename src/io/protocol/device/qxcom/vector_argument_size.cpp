#include "io/protocol/device/qxcom/vector_argument_size.hpp"

#include <limits>
#include <string>

#include "io/protocol/device/qxcom/vector_element_type.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {

std::size_t vectorArgumentBytes(std::int64_t code, std::uint64_t count) {
  constexpr int kInvalidArgument = 0x801F;
  constexpr std::int64_t kLast = QX_VECTOR_ELEMENT_TYPE_COMPLEX_DOUBLE;
  if (code < 0 || code > kLast) {
    QX_THROW(QXException("Unknown vector element type " + std::to_string(code) + ": the element types are 0 (" +
                             elementTypeToString(0) + ") to " + std::to_string(kLast) + " (" +
                             elementTypeToString(kLast) + ").",
                         kInvalidArgument));
  }
  const auto type = static_cast<std::uint32_t>(code);
  const std::size_t size = vectorElementTypeSize(type);
  // No object is larger than this: a larger count (or one whose byte size
  // wraps around) describes no buffer of the caller.
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());
  if (count > kLargest / size) {
    QX_THROW(QXException("A vector of " + std::to_string(count) + " " + elementTypeToString(type) + " elements (" +
                             std::to_string(size) + (size == 1 ? " byte" : " bytes") +
                             " each) is larger than any memory: at most " + std::to_string(kLargest / size) +
                             " elements of this type.",
                         kInvalidArgument));
  }
  return static_cast<std::size_t>(count * size);
}

}  // namespace qorvex
