#pragma once
// Case-sensitive expressions over texts other than node paths, built at load.
#include <boost/regex.hpp>

namespace qorvex::tables {

// Superscript markers in unit texts: "&#178;", "&#179;" or "^".
const boost::regex& unitSuperscriptRegex();
// A dot followed by one digit, capturing the digit.
const boost::regex& dotDigitRegex();

}  // namespace qorvex::tables
