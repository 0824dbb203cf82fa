#pragma once
// Case mapping of node paths, device names and protocol keys: ASCII letters
// only, whatever locale the process runs in. The <cctype> functions follow
// the C locale that a host interpreter sets from the environment; in an
// 8-bit locale they map 'i' to another byte than 'I' (Turkish) or change the
// bytes of UTF-8 text, so that paths no longer match.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qorvex {

namespace detail {
// Eight bytes mapped at once (paths are compared and copied for every polled
// event): a byte whose low seven bits lie in [first, last] and whose top bit
// is clear gets bit 0x20 flipped. No byte's sum carries into the next.
template <char first, char last>
constexpr std::uint64_t flipAsciiCase(std::uint64_t w) noexcept {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  const std::uint64_t heptets = w & (0x7F * kOnes);
  const std::uint64_t atLeastFirst = heptets + (0x80 - static_cast<std::uint64_t>(first)) * kOnes;
  const std::uint64_t aboveLast = heptets + (0x80 - static_cast<std::uint64_t>(last) - 1) * kOnes;
  const std::uint64_t inRange = atLeastFirst & ~aboveLast & ~w & (0x80 * kOnes);
  return w ^ (inRange >> 2);
}
inline std::uint64_t loadWord(const char* at) noexcept {
  std::uint64_t w;
  std::memcpy(&w, at, sizeof w);
  return w;
}
}  // namespace detail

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
// `text` upper-cased into out[0, text.size()).
inline void asciiUpperCopyTo(std::string_view text, char* out) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    const std::uint64_t w = detail::flipAsciiCase<'a', 'z'>(detail::loadWord(text.data() + i));
    std::memcpy(out + i, &w, sizeof w);
  }
  for (; i < text.size(); ++i) out[i] = asciiUpper(text[i]);
}
inline bool asciiEqualIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    const std::uint64_t x = detail::loadWord(a.data() + i);
    const std::uint64_t y = detail::loadWord(b.data() + i);
    if (x != y && detail::flipAsciiCase<'A', 'Z'>(x) != detail::flipAsciiCase<'A', 'Z'>(y)) return false;
  }
  for (; i < a.size(); ++i)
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
