#pragma once
// Setting a list of (path, value) pairs: every pair is checked and converted
// first, with the interpreter lock held; then the sets are applied in list
// order through one of three targets (module parameters, plain node sets,
// node sets inside a transaction).
#include <pybind11/pybind11.h>

#include <complex>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "qxInterface/qxPython/py_values.hpp"

namespace qorvex::python {

struct SetEntry {
  std::string path;
  std::variant<std::u16string, double, std::complex<double>, std::int64_t, VectorArgument> value;
};

struct SetTarget {
  std::function<void(const std::string&, std::int64_t)> setInt;
  std::function<void(const std::string&, double)> setDouble;
  std::function<void(const std::string&, std::complex<double>)> setComplex;
  std::function<void(const std::string&, const std::string&)> setText;  // UTF-8
  std::function<void(const std::string&, const VectorArgument&)> setVector;
};

// The pairs of a set call: a mapping {path: value} as its (path, value)
// items in the mapping's order, anything else unchanged.
pybind11::object setPairsOf(const pybind11::object& items);
// Classifies and converts every pair (vectors copied privately); nothing is
// set when any pair fails.
std::vector<SetEntry> collectSetEntries(const pybind11::handle& items);
// Applies the entries in order; the first failure stops the loop.
void applySetEntries(const std::vector<SetEntry>& entries, const SetTarget& target);
// The same with the interpreter lock given up (withoutInterpreterLock): a
// signal handler that raises ends the call at once, the set waiting for its
// reply gives up and the sets after it are not made. `target` must touch no
// Python object.
void applySetEntriesInterruptibly(const std::vector<SetEntry>& entries, const SetTarget& target);

}  // namespace qorvex::python
