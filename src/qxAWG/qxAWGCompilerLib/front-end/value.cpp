#include "qxAWG/qxAWGCompilerLib/front-end/value.hpp"

#include "qxAWG/qxAWGCompilerLib/front-end/front_end_exception.hpp"
#include "qxAWG/qxAWGCompilerLib/front-end/number_literal.hpp"

#include <boost/numeric/conversion/converter_policies.hpp>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace qorvex::awg {

namespace {

[[noreturn]] void unknownTag(const char* what) {
  throw ValueException(std::string("unknown value type detected in ") + what);
}

// Optional sign and decimal digits after leading blanks; the magnitude is
// capped just above the 32-bit range so any overflow is seen.
bool parseDecimal(const std::string& text, bool& negative, std::uint64_t& magnitude) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const auto first = i;
  magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    magnitude = std::min<std::uint64_t>(magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0'), 1ull << 40);
  return i > first;
}

}  // namespace

std::int32_t Value::toInt() const {
  switch (tag_) {
    case tagINT: return std::get<std::int32_t>(storage_);
    case tagUINT: return static_cast<std::int32_t>(std::get<std::uint32_t>(storage_));
    case tagBOOL: return std::get<bool>(storage_) ? 1 : 0;
    case tagDOUBLE: {
      const double x = std::get<double>(storage_);
      if (std::isnan(x)) return INT32_MIN;
      if (x <= -2147483649.0) throw boost::numeric::negative_overflow();
      if (x < 2147483648.0) return static_cast<std::int32_t>(std::trunc(x));
      if (x < 4294967296.0) return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::trunc(x)));
      throw boost::numeric::positive_overflow();
    }
    case tagSTRING: {
      bool negative;
      std::uint64_t magnitude;
      if (!parseDecimal(std::get<SharedText>(storage_).str(), negative, magnitude))
        throw std::invalid_argument("invalid stol argument");
      if (magnitude > (negative ? 2147483648ull : 2147483647ull)) throw std::out_of_range("stol argument out of range");
      return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                                : static_cast<std::int64_t>(magnitude));
    }
    default: unknownTag("toInt conversion");
  }
}

std::uint32_t Value::toUint() const {
  switch (tag_) {
    case tagINT: {
      const auto v = std::get<std::int32_t>(storage_);
      if (v < 0) throw boost::numeric::negative_overflow();
      return static_cast<std::uint32_t>(v);
    }
    case tagUINT: return std::get<std::uint32_t>(storage_);
    case tagBOOL: return std::get<bool>(storage_) ? 1 : 0;
    case tagDOUBLE: {
      const double x = std::get<double>(storage_);
      if (std::isnan(x)) return 0;
      if (x <= -1.0) throw boost::numeric::negative_overflow();
      if (x >= 4294967296.0) throw boost::numeric::positive_overflow();
      return static_cast<std::uint32_t>(std::trunc(x));
    }
    case tagSTRING: {
      bool negative;
      std::uint64_t magnitude;
      if (!parseDecimal(std::get<SharedText>(storage_).str(), negative, magnitude))
        throw std::invalid_argument("invalid stoul argument");
      if (magnitude > 4294967295ull) throw std::out_of_range("stoul argument out of range");
      const auto v = static_cast<std::uint32_t>(magnitude);
      return negative ? static_cast<std::uint32_t>(0u - v) : v;
    }
    default: unknownTag("toUint conversion");
  }
}

double Value::toDouble() const {
  switch (tag_) {
    case tagINT: return std::get<std::int32_t>(storage_);
    case tagUINT: return std::get<std::uint32_t>(storage_);
    case tagBOOL: return std::get<bool>(storage_) ? 1.0 : 0.0;
    case tagDOUBLE: return std::get<double>(storage_);
    case tagSTRING: {
      const std::string text = std::get<SharedText>(storage_).str();
      char* end = nullptr;
      errno = 0;
      const double v = strtodC(text.c_str(), &end);
      if (end == text.c_str()) throw std::invalid_argument("invalid stod argument");
      if (errno == ERANGE) throw std::out_of_range("stod argument out of range");
      return v;
    }
    default: unknownTag("toDouble conversion");
  }
}

bool Value::toBool() const {
  switch (tag_) {
    case tagINT: return std::get<std::int32_t>(storage_) != 0;
    case tagUINT: return std::get<std::uint32_t>(storage_) != 0;
    case tagBOOL: return std::get<bool>(storage_);
    case tagDOUBLE: return !(std::fabs(std::get<double>(storage_)) < 2.220446049250313e-16);
    case tagSTRING: return std::get<SharedText>(storage_).str() == "true";
    default: unknownTag("toBool conversion");
  }
}

std::string Value::toString() const {
  switch (tag_) {
    case tagINT: return std::to_string(std::get<std::int32_t>(storage_));
    case tagUINT: return std::to_string(std::get<std::uint32_t>(storage_));
    case tagBOOL: return std::get<bool>(storage_) ? "1" : "0";
    case tagDOUBLE: {
      const double x = std::get<double>(storage_);
      const int size = std::snprintf(nullptr, 0, "%f", x);
      std::string text(static_cast<std::size_t>(size), '\0');
      std::snprintf(text.data(), text.size() + 1, "%f", x);
      return text;
    }
    case tagSTRING: return std::get<SharedText>(storage_).str();
    default: unknownTag("toString conversion");
  }
}

SharedText Value::sharedText() const {
  return tag_ == tagSTRING ? std::get<SharedText>(storage_) : SharedText();
}

bool Value::textIsEmpty() const {
  return tag_ == tagSTRING ? std::get<SharedText>(storage_).empty() : toString().empty();
}

bool Value::operator==(const Value& other) const {
  if (tag_ != other.tag_) return false;
  switch (tag_) {
    case tagINT: return std::get<std::int32_t>(storage_) == std::get<std::int32_t>(other.storage_);
    case tagUINT: return std::get<std::uint32_t>(storage_) == std::get<std::uint32_t>(other.storage_);
    case tagBOOL: return std::get<bool>(storage_) == std::get<bool>(other.storage_);
    case tagDOUBLE:
      return std::fabs(std::get<double>(storage_) - std::get<double>(other.storage_)) < 2.220446049250313e-16;
    case tagSTRING: return std::get<SharedText>(storage_) == std::get<SharedText>(other.storage_);
    default: unknownTag("comparison");
  }
}

}  // namespace qorvex::awg
