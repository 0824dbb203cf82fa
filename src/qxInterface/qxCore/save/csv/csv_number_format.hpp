#pragma once
// Number texts equal to what an std::ostream imbued with a locale writes
// (libstdc++'s num_put: "%.*g" for doubles, the locale's decimal point, and
// its digit grouping on the integer digits), made with std::to_chars: the
// stream's facet machinery costs several times more per field.
#include <charconv>
#include <cstdint>
#include <locale>
#include <string>
#include <string_view>
#include <type_traits>

namespace qorvex::detail {

class CsvNumberFormat {
public:
  static constexpr std::size_t kBufferSize = 128;

  explicit CsvNumberFormat(const std::locale& locale = std::locale::classic());

  // Writes the text into `buffer` (kBufferSize chars); returns its length.
  // A locale with the point '.' and no grouping takes the text as to_chars
  // writes it, in place.
  std::size_t format(char* buffer, double value, int precision) const {
    const auto end = std::to_chars(buffer, buffer + kBufferSize, value, std::chars_format::general, precision).ptr;
    const auto length = static_cast<std::size_t>(end - buffer);
    return asWritten_ ? length : localize(buffer, length);
  }
  template <typename T>
  std::size_t format(char* buffer, T value, int) const requires std::is_integral_v<T> {
    const auto end = std::to_chars(buffer, buffer + kBufferSize, value).ptr;
    const auto length = static_cast<std::size_t>(end - buffer);
    return grouping_.empty() ? length : groupInteger(buffer, length);
  }

private:
  // The locale's point and grouping put into a double's text in `buffer`.
  std::size_t localize(char* buffer, std::size_t length) const;
  std::size_t groupInteger(char* buffer, std::size_t length) const;
  // Copies digits [first, last) into out with the locale's grouping; returns the end.
  char* group(char* out, const char* first, const char* last) const;

  char decimalPoint_ = '.';
  char thousandsSep_ = ',';
  std::string grouping_;
  bool asWritten_ = true;  // the point is '.' and there is no grouping
};

}  // namespace qorvex::detail
