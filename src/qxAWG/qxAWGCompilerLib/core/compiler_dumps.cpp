#include "qxAWG/qxAWGCompilerLib/core/compiler_dumps.hpp"

#include "qxAWG/qxAWGCompilerLib/prefetch/node.hpp"

#include <iomanip>

namespace qorvex::awg {

std::string nodeTypeName(std::int32_t type) {
  switch (type) {
    case 1: return "load";
    case 2: return "play";
    case 4: return "branch";
    case 8: return "loop";
    case 16: return "setvar";
    case 32: return "rate";
    case 64: return "lock";
    case 128: return "unlock";
    case 256: return "sync_vornik";
    case 512: return "table";
    case 1024: return "wtrig";
    case 2048: return "dummyplay";
    case 4096: return "setprecomp";
    case 8192: return "sync_mosket";
    case 16384: return "plainload";
    case 32768: return "awg_ready";
    default: return "unknown";
  }
}

std::string nodeToString(const Node& node) {
  return "Node (asm id " + std::to_string(node.asmID) + ", type " + nodeTypeName(node.type) + ")";
}

void dumpAsmList(std::ostream& out, const AsmList& list, bool showPlaceholders) {
  for (const auto& entry : list) {
    out << std::setw(3) << entry.line << " (" << std::setw(3) << entry.asmId << "): ";
    if (entry.instruction.opcode != opNone) {
      out << entry.instruction.toText() << "\n";
    } else if (!showPlaceholders) {
      out << "\n";
    } else if (entry.node) {
      out << "// placeholder: " << nodeToString(*entry.node) << "\n";
    } else {
      out << "// <empty command>\n";
    }
  }
}

}  // namespace qorvex::awg
