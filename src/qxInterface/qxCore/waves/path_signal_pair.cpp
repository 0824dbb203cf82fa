#include "qxInterface/qxCore/waves/path_signal_pair.hpp"

#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <vector>

#include "qxInterface/qxCore/nodes/node_errors.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/ascii_case.hpp"

namespace qorvex {
namespace {

std::vector<std::string> splitNonEmpty(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

[[noreturn]] void throwIndexError(const char* what, std::size_t level, const std::string& path) {
  ::boost::throw_exception(
      QXAPIException(std::string(what) + " at level " + std::to_string(level) + " in path " + path),
      ::boost::source_location("PathSignalPair", 0, "extractIndexFromPathLevel"));
}

// printf into a string of whatever length the value needs.
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, args);
  va_end(args);
  return text;
}

void eraseFirst(std::string& text, const std::string& what, const std::string& with) {
  if (const auto at = text.find(what); at != std::string::npos) text.replace(at, what.size(), with);
}

const boost::regex& powerUnitExpression() {
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& expression = *new boost::regex("(&#178;|&#179;|\\^)");
  return expression;
}
// Compiled when the library loads.
[[maybe_unused]] const boost::regex& powerUnitAtLoad = powerUnitExpression();

}  // namespace

std::string deviceIdFromPath(const std::string& path) {
  // Runs for every polled event: the pieces are looked at in place.
  std::size_t start = 0;
  while (start < path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view piece(path.data() + start, end - start);
    if (piece.size() >= 4 && (piece[0] | 0x20) == 'd' && (piece[1] | 0x20) == 'e' && (piece[2] | 0x20) == 'v' &&
        std::isdigit(static_cast<unsigned char>(piece[3]))) {
      std::string device(piece);
      for (char& c : device) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      return device;
    }
    start = end + 1;
  }
  return {};
}

std::uint64_t extractIndexFromPathLevel(const std::string& path, std::size_t level) {
  const std::vector<std::string> pieces = splitNonEmpty(path, '/');
  if (level >= pieces.size()) throwIndexError("Index not found", level, path);
  const std::string& piece = pieces[level];
  if (!std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throwIndexError("Invalid index string", level, path);
  }
  return boost::lexical_cast<std::uint64_t>(piece);
}

PathSignalPair::PathSignalPair(std::string path, const std::string& specification) : path(std::move(path)) {
  parseSignal(specification, false);
}

PathSignalPair::PathSignalPair(const std::string& specification) { parseSignal(specification, true); }

void PathSignalPair::parseSignal(const std::string& specification, bool hasPath) {
  static const std::array<const char*, 7> kOperations{"avg", "fft", "std", "pwr", "replace", "sd", "comp"};
  const std::vector<std::string> pieces = splitNonEmpty(specification, '.');
  std::size_t next = 0;
  if (hasPath && !pieces.empty()) path = pieces[next++];
  const bool local = asciiStartsWithIgnoringCase(path, "/local");
  auto isOperation = [local](const std::string& piece) {
    return !local && std::find(kOperations.begin(), kOperations.end(), piece) != kOperations.end();
  };
  if (next < pieces.size() && !isOperation(pieces[next])) {
    signal = fullSignal = pieces[next++];
  }
  operations.clear();
  for (; next < pieces.size(); ++next) {
    operations.push_back(pieces[next]);
    if (!fullSignal.empty()) fullSignal += ".";
    fullSignal += pieces[next];
  }
}

std::uint32_t extractSignalBit(std::uint32_t word, int index) {
  if (index >= 100 && index <= 117) return (word >> (index - 100)) & 1u;
  if (index == 118) return word >> 18;
  throwExceptionIllegalIndex(static_cast<std::uint64_t>(static_cast<std::int64_t>(index)));
}

SiPrefix formatWithSiPrefix(double value, const std::string& unit) {
  const bool power = boost::regex_search(unit, powerUnitExpression());
  const double a = std::fabs(value);
  if (a == 0.0 || !std::isnormal(a)) return {};
  const long e = static_cast<long>(std::log10(a));
  struct Row {
    const char* letter;
    const char* power;
    double scale;
  };
  auto pick = [&]() -> Row {
    if (e >= 24) return {"Y", "e24", 1e-24};
    if (e >= 21) return {"Z", "e21", 1e-21};
    if (e >= 15) return {"P", "e15", 1e-15};
    if (e >= 12) return {"T", "e12", 1e-12};
    if (e >= 9) return {"G", "e9", 1e-9};
    if (e >= 6) return {"M", "e6", 1e-6};
    if (e >= 3) return {"k", "e3", 1e-3};
    if (e >= 0 && a >= 1) return {"", "", 1.0};
    if (e >= 0 || e > -3) return {"m", "e-3", 1e3};
    if (e > -6) return {"&#956;", "e-6", 1e6};
    if (e > -9) return {"n", "e-9", 1e9};
    if (e > -12) return {"p", "e-12", 1e12};
    if (e > -15) return {"f", "e-15", 1e15};
    if (e > -18) return {"a", "e-18", 1e18};
    if (e > -21) return {"z", "e-21", 1e21};
    return {"y", "e-24", 1e24};
  };
  const Row row = pick();
  return {power ? row.power : row.letter, row.scale};
}

FormattedValue formatFixedWidthValue(double value, bool useSiPrefix, const std::string& unit, unsigned precision) {
  const int digits = unit == "Hz" ? 12 : static_cast<int>(precision);
  if (std::isnan(value)) return {format("%14s", "NaN"), {}};
  if (useSiPrefix) {
    const SiPrefix si = formatWithSiPrefix(value, unit);
    return {format("% 14.*f", digits, value * si.scale), si.prefix};
  }
  const double a = std::fabs(value);
  std::string text;
  if (a == 0.0 || (a >= 1e-8 && a < 1e11)) {
    text = format("% 14.*f", digits, value);
  } else if (a >= 1e11 && a < 1e100) {
    text = format("% 14.8e", value);
    eraseFirst(text, "e+", "e");
  } else if (a >= 1e100) {
    text = format("% 14.7e", value);
    eraseFirst(text, "e+", "e");
  } else if (a >= 1e-9) {
    text = format("% 14.8e", value);
    eraseFirst(text, "e-0", "e-");
  } else if (a >= 1e-99) {
    text = format("% 14.7e", value);
  } else {
    text = format("% 14.6e", value);
  }
  return {text, {}};
}

}  // namespace qorvex
