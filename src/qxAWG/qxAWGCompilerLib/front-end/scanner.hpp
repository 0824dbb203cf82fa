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
  // A UTF-8 byte-order mark that editors put before the first line is no
  // part of the program.
  Scanner(std::string_view text, ParseContext& context)
      : text_(text), pos_(text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0), context_(context) {}
  Token next();
  // The 1-based column of a token of this text (its first byte): characters
  // from the start of its line, a UTF-8 sequence counting as one, a tab as
  // one; the end token's column is the one after the last character. 0 for
  // a text that is not a token of this scanner.
  std::uint32_t columnOf(std::string_view tokenText) const;

private:
  void complain(const char* text);
  void skipLineComment();
  // Starts after the "/*" at opening.
  void skipBlockComment(std::size_t opening);
  Token scanNumber(std::size_t start);
  bool scanPunctuator(Token& token);

  std::string_view text_;
  std::size_t pos_ = 0;
  ParseContext& context_;
};

}  // namespace qorvex::awg
