#include "utils/path_index/level_pattern.hpp"

namespace qorvex {

// One pass with backtracking to the last '*': on a mismatch that '*' absorbs
// one more character of the name. Linear in practice, allocates nothing.
bool levelPatternMatches(std::string_view token, std::string_view name) noexcept {
  std::size_t t = 0;
  std::size_t n = 0;
  std::size_t starToken = std::string_view::npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    if (t < token.size() && token[t] == '*') {
      starToken = t++;
      starName = n;
    } else if (t < token.size() && token[t] == name[n]) {
      ++t;
      ++n;
    } else if (starToken != std::string_view::npos) {
      t = starToken + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (t < token.size() && token[t] == '*') ++t;
  return t == token.size();
}

}  // namespace qorvex
