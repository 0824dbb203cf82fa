#pragma once
// Trace and span identifiers: random, never all zero.
#include <array>
#include <cstdint>
#include <string>

namespace qorvex::tracing {

using TraceId = std::array<std::uint8_t, 16>;
using SpanId = std::array<std::uint8_t, 8>;

template <std::size_t N>
bool isValidId(const std::array<std::uint8_t, N>& id) noexcept {
  for (auto b : id)
    if (b != 0) return true;
  return false;
}

// Lower-case hexadecimal, two digits per byte.
std::string toHex(const std::uint8_t* bytes, std::size_t size);
template <std::size_t N>
std::string toHex(const std::array<std::uint8_t, N>& id) {
  return toHex(id.data(), N);
}

TraceId randomTraceId();
SpanId randomSpanId();

}  // namespace qorvex::tracing
