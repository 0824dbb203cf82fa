// The extension module `qorvex.core`: its attributes and the registration of
// every name, in a fixed order (a name registered twice becomes an overload,
// and overloads are tried in registration order).
#include <pybind11/pybind11.h>

#include <string>

#include "api/common/api_session.hpp"
#include "api/common/module_types.hpp"
#include "qxInterface/qxPython/py_errors.hpp"
#include "qxInterface/qxPython/registration.hpp"
#include "utils/static_tables/build_identity.hpp"

namespace py = pybind11;

namespace {

constexpr const char* kVersion = "23.02.41338";

void importNumpy() {
  try {
    py::module_::import("numpy");
  } catch (py::error_already_set& e) {
    e.restore();
    PyErr_Print();
    throw py::import_error("Failed to import numpy. Is it installed?");
  }
}

}  // namespace

// pybind11 refuses an interpreter of another major.minor than the one the
// module was built for, with "Python version mismatch: ...".
PYBIND11_MODULE(core, m) {
  using namespace qorvex::python;
  importNumpy();
  m.doc() = "Qorvex Tessra Python API driver.";
  m.attr("__version__") = kVersion;
  m.attr("__commit_hash__") = std::string(qorvex::tables::commitHash());
  registerErrorClasses(m);
  registerTracing(m);
  qorvex::registerApiFrontend(qorvex::kFrontendPython);
  registerCompileCadl(m);
  registerDiscovery(m);
  registerDaqServer(m);
  registerModuleClasses(m);
  registerModuleFactories(m);
  registerDeprecatedFactories(m);
  // End-of-life check: this release's table holds no Python version.
  registerListEnum(m);
}
