#include "qxInterface/qxCore/save/csv/csv_separator.hpp"

#include "utils/text/quoted_input.hpp"
#include "utils/text/utf8_text.hpp"

#include <cstddef>
#include <string_view>

namespace qorvex {

namespace {

// The bytes of the one UTF-8 character starting `text`, or 0 when it is no
// single well-formed character.
std::size_t singleCharacterBytes(const std::string& text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                          : (lead & 0xF8) == 0xF0     ? 4
                                                                      : 0;
  if (length == 0 || text.size() != length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

std::string shown(const std::string& separator) {
  // Quoted as every input is: a long one by its head and its length.
  const std::string_view head = utf8Prefix(separator, kQuotedInputHead);
  std::string text;
  for (const char c : head) {
    if (c == '\n') text += "\\n";
    else if (c == '\r') text += "\\r";
    else if (c == '\t') text += "\\t";
    else if (static_cast<unsigned char>(c) < 0x20) text += "\\x" + std::string(1, "0123456789abcdef"[(c >> 4) & 0xF]) + "0123456789abcdef"[c & 0xF];
    else text += c;
  }
  if (head.size() == separator.size()) return "'" + text + "'";
  return "'" + text + "...' (" + std::to_string(separator.size()) + " bytes)";
}

}  // namespace

std::string csvSeparatorRefusal(const std::string& separator) {
  const auto head = "The CSV separator " + shown(separator) + " is refused: ";
  if (separator.empty()) return head + "an empty separator runs the fields together.";
  if (singleCharacterBytes(separator) == 0) return head + "a CSV reader splits fields on one character only.";
  if (separator.size() > 1) return {};
  const char c = separator[0];
  if (c == '"') return head + "the quote encloses fields; it cannot separate them.";
  if (c == '\n' || c == '\r') return head + "a line break ends the record; it cannot separate fields.";
  if (c == '\t' || c == ' ') return {};
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' ||
      c == '-' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
    return head + "numbers and names are written unquoted and may hold it.";
  }
  return {};
}

}  // namespace qorvex
