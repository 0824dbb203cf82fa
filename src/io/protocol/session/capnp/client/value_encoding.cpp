#include "io/protocol/session/capnp/client/value_encoding.hpp"

#include "io/protocol/device/qxcom/vector_element_type.hpp"

#include <cstring>

namespace qorvex {

void encodeValue(qorvex_capnp::Value::Builder builder, double value) { builder.setDouble(value); }

void encodeValue(qorvex_capnp::Value::Builder builder, std::int64_t value) { builder.setInt64(value); }

void encodeValue(qorvex_capnp::Value::Builder builder, const std::complex<double>& value) {
  auto complex = builder.initComplex();
  complex.setReal(value.real());
  complex.setImag(value.imag());
}

void encodeValue(qorvex_capnp::Value::Builder builder, const std::string& value) {
  builder.setString(kj::StringPtr(value.c_str(), std::strlen(value.c_str())));
}

void encodeValue(qorvex_capnp::Value::Builder builder, const std::vector<std::uint8_t>& value) {
  auto vector = builder.initVectorData();
  vector.setVectorElementType(QX_VECTOR_ELEMENT_TYPE_UINT8);
  vector.setData(kj::arrayPtr(value.data(), value.size()));
}

void encodeValue(qorvex_capnp::Value::Builder builder, const void* data, std::uint32_t elementType,
                 std::uint64_t count) {
  auto vector = builder.initVectorData();
  vector.setVectorElementType(static_cast<std::uint8_t>(elementType));
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (elementType == QX_VECTOR_ELEMENT_TYPE_ASCIIZ && bytes != nullptr) {
    const void* nul = std::memchr(bytes, 0, count);
    if (nul != nullptr) count = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(nul) - bytes);
  }
  const std::size_t length = bytes == nullptr ? 0 : count * vectorElementTypeSize(elementType);
  vector.setData(kj::arrayPtr(bytes, length));
}

}  // namespace qorvex
