#include "api/c/wide_text.hpp"

#include "utils/text/utf8_text.hpp"

#include <cstdint>
#include <cstring>

namespace qorvex::capi {
namespace {

void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::size_t utf8Size(std::uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

bool isHighSurrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(std::uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::string limitedText(const char* text) {
  return std::string(utf8Prefix(std::string_view(text, ::strnlen(text, kMaxSetTextBytes)), kMaxSetTextBytes));
}

std::string limitedWideText(const wchar_t* text) {
  std::string out;
  for (const wchar_t* p = text; *p != 0; ++p) {
    std::uint32_t c = static_cast<std::uint32_t>(*p);
    if (isHighSurrogate(c) && isLowSurrogate(static_cast<std::uint32_t>(p[1]))) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(p[1]) - 0xDC00);
      ++p;
    } else if (isHighSurrogate(c) || isLowSurrogate(c) || c > 0x10FFFF) {
      continue;
    }
    // A character that would cross the limit is dropped whole, and so is
    // everything after it.
    if (out.size() + utf8Size(c) > kMaxSetTextBytes) break;
    appendUtf8(out, c);
  }
  return out;
}

std::wstring utf8ToWide(const std::string& text) {
  std::wstring out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    std::size_t len = 0;
    std::uint32_t c = 0;
    std::uint32_t min = 0;
    if (b < 0x80) {
      out += static_cast<wchar_t>(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, c = b & 0x07, min = 0x10000;
    } else {
      ++i;  // stray continuation or invalid lead byte
      continue;
    }
    std::size_t k = 1;
    while (k < len && i + k < n && (s[i + k] & 0xC0) == 0x80) {
      c = (c << 6) | (s[i + k] & 0x3F);
      ++k;
    }
    if (k < len) {  // truncated sequence: drop what was read
      i += k;
      continue;
    }
    i += len;
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) continue;
    out += static_cast<wchar_t>(c);
  }
  return out;
}

}  // namespace qorvex::capi
