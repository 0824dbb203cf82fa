#pragma once
// Text forms of setting values in the settings document: scalars, complex
// values and vectors of the nine element types, written and parsed.
#include "qxInterface/qxCore/settings/settings_document.hpp"

#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qorvex {

class CoreVectorData;

// 17 significant digits, shorter of fixed and exponent form; NaN as "nan".
std::string formatSettingScalar(double value);
// The whole text (white space around it allowed) as a double; NaN when it
// is no number.
double parseSettingScalar(const std::string& text);

// Element with children real and imag and attribute complextype "double".
void putComplexSetting(SettingsTree& element, std::complex<double> value);
// real and imag of a complex element; throws QXException naming a missing
// or non-numeric part.
std::complex<double> readComplexSetting(const SettingsTree& element);

// Writes the vector's text and vectortype; false for an element type code
// without a text form (nothing is written then).
bool putVectorSetting(SettingsTree& nodes, const std::string& elementPath, const CoreVectorData& vector);

// The element type code of a vectortype text: a whole integer text is the
// code itself, else one of the type names (QXException otherwise).
std::uint32_t parseVectorType(const std::string& text);

struct ParsedVector {
  std::uint32_t elementType = 0;
  std::vector<std::uint8_t> bytes;  // elements in host order
  std::uint64_t count = 0;
};

// Parses a vector text by element type code 0 to 8. Tokens are split at ","
// (empty ones dropped); a token without a number throws std::invalid_argument,
// one outside the element type's range (negatives for the unsigned types)
// std::out_of_range, a complex element without "|" std::invalid_argument.
// Asciiz takes the whole text plus one NUL.
ParsedVector parseVectorText(std::uint32_t elementType, const std::string& text);

}  // namespace qorvex
