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

void appendMovedEntries(AsmList& to, AsmList&& from) {
  if (from.size() > to.size()) {
    for (auto it = to.rbegin(); it != to.rend(); ++it) from.push_front(std::move(*it));
    to = std::move(from);
  } else {
    for (auto& entry : from) to.push_back(std::move(entry));
  }
  from.clear();
}

}  // namespace qorvex::awg
