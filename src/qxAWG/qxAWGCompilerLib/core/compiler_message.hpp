#pragma once
// One message of a compile run, and its text as getMessages shows it.
#include <cstdint>
#include <string>

namespace qorvex::awg {

struct CompilerMessage {
  enum Severity : std::int32_t { error = 0, warning = 1, info = 2 };
  std::int32_t severity = error;
  std::int32_t line = 0;  // below 1: none
  std::string text;
};

// "Compiler Error (line: 12): text", "Warning: text" (no line), ...
std::string formatCompilerMessage(const CompilerMessage& message);

}  // namespace qorvex::awg
