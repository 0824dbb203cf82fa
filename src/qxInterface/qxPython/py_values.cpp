#include "qxInterface/qxPython/py_values.hpp"

#include <pybind11/numpy.h>

#include <cstring>
#include <string_view>

#include "io/protocol/device/qxcom/vector_element_type.hpp"
#include "qorvex/result_codes.h"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/quoted_input.hpp"

namespace qorvex::python {

void VectorArgument::keepPrivateCopy() {
  const std::size_t bytes = count * vectorElementTypeSize(static_cast<std::uint32_t>(elementType));
  const auto* first = static_cast<const std::uint8_t*>(data);
  keepAlive = std::make_shared<std::vector<std::uint8_t>>(first, first + bytes);
  data = keepAlive->data();
}

namespace {

// Element code by kind and item size; signed integers travel as the unsigned
// code of their width, their bytes unchanged.
std::optional<std::int32_t> elementCodeFor(const py::dtype& dtype) {
  const char kind = dtype.kind();
  const auto size = dtype.itemsize();
  if (kind == 'i' || kind == 'u') {
    switch (size) {
      case 1: return 0;
      case 2: return 1;
      case 4: return 2;
      case 8: return 3;
      default: return std::nullopt;
    }
  }
  if (kind == 'f') {
    if (size == 4) return 4;
    if (size == 8) return 5;
  }
  if (kind == 'c') {
    if (size == 8) return 7;
    if (size == 16) return 8;
  }
  return std::nullopt;
}

// Refuses arrays of one or more dimensions; NumPy scalars and 0-d arrays pass.
bool isArrayLike(const py::handle& value) {
  if (!py::hasattr(value, "ndim")) return false;
  return value.attr("ndim").cast<long long>() != 0;
}

// `error`, the UnicodeEncodeError of `text`, as the error of the argument
// that `subject` names.
[[noreturn]] void throwLoneSurrogate(const py::handle& text, std::string_view subject,
                                     const py::error_already_set& error) {
  const auto start = error.value().attr("start").cast<std::size_t>();
  const auto code = py::str(text)[py::int_(start)].attr("__repr__")().cast<std::string>();
  QX_THROW(QXException(std::string(subject) + " holds the lone surrogate " + code + " at position " +
                           std::to_string(start) + ", which is no text and no encoded byte.",
                       QX_ERROR_INVALID_ARGUMENT));
}

std::string quoted(const std::string& name) { return quotedInput(name); }

}  // namespace

std::string_view strictUtf8(py::handle text, std::string_view subject) {
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (utf8 == nullptr) {
    py::error_already_set error;
    if (!error.matches(PyExc_UnicodeEncodeError)) throw error;
    throwLoneSurrogate(text, subject, error);
  }
  return {utf8, static_cast<std::size_t>(size)};
}

VectorArgument pythonToQxVector(const py::handle& value) {
  VectorArgument out;
  const Py_ssize_t length = PyObject_Size(value.ptr());
  if (length < 0) throw py::error_already_set();
  out.count = static_cast<std::uint64_t>(length);
  py::object ndarray = py::module_::import("numpy").attr("ndarray");
  if (py::isinstance(value, ndarray)) {
    auto array = py::reinterpret_borrow<py::array>(value);
    const auto code = elementCodeFor(array.dtype());
    if (!code) QX_THROW(QXException("Illegal numpy array type"));
    if (array.ndim() != 1) QX_THROW(QXException("Illegal number of dimensions in array (ndim != 1)"));
    const int flags = array.flags();
    if ((flags & py::array::c_style) == 0 || (flags & 0x100) == 0) {
      QX_THROW(QXException("Numpy array must be contiguous in memory"));
    }
    // Foreign byte order is never sent as it is: such arrays are refused.
    if (array.dtype().byteorder() == '>') QX_THROW(QXException("Illegal numpy array type"));
    out.elementType = *code;
    out.data = array.data();
    return out;
  }
  if (PyBytes_Check(value.ptr())) {
    out.elementType = 0;
    out.data = PyBytes_AS_STRING(value.ptr());
    return out;
  }
  if (PyUnicode_Check(value.ptr())) {
    const auto utf8 = strictUtf8(value, "'value'");
    out.elementType = 6;
    out.data = utf8.data();
    out.count = utf8.size();
    return out;
  }
  QX_THROW(QXException("Illegal type"));
}

std::int64_t castPyToInt64(const py::handle& value) {
  if (PyFloat_Check(value.ptr())) throw py::cast_error("Unable to cast a float to a 64-bit integer");
  try {
    return value.cast<std::int64_t>();
  } catch (const py::cast_error&) {
    throwOutOfRange(value, "'value'", "a 64-bit signed integer");
  }
}

void throwOutOfRange(const py::handle& value, std::string_view subject, std::string_view range) {
  QX_THROW(QXException(std::string(subject) + " must be " + std::string(range) + ", not " +
                           py::repr(value).cast<std::string>() + ".",
                       QX_ERROR_INVALID_ARGUMENT));
}

bool isIntegral(const py::handle& value) {
  py::object integral = py::module_::import("numbers").attr("Integral");
  return py::isinstance(value, integral);
}

std::optional<double> pyAsDouble(const py::handle& value) {
  if (isArrayLike(value)) return std::nullopt;
  PyObject* o = value.ptr();
  if (PyFloat_Check(o)) return PyFloat_AS_DOUBLE(o);
  if (Py_TYPE(o)->tp_as_number != nullptr && Py_TYPE(o)->tp_as_number->nb_float != nullptr) {
    const double d = PyFloat_AsDouble(o);
    if (!(d == -1.0 && PyErr_Occurred())) return d;
  }
  PyErr_Clear();
  return std::nullopt;
}

std::optional<std::complex<double>> pyAsComplex(const py::handle& value) {
  if (isArrayLike(value)) return std::nullopt;
  Py_complex c = PyComplex_AsCComplex(value.ptr());
  if (c.real == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::complex<double>(c.real, c.imag);
}

std::optional<std::u16string> pyAsWideText(const py::handle& value) {
  if (isArrayLike(value)) return std::nullopt;
  if (!PyUnicode_Check(value.ptr())) return std::nullopt;
  PyObject* encoded = PyUnicode_AsEncodedString(value.ptr(), "utf-16", "strict");
  if (encoded == nullptr) {
    PyErr_Clear();
    return std::nullopt;
  }
  const char* bytes = PyBytes_AS_STRING(encoded);
  const Py_ssize_t size = PyBytes_GET_SIZE(encoded);
  std::u16string text;
  for (Py_ssize_t i = 2; i + 1 < size; i += 2) {  // skip the byte-order mark
    char16_t unit;
    std::memcpy(&unit, bytes + i, 2);
    text.push_back(unit);
  }
  Py_DECREF(encoded);
  return text;
}

std::string wideTextToUtf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp == 0) continue;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      } else {
        continue;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      continue;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string textArgument(const py::handle& value, const std::string& name) {
  if (py::isinstance<py::bytes>(value)) return value.cast<std::string>();
  if (!py::isinstance<py::str>(value)) throw py::type_error("" + quotedInput(name) + " must be a str or bytes.");
  try {
    return value.attr("encode")("utf-8", "surrogateescape").cast<std::string>();
  } catch (const py::error_already_set& e) {
    if (!e.matches(PyExc_UnicodeEncodeError)) throw;
    throwLoneSurrogate(value, quoted(name), e);
  }
}

std::string textNodeValue(const py::handle& value) {
  if (!py::isinstance<py::bytes>(value) && !py::isinstance<py::str>(value)) {
    QX_THROW(QXException("A string node takes a str or bytes value, not " +
                             py::str(py::type::of(value).attr("__name__")).cast<std::string>() + ".",
                         QX_ERROR_INVALID_ARGUMENT));
  }
  if (py::isinstance<py::bytes>(value)) return value.cast<std::string>();
  return std::string(strictUtf8(value, "'value'"));
}

}  // namespace qorvex::python
