#include "qxInterface/qxCore/nodes/natural_compare.hpp"

#include <cstddef>
#include <string_view>

namespace qorvex {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Compares two digit runs as numbers of any length: leading zeros dropped,
// then the longer run is larger, then digit by digit.
int compareNumbers(std::string_view a, std::string_view b) {
  auto strip = [](std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == '0') ++i;
    return s.substr(i);
  };
  a = strip(a);
  b = strip(b);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = isDigit(a[i]);
    const bool db = isDigit(b[j]);
    if (da && db) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && isDigit(a[ie])) ++ie;
      while (je < b.size() && isDigit(b[je])) ++je;
      const int c = compareNumbers(a.substr(i, ie - i), b.substr(j, je - j));
      if (c != 0) return c;
      i = ie;
      j = je;
      continue;
    }
    if (da) return -1;
    if (db) return 1;
    if (a[i] != b[j]) return static_cast<int>(static_cast<signed char>(a[i])) - static_cast<signed char>(b[j]);
    ++i;
    ++j;
  }
  if (j < b.size()) return -1;
  if (i < a.size()) return 1;
  return 0;
}

}  // namespace

int naturalCompareCStrings(const char* a, const char* b) {
  return compare(a ? std::string_view(a) : std::string_view(), b ? std::string_view(b) : std::string_view());
}

int naturalCompare(std::string_view a, std::string_view b) { return compare(a, b); }

}  // namespace qorvex
