#pragma once
// The registration steps of the module body, one per group of names, run in
// the order fixed by module_entry.cpp.
#include <pybind11/pybind11.h>

namespace qorvex::python {

void registerCompileCadl(pybind11::module_& m);
void registerDiscovery(pybind11::module_& m);
void registerDaqServer(pybind11::module_& m);
void registerModuleClasses(pybind11::module_& m);
void registerModuleFactories(pybind11::module_& m);
void registerDeprecatedFactories(pybind11::module_& m);
void registerListEnum(pybind11::module_& m);
void registerTracing(pybind11::module_& m);

}  // namespace qorvex::python
