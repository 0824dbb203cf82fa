#pragma once
// Text forms of the compiler's intermediate data for the diagnostic dumps.
#include "qxAWG/qxAWGCompilerLib/backend/asm_entry.hpp"

#include <cstdint>
#include <ostream>
#include <string>

namespace qorvex::awg {

class Node;

// One bit per type ("load", "play", ...); any other value "unknown".
std::string nodeTypeName(std::int32_t type);
// "Node (asm id N, type T)".
std::string nodeToString(const Node& node);
// One line per entry: line, asm id, instruction text; placeholders as an
// empty line unless shown.
void dumpAsmList(std::ostream& out, const AsmList& list, bool showPlaceholders);

}  // namespace qorvex::awg
