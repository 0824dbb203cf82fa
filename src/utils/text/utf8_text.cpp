#include "utils/text/utf8_text.hpp"

namespace qorvex {

namespace {
constexpr std::size_t kMaxCharacterBytes = 4;
bool isContinuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

std::size_t utf8PrefixLength(std::string_view text, std::size_t maxBytes) noexcept {
  if (maxBytes >= text.size()) return text.size();
  // Step back over the continuation bytes of the character that the cut
  // would split, but never more than a character has.
  std::size_t n = maxBytes;
  while (n > 0 && maxBytes - n < kMaxCharacterBytes - 1 && isContinuation(text[n])) --n;
  return isContinuation(text[n]) ? maxBytes : n;
}

std::string_view utf8CharacterAt(std::string_view text, std::size_t position) noexcept {
  if (position >= text.size()) return {};
  std::size_t end = position + 1;
  while (end < text.size() && end - position < kMaxCharacterBytes && isContinuation(text[end])) ++end;
  return text.substr(position, end - position);
}

}  // namespace qorvex
