#include "api/common/vector_data_builder.hpp"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "io/protocol/device/qxcom/vector_element_type.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {

CoreVectorData makeVectorData(const void* data, std::int32_t elementType, std::uint64_t count) {
  if (elementType < 0 || elementType > 8) {
    QX_THROW(QXTypeMismatchException("Unknown vector element type " + std::to_string(elementType)));
  }
  const auto code = static_cast<std::uint32_t>(elementType);
  const std::size_t size = vectorElementTypeSize(code);
  if (count > std::numeric_limits<std::size_t>::max() / size ||
      count * size > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
    throw std::length_error("vector too long");
  }
  auto bytes = std::make_shared<ByteBuffer>(count * size);
  if (count != 0) std::memcpy(bytes->data(), data, count * size);
  CoreVectorData vector;
  vector.elementType = code == QX_VECTOR_ELEMENT_TYPE_ASCIIZ ? QX_VECTOR_ELEMENT_TYPE_UINT8 : code;
  vector.setData(std::move(bytes));
  return vector;
}

}  // namespace qorvex
