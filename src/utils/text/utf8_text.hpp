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
// Whether `text` is well-formed UTF-8 throughout.
bool isUtf8(std::string_view text) noexcept;
// The text with each byte of an ill-formed sequence written as \xNN: names
// of received paths or values in messages, readable and decodable.
std::string escapeIllFormedUtf8(std::string_view text);

}  // namespace qorvex
