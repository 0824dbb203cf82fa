#pragma once
// A test-only model of the sequencer: runs instruction records (labels by
// name) or machine words and records what the program does to the outside
// (stores, plays, triggers, traps) as a trace. Our reading of the
// instruction set, not a hardware claim: 16 registers with r0 = 0 and 32-bit
// wrap, 1024 user registers, immediates sign-extended from 20 bits (their
// u-forms shifted left by 12), register forms B := B op C.
#include "qxAWG/qxAWGCompilerLib/backend/instruction.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qorvex::test {

struct ModelEvent {
  std::string what;                   // mnemonic
  std::vector<std::uint32_t> values;  // register values and immediates it used
  bool operator==(const ModelEvent&) const = default;
};

struct ModelResult {
  std::array<std::uint32_t, 16> registers{};
  std::vector<std::uint32_t> userRegisters = std::vector<std::uint32_t>(1024, 0);
  std::vector<ModelEvent> trace;
  std::uint64_t steps = 0;
  bool finished = false;  // reached end or ran off the list; false at the step limit
};

struct ModelOptions {
  bool mosket = true;
  std::uint64_t stepLimit = 1000000;
  // Registers above 15 are accepted (virtual registers before packing).
  bool virtualRegisters = false;
};

ModelResult runRecords(const std::vector<awg::Assembler>& records, const ModelOptions& options = {});
ModelResult runWords(const std::vector<std::uint32_t>& words, const ModelOptions& options = {});

// The trace as a JSON array, for the Python runner.
std::string traceJson(const ModelResult& result);

}  // namespace qorvex::test
