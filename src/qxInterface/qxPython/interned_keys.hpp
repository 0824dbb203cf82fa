#pragma once
// Dict keys set on the result of every path of every poll: made once,
// interned and kept for the interpreter's life, rather than made and hashed
// for each dict. Lookups by literal keys then match them by identity.
#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>

namespace qorvex::python {

namespace py = pybind11;

// With the interpreter lock.
template <std::size_t N>
std::array<py::handle, N> internedKeys(const char* const (&texts)[N]) {
  std::array<py::handle, N> keys;
  for (std::size_t i = 0; i < N; ++i) {
    keys[i] = PyUnicode_InternFromString(texts[i]);
    if (!keys[i]) throw py::error_already_set();
  }
  return keys;
}

}  // namespace qorvex::python
