#pragma once
// Cutting UTF-8 texts without splitting a character: a text cut inside a
// character cannot be decoded by the reader (Python refuses it outright).
#include <cstddef>
#include <string>
#include <string_view>

namespace qorvex {

// Length of the longest prefix of `text` of at most `maxBytes` bytes that
// ends on a character boundary. Malformed sequences are cut like single bytes.
std::size_t utf8PrefixLength(std::string_view text, std::size_t maxBytes) noexcept;
inline std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) noexcept {
  return text.substr(0, utf8PrefixLength(text, maxBytes));
}
// The whole character that starts at `position`: its lead byte and the
// continuation bytes that follow it.
std::string_view utf8CharacterAt(std::string_view text, std::size_t position) noexcept;
// The text with each ill-formed sequence replaced by U+FFFD ("maximal
// subpart" replacement, as Python's decoder does it): for readers that
// refuse anything but UTF-8 (Python's str, protobuf strings).
std::string toValidUtf8(std::string_view text);
// The text for a message: well-formed characters as they are, each byte of
// an ill-formed sequence and each NUL as \xNN, so that nothing is lost or
// cut where the reader stops at a NUL or refuses what is not UTF-8.
std::string escapeForMessage(std::string_view text);
// Whether `text` is well-formed UTF-8 throughout.
bool isUtf8(std::string_view text) noexcept;

}  // namespace qorvex
