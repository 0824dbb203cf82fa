#include "qxInterface/qxCore/save/csv/csv_number_format.hpp"

#include <climits>
#include <cstring>

namespace qorvex::detail {

CsvNumberFormat::CsvNumberFormat(const std::locale& locale) {
  const auto& punct = std::use_facet<std::numpunct<char>>(locale);
  decimalPoint_ = punct.decimal_point();
  thousandsSep_ = punct.thousands_sep();
  grouping_ = punct.grouping();
  // A first group size of 0 or CHAR_MAX means no grouping at all.
  if (!grouping_.empty() && (grouping_[0] <= 0 || grouping_[0] == CHAR_MAX)) grouping_.clear();
  asWritten_ = decimalPoint_ == '.' && grouping_.empty();
}

char* CsvNumberFormat::group(char* out, const char* first, const char* last) const {
  const auto count = static_cast<std::size_t>(last - first);
  // Group sizes from the right: each entry of the grouping, the last repeated,
  // until an entry of 0 or CHAR_MAX ends the grouping.
  std::size_t sizes[64];
  std::size_t groups = 0;
  std::size_t covered = 0;
  std::size_t index = 0;
  while (groups < 64) {
    const char g = grouping_[std::min(index, grouping_.size() - 1)];
    if (g <= 0 || g == CHAR_MAX) break;
    if (covered + static_cast<std::size_t>(g) >= count) break;
    sizes[groups++] = static_cast<std::size_t>(g);
    covered += static_cast<std::size_t>(g);
    if (index < grouping_.size()) ++index;
  }
  const std::size_t head = count - covered;
  std::memcpy(out, first, head);
  out += head;
  const char* in = first + head;
  for (std::size_t k = groups; k > 0; --k) {
    *out++ = thousandsSep_;
    std::memcpy(out, in, sizes[k - 1]);
    out += sizes[k - 1];
    in += sizes[k - 1];
  }
  return out;
}

std::size_t CsvNumberFormat::groupInteger(char* buffer, std::size_t length) const {
  char digits[32];
  std::memcpy(digits, buffer, length);
  char* out = buffer;
  const char* first = digits;
  if (*first == '-') *out++ = *first++;
  out = group(out, first, digits + length);
  return static_cast<std::size_t>(out - buffer);
}

std::size_t CsvNumberFormat::localize(char* buffer, std::size_t length) const {
  if (grouping_.empty()) {
    if (char* point = static_cast<char*>(std::memchr(buffer, '.', length))) *point = decimalPoint_;
    return length;
  }
  char text[kBufferSize];
  std::memcpy(text, buffer, length);
  char* point = static_cast<char*>(std::memchr(text, '.', length));
  if (point != nullptr) *point = decimalPoint_;
  // As num_put: no grouping for forms like 2e+20 (no point, exponent at once).
  const bool groupIt = !grouping_.empty() &&
                       (point != nullptr || length < 3 ||
                        (text[1] >= '0' && text[1] <= '9' && text[2] >= '0' && text[2] <= '9'));
  if (!groupIt) {
    std::memcpy(buffer, text, length);
    return length;
  }
  std::size_t offset = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  char* out = buffer;
  if (offset == 1) *out++ = text[0];
  const char* integerEnd = point != nullptr ? point : text + length;
  out = group(out, text + offset, integerEnd);
  const auto rest = static_cast<std::size_t>(text + length - integerEnd);
  std::memcpy(out, integerEnd, rest);
  return static_cast<std::size_t>(out + rest - buffer);
}

}  // namespace qorvex::detail
