#pragma once
// Python objects of a poll's result made so that a failed allocation raises
// the interpreter's MemoryError. pybind11's own constructors of these take a
// failure for a bug: with assertions on they abort the process, else they
// raise a RuntimeError over the MemoryError. The poll keeps its data on any
// exception of its conversion, so an error is all it needs.
#include <pybind11/pybind11.h>

#include <cstdint>

namespace qorvex::python {

namespace py = pybind11;

inline py::dict newDict() {
  PyObject* made = PyDict_New();
  if (made == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::dict>(made);
}

inline py::object newInt(std::uint64_t value) {
  PyObject* made = PyLong_FromUnsignedLongLong(value);
  if (made == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(made);
}

}  // namespace qorvex::python
