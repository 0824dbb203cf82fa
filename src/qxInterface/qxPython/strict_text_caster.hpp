#pragma once
// Every std::string taken from Python (bound call arguments and casts alike)
// is strict UTF-8: a str holding a lone surrogate is refused with the
// library's invalid-argument error instead of pybind11's TypeError listing
// the overloads or its bare cast error. The build includes this header first
// in every source of the extension, so that no source sees pybind11's own
// caster for std::string.
#include <pybind11/cast.h>

#include <string>
#include <string_view>

namespace qorvex::python {

// The UTF-8 of a str, kept by the str itself; a lone surrogate raises
// QXException (invalid argument) naming `subject` and the surrogate's position.
std::string_view strictUtf8(pybind11::handle text, std::string_view subject);

}  // namespace qorvex::python

namespace pybind11::detail {

template <>
class type_caster<std::string> : public string_caster<std::string> {
 public:
  bool load(handle src, bool convert) {
    if (src && PyUnicode_Check(src.ptr())) {
      const std::string_view utf8 = qorvex::python::strictUtf8(src, "A text argument");
      value.assign(utf8.data(), utf8.size());
      return true;
    }
    return string_caster<std::string>::load(src, convert);
  }
};

}  // namespace pybind11::detail
