#include "api/common/module_registry.hpp"

#include <boost/exception/diagnostic_information.hpp>

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

#include <algorithm>
#include <exception>

namespace qorvex {
namespace {

// More failures of one module than this before a call takes them are dropped.
constexpr std::uint64_t kModuleFailureCapacity = 16;

// A failure that goes with its module unraised is still worth a line in the log.
void logDroppedFailures(threading::ExceptionCarrier& failures) {
  while (std::exception_ptr failure = failures.pop()) {
    try {
      std::rethrow_exception(failure);
    } catch (const QXException& e) {
      QX_LOG(error) << "Child Thread " << describeException(e);
    } catch (...) {
      QX_LOG(error) << "Non-QX exception in child thread:\n" << boost::current_exception_diagnostic_information(true);
    }
  }
}

// Modules whose threads did not end in time when their registry went. They
// keep their session and their carrier alive until their threads have ended.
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
                               std::string fileNamePrefix, std::unique_ptr<ClientConnectionFactory> connections,
                               std::shared_ptr<SessionModuleFactory> modules)
    : host_(std::move(host)),
      port_(port),
      apiLevel_(apiLevel),
      fileNamePrefix_(std::move(fileNamePrefix)),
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
      orphans.push_back(Orphan{entry.module, entry.session, entry.failures});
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

template <typename Make>
std::uint64_t ModuleRegistry::createWith(Make&& make) {
  SessionModuleFactory& factory = moduleFactory();
  std::shared_ptr<ClientSession> session = makeModuleSession();
  auto failures = std::make_shared<threading::ExceptionCarrier>(kModuleFailureCapacity);
  std::shared_ptr<SessionModule> module = make(factory, *failures, *session);
  module->holdForWorker(session, failures);
  std::lock_guard lock(mutex_);
  const std::uint64_t handle = nextHandle_++;
  Entry entry;
  entry.module = std::move(module);
  entry.session = std::move(session);
  entry.failures = std::move(failures);
  entries_.emplace(handle, std::move(entry));
  return handle;
}

std::uint64_t ModuleRegistry::createModule(int type) {
  return createWith([&](SessionModuleFactory& factory, threading::ExceptionCarrier& failures, ClientSession& session) {
    return factory.createModule(type, failures, session, "", fileNamePrefix_);
  });
}

std::uint64_t ModuleRegistry::createRecorderModule(double bufferSize, std::uint32_t flags) {
  return createWith([&](SessionModuleFactory& factory, threading::ExceptionCarrier& failures, ClientSession& session) {
    return factory.createRecorderModule(failures, session, bufferSize, flags, "", fileNamePrefix_);
  });
}

std::shared_ptr<SessionModule> ModuleRegistry::findModule(std::uint64_t handle) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(handle);
  return it == entries_.end() ? nullptr : it->second.module;
}

std::exception_ptr ModuleRegistry::takeFailure(std::uint64_t handle) {
  std::shared_ptr<threading::ExceptionCarrier> failures;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(handle);
    if (it == entries_.end()) return nullptr;
    failures = it->second.failures;
  }
  return failures->pop();
}

std::shared_ptr<std::mutex> ModuleRegistry::cursorLock(std::uint64_t handle) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(handle);
  return it == entries_.end() ? nullptr : it->second.cursorLock;
}

std::shared_ptr<std::mutex> ModuleRegistry::clearTurn(std::uint64_t handle) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(handle);
  return it == entries_.end() ? nullptr : it->second.clearTurn;
}

bool ModuleRegistry::handedOut(std::uint64_t handle) {
  std::lock_guard lock(mutex_);
  return handle != 0 && handle < nextHandle_;
}

bool ModuleRegistry::wentWithConnection(std::uint64_t handle) {
  std::lock_guard lock(mutex_);
  return wentWithConnection_.contains(handle);
}

void ModuleRegistry::continueFrom(ModuleRegistry& replaced) {
  std::scoped_lock lock(mutex_, replaced.mutex_);
  nextHandle_ = std::max(nextHandle_, replaced.nextHandle_);
  wentWithConnection_.insert(replaced.wentWithConnection_.begin(), replaced.wentWithConnection_.end());
  for (const auto& [handle, entry] : replaced.entries_) wentWithConnection_.insert(handle);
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
  logDroppedFailures(*removed.failures);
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
    for (const auto& [handle, entry] : removed) wentWithConnection_.insert(handle);
  }
  for (auto& [handle, entry] : removed) {
    entry.module.reset();
    logDroppedFailures(*entry.failures);
  }
  removed.clear();
}

std::size_t ModuleRegistry::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace qorvex
