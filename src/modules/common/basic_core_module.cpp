#include "modules/common/basic_core_module.hpp"

#include "modules/common/module_save.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/filesystem/qx_folder.hpp"

namespace qorvex {

namespace {
// Only named here: the folder is made when a save needs it, so a user
// without a home folder can still set another directory first.
std::string defaultSaveDirectory(const std::string& directory) {
  if (!directory.empty()) return directory;
  return userFolderPath("WebServer", QxFolder::qxFolderPath(QxFolder::userData)).string();
}
}  // namespace

BasicCoreModule::BasicCoreModule(std::string name, threading::ExceptionCarrier& carrier, ClientSession& session,
                                 const std::string& directory, std::string saveSubfolderText)
    : CoreModule(std::move(name), workerFailure_),
      workerFailure_(
          carrier, [this](const std::exception_ptr& failure) { endAfterFailure(failure); },
          [this] { return serverWaitsGivenUp(); }),
      saveDirectory(defaultSaveDirectory(directory)),
      saveSubfolder(std::move(saveSubfolderText)),
      chunkNames(std::make_shared<EntryNameGenerator>()),
      session_(session),
      workSessions_{&session},
      setQueue(std::make_unique<threading::TaskQueue>()) {}

BasicCoreModule::~BasicCoreModule() = default;

namespace {
// Taking the waiter's mutex first means a caller that just found nothing to
// wake up for is inside its wait before the notification comes.
template <class Channel>
void wakeChannel(Channel& channel) {
  { std::lock_guard lock(channel.mutex); }
  channel.served.notify_all();
}
}  // namespace

void BasicCoreModule::endAfterFailure(const std::exception_ptr& failure) {
  // Runs from a scope exit: nothing may leave, and the module must end even
  // when its own ending fails.
  try {
    onWorkerFailure(failure);
  } catch (const std::exception& e) {
    QX_LOG(error) << "Ending the work of the " << name() << " module after its failure failed: " << e.what();
  } catch (...) {
    QX_LOG(error) << "Ending the work of the " << name() << " module after its failure failed.";
  }
  finished_ = true;
}

void BasicCoreModule::wakeWaiters() {
  {
    std::lock_guard lock(requestMutex_);
    ++requestCount_;
  }
  requestArrived_.notify_all();
  wakeChannel(finishChannel);
  wakeChannel(subscribeChannel);
  wakeChannel(unsubscribeChannel);
  wakeChannel(executeChannel);
  { std::lock_guard lock(transferMutex); }
  transferCondition.notify_all();
  { std::lock_guard lock(stateMutex); }
  stateChanged_.notify_all();
}

void BasicCoreModule::stop() {
  // A worker waiting for a server that stopped answering would hold the
  // flush below and the owner's join for its reply time-outs: a stop from
  // outside gives its waits up first (a cut wait ends the loop as this stop).
  if (!onWorkerThread()) giveUpServerWaits();
  // The worker stops itself after a failure; it cannot wait for its own queue.
  // Not cut by an interrupt: the module must stop whatever its caller does,
  // and it stops even when its queued sets did not drain (raised afterwards).
  std::exception_ptr unapplied;
  try {
    if (!onWorkerThread()) flushSetQueue(false);
  } catch (const QXException&) {
    unapplied = std::current_exception();
  }
  interruptRequested_ = true;
  CoreModule::stop();
  wakeWaiters();
  if (unapplied) std::rethrow_exception(unapplied);
}

void BasicCoreModule::join() {
  CoreModule::join();
  workerFailure_.clear();
  // Its loop has ended: a module started again waits on the server as before.
  if (!onWorkerThread() && !isRunning()) resumeServerWaits();
}

void BasicCoreModule::giveUpServerWaits() noexcept {
  for (ClientSession* session : workSessions_) session->cancelWaits();
}

void BasicCoreModule::resumeServerWaits() noexcept {
  for (ClientSession* session : workSessions_) session->resumeWaits();
}

bool BasicCoreModule::serverWaitsGivenUp() const noexcept { return session_.waitsCancelled(); }

void BasicCoreModule::onStop() {
  {
    std::lock_guard lock(transferMutex);
    transferCondition.notify_one();
    transferReady = true;
  }
  wakeWaiters();
}

void BasicCoreModule::requestSave(ModuleSave& save, const std::string& fileName) {
  const auto throwStopped = [this] {
    workerFailure_.rethrowIfFailed();
    QX_THROW(QXAPIException("The " + name() + " module has stopped: nothing was saved."));
  };
  if (workerEnded()) throwStopped();
  setString("save/filename", fileName);
  // The settings set before this call (directory, format) are the save's:
  // applied before the worker's save point can take the request.
  flushSetQueue();
  std::unique_lock lock(stateMutex);
  const std::uint64_t ticket = save.queueUserSave(fileName);
  {
    std::lock_guard wake(requestMutex_);
    ++requestCount_;
  }
  requestArrived_.notify_all();
  const auto limit = std::chrono::nanoseconds(requestTimeoutNs);
  if (save.waitUserSaveTaken(lock, ticket, limit, [this] { return workerEnded(); })) return;
  lock.unlock();
  if (workerEnded()) throwStopped();
  QX_THROW(QXAPIException("Timeout during save in " + name() + " module: nothing was saved."));
}

void BasicCoreModule::applyQueuedSets() { setQueue->runAll(); }

void BasicCoreModule::processPendingRequests() {
  workerThread_.store(std::this_thread::get_id());
  serve(finishChannel, [this](NoArgument&) {
    finished_.exchange(true);
    onFinish();
  });
  {
    // Only the intake is under the intake mutex: a set made while these run
    // raises the interrupt again and waits for the next turn, and the sets'
    // own work never holds up a caller's set or its wait.
    std::unique_lock intake(setIntakeMutex_);
    interruptRequested_ = false;
    setQueue->runAll([&intake] { intake.unlock(); });
  }
  serve(subscribeChannel, [this](std::string& path) { subscribeToDeviceNodes(path, false); });
  serve(unsubscribeChannel, [this](std::string& path) { unsubscribeFromDeviceNodes(path, false); });
  serve(executeChannel, [this](NoArgument&) {
    std::lock_guard lock(stateMutex);
    resetStateOrEnd();
    finished_ = false;
  });
}

void BasicCoreModule::waitForRequests(std::chrono::milliseconds timeout) {
  std::unique_lock lock(requestMutex_);
  requestArrived_.wait_for(lock, timeout, [this] { return requestCount_ != requestsSeen_ || isStopped(); });
  requestsSeen_ = requestCount_;
}

void BasicCoreModule::reapSetQueue() {
  std::lock_guard lock(stateMutex);
  setQueue->reapFinished();
}

void BasicCoreModule::flushSetQueue(bool interruptible) {
  if (setQueue->isEmpty()) return;
  // Nobody would drain it: the worker was stopped, died or never started.
  if (isStopped() || !isRunning()) return;
  if (interruptible ? setQueue->waitUntilEmptyInterruptibly(setQueueTimeoutMs)
                    : setQueue->waitUntilEmpty(setQueueTimeoutMs)) {
    return;
  }
  if (!isStopped()) QX_THROW(QXAPIException("Timeout during set in " + name() + " module."));
  QX_LOG(warning) << "Thread exited during locked set of " << name() << " module.";
}

void BasicCoreModule::doExecute() {
  // No worker would serve the request: the user learns why instead.
  workerFailure_.rethrowIfFailed();
  flushSetQueue();
  execLocked(executeChannel);
}

bool BasicCoreModule::doFinished() {
  // The failure reaches the carrier just before it ends the module's work: a
  // caller that took it from there sees the module ended, not still busy.
  if (!onWorkerThread()) workerFailure_.waitUntilSettled(failureEndTimeout);
  return finished_.load();
}

void BasicCoreModule::doFinish() {
  // An execute still to take effect (its caller may have timed out while the
  // worker waits on the server) would start the measurement after this
  // finish: the finish goes to the worker, which serves it afterwards.
  if (finished_.load() && !executeChannel.pending.load()) return;
  flushSetQueue();
  execLocked(finishChannel);
}

void BasicCoreModule::resetStateIfRunning() {
  if (!finished_.load()) resetStateOrEnd();
}

void BasicCoreModule::resetStateOrEnd() {
  // A measurement whose new state cannot be made ends with the failure:
  // going on would run it with its settings half applied (a grid node the
  // device lacks would be waited for without end).
  try {
    resetState();
  } catch (...) {
    finished_ = true;
    throw;
  }
}

ModuleNodeIndex& BasicCoreModule::nodeIndex() {
  if (!paramDoc) {
    std::vector<ModuleNodeIndex::Entry> entries;
    {
      std::lock_guard lock(paramMutex);
      for (const auto& [path, param] : params) entries.push_back({path, param->typeName(), param->isReadOnly()});
    }
    paramDoc = std::make_unique<ModuleNodeIndex>(name(), std::move(entries));
  }
  return *paramDoc;
}

void BasicCoreModule::requestReadHandOver(CoreNodeTree& tree, CoreNodeTree& output) {
  std::unique_lock lock(transferMutex);
  if (isStopped()) return;
  std::swap(tree, output);
  transferRequested = true;
  transferReady = false;
  // Queued sets and requests also wake the worker; so does the reader.
  {
    std::lock_guard wake(requestMutex_);
    ++requestCount_;
  }
  requestArrived_.notify_all();
  while (!transferReady) {
    const threading::WaitEnd end =
        threading::waitInterruptibly(lock, transferCondition, std::chrono::steady_clock::now() + readHandOverTimeout,
                                     [this] { return transferReady || isStopped(); });
    if (transferReady) break;
    if (isStopped()) {
      QX_LOG(warning) << "Thread exited during transfer lock of " << name() << ".";
      break;
    }
    if (end != threading::WaitEnd::satisfied) {
      transferRequested = false;
      std::swap(tree, output);
      if (end == threading::WaitEnd::interrupted) throw threading::WaitInterrupted();
      QX_THROW(QXAPIException("Timeout during read."));
    }
  }
  transferReady = false;
  transferRequested = false;
  std::swap(tree, output);
}

bool BasicCoreModule::hasChangedSince(std::uint64_t& timestamp, std::uint64_t moduleTimestamp) {
  if (timestamp < moduleTimestamp) {
    timestamp = moduleTimestamp;
    if (finished_.load()) {
      QX_LOG(debug) << "Measurement finished. Timestamp change.";
    }
    return true;
  }
  bool changed = false;
  for (const auto& [path, param] : params) {
    if (param->isSubscribed() && param->hasUpdate()) {
      changed = true;
      break;
    }
  }
  timestamp = moduleTimestamp;
  return changed;
}

}  // namespace qorvex
