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
  std::size_t format(char* buffer, double value, int precision) const;
  template <typename T>
  std::size_t format(char* buffer, T value, int) const requires std::is_integral_v<T> {
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return finishInteger(buffer, digits, static_cast<std::size_t>(end - digits));
  }

private:
  std::size_t finishInteger(char* buffer, const char* digits, std::size_t length) const;
  // Copies digits [first, last) into out with the locale's grouping; returns the end.
  char* group(char* out, const char* first, const char* last) const;

  char decimalPoint_ = '.';
  char thousandsSep_ = ',';
  std::string grouping_;
};

}  // namespace qorvex::detail
