#pragma once
// The one reader of numeric settings that the library takes from the
// environment. A value must be a whole number of decimal digits (with one of
// the setting's unit suffixes, when it has any) inside the setting's range.
// Anything else (a sign, a fraction, a number too large to hold) is refused:
// the setting's default holds, and a warning that names the variable, the
// value and the range is logged once per variable and value. A refused
// value never turns into another limit, least of all into none.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qorvex {

struct NumericUnit {
  const char* suffix;  // "ms"
  std::uint64_t factor;  // in the setting's base unit
};

struct NumericSetting {
  const char* variable;
  std::uint64_t minimum;
  std::uint64_t maximum;
  // Used when the variable is unset, empty or refused.
  std::uint64_t fallback;
  // The base unit as the warning names it ("bytes", "ms").
  const char* unitName;
  // Suffixes allowed right after the digits; none: the digits alone.
  std::span<const NumericUnit> units = {};
};

// The value of `text` in the setting's base unit when it is a whole number
// in range; nothing otherwise. Blanks around the text are allowed.
std::optional<std::uint64_t> parseNumericSetting(std::string_view text, const NumericSetting& setting);

// The range as the warning states it: "from 1048576 to 1099511627776 bytes".
std::string describeRange(const NumericSetting& setting);

// The variable's value, or the fallback when it is unset, empty or refused.
std::uint64_t readNumericSetting(const NumericSetting& setting);

}  // namespace qorvex
