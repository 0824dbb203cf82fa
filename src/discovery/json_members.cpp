#include "discovery/json_members.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace qorvex::detail {

namespace {

const boost::json::value* member(const boost::json::object& object, const char* key) {
  return object.if_contains(key);
}

std::optional<std::int64_t> parseSignedDecimal(const std::string& text) {
  std::size_t start = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    start = 1;
  }
  if (start == text.size()) return std::nullopt;
  for (std::size_t i = start; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  // Parsed with its sign so that the lowest 64-bit value still fits.
  std::string digits = negative ? "-" + text.substr(start) : text.substr(start);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string textMember(const boost::json::object& object, const char* key, const std::string& fallback) {
  const auto* v = member(object, key);
  if (v == nullptr || !v->is_string()) return fallback;
  const auto& s = v->get_string();
  return std::string(s.data(), s.size());
}

std::optional<std::int64_t> integerMemberWide(const boost::json::object& object, const char* key) {
  const auto* v = member(object, key);
  if (v == nullptr) return std::nullopt;
  if (v->is_int64()) return v->get_int64();
  if (v->is_string()) return parseSignedDecimal(std::string(v->get_string()));
  return std::nullopt;  // above the signed 64-bit range, floating point, boolean, null, ...
}

std::uint32_t versionMember(const boost::json::object& object, const char* key) {
  const std::string text = textMember(object, key, "0");
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value > 0xFFFFFFFFull) return 0;
  return static_cast<std::uint32_t>(value);
}

bool availableMember(const boost::json::object& object, const char* key) {
  const auto* v = member(object, key);
  if (v == nullptr) return false;
  if (v->is_int64()) return v->get_int64() != 0;
  if (v->is_uint64()) return v->get_uint64() != 0;
  if (!v->is_string()) return false;
  const auto& s = v->get_string();
  std::size_t i = 0;
  if (i < s.size() && s[i] == '+') ++i;
  while (i < s.size() && s[i] == '0') ++i;
  return i + 1 == s.size() && s[i] == '1';
}

}  // namespace qorvex::detail
