#pragma once
// Tokens of the Cadl scanner.
#include <cstdint>
#include <string_view>

namespace qorvex::awg {

enum class Tok : std::uint8_t {
  End, Ident, Number, String,
  // keywords
  KwVar, KwConst, KwCvar, KwString, KwWave, KwVoid, KwIf, KwElse, KwSwitch, KwCase, KwDefault,
  KwWhile, KwDo, KwFor, KwRepeat, KwReturn, KwBreak, KwContinue,
  // punctuators
  ShlAssign, ShrAssign, Inc, Dec, Shl, Shr, Le, Ge, Eq, Ne, AndAnd, OrOr, AddAssign, SubAssign,
  MulAssign, DivAssign, ModAssign, AndAssign, XorAssign, OrAssign, Plus, Minus, Star, Slash,
  Percent, Lt, Gt, Assign, Not, Tilde, Amp, Pipe, Caret, Question, Colon, Semicolon, Comma,
  LParen, RParen, LBrace, RBrace, LBracket, RBracket
};

struct Token {
  Tok kind = Tok::End;
  std::string_view text;  // source bytes of the token (strings with their quotes)
  std::int32_t line = 1;
  double number = 0.0;
};

}  // namespace qorvex::awg
