#include "qxInterface/qxPython/py_module.hpp"

#include "qxInterface/qxPython/interruptible_wait.hpp"
#include "qxInterface/qxPython/py_data.hpp"
#include "qxInterface/qxPython/py_multi_set.hpp"
#include "qxInterface/qxPython/py_values.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex::python {

// A module call may wait for the module's thread (its queued sets, a request,
// a join): it runs without the interpreter lock (withoutInterpreterLock), so
// other Python threads go on meanwhile and signal handlers end its waits.
// What it runs touches no Python object.

PyModuleBase::PyModuleBase(py::object server, PyDaqServer& session, std::uint64_t handle)
    : server_(std::move(server)),
      session_(&session),
      handle_(std::make_shared<std::uint64_t>(handle)),
      alive_(session.aliveFlag()) {}

PyModuleBase::~PyModuleBase() {
  if (handle_ && handle_.use_count() == 1 && ownerPid_ == ::getpid()) {
    try {
      checkIsAlive();
      const std::uint64_t handle = getHandle();
      if (PyGILState_Check() != 0 && _Py_IsFinalizing() == 0) {
        // The drop may wait for the module's thread (a join of up to its
        // time-out when the server stalls): other Python threads go on.
        // A daemon thread that comes back once the interpreter is ending
        // stops there (InterpreterLockReleased), not through this destructor.
        const InterpreterLockReleased released;
        session_->dropModule(handle);
      } else {
        session_->dropModule(handle);
      }
      handle_.reset();
    } catch (...) {
      // Destruction never fails; a module the session no longer knows is gone anyway.
    }
  }
}

void PyModuleBase::checkIsAlive() const {
  if (!alive_ || !alive_->alive) {
    QX_THROW(QXException("Main qorvex.core interface was removed. Calls to module are illegal."));
  }
}

std::uint64_t PyModuleBase::getHandle() const {
  // The handle goes only with clear() (or with the module itself).
  if (!handle_)
    QX_THROW(QXException("Illegal handle. This module was cleared with clear(), which ends it; make a new module "
                         "to go on."));
  return *handle_;
}

void PyModuleBase::execute() {
  checkIsAlive();
  const std::uint64_t handle = getHandle();
  withoutInterpreterLock([&] { session_->executeModule(handle); });
}

void PyModuleBase::trigger() {
  checkIsAlive();
  const std::uint64_t handle = getHandle();
  withoutInterpreterLock([&] { session_->triggerModule(handle); });
}

bool PyModuleBase::finished() {
  checkIsAlive();
  const std::uint64_t handle = getHandle();
  return withoutInterpreterLock([&] { return session_->isModuleFinished(handle); });
}

void PyModuleBase::finish() {
  checkIsAlive();
  const std::uint64_t handle = getHandle();
  withoutInterpreterLock([&] { session_->finishModule(handle); });
}

py::object PyModuleBase::progress() {
  checkIsAlive();
  const std::uint64_t handle = getHandle();
  return scalarToPython(withoutInterpreterLock([&] { return session_->moduleProgress(handle); }));
}

void PyModuleBase::clear() {
  checkIsAlive();
  if (!handle_) return;
  const std::uint64_t handle = getHandle();
  // A clear of another thread that ran meanwhile has done the work: none is left.
  withoutInterpreterLock([&] { static_cast<void>(session_->clearModule(handle)); });
  handle_.reset();
}

py::object PyModuleBase::read(bool flat) {
  checkIsAlive();
  CoreNodeTree tree;
  const std::uint64_t handle = getHandle();
  withoutInterpreterLock([&] { session_->readModule(handle, tree); });
  return nodeMapToPython(tree, flat, false);
}

py::object PyModuleBase::get(const std::string& path, bool flat) {
  checkIsAlive();
  const std::uint64_t handle = getHandle();
  const CoreNodeTree tree = withoutInterpreterLock([&] { return session_->getModuleNodes(handle, path); });
  return nodeMapToPython(tree, flat, false);
}

std::int64_t PyModuleBase::getInt(const std::string& path) {
  checkIsAlive();
  const std::uint64_t handle = getHandle();
  return withoutInterpreterLock([&] { return session_->getModuleInteger(handle, path); });
}

double PyModuleBase::getDouble(const std::string& path) {
  checkIsAlive();
  const std::uint64_t handle = getHandle();
  return withoutInterpreterLock([&] { return session_->getModuleDouble(handle, path); });
}

py::object PyModuleBase::getString(const std::string& path) {
  checkIsAlive();
  const std::uint64_t handle = getHandle();
  return textToPython(withoutInterpreterLock([&] { return session_->getModuleString(handle, path); }));
}

void PyModuleBase::set(const std::string& path, const py::object& value) {
  // The value is converted with the interpreter lock; the set itself (its
  // wait for the module's lock) runs without it.
  if (isIntegral(value)) {
    const std::int64_t v = castPyToInt64(value);
    checkIsAlive();
    const std::uint64_t handle = getHandle();
    withoutInterpreterLock([&] { session_->setModuleParameter(handle, path, v); });
  } else if (auto d = pyAsDouble(value)) {
    checkIsAlive();
    const std::uint64_t handle = getHandle();
    withoutInterpreterLock([&] { session_->setModuleParameter(handle, path, *d); });
  } else if (auto c = pyAsComplex(value)) {
    checkIsAlive();
    const std::uint64_t handle = getHandle();
    withoutInterpreterLock([&] { session_->setModuleParameter(handle, path, *c); });
  } else if (auto t = pyAsWideText(value)) {
    checkIsAlive();
    const std::uint64_t handle = getHandle();
    const std::string text = wideTextToUtf8(*t);
    withoutInterpreterLock([&] { session_->setModuleParameter(handle, path, text); });
  } else {
    checkIsAlive();
    const std::uint64_t handle = getHandle();
    VectorArgument v = pythonToQxVector(value);
    v.keepPrivateCopy();  // the array may change under another thread meanwhile
    withoutInterpreterLock([&] { session_->setModuleParameter(handle, path, v.data, v.elementType, v.count); });
  }
}

void PyModuleBase::setItems(const py::object& items) {
  checkIsAlive();
  // The sets run without the interpreter lock, so another thread may clear()
  // this object meanwhile: they use the handle as it was when the call began
  // and the session says when that module is gone.
  const std::uint64_t handle = getHandle();
  const std::vector<SetEntry> entries = collectSetEntries(setPairsOf(items));
  SetTarget t;
  t.setInt = [this, handle](const std::string& p, std::int64_t v) {
    checkIsAlive();
    session_->setModuleParameter(handle, p, v);
  };
  t.setDouble = [this, handle](const std::string& p, double v) {
    checkIsAlive();
    session_->setModuleParameter(handle, p, v);
  };
  t.setComplex = [this, handle](const std::string& p, std::complex<double> v) {
    checkIsAlive();
    session_->setModuleParameter(handle, p, v);
  };
  t.setText = [this, handle](const std::string& p, const std::string& v) {
    checkIsAlive();
    session_->setModuleParameter(handle, p, v);
  };
  t.setVector = [this, handle](const std::string& p, const VectorArgument& v) {
    checkIsAlive();
    session_->setModuleParameter(handle, p, v.data, v.elementType, v.count);
  };
  applySetEntriesInterruptibly(entries, t);
}

void PyModuleBase::subscribe(const std::string& path) {
  checkIsAlive();
  const std::uint64_t handle = getHandle();
  withoutInterpreterLock([&] { session_->subscribeModule(handle, path); });
}

void PyModuleBase::unsubscribe(const std::string& path) {
  checkIsAlive();
  const std::uint64_t handle = getHandle();
  withoutInterpreterLock([&] { session_->unsubscribeModule(handle, path); });
}

void PyModuleBase::save(const std::string& fileName) {
  checkIsAlive();
  const std::uint64_t handle = getHandle();
  withoutInterpreterLock([&] { session_->saveModule(handle, fileName); });
}

void PyModuleBase::help(const std::string& path) {
  checkIsAlive();
  const std::uint64_t handle = getHandle();
  py::print(textToPython(withoutInterpreterLock([&] { return session_->helpModule(handle, path); })));
}

py::list PyModuleBase::listNodes(const std::string& path, const py::args& args, const py::kwargs& kwargs) {
  checkIsAlive();
  std::uint32_t flags = 0x2;
  if (args.size() >= 1) flags = flagsArgument(args[0]);
  if (args.size() > 1) throw py::type_error("listNodes() takes 1 optional positional arguments but more were given");
  flags = applyFlagKeywords(flags, kwargs, 0xFFFFFFFFu);
  const std::uint64_t handle = getHandle();
  return textListToPython(withoutInterpreterLock([&] { return session_->listModuleNodes(handle, path, flags); }));
}

py::str PyModuleBase::listNodesJson(const std::string& path, const py::args& args, const py::kwargs& kwargs) {
  checkIsAlive();
  std::uint32_t flags = 0;
  if (args.size() >= 1) flags = flagsArgument(args[0]);
  if (args.size() > 1) {
    throw py::type_error("listNodesJSON() takes 1 optional positional arguments but more were given");
  }
  flags = applyFlagKeywords(flags, kwargs, 0xFFFFFFFFu & ~0x7u);
  const std::uint64_t handle = getHandle();
  return textToPython(withoutInterpreterLock([&] { return session_->listModuleNodesJson(handle, path, flags); }));
}

}  // namespace qorvex::python
