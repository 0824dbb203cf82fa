#include "qxAWG/qxAWGCompilerLib/core/compiler_message.hpp"

namespace qorvex::awg {

std::string formatCompilerMessage(const CompilerMessage& message) {
  std::string out;
  switch (message.severity) {
    case CompilerMessage::error: out = "Compiler Error"; break;
    case CompilerMessage::warning: out = "Warning"; break;
    case CompilerMessage::info: out = "Info"; break;
    default: break;
  }
  if (message.line >= 1)
    out += " (line: " + std::to_string(message.line) + "): ";
  else
    out += ": ";
  return out + message.text;
}

}  // namespace qorvex::awg
