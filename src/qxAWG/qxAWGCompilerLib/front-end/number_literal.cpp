#include "qxAWG/qxAWGCompilerLib/front-end/number_literal.hpp"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace qorvex::awg {

double decimalLiteralValue(std::string_view digits) {
  // Most literals are small integers, which a double holds exactly.
  if (digits.size() <= 15 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::int64_t value = 0;
    for (const char c : digits) value = value * 10 + (c - '0');
    return static_cast<double>(value);
  }
  // The host may have switched LC_NUMERIC (Python does); literals always use ".".
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string text(digits);
  return strtod_l(text.c_str(), nullptr, cLocale);
}

double hexLiteralValue(std::string_view digits) {
  std::uint64_t exact = 0;
  std::size_t i = 0;
  for (; i < digits.size() && exact >> 60 == 0; ++i) {
    const char c = digits[i];
    exact = exact * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  double value = static_cast<double>(exact);
  for (; i < digits.size() && std::isfinite(value); ++i) value *= 16;  // lower digits vanish in rounding
  return value;
}

}  // namespace qorvex::awg
