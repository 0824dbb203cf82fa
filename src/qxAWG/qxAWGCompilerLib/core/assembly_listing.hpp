#pragma once
// The assembly listing stored in the image: one instruction a line, indented
// by eight blanks, except that a label stands padded to eight characters in
// front of the instruction (or label) that follows it.
#include "qxAWG/qxAWGCompilerLib/backend/instruction.hpp"

#include <string>
#include <vector>

namespace qorvex::awg {

// Placeholders (opcode -1) are left out.
std::string assemblyListing(const std::vector<Assembler>& records);

}  // namespace qorvex::awg
