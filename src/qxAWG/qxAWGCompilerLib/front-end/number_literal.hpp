#pragma once
// Values of Cadl number literals (always doubles).
#include <string_view>

namespace qorvex::awg {

// Literal text as the C library's strtod reads it in the C locale (overflow gives infinity).
double decimalLiteralValue(std::string_view digits);
// strtod in the C locale, whatever locale the host process set.
double strtodC(const char* text, char** end);
// Hexadecimal digits (without "0x") as an unsigned integer rounded to double.
double hexLiteralValue(std::string_view digits);

}  // namespace qorvex::awg
