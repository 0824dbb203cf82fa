#include "qxAWG/qxAWGCompilerLib/front-end/cadl_parse_run.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/parse_context.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/parser.hpp"

#include <algorithm>

namespace qorvex::awg::test {

std::string CadlParseResult::messageLines() const {
  std::string text;
  for (const auto& [line, message] : errors)
    text += "Compiler Error (line: " + std::to_string(line) + "): " + message + "\n";
  return text;
}

CadlParseResult parseCadl(std::string_view text) {
  CadlParseResult result;
  ParseContext context;
  context.reset();
  context.setWarningCallback([&](std::int32_t line, const std::string& message) {
    // Like the compiler's message list: the same text on the same line once.
    const std::pair<int, std::string> entry{line, message};
    if (std::find(result.errors.begin(), result.errors.end(), entry) == result.errors.end())
      result.errors.push_back(entry);
    context.setError();
  });
  result.root = parse(text, context);
  result.failed = context.hasError();
  return result;
}

}  // namespace qorvex::awg::test
