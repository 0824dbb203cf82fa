#pragma once
// Writes the fields of one CSV line. Numbers are written as an ostream with
// the configured locale writes them (its decimal point and grouping); a
// field that holds the separator, a double quote, CR or LF is quoted with its
// quotes doubled, so readers keep the columns. Fields without such
// characters are written as they are.
#include "qxInterface/qxCore/save/csv/csv_number_format.hpp"
#include "qxInterface/qxCore/save/csv/csv_output.hpp"

#include <locale>
#include <string>
#include <string_view>
#include <type_traits>

namespace qorvex::detail {

class CsvFields {
public:
  // Call again when locale or separator change.
  void configure(const std::string& separator, const std::locale& locale);

  void separator(CsvOutput& out) const {
    if (separator_.size() == 1) {
      out.put(separator_[0]);
    } else {
      out.put(separator_);
    }
  }
  const std::string& separatorText() const noexcept { return separator_; }
  void text(CsvOutput& out, std::string_view value) const;
  // The field as text() writes it.
  std::string quoted(std::string_view value) const;
  // As `stream << value` with the configured locale and out's precision,
  // formatted in place.
  template <typename T>
  void number(CsvOutput& out, T value) {
    static_assert(!std::is_same_v<T, char> && !std::is_same_v<T, unsigned char> && !std::is_same_v<T, signed char>,
                  "bytes are written as numbers: widen them first");
    if (numbersNeedCheck_) {
      char buffer[CsvNumberFormat::kBufferSize];
      text(out, std::string_view(buffer, format(buffer, value, out.precision())));
      return;
    }
    char* at = out.room(CsvNumberFormat::kBufferSize);
    out.advance(at + format(at, value, out.precision()));
  }
  void real(CsvOutput& out, double value, int precision) {
    const auto previous = out.precision(precision);
    number(out, value);
    out.precision(previous);
  }
  // The number's text into `buffer` (CsvNumberFormat::kBufferSize chars), as
  // number() writes it unquoted; returns its length.
  template <typename T>
  std::size_t format(char* buffer, T value, int precision) const {
    if constexpr (std::is_floating_point_v<T>) {
      return numbers_.format(buffer, static_cast<double>(value), precision);
    } else if constexpr (std::is_same_v<T, bool>) {
      return numbers_.format(buffer, static_cast<unsigned>(value), 0);
    } else {
      return numbers_.format(buffer, value, 0);
    }
  }

private:
  bool needsQuotes(std::string_view value) const;

  std::string separator_ = ";";
  bool numbersNeedCheck_ = false;  // the locale's number texts may hold the separator
  CsvNumberFormat numbers_;
};

}  // namespace qorvex::detail
