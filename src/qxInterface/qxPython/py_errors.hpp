#pragma once
// The `errors` submodule: one Python exception class per family of result
// codes, and the translation of every QXException leaving a bound call into
// an instance (message, code) of the matching class.
#include <pybind11/pybind11.h>

namespace qorvex::python {

// Makes the submodule and its classes and registers the translator first in
// line. Called once while the module is imported.
void registerErrorClasses(pybind11::module_& core);

}  // namespace qorvex::python
