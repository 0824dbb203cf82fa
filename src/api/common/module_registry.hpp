#pragma once
// The modules of one API session, each on a connection and a client session
// of its own, named by handles. Handles count up and are never handed out
// again, so a stale handle fails instead of reaching a later module.
// Guarded by a mutex of its own; module threads are joined outside it.
// Each module has a failure carrier of its own: what its thread fails at is
// raised by a call to that module, never by a call to another one.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "api/common/connection_factory.hpp"
#include "api/common/session_module.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "threading/exception_carrier.hpp"

namespace qorvex {

class ModuleRegistry {
public:
  ModuleRegistry(std::string host, std::uint16_t port, std::uint32_t apiLevel, std::string fileNamePrefix,
                 std::unique_ptr<ClientConnectionFactory> connections,
                 std::shared_ptr<SessionModuleFactory> modules);
  // Modules still registered (a join timed out) are stopped and kept alive,
  // with their session and carrier, until their threads have ended.
  ~ModuleRegistry();
  ModuleRegistry(const ModuleRegistry&) = delete;
  ModuleRegistry& operator=(const ModuleRegistry&) = delete;

  ClientConnectionFactory& connections() noexcept { return *connections_; }
  std::unique_ptr<ClientSession> makeModuleSession();
  std::uint64_t createModule(int type);
  std::uint64_t createRecorderModule(double bufferSize, std::uint32_t flags);
  std::shared_ptr<SessionModule> findModule(std::uint64_t handle);
  // Removes the module without waiting for its thread, which keeps the module
  // and its session until it ends (the caller stopped it).
  void forgetModule(std::uint64_t handle);
  // The oldest failure of the module's thread that no call has raised yet
  // (null when none, or when there is no such module).
  std::exception_ptr takeFailure(std::uint64_t handle);
  // The lock under which the module's read cursor moves and its event set
  // changes (null when there is no such module). The module hands both out by
  // reference: whoever uses them holds this lock meanwhile.
  std::shared_ptr<std::mutex> cursorLock(std::uint64_t handle);
  // The turn in which the module is cleared (null when there is no such
  // module): clears of one module from several threads run one at a time.
  std::shared_ptr<std::mutex> clearTurn(std::uint64_t handle);
  // Whether this registry handed the handle out (its module may be gone).
  bool handedOut(std::uint64_t handle);
  // Whether the handle's module went with its connection (cleared with it by
  // a disconnect or a new connect), rather than being cleared on its own.
  bool wentWithConnection(std::uint64_t handle);
  // Takes over from the registry of the connection this one replaces: its
  // handles are never handed out again, and its modules (cleared) count as
  // gone with their connection.
  void continueFrom(ModuleRegistry& replaced);
  void stopAll();
  // Joins every module, then removes them all; a join time-out removes nothing.
  // Failures no call raised go with their modules (logged).
  void clear();
  std::size_t size();

private:
  struct Entry {
    std::shared_ptr<SessionModule> module;
    std::shared_ptr<ClientSession> session;
    std::shared_ptr<threading::ExceptionCarrier> failures;
    std::shared_ptr<std::mutex> cursorLock = std::make_shared<std::mutex>();
    std::shared_ptr<std::mutex> clearTurn = std::make_shared<std::mutex>();
  };
  template <typename Make>
  std::uint64_t createWith(Make&& make);
  std::vector<std::shared_ptr<SessionModule>> snapshot();
  SessionModuleFactory& moduleFactory();

  std::string host_;
  std::uint16_t port_;
  std::uint32_t apiLevel_;
  std::string fileNamePrefix_;
  std::unique_ptr<ClientConnectionFactory> connections_;
  std::shared_ptr<SessionModuleFactory> modules_;
  std::mutex mutex_;
  std::map<std::uint64_t, Entry> entries_;
  // Handles of the modules that clear() removed: as many as were open at
  // each disconnect or reconnect.
  std::set<std::uint64_t> wentWithConnection_;
  std::uint64_t nextHandle_ = 1;
};

}  // namespace qorvex
