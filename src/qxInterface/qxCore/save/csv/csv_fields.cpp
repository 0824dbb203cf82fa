#include "qxInterface/qxCore/save/csv/csv_fields.hpp"

namespace qorvex::detail {

void CsvFields::configure(const std::string& separator, const std::locale& locale) {
  separator_ = separator;
  numbers_ = CsvNumberFormat(locale);
  const auto& punct = std::use_facet<std::numpunct<char>>(locale);
  // Characters that a number text can hold in this locale.
  std::string numberChars = "0123456789+-.eEinfaINFA";
  numberChars += punct.decimal_point();
  if (!punct.grouping().empty()) numberChars += punct.thousands_sep();
  numbersNeedCheck_ = separator_.find_first_of(numberChars) != std::string::npos;
}

bool CsvFields::needsQuotes(std::string_view value) const {
  if (value.find_first_of("\"\r\n") != std::string_view::npos) return true;
  return !separator_.empty() && value.find(separator_) != std::string_view::npos;
}

void CsvFields::text(CsvOutput& out, std::string_view value) const {
  if (!needsQuotes(value)) {
    out.put(value);
    return;
  }
  out.put('"');
  for (const char c : value) {
    if (c == '"') out.put('"');
    out.put(c);
  }
  out.put('"');
}

std::string CsvFields::quoted(std::string_view value) const {
  if (!needsQuotes(value)) return std::string(value);
  std::string text = "\"";
  for (const char c : value) {
    if (c == '"') text += '"';
    text += c;
  }
  text += '"';
  return text;
}

}  // namespace qorvex::detail
