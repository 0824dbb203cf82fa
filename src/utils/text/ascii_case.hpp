#pragma once
// Case mapping of node paths, device names and protocol keys: ASCII letters
// only, whatever locale the process runs in. The <cctype> functions follow
// the C locale that a host interpreter sets from the environment; in an
// 8-bit locale they map 'i' to another byte than 'I' (Turkish) or change the
// bytes of UTF-8 text, so that paths no longer match.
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
inline bool asciiEqualIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

}  // namespace qorvex
