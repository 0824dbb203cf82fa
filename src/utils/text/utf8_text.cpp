#include "utils/text/utf8_text.hpp"

#include <cstdint>

namespace qorvex {

namespace {
constexpr std::size_t kMaxCharacterBytes = 4;
bool isContinuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// At `i`: the length of a well-formed sequence (valid = true), or of the
// longest prefix of one, at least 1 byte (valid = false), which becomes one
// U+FFFD ("maximal subpart" replacement, as Python's decoder does it).
std::size_t sequenceLength(std::string_view s, std::size_t i, bool& valid) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  valid = true;
  if (b0 < 0x80) return 1;
  std::size_t n;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    valid = false;
    return 1;
  }
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) {
      valid = false;
      return k;
    }
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) {
      valid = false;
      return k;
    }
  }
  return n;
}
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

std::string escapeForMessage(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    bool valid;
    const auto n = sequenceLength(text, i, valid);
    if (valid && text[i] != '\0') {
      out.append(text.substr(i, n));
    } else {
      for (std::size_t k = 0; k < n; ++k) {
        const auto b = static_cast<std::uint8_t>(text[i + k]);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
      }
    }
    i += n;
  }
  return out;
}

std::string toValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    bool valid;
    const auto n = sequenceLength(text, i, valid);
    if (valid)
      out.append(text.substr(i, n));
    else
      out.append(kReplacement);
    i += n;
  }
  return out;
}

bool isUtf8(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<std::uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    bool valid;
    i += sequenceLength(text, i, valid);
    if (!valid) return false;
  }
  return true;
}

}  // namespace qorvex
