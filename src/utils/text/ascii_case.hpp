#pragma once
// Case mapping of node paths, device names and protocol keys: ASCII letters
// only, whatever locale the process runs in. The <cctype> functions follow
// the C locale that a host interpreter sets from the environment; in an
// 8-bit locale they map 'i' to another byte than 'I' (Turkish) or change the
// bytes of UTF-8 text, so that paths no longer match.
#include <cstddef>
#include <string>
#include <string_view>

namespace qorvex {

constexpr char asciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char asciiUpper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline void asciiLowerInPlace(std::string& text) noexcept {
  for (char& c : text) c = asciiLower(c);
}
inline std::string asciiLowerCopy(std::string_view text) {
  std::string out(text);
  asciiLowerInPlace(out);
  return out;
}
inline void asciiUpperInPlace(std::string& text) noexcept {
  for (char& c : text) c = asciiUpper(c);
}
inline std::string asciiUpperCopy(std::string_view text) {
  std::string out(text);
  asciiUpperInPlace(out);
  return out;
}
inline bool asciiEqualIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}
inline bool asciiStartsWithIgnoringCase(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && asciiEqualIgnoringCase(text.substr(0, prefix.size()), prefix);
}
inline bool asciiEndsWithIgnoringCase(std::string_view text, std::string_view suffix) noexcept {
  return text.size() >= suffix.size() && asciiEqualIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}
inline bool asciiContainsIgnoringCase(std::string_view text, std::string_view part) noexcept {
  if (part.size() > text.size()) return false;
  for (std::size_t at = 0; at + part.size() <= text.size(); ++at)
    if (asciiEqualIgnoringCase(text.substr(at, part.size()), part)) return true;
  return false;
}
// Orders as the upper-cased texts compare, byte by byte (a strict weak order
// for case-blind map keys).
inline bool asciiLessIgnoringCase(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(asciiUpper(a[i]));
    const auto y = static_cast<unsigned char>(asciiUpper(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

}  // namespace qorvex
