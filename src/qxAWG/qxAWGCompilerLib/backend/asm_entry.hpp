#pragma once
// One entry of the compiler's instruction list: an instruction record with
// its id, source line and (for plays, loads, branches, ...) a plan node.
#include "qxAWG/qxAWGCompilerLib/backend/instruction.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace qorvex::awg {

class Node;

struct AsmEntry {
  std::int32_t asmId = -1;
  Assembler instruction;
  std::int32_t line = 0;
  std::shared_ptr<Node> node;        // empty for plain instructions
  std::uint8_t protectedFlag = 0;    // the optimizer's passes 1 and 8 skip it
  std::int32_t timingElement = -1;   // -1: none
};

class AsmList;  // asm_list.hpp, included below

// A fresh id from the calling thread's counter; compiles on other threads
// number their entries independently.
std::int32_t nextAsmId();
// Back to 0 at the start of a compile, so two compiles give the same ids.
void resetAsmIdCounter();
// Ids drawn on this thread since the last reset: the entries built so far.
std::int32_t asmIdsDrawn();

// An entry with a fresh id at the line and the given instruction.
AsmEntry makeAsmEntry(Assembler instruction, std::int32_t line);

}  // namespace qorvex::awg

#include "qxAWG/qxAWGCompilerLib/backend/asm_list.hpp"
