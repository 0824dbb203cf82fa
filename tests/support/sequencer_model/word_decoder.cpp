#include "support/sequencer_model/word_decoder.hpp"

namespace qorvex::test {

DecodedWord decodeWord(std::uint32_t word, bool mosket) {
  DecodedWord d;
  const std::uint32_t top = word >> 28;
  if (top == 0xf) {
    d.opcode = word & 0xff000000u;
    d.regLow = (word >> 20) & 0xf;
    if (d.opcode == 0xf2000000u) {
      d.value = word & 0xffffffu;
      d.regLow = 0;
    } else if (d.opcode == 0xfd000000u) {
      d.value = word & 0x1fu;
    } else {
      d.value = word & 0xfffffu;
    }
    return d;
  }
  if (word == 0) return d;  // end
  d.opcode = word & 0xf0000000u;
  d.regLow = (word >> 20) & 0xf;
  d.value = word & 0xfffffu;
  if (top == 0x3) {
    if (mosket) {
      d.opcode = 0x30000001u;  // wvfs: the flag sits where the first register would
      d.flag = (word >> 24) & 1u;
    } else {
      d.regHigh = (word >> 24) & 0xf;
    }
    return d;
  }
  d.regHigh = (word >> 24) & 0xf;
  if (top == 0x6) {
    // Register-register forms: the function number in the low bits.
    d.opcode |= word & 0x7u;
    d.value = word & 0xfffffu & ~0x7u;
  }
  return d;
}

}  // namespace qorvex::test
