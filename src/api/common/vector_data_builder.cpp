#include "api/common/vector_data_builder.hpp"

#include <cstring>

#include "io/protocol/device/qxcom/vector_argument_size.hpp"
#include "io/protocol/device/qxcom/vector_element_type.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {

CoreVectorData makeVectorData(const void* data, std::int32_t elementType, std::uint64_t count) {
  const std::size_t size = vectorArgumentBytes(elementType, count);
  const auto code = static_cast<std::uint32_t>(elementType);
  auto bytes = std::make_shared<ByteBuffer>(size);
  if (size != 0) std::memcpy(bytes->data(), data, size);
  CoreVectorData vector;
  vector.elementType = code == QX_VECTOR_ELEMENT_TYPE_ASCIIZ ? QX_VECTOR_ELEMENT_TYPE_UINT8 : code;
  vector.setData(std::move(bytes));
  return vector;
}

}  // namespace qorvex
