#include "utils/text/quoted_input.hpp"

#include "utils/text/utf8_text.hpp"

#include <algorithm>

namespace qorvex {

namespace {
std::string lengthNote(std::string_view text) { return " (" + std::to_string(text.size()) + " bytes)"; }
}  // namespace

std::string inputForMessage(std::string_view text) {
  if (text.size() <= kQuotedInputHead) return escapeForMessage(text);
  return escapeForMessage(utf8Prefix(text, kQuotedInputHead)) + "..." + lengthNote(text);
}

std::string quotedInput(std::string_view text) {
  if (text.size() <= kQuotedInputHead) return "'" + escapeForMessage(text) + "'";
  return "'" + escapeForMessage(utf8Prefix(text, kQuotedInputHead)) + "...'" + lengthNote(text);
}

std::string shortenQuotedInputs(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    out += word.size() <= kQuotedInputHead ? std::string(word) : inputForMessage(word);
    if (end < text.size()) out += ' ';
    at = end + 1;
  }
  return out;
}

}  // namespace qorvex
