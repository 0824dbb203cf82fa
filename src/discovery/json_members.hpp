#pragma once
// Reading members of a discovery JSON object: texts, integers of a field's
// width, versions and the "available" flag, each with its default for a
// missing member or another form.
#include <boost/json/object.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace qorvex::detail {

// The member's text when it is a JSON string, else `fallback`.
std::string textMember(const boost::json::object& object, const char* key, const std::string& fallback = "");

// A JSON integer, or a text of an optional sign and decimal digits, as a
// signed 64-bit value; nothing for any other form or a value beyond 64 bits.
std::optional<std::int64_t> integerMemberWide(const boost::json::object& object, const char* key);

// The member in the range of T, else `fallback`. A value outside the field's
// range reads as the default instead of being cut to the field's width.
template <typename T>
T integerMember(const boost::json::object& object, const char* key, T fallback) {
  const auto wide = integerMemberWide(object, key);
  if (!wide) return fallback;
  if constexpr (std::is_unsigned_v<T>) {
    if (*wide < 0 || static_cast<std::uint64_t>(*wide) > std::numeric_limits<T>::max()) return fallback;
  } else {
    if (*wide < std::numeric_limits<T>::min() || *wide > std::numeric_limits<T>::max()) return fallback;
  }
  return static_cast<T>(*wide);
}

// "version" and "minDiscoveryVersion": a text, its leading decimal number;
// 0 when there is none or it needs more than 32 bits.
std::uint32_t versionMember(const boost::json::object& object, const char* key);

// "available": a non-zero integer, or the text 1 after an optional "+" and zeros.
bool availableMember(const boost::json::object& object, const char* key);

}  // namespace qorvex::detail
