#include "modules/awg/crc16.hpp"

#include <array>

namespace qorvex {

namespace {

// Slicing by 16: tables[k][b] is the CRC, from 0, of byte b followed by k
// zero bytes. Since the CRC is linear, sixteen bytes fold into the register
// with sixteen independent look-ups instead of sixteen dependent steps.
constexpr int slices = 16;
using Tables = std::array<std::array<std::uint16_t, 256>, slices>;

Tables makeTables() {
  Tables t{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t c = static_cast<std::uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    t[0][i] = c;
  }
  for (int k = 1; k < slices; ++k)
    for (unsigned i = 0; i < 256; ++i) {
      const std::uint16_t prev = t[k - 1][i];
      t[k][i] = static_cast<std::uint16_t>((prev << 8) ^ t[0][prev >> 8]);
    }
  return t;
}

}  // namespace

std::uint16_t crc16CcittFalse(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  // Built once per process, on first use.
  static const Tables t = makeTables();
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= slices; n -= slices, p += slices) {
    std::uint16_t c = static_cast<std::uint16_t>(t[15][p[0] ^ (crc >> 8)] ^ t[14][p[1] ^ (crc & 0xFF)]);
    for (int k = 2; k < slices; ++k) c ^= t[slices - 1 - k][p[k]];
    crc = c;
  }
  for (; n > 0; --n, ++p) crc = static_cast<std::uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ *p) & 0xFF]);
  return crc;
}

}  // namespace qorvex
