#include "modules/awg/crc16.hpp"

#include <array>

namespace qorvex {

namespace {

std::array<std::uint16_t, 256> makeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t c = static_cast<std::uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    table[i] = c;
  }
  return table;
}

}  // namespace

std::uint16_t crc16CcittFalse(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  // Built once per process, on first use.
  static const std::array<std::uint16_t, 256> table = makeTable();
  for (std::uint8_t b : bytes) crc = static_cast<std::uint16_t>((crc << 8) ^ table[((crc >> 8) ^ b) & 0xFF]);
  return crc;
}

}  // namespace qorvex
