#include "utils/text/xml_text.hpp"

#include <boost/algorithm/string/erase.hpp>
#include <boost/algorithm/string/replace.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace qorvex {
namespace {

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) noexcept { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
unsigned hexValue(char c) noexcept {
  return isDigit(c) ? unsigned(c - '0') : (c >= 'a' && c <= 'f') ? unsigned(c - 'a' + 10) : unsigned(c - 'A' + 10);
}

// One match of "&#x[0-9a-fA-F]+;|&#[0-9]+;".
struct CharRef {
  std::size_t begin = 0;
  std::size_t end = 0;       // one past the ';'
  std::uint32_t value = 0;   // saturates at kTooLarge
};

constexpr std::uint32_t kTooLarge = 0x110000;  // beyond Unicode

// The reference that starts at `pos` (text[pos] == '&'), if any.
std::optional<CharRef> refAt(std::string_view text, std::size_t pos) {
  if (pos + 3 >= text.size() || text[pos] != '&' || text[pos + 1] != '#') return std::nullopt;
  const bool hex = text[pos + 2] == 'x';
  std::size_t i = pos + (hex ? 3 : 2);
  const std::size_t digits = i;
  std::uint32_t value = 0;
  while (i < text.size() && (hex ? isHexDigit(text[i]) : isDigit(text[i]))) {
    const std::uint32_t d = hex ? hexValue(text[i]) : std::uint32_t(text[i] - '0');
    value = value >= kTooLarge ? kTooLarge : value * (hex ? 16 : 10) + d;
    if (value > kTooLarge) value = kTooLarge;
    ++i;
  }
  if (i == digits || i >= text.size() || text[i] != ';') return std::nullopt;
  return CharRef{pos, i + 1, value};
}

std::optional<CharRef> nextRef(std::string_view text, std::size_t from) {
  for (std::size_t pos = text.find('&', from); pos != std::string_view::npos; pos = text.find('&', pos + 1))
    if (auto r = refAt(text, pos)) return r;
  return std::nullopt;
}

bool isSurrogate(std::uint32_t v) noexcept { return v >= 0xD800 && v <= 0xDFFF; }

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// "&(?![gl]t;|amp;|quot;|#[0-9]+;|#x[0-9a-fA-F]+;)" matches at `pos`.
bool ampersandNeedsEscape(std::string_view text, std::size_t pos) {
  const std::string_view rest = text.substr(pos + 1);
  if (rest.starts_with("gt;") || rest.starts_with("lt;") || rest.starts_with("amp;") || rest.starts_with("quot;"))
    return false;
  return !refAt(text, pos).has_value();
}

}  // namespace

void escapeXml(std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') {
      out += ampersandNeedsEscape(text, i) ? "&amp;" : "&";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  text = std::move(out);
}

void decodeNumericEntities(std::string& text) {
  const std::string_view in(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;  // text before this position is handled
  std::optional<CharRef> ref = nextRef(in, 0);
  while (ref) {
    out.append(in.substr(copied, ref->begin - copied));
    copied = ref->end;
    if (ref->value >= kTooLarge) {
      out.append(in.substr(ref->begin, ref->end - ref->begin));  // stays as text
      ref = nextRef(in, copied);
      continue;
    }
    if (!isSurrogate(ref->value)) {
      appendUtf8(out, ref->value);
      ref = nextRef(in, copied);
      continue;
    }
    // A surrogate: look at the next reference.
    std::optional<CharRef> next = nextRef(in, ref->end);
    if (!next) {
      out.append(in.substr(ref->begin, ref->end - ref->begin));
      break;
    }
    if (isSurrogate(next->value)) {
      if (next->begin == ref->end) {
        // Joined as UTF-16; units that form no valid pair are dropped.
        if (ref->value <= 0xDBFF && next->value >= 0xDC00)
          appendUtf8(out, 0x10000 + ((ref->value - 0xD800) << 10) + (next->value - 0xDC00));
      } else {
        out.append(in.substr(ref->begin, next->end - ref->begin));  // both stay, with the text between
      }
      copied = next->end;
      ref = nextRef(in, copied);
    } else {
      out.append(in.substr(ref->begin, ref->end - ref->begin));  // this one stays as text
      ref = next;  // the text between is copied and the next one decoded
    }
  }
  out.append(in.substr(copied));
  text = std::move(out);
  escapeBadCharRefs(text);
}

void escapeBadCharRefs(std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (auto ref = nextRef(text, 0); ref; ref = nextRef(text, ref->end)) {
    if (ref->value <= 31 || isSurrogate(ref->value) || ref->value >= kTooLarge) {
      out.append(text, copied, ref->begin - copied);
      out += "&amp;";
      copied = ref->begin + 1;
    }
  }
  if (copied == 0) return;
  out.append(text, copied, std::string::npos);
  text = std::move(out);
}

std::string unitToPlainText(const std::string& text) {
  static constexpr std::pair<const char*, const char*> replacements[] = {
      {"&#8201;", " "}, {"&#178;", "^2"}, {"&#179;", "^3"},   {"&#956;", "u"},  {"&#60;", "<"}, {"&#62;", ">"},
      {"&#38;", "&"},   {"&#8486;", "Ohm"}, {"&#43;", "+"}, {"&#8722;", "-"}, {"&#215;", "x"}};
  std::string out = text;
  for (const auto& [from, to] : replacements) boost::algorithm::replace_all(out, from, to);
  return out;
}

void stripPathSeparators(std::string& text) {
  boost::algorithm::erase_all(text, "../");
  boost::algorithm::erase_all(text, "/");
  boost::algorithm::erase_all(text, "..\\");
  boost::algorithm::erase_all(text, "\\");
  if (text.empty() || text == "." || text == "..") text = "_";
}

}  // namespace qorvex
