#pragma once
// Python values to node values: integers, doubles, complex numbers, texts and
// typed vectors, as the setters of the server and module objects take them.
#include <pybind11/pybind11.h>

#include "qxInterface/qxPython/strict_text_caster.hpp"

#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorvex::python {

namespace py = pybind11;

// The typed view of a vector value. `data` points into the Python object
// (valid while it lives and the interpreter lock is held) or, once
// `keepPrivateCopy` ran, into `keepAlive`.
struct VectorArgument {
  const void* data = nullptr;
  std::int32_t elementType = 0;
  std::uint64_t count = 0;
  std::shared_ptr<std::vector<std::uint8_t>> keepAlive;

  // Copies the elements so that the value can be used without the lock.
  void keepPrivateCopy();
};

// A 1-D contiguous NumPy array (mapped by element kind and size), bytes or str.
VectorArgument pythonToQxVector(const py::handle& value);

// An integral value (not a float) as a 64-bit integer; one out of its range
// raises QXException (invalid argument).
std::int64_t castPyToInt64(const py::handle& value);
// Raises QXException (invalid argument): `subject` must be `range`, not `value`.
[[noreturn]] void throwOutOfRange(const py::handle& value, std::string_view subject, std::string_view range);
std::optional<double> pyAsDouble(const py::handle& value);
std::optional<std::complex<double>> pyAsComplex(const py::handle& value);
std::optional<std::u16string> pyAsWideText(const py::handle& value);
// UTF-16 code units to UTF-8, NULs and invalid sequences dropped.
std::string wideTextToUtf8(const std::u16string& text);
bool isIntegral(const py::handle& value);
// A text argument as the bytes it stands for: bytes as they are, a str as
// UTF-8 with the lone surrogates that os.fsdecode makes of undecodable bytes
// turned back into those bytes (os.fsencode). Other lone surrogates stand for
// no bytes at all: QXException (invalid argument) names the argument `name`
// rather than leaving it to a cast error. Other types raise TypeError.
std::string textArgument(const py::handle& value, const std::string& name);
// A string node's new value: bytes as they are, a str as UTF-8. A lone
// surrogate (no text) or any other type raises QXException (invalid argument).
std::string textNodeValue(const py::handle& value);

}  // namespace qorvex::python
