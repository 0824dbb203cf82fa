#pragma once
// Helpers over node paths and signal specifications: device ids, path level
// indexes, the split of "path.signal.operations", trigger bits of sample
// words and fixed-width number formatting.
#include <cstdint>
#include <deque>
#include <string>

namespace qorvex {

// The first path level "dev<digit>..." (any case), lower-cased; empty if none.
std::string deviceIdFromPath(const std::string& path);

// The number at `level` (0 = first non-empty level); throws QXAPIException
// when the level is missing or not all digits.
std::uint64_t extractIndexFromPathLevel(const std::string& path, std::size_t level);

// A signal specification split into node path, base signal and operations.
struct PathSignalPair {
  // `path` given; the specification holds no path part.
  PathSignalPair(std::string path, const std::string& specification);
  // The specification starts with its path part.
  explicit PathSignalPair(const std::string& specification);

  void parseSignal(const std::string& specification, bool hasPath);

  std::string path;
  std::string signal;
  std::string fullSignal;
  // Filled and read by the measurement modules.
  std::string moduleText0;
  std::string moduleText1;
  std::deque<std::string> operations;
  bool moduleFlag0 = true;
  std::uint64_t moduleWord = 0;
  bool moduleFlag1 = false;
};

// Index 100..117: that bit of the word; 118: the word shifted right by 18;
// others throw the illegal-signal-index error.
std::uint32_t extractSignalBit(std::uint32_t word, int index);

struct SiPrefix {
  std::string prefix;
  double scale = 1.0;
};

struct FormattedValue {
  std::string text;
  std::string prefix;
};

// SI letter (or power-of-ten text for units with "^", "&#178;", "&#179;") and
// the factor that brings the value into its range.
SiPrefix formatWithSiPrefix(double value, const std::string& unit);
// The value in a column 14 characters wide (fixed or exponential form).
FormattedValue formatFixedWidthValue(double value, bool useSiPrefix, const std::string& unit,
                                     unsigned precision);

}  // namespace qorvex
