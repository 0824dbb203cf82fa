#pragma once
// Test-only decoding of sequencer machine words into opcode and fields, per
// hardware generation (wvfi and wvfs share their top bits). Our reading of
// the word format, not a hardware claim.
#include <cstdint>

namespace qorvex::test {

struct DecodedWord {
  std::uint32_t opcode = 0;  // as the mnemonic table has it
  std::uint32_t regHigh = 0; // bits 24-27 (classes 1 and 3)
  std::uint32_t regLow = 0;  // bits 20-23
  std::uint32_t value = 0;   // 20 bits (24 for cwvf, 5 for wtrigi)
  std::uint32_t flag = 0;    // wvfs only: bit 24
};

DecodedWord decodeWord(std::uint32_t word, bool mosket);

// Sign-extends a 20-bit immediate field.
inline std::int32_t signExtend20(std::uint32_t v) {
  return static_cast<std::int32_t>((v & 0xfffffu) ^ 0x80000u) - 0x80000;
}

}  // namespace qorvex::test
