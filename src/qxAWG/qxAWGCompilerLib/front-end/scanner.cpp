#include "qxAWG/qxAWGCompilerLib/front-end/scanner.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/number_literal.hpp"

#include <array>
#include <string>
#include <utility>

namespace qorvex::awg {

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

Tok keywordOrIdent(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, Tok>, 18> keywords{{
      {"var", Tok::KwVar},       {"const", Tok::KwConst},     {"cvar", Tok::KwCvar},     {"string", Tok::KwString},
      {"wave", Tok::KwWave},     {"void", Tok::KwVoid},       {"if", Tok::KwIf},         {"else", Tok::KwElse},
      {"switch", Tok::KwSwitch}, {"case", Tok::KwCase},       {"default", Tok::KwDefault}, {"while", Tok::KwWhile},
      {"do", Tok::KwDo},         {"for", Tok::KwFor},         {"repeat", Tok::KwRepeat}, {"return", Tok::KwReturn},
      {"break", Tok::KwBreak},   {"continue", Tok::KwContinue},
  }};
  if (word.size() > 8) return Tok::Ident;
  for (const auto& [text, kind] : keywords)
    if (text[0] == word[0] && text == word) return kind;
  return Tok::Ident;
}

}  // namespace

void Scanner::complain(const char* text) {
  context_.warning(text);
  context_.setError();
}

void Scanner::skipLineComment() {
  const auto end = text_.find('\n', pos_);
  pos_ = end == std::string_view::npos ? text_.size() : end;
}

std::uint32_t Scanner::columnOf(std::string_view tokenText) const {
  if (tokenText.data() == nullptr || tokenText.data() < text_.data() || tokenText.data() > text_.data() + text_.size())
    return 0;
  const auto offset = static_cast<std::size_t>(tokenText.data() - text_.data());
  const auto newline = offset == 0 ? std::string_view::npos : text_.rfind('\n', offset - 1);
  std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
  if (start == 0 && text_.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
  std::uint32_t column = 1;
  for (std::size_t i = start; i < offset; ++i)
    if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
  return column;
}

void Scanner::skipBlockComment(std::size_t opening) {
  const std::int32_t openingLine = context_.line();
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == '\n') {
      ++pos_;
      context_.nextLine();
      context_.endLineComment();
    } else if (c == '*' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
      pos_ += 2;
      context_.endBlockComment();
      return;
    } else {
      ++pos_;
    }
  }
  // Without this the rest of the program would silently vanish into the
  // comment; the line named is where it opens, the one to mend.
  context_.warningAt(openingLine,
                     "unterminated comment (column: " + std::to_string(columnOf(text_.substr(opening, 2))) + ")");
  context_.setError();
}

Token Scanner::scanNumber(std::size_t start) {
  std::size_t p = start;
  const auto size = text_.size();
  Token token{Tok::Number, {}, context_.line(), 0.0};
  if (text_[p] == '0' && p + 2 < size && (text_[p + 1] == 'x' || text_[p + 1] == 'X') && isHexDigit(text_[p + 2])) {
    p += 2;
    while (p < size && isHexDigit(text_[p])) ++p;
    token.text = text_.substr(start, p - start);
    token.number = hexLiteralValue(token.text.substr(2));
  } else {
    while (p < size && isDigit(text_[p])) ++p;
    if (p < size && text_[p] == '.') {
      ++p;
      while (p < size && isDigit(text_[p])) ++p;
    }
    if (p < size && (text_[p] == 'e' || text_[p] == 'E')) {
      std::size_t q = p + 1;
      if (q < size && (text_[q] == '+' || text_[q] == '-')) ++q;
      if (q < size && isDigit(text_[q])) {
        while (q < size && isDigit(text_[q])) ++q;
        p = q;
      }
    }
    token.text = text_.substr(start, p - start);
    token.number = decimalLiteralValue(token.text);
  }
  pos_ = p;
  return token;
}

bool Scanner::scanPunctuator(Token& token) {
  // Longest match: a one-character operator, optionally followed by "=" or
  // by itself, and "<<=" / ">>=".
  const auto size = text_.size();
  const char c = text_[pos_];
  const char n = pos_ + 1 < size ? text_[pos_ + 1] : '\0';
  const char m = pos_ + 2 < size ? text_[pos_ + 2] : '\0';
  Tok kind;
  std::size_t length = 1;
  auto pick = [&](Tok single, Tok withEquals, Tok doubled = Tok::End) {
    if (n == '=' && withEquals != Tok::End) {
      length = 2;
      return withEquals;
    }
    if (n == c && doubled != Tok::End) {
      length = 2;
      return doubled;
    }
    return single;
  };
  switch (c) {
    case '<':
    case '>':
      if (n == c) {
        const bool assign = m == '=';
        length = assign ? 3 : 2;
        kind = c == '<' ? (assign ? Tok::ShlAssign : Tok::Shl) : (assign ? Tok::ShrAssign : Tok::Shr);
      } else {
        kind = c == '<' ? pick(Tok::Lt, Tok::Le) : pick(Tok::Gt, Tok::Ge);
      }
      break;
    case '+': kind = pick(Tok::Plus, Tok::AddAssign, Tok::Inc); break;
    case '-': kind = pick(Tok::Minus, Tok::SubAssign, Tok::Dec); break;
    case '*': kind = pick(Tok::Star, Tok::MulAssign); break;
    case '/': kind = pick(Tok::Slash, Tok::DivAssign); break;
    case '%': kind = pick(Tok::Percent, Tok::ModAssign); break;
    case '=': kind = pick(Tok::Assign, Tok::Eq); break;
    case '!': kind = pick(Tok::Not, Tok::Ne); break;
    case '&': kind = pick(Tok::Amp, Tok::AndAssign, Tok::AndAnd); break;
    case '|': kind = pick(Tok::Pipe, Tok::OrAssign, Tok::OrOr); break;
    case '^': kind = pick(Tok::Caret, Tok::XorAssign); break;
    case '~': kind = Tok::Tilde; break;
    case '?': kind = Tok::Question; break;
    case ':': kind = Tok::Colon; break;
    case ';': kind = Tok::Semicolon; break;
    case ',': kind = Tok::Comma; break;
    case '(': kind = Tok::LParen; break;
    case ')': kind = Tok::RParen; break;
    case '{': kind = Tok::LBrace; break;
    case '}': kind = Tok::RBrace; break;
    case '[': kind = Tok::LBracket; break;
    case ']': kind = Tok::RBracket; break;
    default: return false;
  }
  token = Token{kind, text_.substr(pos_, length), context_.line(), 0.0};
  pos_ += length;
  return true;
}

Token Scanner::next() {
  const auto size = text_.size();
  while (pos_ < size) {
    const char c = text_[pos_];
    const char n = pos_ + 1 < size ? text_[pos_ + 1] : '\0';
    if (c == '\n') {
      ++pos_;
      context_.nextLine();
      context_.endLineComment();
    } else if (c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r') {
      ++pos_;  // a lone "\r" left in mixed line endings is blank, not a line end
    } else if (c == '/' && n == '/') {
      pos_ += 2;
      context_.startLineComment();
      skipLineComment();
    } else if (c == '/' && n == '*') {
      pos_ += 2;
      context_.startBlockComment();
      skipBlockComment(pos_ - 2);
    } else if (c == '*' && n == '/') {
      pos_ += 2;
      complain("unexpected token '*/'");
    } else if (isLetter(c)) {
      const auto start = pos_;
      while (pos_ < size && (isLetter(text_[pos_]) || isDigit(text_[pos_]))) ++pos_;
      const auto word = text_.substr(start, pos_ - start);
      return Token{keywordOrIdent(word), word, context_.line(), 0.0};
    } else if (isDigit(c) || (c == '.' && isDigit(n))) {
      return scanNumber(pos_);
    } else if (c == '"' || c == '\'') {
      std::size_t p = pos_ + 1;
      while (p < size && text_[p] != c && text_[p] != '\n') ++p;
      if (p < size && text_[p] == c) {
        Token token{Tok::String, text_.substr(pos_, p + 1 - pos_), context_.line(), 0.0};
        pos_ = p + 1;
        return token;
      }
      ++pos_;  // an unmatched quote: skip it and scan on
      complain("Unexpected character");
    } else {
      Token token;
      if (scanPunctuator(token)) return token;
      ++pos_;  // includes NUL and bytes above 127: they must not end or corrupt the text
      complain("Unexpected character");
    }
  }
  return Token{Tok::End, text_.substr(size), context_.line(), 0.0};
}

}  // namespace qorvex::awg
