#pragma once
// Matching of one path level against a token in which '*' stands for any run
// of characters (also none). Byte-wise, case-sensitive, no escapes.
#include <string_view>

namespace qorvex {

bool levelPatternMatches(std::string_view token, std::string_view name) noexcept;

}  // namespace qorvex
