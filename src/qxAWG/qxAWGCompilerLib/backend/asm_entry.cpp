#include "qxAWG/qxAWGCompilerLib/backend/asm_entry.hpp"

namespace qorvex::awg {
namespace {
thread_local std::int32_t asmIdCounter = 0;
}

std::int32_t nextAsmId() { return asmIdCounter++; }

void resetAsmIdCounter() { asmIdCounter = 0; }

std::int32_t asmIdsDrawn() { return asmIdCounter; }

AsmEntry makeAsmEntry(Assembler instruction, std::int32_t line) {
  AsmEntry entry;
  entry.asmId = nextAsmId();
  entry.instruction = std::move(instruction);
  entry.line = line;
  return entry;
}

}  // namespace qorvex::awg
