#pragma once
// Writes the fields of one CSV line. Numbers go through the stream's own
// number output (its locale's decimal point and grouping); a field that holds
// the separator, a double quote, CR or LF is quoted with its quotes doubled,
// so readers keep the columns. Fields without such characters are written
// as they are.
#include "qxInterface/qxCore/save/csv/csv_number_format.hpp"

#include <locale>
#include <ostream>
#include <type_traits>
#include <string>
#include <string_view>

namespace qorvex::detail {

class CsvFields {
public:
  // `out` keeps its locale; call again when locale or separator change.
  void configure(const std::string& separator, const std::locale& locale);

  void separator(std::ostream& out) const { put(out, separator_.data(), separator_.size()); }
  // Straight into the stream's buffer (no sentry per field); a short write
  // marks the stream bad, which the writer's checks report.
  static void put(std::ostream& out, const char* data, std::size_t size) {
    if (out.rdbuf()->sputn(data, static_cast<std::streamsize>(size)) != static_cast<std::streamsize>(size)) {
      out.setstate(std::ios::badbit);
    }
  }
  void text(std::ostream& out, std::string_view value) const;
  // As `out << value` with the configured locale and out's precision.
  template <typename T>
  void number(std::ostream& out, T value) {
    static_assert(!std::is_same_v<T, char> && !std::is_same_v<T, unsigned char> && !std::is_same_v<T, signed char>,
                  "bytes are written as numbers: widen them first");
    char buffer[CsvNumberFormat::kBufferSize];
    std::size_t length = 0;
    if constexpr (std::is_floating_point_v<T>) {
      length = numbers_.format(buffer, static_cast<double>(value), static_cast<int>(out.precision()));
    } else if constexpr (std::is_same_v<T, bool>) {
      length = numbers_.format(buffer, static_cast<unsigned>(value), 0);
    } else {
      length = numbers_.format(buffer, value, 0);
    }
    if (numbersNeedCheck_) {
      text(out, std::string_view(buffer, length));
    } else {
      put(out, buffer, length);
    }
  }
  void real(std::ostream& out, double value, int precision) {
    const auto previous = out.precision(precision);
    number(out, value);
    out.precision(previous);
  }

private:
  bool needsQuotes(std::string_view value) const;

  std::string separator_ = ";";
  bool numbersNeedCheck_ = false;  // the locale's number texts may hold the separator
  CsvNumberFormat numbers_;
};

}  // namespace qorvex::detail
