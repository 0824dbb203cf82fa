#include "qxAWG/qxAWGCompilerLib/front-end/number_literal.hpp"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace qorvex::awg {

namespace {
locale_t cLocale() {
  // The host may have switched LC_NUMERIC (Python does); literals always use ".".
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}
}  // namespace

double decimalLiteralValue(std::string_view digits) {
  // Most literals are small integers, which a double holds exactly.
  if (digits.size() <= 15 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::int64_t value = 0;
    for (const char c : digits) value = value * 10 + (c - '0');
    return static_cast<double>(value);
  }
  const std::string text(digits);
  return strtodC(text.c_str(), nullptr);
}

double strtodC(const char* text, char** end) { return strtod_l(text, end, cLocale()); }

double hexLiteralValue(std::string_view digits) {
  // strtod reads hexadecimal integers too, rounding once and overflowing to infinity.
  return decimalLiteralValue("0x" + std::string(digits));
}

}  // namespace qorvex::awg
