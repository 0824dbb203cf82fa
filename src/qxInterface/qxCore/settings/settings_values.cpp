#include "qxInterface/qxCore/settings/settings_values.hpp"

#include "io/protocol/device/qxcom/vector_element_type.hpp"
#include "qxInterface/qxCore/waves/core_vector_data.hpp"
#include "utils/exception/qx_exception.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace qorvex {

namespace {

// Never destroyed: threads left running at exit may still read them.
const auto& kAttributes = *new std::string("<xmlattr>");

template <class T>
void appendElement(ParsedVector& out, T value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  out.bytes.insert(out.bytes.end(), p, p + sizeof(T));
  ++out.count;
}

template <class T>
T elementAt(const std::uint8_t* data, std::size_t index) {
  T value;
  std::memcpy(&value, data + index * sizeof(T), sizeof(T));
  return value;
}

const char* skipSpace(const char* p) {
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Unsigned token: sign "+" allowed, characters after the number ignored,
// anything beyond `maximum` or negative is out of range.
std::uint64_t parseUnsigned(const std::string& token, std::uint64_t maximum, const char* name) {
  const char* start = skipSpace(token.c_str());
  const bool negative = *start == '-';
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(start, &end, 10);
  if (end == start) throw std::invalid_argument(std::string("invalid ") + name + " argument");
  if (negative || errno == ERANGE || value > maximum)
    throw std::out_of_range(std::string(name) + " argument out of range");
  return value;
}

template <class T>
T parseFloating(const std::string& token, const char* name) {
  const char* start = token.c_str();
  errno = 0;
  char* end = nullptr;
  const T value = std::is_same_v<T, float> ? std::strtof(start, &end) : std::strtod(start, &end);
  if (end == start) throw std::invalid_argument(std::string("invalid ") + name + " argument");
  if (errno == ERANGE) throw std::out_of_range(std::string(name) + " argument out of range");
  return value;
}

// A complex part: the whole text must be one number (or nan/inf), no white space.
template <class T>
T parseComplexPart(const std::string& part) {
  const auto bad = [] {
    return std::invalid_argument("bad lexical cast: source type value could not be interpreted as target");
  };
  if (part.empty() || std::isspace(static_cast<unsigned char>(part.front())) ||
      part.find_first_of("xX") != std::string::npos)
    throw bad();
  errno = 0;
  char* end = nullptr;
  const T value = std::is_same_v<T, float> ? std::strtof(part.c_str(), &end) : std::strtod(part.c_str(), &end);
  if (end != part.c_str() + part.size()) throw bad();
  if (errno == ERANGE && std::isinf(value)) throw std::out_of_range("complex part out of range: " + part);
  return value;
}

template <class T>
void appendComplexToken(ParsedVector& out, const std::string& token) {
  const auto bar = token.find('|');
  if (bar == std::string::npos)
    throw std::invalid_argument("complex vector element '" + token + "' has no '|' between its parts");
  appendElement(out, parseComplexPart<T>(token.substr(0, bar)));
  appendElement(out, parseComplexPart<T>(token.substr(bar + 1)));
  --out.count;  // two parts, one element
}

template <class T>
void joinElements(std::ostringstream& text, const std::uint8_t* data, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i) text << ',';
    const T value = elementAt<T>(data, i);
    if constexpr (std::is_same_v<T, std::uint8_t>) {
      text << static_cast<unsigned>(value);
    } else {
      text << value;
    }
  }
}

template <class T>
void joinComplexElements(std::ostringstream& text, const std::uint8_t* data, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i) text << ',';
    text << elementAt<T>(data, 2 * i) << '|' << elementAt<T>(data, 2 * i + 1);
  }
}

}  // namespace

std::string formatSettingScalar(double value) {
  if (std::isnan(value)) return "nan";
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.precision(17);
  text << value;
  return text.str();
}

double parseSettingScalar(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double value = 0;
  if (!(in >> value)) return std::numeric_limits<double>::quiet_NaN();
  in >> std::ws;
  if (!in.eof()) return std::numeric_limits<double>::quiet_NaN();
  return value;
}

void putComplexSetting(SettingsTree& element, std::complex<double> value) {
  element = SettingsTree();
  element.put("real", formatSettingScalar(value.real()));
  element.put("imag", formatSettingScalar(value.imag()));
  element.put(kAttributes + ".complextype", "double");
}

std::complex<double> readComplexSetting(const SettingsTree& element) {
  double parts[2] = {0, 0};
  const char* names[2] = {"real", "imag"};
  for (int i = 0; i < 2; ++i) {
    auto child = element.get_child_optional(names[i]);
    if (!child) QX_THROW(QXException(std::string("complex value without '") + names[i] + "'"));
    parts[i] = parseSettingScalar(child->data());
    if (std::isnan(parts[i]) && child->data() != "nan")
      QX_THROW(QXException(std::string("complex value whose '") + names[i] + "' is no number: '" + child->data() +
                           "'"));
  }
  return {parts[0], parts[1]};
}

bool putVectorSetting(SettingsTree& nodes, const std::string& elementPath, const CoreVectorData& vector) {
  const std::uint32_t type = vector.elementType;
  const std::size_t size = vectorElementTypeSize(type);
  if (size == 0) return false;
  // Never destroyed: a thread left running at exit may still read it.
  static const auto& none = *new std::vector<std::uint8_t>();
  const auto& bytes = vector.data() ? *vector.data() : none;
  const std::size_t count = bytes.size() / size;
  const std::uint8_t* data = bytes.data();
  std::ostringstream text;
  text.imbue(std::locale::classic());
  std::string typeText;
  switch (type) {
    case QX_VECTOR_ELEMENT_TYPE_UINT8: joinElements<std::uint8_t>(text, data, count); break;
    case QX_VECTOR_ELEMENT_TYPE_UINT16: joinElements<std::uint16_t>(text, data, count); break;
    case QX_VECTOR_ELEMENT_TYPE_UINT32: joinElements<std::uint32_t>(text, data, count); break;
    case QX_VECTOR_ELEMENT_TYPE_UINT64: joinElements<std::uint64_t>(text, data, count); break;
    case QX_VECTOR_ELEMENT_TYPE_FLOAT: joinElements<float>(text, data, count); break;
    case QX_VECTOR_ELEMENT_TYPE_DOUBLE: joinElements<double>(text, data, count); break;
    case QX_VECTOR_ELEMENT_TYPE_ASCIIZ:
      // An empty vector has no bytes to scan (strnlen wants a valid pointer).
      if (count != 0) text << std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), count));
      typeText = "6";
      break;
    case QX_VECTOR_ELEMENT_TYPE_COMPLEX_FLOAT: joinComplexElements<float>(text, data, count); break;
    case QX_VECTOR_ELEMENT_TYPE_COMPLEX_DOUBLE: joinComplexElements<double>(text, data, count); break;
    default: return false;
  }
  if (typeText.empty()) typeText = elementTypeToString(type);
  SettingsTree& element = nodes.put(elementPath, text.str());
  element.put(kAttributes + ".vectortype", typeText);
  return true;
}

std::uint32_t parseVectorType(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  std::int64_t code = 0;
  if (in >> code && (in >> std::ws).eof()) {
    if (code < 0 || code > std::numeric_limits<std::uint32_t>::max())
      return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(code);
  }
  return stringToElementType(text);
}

ParsedVector parseVectorText(std::uint32_t elementType, const std::string& text) {
  ParsedVector out;
  out.elementType = elementType;
  if (elementType == QX_VECTOR_ELEMENT_TYPE_ASCIIZ) {
    out.bytes.assign(text.begin(), text.end());
    out.bytes.push_back(0);
    out.count = out.bytes.size();
    return out;
  }
  if (vectorElementTypeSize(elementType) == 0)
    throw std::invalid_argument("unsupported vector element type " + std::to_string(elementType));
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string token = text.substr(start, comma - start);
    start = comma + 1;
    if (token.empty()) continue;
    switch (elementType) {
      case QX_VECTOR_ELEMENT_TYPE_UINT8:
        appendElement(out, static_cast<std::uint8_t>(parseUnsigned(token, 0xFF, "stoul")));
        break;
      case QX_VECTOR_ELEMENT_TYPE_UINT16:
        appendElement(out, static_cast<std::uint16_t>(parseUnsigned(token, 0xFFFF, "stoul")));
        break;
      case QX_VECTOR_ELEMENT_TYPE_UINT32:
        appendElement(out, static_cast<std::uint32_t>(parseUnsigned(token, 0xFFFFFFFFu, "stoul")));
        break;
      case QX_VECTOR_ELEMENT_TYPE_UINT64:
        appendElement(out, parseUnsigned(token, std::numeric_limits<std::uint64_t>::max(), "stoull"));
        break;
      case QX_VECTOR_ELEMENT_TYPE_FLOAT: appendElement(out, parseFloating<float>(token, "stof")); break;
      case QX_VECTOR_ELEMENT_TYPE_DOUBLE: appendElement(out, parseFloating<double>(token, "stod")); break;
      case QX_VECTOR_ELEMENT_TYPE_COMPLEX_FLOAT: appendComplexToken<float>(out, token); break;
      default: appendComplexToken<double>(out, token); break;
    }
  }
  return out;
}

}  // namespace qorvex
