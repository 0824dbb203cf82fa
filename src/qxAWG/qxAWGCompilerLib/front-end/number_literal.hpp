#pragma once
// Values of Cadl number literals (always doubles).
#include <string_view>

namespace qorvex::awg {

// Decimal literal as the C library's strtod reads it in the C locale (overflow gives infinity).
double decimalLiteralValue(std::string_view digits);
// Hexadecimal digits (without "0x") as an unsigned integer rounded to double.
double hexLiteralValue(std::string_view digits);

}  // namespace qorvex::awg
