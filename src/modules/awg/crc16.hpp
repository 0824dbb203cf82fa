#pragma once
// CRC-16/CCITT-FALSE: polynomial 0x1021, MSB first, initial value 0xFFFF,
// no reflection, no final inversion. The checksum the instruments report
// for an uploaded sequencer image.
#include <cstddef>
#include <cstdint>
#include <span>

namespace qorvex {

std::uint16_t crc16CcittFalse(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0xFFFF);

}  // namespace qorvex
