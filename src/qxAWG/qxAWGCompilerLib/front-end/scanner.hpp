#pragma once
// Hand-written Cadl scanner. It scans one token per call and stops right after
// it, so the parse context's line is the current token's line while the
// parser looks at it. Comments are skipped raw; complaints go to the context.
#include "qxAWG/qxAWGCompilerLib/front-end/parse_context.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/token.hpp"

#include <string_view>

namespace qorvex::awg {

class Scanner {
public:
  Scanner(std::string_view text, ParseContext& context) : text_(text), context_(context) {}
  Token next();

private:
  void complain(const char* text);
  void skipLineComment();
  void skipBlockComment();
  Token scanNumber(std::size_t start);
  bool scanPunctuator(Token& token);

  std::string_view text_;
  std::size_t pos_ = 0;
  ParseContext& context_;
};

}  // namespace qorvex::awg
