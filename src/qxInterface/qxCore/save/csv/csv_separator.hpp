#pragma once
// Which texts may separate the fields of a CSV file: one character that a
// CSV reader can split on and that no field written unquoted holds.
#include <string>

namespace qorvex {

// "" when `separator` may separate CSV fields, else why not, naming it:
// it must be one character (TAB, space, a punctuation mark or a single
// non-ASCII character), not a quote, a line break, a letter, a digit or a
// character of a number (".", "+", "-").
std::string csvSeparatorRefusal(const std::string& separator);

}  // namespace qorvex
