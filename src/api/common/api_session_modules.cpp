#include "api/common/api_session.hpp"

#include <boost/exception/diagnostic_information.hpp>

#include <cstring>
#include <exception>
#include <mutex>

#include "api/common/module_types.hpp"
#include "api/common/node_help.hpp"
#include "api/common/vector_data_builder.hpp"
#include "io/protocol/device/qxcom/vector_element_type.hpp"
#include "logging/logger.hpp"
#include "threading/join_timeout_exception.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/text/quoted_input.hpp"

namespace qorvex {

namespace {
// A failed background save of the module is raised by the module's next call
// (and that call does nothing else), so that it reaches whoever uses the module.
void rethrowSaveFailure(SessionModule& module) {
  if (std::exception_ptr failure = module.takeSaveFailure()) std::rethrow_exception(failure);
}

// A module keeps the connection it was made with, and connect() renews only
// the session's own: once that connection is lost the module cannot go on.
constexpr const char* kModuleConnectionLost =
    " This module belongs to the lost connection, which connect() does not bring back for it: make a new module "
    "to go on.";

// A handle whose module went when its connection was closed or replaced:
// the call is not at fault, the connection's end is.
constexpr const char* kModuleWentWithConnection =
    " The module belonged to the connection that disconnect() closed or a new connect replaced, and went with it: "
    "make a new module to go on.";

template <typename Call>
decltype(auto) onModuleConnection(Call&& call) {
  try {
    return call();
  } catch (const ApiConnectionException& e) {
    QX_THROW(ApiConnectionException(PlainMessage{e.message() + kModuleConnectionLost}));
  }
}
}  // namespace

void ApiSession::raiseNoModule(std::uint64_t handle, const std::string& text) {
  QX_THROW(QXException(registry().wentWithConnection(handle) ? text + kModuleWentWithConnection : text));
}

std::shared_ptr<SessionModule> ApiSession::findModule(std::uint64_t handle) {
  std::shared_ptr<SessionModule> module = registry().findModule(handle);
  if (!module) raiseNoModule(handle, "No module found for the handle specified.");
  rethrowModuleFailure(handle);
  return module;
}

void ApiSession::rethrowModuleFailure(std::uint64_t handle) {
  if (std::exception_ptr failure = registry().takeFailure(handle)) std::rethrow_exception(failure);
}

std::shared_ptr<SessionModule> ApiSession::getModuleByHandle(std::uint64_t handle) {
  std::shared_ptr<SessionModule> module = findModule(handle);
  rethrowSaveFailure(*module);
  return module;
}

std::shared_ptr<SessionModule> ApiSession::findForSet(std::uint64_t handle, const std::string& path) {
  std::shared_ptr<SessionModule> module = registry().findModule(handle);
  if (!module) {
    raiseNoModule(handle, "Illegal module handle encountered in attempt to set parameter " + quotedInput(path) + ".");
  }
  rethrowSaveFailure(*module);
  return module;
}

std::int32_t ApiSession::getModuleType(const std::string& name) {
  try {
    return moduleTypeFromName(name, apiFrontend());
  } catch (const QXException&) {
    QX_THROW(ApiNotFoundException(name));
  }
}

std::uint64_t ApiSession::createModule(std::int32_t type) { return registry().createModule(type); }

std::uint64_t ApiSession::createModule(const std::string& name, std::uint64_t* handle) {
  const std::uint64_t created = registry().createModule(getModuleType(name));
  if (handle != nullptr) *handle = created;
  return created;
}

std::uint64_t ApiSession::createRecorderModule(double bufferSize, std::int32_t flags) {
  return registry().createRecorderModule(bufferSize, static_cast<std::uint32_t>(flags));
}

bool ApiSession::clearModule(std::uint64_t handle) {
  const std::shared_ptr<std::mutex> turn = registry().clearTurn(handle);
  if (!turn) {
    if (registry().handedOut(handle)) return false;
    raiseNoModule(handle, "No module found for the handle specified.");
  }
  // One clear stops and removes the module; a clear that waited meanwhile
  // finds it gone.
  const std::lock_guard lock(*turn);
  if (!registry().findModule(handle)) return false;
  onModuleConnection([&] {
    if (std::exception_ptr failure = stopAndRemoveModule(handle, findModule(handle))) std::rethrow_exception(failure);
  });
  return true;
}

void ApiSession::dropModule(std::uint64_t handle) {
  // No findModule: a failure raised here would leave the module and its
  // threads running; it goes with the module instead (logged).
  std::shared_ptr<SessionModule> module = registry().findModule(handle);
  if (!module) return;
  std::exception_ptr failure;
  try {
    failure = stopAndRemoveModule(handle, std::move(module));
  } catch (const threading::JoinTimeoutException& e) {
    // Gone from the session all the same; its thread ends on its own.
    QX_LOG(warning) << e.message();
  }
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (...) {
      QX_LOG(error) << "A dropped module failed as it stopped:\n" << boost::current_exception_diagnostic_information(true);
    }
  }
}

std::exception_ptr ApiSession::stopAndRemoveModule(std::uint64_t handle, std::shared_ptr<SessionModule> module) {
  // The user's saves still queued are written while the module stops: a
  // failure among them, or an earlier one, is returned once the module is gone.
  // A stop whose queued sets did not drain has stopped the module all the
  // same: it goes, and the time-out is raised afterwards.
  std::exception_ptr unapplied;
  try {
    module->stop();
  } catch (const QXException&) {
    unapplied = std::current_exception();
  }
  // Out of the registry before the join, whatever the join says: the module
  // leaves nothing behind. A thread that is still waiting on the server holds
  // the module, and the module its own session, until it ends; then both go.
  registry().forgetModule(handle);
  try {
    module->join();
  } catch (const threading::JoinTimeoutException& e) {
    QX_THROW(threading::JoinTimeoutException("The server is not answering: the " + module->name() +
                                             " module's thread is still waiting for it. " + e.message()));
  }
  std::exception_ptr failure = module->takeSaveFailure();
  module.reset();
  return failure ? failure : unapplied;
}

void ApiSession::executeModule(std::uint64_t handle) {
  onModuleConnection([&] {
    std::shared_ptr<SessionModule> module = getModuleByHandle(handle);
    // A stopped module (a failure stops it too) starts again only after its
    // old loop has been joined; the join returns at once for an ended thread.
    if (module->isStopped() || !module->isRunning()) {
      module->join();
      module->start();
    }
    module->execute();
  });
}

void ApiSession::finishModule(std::uint64_t handle) {
  onModuleConnection([&] { getModuleByHandle(handle)->finish(); });
}
bool ApiSession::isModuleFinished(std::uint64_t handle) {
  return onModuleConnection([&]() -> decltype(auto) { return getModuleByHandle(handle)->finished(); });
}
void ApiSession::triggerModule(std::uint64_t handle) {
  onModuleConnection([&] { getModuleByHandle(handle)->trigger(); });
}
double ApiSession::moduleProgress(std::uint64_t handle) {
  return onModuleConnection([&]() -> decltype(auto) { return getModuleByHandle(handle)->progress(); });
}
void ApiSession::subscribeModule(std::uint64_t handle, const std::string& path) {
  onModuleConnection([&] { getModuleByHandle(handle)->subscribe(path); });
}
void ApiSession::unsubscribeModule(std::uint64_t handle, const std::string& path) {
  onModuleConnection([&] { getModuleByHandle(handle)->unsubscribe(path); });
}
double ApiSession::getModuleDouble(std::uint64_t handle, const std::string& path) {
  return onModuleConnection([&]() -> decltype(auto) { return getModuleByHandle(handle)->getDouble(path); });
}
std::int64_t ApiSession::getModuleInteger(std::uint64_t handle, const std::string& path) {
  return onModuleConnection([&]() -> decltype(auto) { return getModuleByHandle(handle)->getInt(path); });
}
std::string ApiSession::getModuleString(std::uint64_t handle, const std::string& path) {
  return onModuleConnection([&]() -> decltype(auto) { return getModuleByHandle(handle)->getString(path); });
}
CoreNodeTree ApiSession::getModuleNodes(std::uint64_t handle, const std::string& path) {
  return onModuleConnection([&]() -> decltype(auto) { return getModuleByHandle(handle)->get(path); });
}

void ApiSession::getVector(std::uint64_t handle, const std::string& path, void* buffer, std::uint32_t& bufferSize,
                           std::uint32_t& elementType, std::uint32_t& count) {
  const CoreVectorData vector = getModuleByHandle(handle)->getVector(path);
  elementType = vector.elementType;
  const std::uint64_t bytes = vector.data() ? vector.data()->size() : 0;
  if (bytes > bufferSize) {
    bufferSize = static_cast<std::uint32_t>(bytes);
    count = 0;
    QX_THROW(ApiLengthException());
  }
  const std::size_t size = vectorElementTypeSize(vector.elementType);
  count = size == 0 ? 0 : static_cast<std::uint32_t>(bytes / size);
  if (bytes != 0) std::memcpy(buffer, vector.data()->data(), bytes);
}

std::vector<std::string> ApiSession::listModuleNodes(std::uint64_t handle, const std::string& path,
                                                     std::uint32_t flags) {
  return onModuleConnection([&]() -> decltype(auto) { return getModuleByHandle(handle)->listNodes(path, flags); });
}
std::string ApiSession::listModuleNodesJson(std::uint64_t handle, const std::string& path, std::uint32_t flags) {
  return onModuleConnection([&]() -> decltype(auto) { return getModuleByHandle(handle)->listNodesJSON(path, flags); });
}
std::string ApiSession::helpModule(std::uint64_t handle, const std::string& path) {
  return onModuleConnection(
      [&]() -> decltype(auto) { return formatNodeHelp(getModuleByHandle(handle)->listNodesJSON(path, 0)); });
}
void ApiSession::readModule(std::uint64_t handle, CoreNodeTree& tree) {
  onModuleConnection([&] { getModuleByHandle(handle)->read(tree); });
}
template <typename Fn>
void ApiSession::withModuleCursor(std::uint64_t handle, Fn&& fn) {
  std::shared_ptr<SessionModule> module = getModuleByHandle(handle);
  std::shared_ptr<std::mutex> cursor = registry().cursorLock(handle);
  // Removed meanwhile by another thread.
  if (!cursor) raiseNoModule(handle, "No module found for the handle specified.");
  std::lock_guard lock(*cursor);
  fn(*module);
}

void ApiSession::readModuleToCursor(std::uint64_t handle, const std::string& path) {
  withModuleCursor(handle, [&](SessionModule& m) { m.readToCursor(path); });
}
void ApiSession::selectNextModuleNode(std::uint64_t handle, std::string& path, std::uint32_t& valueType,
                                      std::uint64_t& chunks) {
  withModuleCursor(handle, [&](SessionModule& m) { m.selectNextNode(path, valueType, chunks); });
}
void ApiSession::useCurrentModuleNode(
    std::uint64_t handle, const std::function<void(const CoreNodeTree::value_type&, ModuleEventSet&)>& use) {
  withModuleCursor(handle, [&](SessionModule& m) { use(m.currentNode(), m.allocatedEvents()); });
}
void ApiSession::useModuleEvents(std::uint64_t handle, const std::function<void(ModuleEventSet&)>& use) {
  withModuleCursor(handle, [&](SessionModule& m) { use(m.allocatedEvents()); });
}
void ApiSession::saveModule(std::uint64_t handle, const std::string& fileName) {
  onModuleConnection([&] { getModuleByHandle(handle)->save(fileName); });
}

void ApiSession::setModuleParameter(std::uint64_t handle, const std::string& path, const std::string& value) {
  findForSet(handle, path)->setString(path, value);
  rethrowModuleFailure(handle);
}
void ApiSession::setModuleParameter(std::uint64_t handle, const std::string& path, std::complex<double> value) {
  findForSet(handle, path)->setComplex(path, value);
  rethrowModuleFailure(handle);
}
void ApiSession::setModuleParameter(std::uint64_t handle, const std::string& path, double value) {
  findForSet(handle, path)->setDouble(path, value);
  rethrowModuleFailure(handle);
}
void ApiSession::setModuleParameter(std::uint64_t handle, const std::string& path, std::int64_t value) {
  findForSet(handle, path)->setInt(path, value);
  rethrowModuleFailure(handle);
}
void ApiSession::setModuleParameter(std::uint64_t handle, const std::string& path, const void* data,
                                    std::int32_t elementType, std::uint64_t count) {
  const CoreVectorData vector = makeVectorData(data, elementType, count);
  findForSet(handle, path)->setVector(path, vector);
  rethrowModuleFailure(handle);
}

}  // namespace qorvex
