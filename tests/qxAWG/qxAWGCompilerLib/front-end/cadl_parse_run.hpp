#pragma once
// Test-only: parse a text the way the compiler does and collect what it reports.
#include "qxAWG/qxAWGCompilerLib/front-end/expression.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorvex::awg::test {

struct CadlParseResult {
  ExpressionPtr root;
  bool failed = false;                                   // the context's error flag
  std::vector<std::pair<int, std::string>> errors;       // (line, text), one per line and text
  // "Compiler Error (line: N): text" lines, as the compiler lists its messages.
  std::string messageLines() const;
};

CadlParseResult parseCadl(std::string_view text);

}  // namespace qorvex::awg::test
