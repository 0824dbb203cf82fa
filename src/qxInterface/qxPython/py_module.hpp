#pragma once
// The native object behind `ModuleBase` and the module classes: one core
// module of a server object's session, reached by handle. It keeps the
// Python server object alive, so the session cannot go away under it.
#include <pybind11/pybind11.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "qxInterface/qxPython/py_daq_server.hpp"

namespace qorvex::python {

namespace py = pybind11;

class PyModuleBase {
public:
  // `server` is the Python qxDAQServer object that made the module.
  PyModuleBase(py::object server, PyDaqServer& session, std::uint64_t handle);
  PyModuleBase(const PyModuleBase&) = default;
  PyModuleBase(PyModuleBase&&) noexcept = default;
  PyModuleBase& operator=(const PyModuleBase&) = delete;
  virtual ~PyModuleBase();

  void checkIsAlive() const;
  std::uint64_t getHandle() const;

  void execute();
  void trigger();
  bool finished();
  void finish();
  py::object progress();
  void clear();
  py::object read(bool flat);
  py::object get(const std::string& path, bool flat);
  std::int64_t getInt(const std::string& path);
  double getDouble(const std::string& path);
  py::object getString(const std::string& path);
  void set(const std::string& path, const py::object& value);
  void setItems(const py::object& items);
  void subscribe(const std::string& path);
  void unsubscribe(const std::string& path);
  void save(const std::string& fileName);
  void help(const std::string& path);
  py::list listNodes(const std::string& path, const py::args& args, const py::kwargs& kwargs);
  py::str listNodesJson(const std::string& path, const py::args& args, const py::kwargs& kwargs);

private:
  py::object server_;
  PyDaqServer* session_ = nullptr;
  // A module inherited by a child made by fork() is the parent's: its thread
  // is not in the child, so the child never drops it.
  pid_t ownerPid_ = ::getpid();
  std::shared_ptr<std::uint64_t> handle_;
  std::shared_ptr<PyDaqServerAlive> alive_;
};

// One native type per module type number, so that each gets a Python class.
template <int N>
class PyModule final : public PyModuleBase {
public:
  using PyModuleBase::PyModuleBase;
};

}  // namespace qorvex::python
