#pragma once
// Natural order of names: runs of digits compare as numbers, so "dev2"
// sorts before "dev10" and a digit before any other character.
#include <string>
#include <string_view>

namespace qorvex {

// Negative, zero or positive as `a` sorts before, with or after `b`.
// Equal numbers with different leading zeros ("a01", "a1") compare 0.
int naturalCompareCStrings(const char* a, const char* b);
int naturalCompare(std::string_view a, std::string_view b);

// Strict weak order for maps and sorted lists: natural order first, names
// that compare equal in it ("a01", "a1") are told apart byte-wise so that no
// two different names collapse into one entry.
struct NaturalLess {
  bool operator()(std::string_view a, std::string_view b) const {
    const int c = naturalCompare(a, b);
    return c != 0 ? c < 0 : a < b;
  }
};

}  // namespace qorvex
