// The extension module `qorvex.core`: its attributes and the registration of
// every name, in a fixed order (a name registered twice becomes an overload,
// and overloads are tried in registration order).
#include <pybind11/pybind11.h>

#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "api/common/api_session.hpp"
#include "api/common/module_types.hpp"
#include "modules/factory/core_module_factory.hpp"
#include "qxInterface/qxPython/interruptible_wait.hpp"
#include "qxInterface/qxPython/poll_memory.hpp"
#include "qxInterface/qxPython/py_errors.hpp"
#include "qxInterface/qxPython/registration.hpp"
#include "utils/static_tables/build_identity.hpp"

namespace py = pybind11;

namespace {

constexpr const char* kVersion = "23.02.41338";

// Python versions past their end of life, with the date; none in this release.
const std::map<std::pair<int, int>, std::string>& endOfLifeTable() {
  static const std::map<std::pair<int, int>, std::string> table;
  return table;
}

void checkEndOfLife(int major, int minor) {
  const auto it = endOfLifeTable().find({major, minor});
  if (it == endOfLifeTable().end()) return;
  std::ostringstream text;
  text << "Python " << major << "." << minor << " reached its end of life on " << it->second << ".\n"
       << "Please upgrade your Python version as it will not be maintained after that date.\n"
       << "A future version of Tessra will drop support for Python " << major << "." << minor << ".";
  if (PyErr_WarnEx(PyExc_DeprecationWarning, text.str().c_str(), 1) != 0) throw py::error_already_set();
  std::cout << "DEPRECATION: " << text.str() << std::endl;
}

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
  keepPollMemoryInProcess();
  m.doc() = "Qorvex Tessra Python API driver.";
  m.attr("__version__") = kVersion;
  m.attr("__commit_hash__") = std::string(qorvex::tables::commitHash());
  registerErrorClasses(m);
  installInterruptCheck();
  registerTracing(m);
  qorvex::registerApiFrontend(qorvex::kFrontendPython);
  qorvex::installCoreModuleFactory();
  registerCompileCadl(m);
  registerDiscovery(m);
  registerDaqServer(m);
  registerModuleClasses(m);
  registerModuleFactories(m);
  registerDeprecatedFactories(m);
  checkEndOfLife(PY_MAJOR_VERSION, PY_MINOR_VERSION);
  registerListEnum(m);
}
