// Names and listings for parameterized test cases. Left alone, GoogleTest
// shows a case struct as its raw bytes (pointers included), so test names
// change from build to build and cannot be selected with ctest -R.
//
//   void PrintTo(const MyCase& c, std::ostream* os) { test::printFields(c, os); }
//   INSTANTIATE_TEST_SUITE_P(Cases, MyTest, Values(...), test::CaseName());
//
// CaseName uses a case's `name` member where it has one, otherwise its plain
// fields (numbers, texts, flags, enumerators; at most kMaxNameLength
// characters), or the printed value of a scalar parameter. An optional
// prefix says what a bare number means; `.numbered = true` puts the case's
// index first, for tables whose cases differ only in punctuation or length.
#pragma once

#include <gtest/gtest.h>

#include <boost/pfr/core.hpp>

#include <cctype>
#include <functional>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qorvex::test {
namespace detail {

template <class T>
inline constexpr bool isTextV = std::is_convertible_v<const T&, std::string_view>;

template <class T>
inline constexpr bool isStdFunctionV = false;
template <class F>
inline constexpr bool isStdFunctionV<std::function<F>> = true;

template <class T>
concept Callable = isStdFunctionV<T> || std::is_function_v<std::remove_pointer_t<T>> ||
                   (std::is_class_v<T> && requires { &T::operator(); });

template <class T>
concept Range = !isTextV<T> && requires(const T& r) {
  std::begin(r);
  std::end(r);
};

template <class T>
concept Fields = std::is_aggregate_v<T> && std::is_class_v<T> && !Range<T> && !Callable<T>;

template <class T>
inline constexpr bool isPairV = false;
template <class A, class B>
inline constexpr bool isPairV<std::pair<A, B>> = true;

// A value that reads well inside a test name.
template <class T>
inline constexpr bool isNameableV = isTextV<T> || std::is_arithmetic_v<T> || std::is_enum_v<T>;

// Quoted and escaped on one line. GoogleTest would add a char pointer's
// address, and break a text with line feeds over several lines of a listing.
inline void printText(std::string_view text, std::ostream* os) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  *os << '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': *os << "\\\""; break;
      case '\\': *os << "\\\\"; break;
      case '\n': *os << "\\n"; break;
      case '\r': *os << "\\r"; break;
      case '\t': *os << "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          *os << "\\x" << kHex[c >> 4] << kHex[c & 0xF];
        } else {
          *os << ch;
        }
    }
  }
  *os << '"';
}

template <class T>
void printValue(const T& v, std::ostream* os) {
  if constexpr (Callable<T>) {
    *os << "<function>";
  } else if constexpr (std::is_pointer_v<T> && isTextV<T>) {
    if (v == nullptr) {
      *os << "NULL";
    } else {
      printText(v, os);
    }
  } else if constexpr (isTextV<T>) {
    printText(v, os);
  } else if constexpr (std::is_arithmetic_v<T>) {
    ::testing::internal::UniversalPrint(v, os);
  } else if constexpr (std::is_enum_v<T>) {
    *os << +static_cast<std::underlying_type_t<T>>(v);
  } else if constexpr (isPairV<T>) {
    *os << '(';
    printValue(v.first, os);
    *os << ", ";
    printValue(v.second, os);
    *os << ')';
  } else if constexpr (Range<T>) {
    *os << '{';
    const char* separator = " ";
    for (const auto& e : v) {
      *os << separator;
      printValue(e, os);
      separator = ", ";
    }
    *os << " }";
  } else if constexpr (Fields<T>) {
    *os << '{';
    const char* separator = " ";
    boost::pfr::for_each_field(v, [&](const auto& field) {
      *os << separator;
      printValue(field, os);
      separator = ", ";
    });
    *os << " }";
  } else {
    *os << "<value>";
  }
}

template <class T>
void appendNamePart(std::string& out, const T& v) {
  std::ostringstream text;
  if constexpr (std::is_pointer_v<T>) {
    if (v == nullptr) {
      text << "null";
    } else {
      text << std::string_view(v);
    }
  } else if constexpr (isTextV<T>) {
    text << std::string_view(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    text << (v ? "true" : "false");
  } else if constexpr (std::is_enum_v<T>) {
    text << +static_cast<std::underlying_type_t<T>>(v);
  } else {
    text << +v;
  }
  if (!out.empty()) out += '_';
  out += text.str().empty() ? "empty" : text.str();
}

}  // namespace detail

// Letters and digits as they are, a minus sign before a digit as "minus",
// every other run of characters as one '_' (none at either end), "empty"
// for nothing left: always a valid, stable test name.
inline std::string identifier(std::string_view text) {
  std::string out;
  bool gap = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isalnum(c)) {
      if (gap && !out.empty()) out += '_';
      out += static_cast<char>(c);
      gap = false;
    } else if (c == '-' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      if (!out.empty()) out += '_';
      out += "minus";
      gap = false;
    } else {
      gap = true;
    }
  }
  return out.empty() ? "empty" : out;
}

// Prints an aggregate case field by field; callables show as <function>.
template <class T>
void printFields(const T& c, std::ostream* os) {
  static_assert(detail::Fields<T>, "printFields wants an aggregate case struct");
  detail::printValue(c, os);
}

// The name generator for INSTANTIATE_TEST_SUITE_P.
struct CaseName {
  static constexpr std::size_t kMaxNameLength = 80;
  std::string_view prefix = {};
  bool numbered = false;

  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& info) const {
    const P& c = info.param;
    std::string text;
    if constexpr (requires { std::string_view(c.name); }) {
      text = std::string_view(c.name);
    } else if constexpr (detail::Fields<P>) {
      boost::pfr::for_each_field(c, [&](const auto& field) {
        using Field = std::remove_cvref_t<decltype(field)>;
        if constexpr (detail::isNameableV<Field>) {
          detail::appendNamePart(text, field);
        }
      });
    } else {
      text = ::testing::PrintToString(c);
    }
    std::string name = identifier(std::string(prefix) + (prefix.empty() ? "" : "_") + text);
    if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
    while (name.back() == '_') name.pop_back();
    return numbered ? std::to_string(info.index) + "_" + name : name;
  }
};

}  // namespace qorvex::test
