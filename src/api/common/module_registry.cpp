#include "api/common/module_registry.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

#include <exception>

namespace qorvex {
namespace {

// Modules whose threads did not end in time when their registry went. They
// keep their session and the carrier alive until their threads have ended.
struct Orphan {
  std::shared_ptr<SessionModule> module;
  std::shared_ptr<ClientSession> session;
  std::shared_ptr<threading::ExceptionCarrier> carrier;
};

void adoptOrphans(std::vector<Orphan> orphans) {
  static std::mutex mutex;
  static auto* kept = new std::vector<Orphan>();  // lives until exit, like the threads it guards
  std::lock_guard lock(mutex);
  std::erase_if(*kept, [](const Orphan& o) { return !o.module->isRunning(); });
  for (Orphan& orphan : orphans) kept->push_back(std::move(orphan));
}

}  // namespace

ModuleRegistry::ModuleRegistry(std::string host, std::uint16_t port, std::uint32_t apiLevel,
                               std::string fileNamePrefix, std::shared_ptr<threading::ExceptionCarrier> carrier,
                               std::unique_ptr<ClientConnectionFactory> connections,
                               std::shared_ptr<SessionModuleFactory> modules)
    : host_(std::move(host)),
      port_(port),
      apiLevel_(apiLevel),
      fileNamePrefix_(std::move(fileNamePrefix)),
      carrier_(std::move(carrier)),
      connections_(std::move(connections)),
      modules_(std::move(modules)) {}

ModuleRegistry::~ModuleRegistry() {
  std::vector<Orphan> orphans;
  for (auto& [handle, entry] : entries_) {
    try {
      entry.module->stop();
    } catch (...) {
    }
    if (entry.module->isRunning()) {
      orphans.push_back(Orphan{entry.module, entry.session, carrier_});
    }
  }
  entries_.clear();
  adoptOrphans(std::move(orphans));
}

SessionModuleFactory& ModuleRegistry::moduleFactory() {
  if (!modules_) QX_THROW(QXException("No module factory is available."));
  return *modules_;
}

std::unique_ptr<ClientSession> ModuleRegistry::makeModuleSession() {
  auto session = std::make_unique<ClientSession>(host_, port_, connections_->makeClientConnection(ServerKind::automatic),
                                                 apiLevel_ == 0 ? 1 : apiLevel_);
  session->connect();
  return session;
}

std::uint64_t ModuleRegistry::registerModule(std::shared_ptr<SessionModule> module,
                                             std::unique_ptr<ClientSession> session) {
  std::shared_ptr<ClientSession> shared(std::move(session));
  module->holdForWorker(shared, carrier_);
  std::lock_guard lock(mutex_);
  const std::uint64_t handle = nextHandle_++;
  entries_.emplace(handle, Entry{std::move(module), std::move(shared)});
  return handle;
}

std::uint64_t ModuleRegistry::createModule(int type) {
  SessionModuleFactory& factory = moduleFactory();
  std::unique_ptr<ClientSession> session = makeModuleSession();
  std::shared_ptr<SessionModule> module = factory.createModule(type, *carrier_, *session, "", fileNamePrefix_);
  return registerModule(std::move(module), std::move(session));
}

std::uint64_t ModuleRegistry::createRecorderModule(double bufferSize, std::uint32_t flags) {
  SessionModuleFactory& factory = moduleFactory();
  std::unique_ptr<ClientSession> session = makeModuleSession();
  std::shared_ptr<SessionModule> module =
      factory.createRecorderModule(*carrier_, *session, bufferSize, flags, "", fileNamePrefix_);
  return registerModule(std::move(module), std::move(session));
}

std::shared_ptr<SessionModule> ModuleRegistry::findModule(std::uint64_t handle) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(handle);
  return it == entries_.end() ? nullptr : it->second.module;
}

void ModuleRegistry::forgetModule(std::uint64_t handle) {
  Entry removed;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(handle);
    if (it == entries_.end()) return;
    removed = std::move(it->second);
    entries_.erase(it);
  }
  // Outside the lock: the last owner of an ended module disconnects its session.
  removed.module.reset();
  removed.session.reset();
}

std::vector<std::shared_ptr<SessionModule>> ModuleRegistry::snapshot() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<SessionModule>> modules;
  for (auto& [handle, entry] : entries_) modules.push_back(entry.module);
  return modules;
}

void ModuleRegistry::stopAll() {
  // Every module stops, even after one whose sets did not drain; the first
  // such failure is raised once all have been told.
  std::exception_ptr first;
  for (auto& module : snapshot()) {
    try {
      module->stop();
    } catch (const std::exception&) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

void ModuleRegistry::clear() {
  for (auto& module : snapshot()) module->join();
  std::map<std::uint64_t, Entry> removed;
  {
    std::lock_guard lock(mutex_);
    removed.swap(entries_);
  }
  for (auto& [handle, entry] : removed) entry.module.reset();
  removed.clear();
}

std::size_t ModuleRegistry::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace qorvex
