#pragma once
// Sequencer instruction mnemonics and their opcodes, in byte-wise key order.
#include <cstdint>
#include <map>
#include <string>

namespace qorvex::awg {

// Built once on first use (thread-safe).
const std::map<std::string, std::uint32_t>& mnemonicTable();

}  // namespace qorvex::awg
