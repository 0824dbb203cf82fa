#pragma once
// Writes the fields of one CSV line. Numbers go through the stream's own
// number output (its locale's decimal point and grouping); a field that holds
// the separator, a double quote, CR or LF is quoted with its quotes doubled,
// so readers keep the columns. Fields without such characters are written
// as they are.
#include <locale>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace qorvex::detail {

class CsvFields {
public:
  // `out` keeps its locale; call again when locale or separator change.
  void configure(const std::string& separator, const std::locale& locale);

  void separator(std::ostream& out) const { out.write(separator_.data(), static_cast<std::streamsize>(separator_.size())); }
  void text(std::ostream& out, std::string_view value) const;
  template <typename T>
  void number(std::ostream& out, T value) {
    if (!numbersNeedCheck_) {
      out << value;
      return;
    }
    scratch_.str(std::string());
    scratch_.precision(out.precision());
    scratch_ << value;
    text(out, scratch_.str());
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
  std::ostringstream scratch_;
};

}  // namespace qorvex::detail
