#pragma once
// The modules of one API session, each on a connection and a client session
// of its own, named by handles. Handles count up and are never handed out
// again, so a stale handle fails instead of reaching a later module.
// Guarded by a mutex of its own; module threads are joined outside it.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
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
                 std::shared_ptr<threading::ExceptionCarrier> carrier,
                 std::unique_ptr<ClientConnectionFactory> connections,
                 std::shared_ptr<SessionModuleFactory> modules);
  // Modules still registered (a join timed out) are stopped and kept alive,
  // with their session and the carrier, until their threads have ended.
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
  void stopAll();
  // Joins every module, then removes them all; a join time-out removes nothing.
  void clear();
  std::size_t size();

private:
  struct Entry {
    std::shared_ptr<SessionModule> module;
    std::shared_ptr<ClientSession> session;
  };
  std::uint64_t registerModule(std::shared_ptr<SessionModule> module, std::unique_ptr<ClientSession> session);
  std::vector<std::shared_ptr<SessionModule>> snapshot();
  SessionModuleFactory& moduleFactory();

  std::string host_;
  std::uint16_t port_;
  std::uint32_t apiLevel_;
  std::string fileNamePrefix_;
  std::shared_ptr<threading::ExceptionCarrier> carrier_;
  std::unique_ptr<ClientConnectionFactory> connections_;
  std::shared_ptr<SessionModuleFactory> modules_;
  std::mutex mutex_;
  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t nextHandle_ = 1;
};

}  // namespace qorvex
