#pragma once
// Python objects of a poll's result made so that a failed allocation raises
// the interpreter's MemoryError. pybind11's own constructors of these take a
// failure for a bug: with assertions on they abort the process, else they
// raise a RuntimeError over the MemoryError. The poll keeps its data on any
// exception of its conversion, so an error is all it needs.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string_view>

namespace qorvex::python {

namespace py = pybind11;

inline py::dict newDict() {
  PyObject* made = PyDict_New();
  if (made == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::dict>(made);
}

inline py::list newList() {
  PyObject* made = PyList_New(0);
  if (made == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::list>(made);
}

// `text` is UTF-8.
inline py::str newStr(std::string_view text) {
  PyObject* made = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (made == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(made);
}

inline py::object newInt(std::uint64_t value) {
  PyObject* made = PyLong_FromUnsignedLongLong(value);
  if (made == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(made);
}

}  // namespace qorvex::python
