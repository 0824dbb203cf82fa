#pragma once
// Writing values into the Value union of a setValue request.
#include "qorvex/session/session_protocol.capnp.h"

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace qorvex {

void encodeValue(qorvex_capnp::Value::Builder builder, double value);
void encodeValue(qorvex_capnp::Value::Builder builder, std::int64_t value);
void encodeValue(qorvex_capnp::Value::Builder builder, const std::complex<double>& value);
// The text up to its first NUL.
void encodeValue(qorvex_capnp::Value::Builder builder, const std::string& value);
// A vector of uint8 elements.
void encodeValue(qorvex_capnp::Value::Builder builder, const std::vector<std::uint8_t>& value);
// `count` elements of `elementType`; an asciiz vector ends at its first NUL.
void encodeValue(qorvex_capnp::Value::Builder builder, const void* data, std::uint32_t elementType,
                 std::uint64_t count);

}  // namespace qorvex
