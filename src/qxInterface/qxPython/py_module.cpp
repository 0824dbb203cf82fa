#include "qxInterface/qxPython/py_module.hpp"

#include "qxInterface/qxPython/py_data.hpp"
#include "qxInterface/qxPython/py_multi_set.hpp"
#include "qxInterface/qxPython/py_values.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex::python {

PyModuleBase::PyModuleBase(py::object server, PyDaqServer& session, std::uint64_t handle)
    : server_(std::move(server)),
      session_(&session),
      handle_(std::make_shared<std::uint64_t>(handle)),
      alive_(session.aliveFlag()) {}

PyModuleBase::~PyModuleBase() {
  if (handle_ && handle_.use_count() == 1) {
    try {
      checkIsAlive();
      session_->dropModule(getHandle());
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
  session_->executeModule(getHandle());
}

void PyModuleBase::trigger() {
  checkIsAlive();
  session_->triggerModule(getHandle());
}

bool PyModuleBase::finished() {
  checkIsAlive();
  return session_->isModuleFinished(getHandle());
}

void PyModuleBase::finish() {
  checkIsAlive();
  session_->finishModule(getHandle());
}

py::object PyModuleBase::progress() {
  checkIsAlive();
  return scalarToPython(session_->moduleProgress(getHandle()));
}

void PyModuleBase::clear() {
  checkIsAlive();
  if (!handle_) return;
  session_->clearModule(getHandle());
  handle_.reset();
}

py::object PyModuleBase::read(bool flat) {
  checkIsAlive();
  CoreNodeTree tree;
  session_->readModule(getHandle(), tree);
  return nodeMapToPython(tree, flat, false);
}

py::object PyModuleBase::get(const std::string& path, bool flat) {
  checkIsAlive();
  const CoreNodeTree tree = session_->getModuleNodes(getHandle(), path);
  return nodeMapToPython(tree, flat, false);
}

std::int64_t PyModuleBase::getInt(const std::string& path) {
  checkIsAlive();
  return session_->getModuleInteger(getHandle(), path);
}

double PyModuleBase::getDouble(const std::string& path) {
  checkIsAlive();
  return session_->getModuleDouble(getHandle(), path);
}

py::object PyModuleBase::getString(const std::string& path) {
  checkIsAlive();
  return textToPython(session_->getModuleString(getHandle(), path));
}

void PyModuleBase::set(const std::string& path, const py::object& value) {
  if (isIntegral(value)) {
    const std::int64_t v = castPyToInt64(value);
    checkIsAlive();
    session_->setModuleParameter(getHandle(), path, v);
  } else if (auto d = pyAsDouble(value)) {
    checkIsAlive();
    session_->setModuleParameter(getHandle(), path, *d);
  } else if (auto c = pyAsComplex(value)) {
    checkIsAlive();
    session_->setModuleParameter(getHandle(), path, *c);
  } else if (auto t = pyAsWideText(value)) {
    checkIsAlive();
    session_->setModuleParameter(getHandle(), path, wideTextToUtf8(*t));
  } else {
    checkIsAlive();
    const VectorArgument v = pythonToQxVector(value);
    session_->setModuleParameter(getHandle(), path, v.data, v.elementType, v.count);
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
  session_->subscribeModule(getHandle(), path);
}

void PyModuleBase::unsubscribe(const std::string& path) {
  checkIsAlive();
  session_->unsubscribeModule(getHandle(), path);
}

void PyModuleBase::save(const std::string& fileName) {
  checkIsAlive();
  session_->saveModule(getHandle(), fileName);
}

void PyModuleBase::help(const std::string& path) {
  checkIsAlive();
  py::print(textToPython(session_->helpModule(getHandle(), path)));
}

py::list PyModuleBase::listNodes(const std::string& path, const py::args& args, const py::kwargs& kwargs) {
  checkIsAlive();
  std::uint32_t flags = 0x2;
  if (args.size() >= 1) flags = flagsArgument(args[0]);
  if (args.size() > 1) throw py::type_error("listNodes() takes 1 optional positional arguments but more were given");
  flags = applyFlagKeywords(flags, kwargs, 0xFFFFFFFFu);
  return textListToPython(session_->listModuleNodes(getHandle(), path, flags));
}

py::str PyModuleBase::listNodesJson(const std::string& path, const py::args& args, const py::kwargs& kwargs) {
  checkIsAlive();
  std::uint32_t flags = 0;
  if (args.size() >= 1) flags = flagsArgument(args[0]);
  if (args.size() > 1) {
    throw py::type_error("listNodesJSON() takes 1 optional positional arguments but more were given");
  }
  flags = applyFlagKeywords(flags, kwargs, 0xFFFFFFFFu & ~0x7u);
  return textToPython(session_->listModuleNodesJson(getHandle(), path, flags));
}

}  // namespace qorvex::python
