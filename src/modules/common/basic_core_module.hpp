#pragma once
// The common implementation of the measurement modules: parameter tree and
// set queue, request channels to the worker thread, device subscriptions,
// read buffer and read hand-over. The worker thread owns the measurement
// state; user threads reach it only through the set queue and the channels,
// which the worker serves in processPendingRequests at its safe point.
//
// Locks, in the order they are taken: the API mutex, then stateMutex or
// paramMutex, then a channel's mutex; the worker takes a channel's mutex
// before stateMutex, never the reverse. The set intake mutex comes before
// the set queue's own; the worker holds it only while it takes the sets in.
#include "logging/logger.hpp"
#include "modules/common/core_module.hpp"
#include "modules/common/exec_locked_channel.hpp"
#include "modules/common/module_node_index.hpp"
#include "modules/common/module_param_factory.hpp"
#include "modules/common/subscription_entry.hpp"
#include "modules/common/worker_failure.hpp"
#include "qxInterface/qxCore/waves/path_signal_pair.hpp"
#include "threading/interrupt_check.hpp"
#include "threading/task_queue.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/timing/entry_name_generator.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qorvex {

class ClientSession;
class ModuleSave;

class BasicCoreModule : public CoreModule {
public:
  static constexpr std::int64_t requestTimeoutNs = 5000000000;
  static constexpr std::int64_t setQueueTimeoutMs = 5000;
  static constexpr std::chrono::nanoseconds readHandOverTimeout{8000000000};
  // How long finished() waits for a worker's failure to end the module's work.
  static constexpr std::chrono::milliseconds failureEndTimeout{5000};

  ~BasicCoreModule() override;

  // Waits for the set queue (at most 5000 ms), raises the interrupt and stops.
  void stop() override;
  // Wakes a reader waiting for a hand-over so it does not wait for a dead thread.
  void onStop() override;
  // A joined worker's failure is history: a module started again runs afresh.
  void join() override;

  ClientSession& getSession() noexcept { return session_; }
  // A session the module's work also waits on (besides its own), given up
  // and resumed with it. It must outlive the module's threads.
  void addWorkSession(ClientSession& session) { workSessions_.push_back(&session); }
  // The node-property rules key of a listed parameter and the index itself.
  ModuleNodeIndex& nodeIndex();
  ModuleParamFactory paramFactory() { return ModuleParamFactory(&params, &paramMutex); }
  const std::string& saveDirectoryText() const noexcept { return saveDirectory; }
  std::string* saveDirectoryMember() noexcept { return &saveDirectory; }
  const std::string& saveSubfolderText() const noexcept { return saveSubfolder; }
  std::mutex& moduleStateMutex() noexcept { return stateMutex; }
  // Notified, with stateMutex taken, when a user save is taken and when the
  // worker is told to stop or stops.
  std::condition_variable& stateChanged() noexcept { return stateChanged_; }
  bool isFinishedFlagSet() const noexcept { return finished_.load(); }

  void resetStateIfRunning();

protected:
  // resetState, and the measurement ends when that fails.
  void resetStateOrEnd();

  BasicCoreModule(std::string name, threading::ExceptionCarrier& carrier, ClientSession& session,
                  const std::string& directory, std::string saveSubfolder);

  // Hooks of the concrete modules.
  virtual void readSpecifics(CoreNodeTree&) {}
  virtual void onFinish() {}
  virtual void preSubscribe(const std::string& /*path*/, bool /*internal*/) {}
  virtual std::pair<bool, std::shared_ptr<ModuleSigInfo>> onSubscribe(const PathSignalPair&, bool /*internal*/) {
    return {true, nullptr};
  }
  virtual void onUnsubscribe(const PathSignalPair&, std::shared_ptr<ModuleSigInfo>& /*handler*/,
                             bool /*internal*/) {}
  virtual void resetState() {}
  // Worker thread, once for each failure that ends the worker loop, after the
  // caller's carrier holds it and before the module reads as finished: ends
  // the request the module was answering, so that no flag or status goes on
  // saying the work continues. A throw is logged; the module ends regardless.
  virtual void onWorkerFailure(const std::exception_ptr& /*failure*/) {}
  virtual void doSave(const std::string& /*fileName*/) {}
  virtual void doSaveChunk(const CoreNodeTree&, const std::string&, const SaveSettings&) {}
  // For modules that save through their save helper: queues a save under
  // `fileName` and waits (at most the request time-out) until the worker's
  // save point has taken the results for it, so that each call writes its own
  // file, in call order, and a read asked for afterwards cannot take the
  // results first. A save that no worker takes (it ended, or did not come to
  // its save point in time) is withdrawn and raised.
  void requestSave(ModuleSave& save, const std::string& fileName);
  // Whether the worker thread has ended (a failure ends it) or never started.
  bool workerEnded() { return isStopped() || !isRunning(); }
  // User thread, once the worker has ended: applies the sets it left queued.
  void applyQueuedSets();

  // Worker thread: serves finish, applies queued sets, serves subscribe,
  // unsubscribe and execute, in that order.
  void processPendingRequests();
  // Worker thread: waits at most `timeout` for a request to arrive.
  void waitForRequests(std::chrono::milliseconds timeout);
  // User thread: waits (at most the set time-out) for the sets queued and
  // under way; an interruptible wait gives way to the interrupt check.
  void flushSetQueue(bool interruptible = true);
  void reapSetQueue();

  template <class Arg>
  void execLocked(ExecLockedChannel<Arg>& channel, Arg argument = Arg{});
  template <class Arg, class Handler>
  void serve(ExecLockedChannel<Arg>& channel, Handler&& handler);

  void subscribeToDeviceNodes(const std::string& path, bool internal);
  void unsubscribeFromDeviceNodes(const std::string& path, bool internal);
  DeviceType readDeviceFeatures(const std::string& path);

  // Read hand-over, reader side: swaps `tree` with `output`, asks the worker
  // to fill it and waits (8 s per wait); the results end up in `tree`.
  void requestReadHandOver(CoreNodeTree& tree, CoreNodeTree& output);
  // Worker side: when a reader waits, fills `output` and wakes the reader.
  template <class Fill>
  void serveReadHandOver(CoreNodeTree& output, Fill&& fill);

  // For the modules' own hasUpdate.
  bool hasChangedSince(std::uint64_t& timestamp, std::uint64_t moduleTimestamp);

  void setFinished(bool value) noexcept { finished_.store(value); }
  bool interruptRequested() const noexcept { return interruptRequested_.load(); }
  // A finish request waits for the worker: lets long waits give way to it.
  bool finishRequested() const noexcept { return finishChannel.pending.load(); }

  // CoreModule operations.
  void doExecute() override;
  void doTrigger() override {}
  void doFinish() override;
  bool doFinished() override;
  bool doHasUpdate(std::uint64_t&) override { return true; }
  void doSubscribe(const std::string& path) override;
  void doUnsubscribe(const std::string& path) override;
  std::vector<std::string> doListNodes(const std::string& path, std::uint32_t flags) override;
  std::string doListNodesJSON(const std::string& path, std::uint32_t flags) override;
  void doSet(const std::string& path, const CoreVectorData& value) override;
  void doSet(const std::string& path, std::complex<double> value) override;
  void doSet(const std::string& path, double value) override;
  void doSet(const std::string& path, std::int64_t value) override;
  void doSet(const std::string& path, const std::string& value) override;
  CoreNodeTree doGet(const std::string& path) override;
  std::int64_t doGetInt(const std::string& path) override;
  double doGetDouble(const std::string& path) override;
  std::complex<double> doGetComplex(const std::string& path) override;
  std::string doGetString(const std::string& path) override;
  CoreVectorData doGetVector(const std::string& path) override;
  void saveResults(const std::string& fileName) override { doSave(fileName); }
  void queueChunkSave(const CoreNodeTree& tree, const std::string& fileName, const SaveSettings& settings) override {
    doSaveChunk(tree, fileName, settings);
  }
  void doRead(CoreNodeTree& tree) override;
  void doReadToCursor(const std::string& path) override;
  void doSelectNextNode(std::string& path, std::uint32_t& valueType, std::uint64_t& chunks) override;
  const CoreNodeTree::value_type& doCurrentNode() override;
  ModuleEventSet& doAllocatedEvents() override { return events; }

  // Members, in the order the module's parts depend on them.
  std::atomic<bool> finished_{true};
  // Given to the worker loop as its exception handler; ends the module's work
  // (onWorkerFailure) and marks it finished.
  WorkerFailure workerFailure_;
  bool transferRequested = false;
  bool transferReady = false;
  std::string saveDirectory;
  std::string saveSubfolder;
  std::atomic<bool> interruptRequested_{false};
  bool clearHistory = false;
  std::uint64_t historyLength = 100000;
  std::mutex stateMutex;
  std::condition_variable stateChanged_;
  std::mutex transferMutex;
  std::condition_variable transferCondition;
  std::shared_ptr<EntryNameGenerator> chunkNames;
  std::unordered_map<std::string, SubscriptionEntry> subscriptions;
  std::mutex paramMutex;
  ModuleParamMap params;

private:
  std::shared_ptr<ModuleParam> findParam(const std::string& path);
  template <class V>
  void queueSet(const std::shared_ptr<ModuleParam>& param, const std::string& path, V value);
  void postSubscription(ExecLockedChannel<std::string>& channel, const std::string& path, bool subscribe);
  void wakeWaiters();
  bool onWorkerThread() const noexcept { return workerThread_.load() == std::this_thread::get_id(); }
  // What the worker-failure path does after the carrier: the module's own
  // ending of its work, then finished.
  void endAfterFailure(const std::exception_ptr& failure);
  // A stop from outside gives up every wait of the work on the server (its
  // own session and those added); a join of the ended loop takes that back.
  void giveUpServerWaits() noexcept;
  void resumeServerWaits() noexcept;
  bool serverWaitsGivenUp() const noexcept;

  ClientSession& session_;
  std::vector<ClientSession*> workSessions_;
  ModuleEventSet events;
  std::unique_ptr<ModuleNodeIndex> paramDoc;
  CoreNodeTree readBuffer;
  std::uint32_t cursorState = 0;
  CoreNodeTree::iterator cursor;

  ExecLockedChannel<NoArgument> finishChannel{"finish", nullptr};
  ExecLockedChannel<std::string> subscribeChannel{"subscribe", [this] { setQueue->reapFinished(); }};
  ExecLockedChannel<std::string> unsubscribeChannel{"unsubscribe", [this] { setQueue->reapFinished(); }};
  ExecLockedChannel<NoArgument> executeChannel{"execute", [this] { setQueue->reapFinished(); }};
  std::unique_ptr<threading::TaskQueue> setQueue;
  // A set raises the interrupt and queues its task under it; the worker
  // clears the interrupt and takes the queue in under it (and applies the
  // sets without it). A set taken in before the work it precedes starts thus
  // never reads as made during that work, however closely it follows the
  // request.
  std::mutex setIntakeMutex_;

  // Lets the worker sleep between steps until a request arrives.
  std::mutex requestMutex_;
  std::condition_variable requestArrived_;
  std::uint64_t requestCount_ = 0;
  std::uint64_t requestsSeen_ = 0;
  std::atomic<std::thread::id> workerThread_{};
};

// The value-type code reported by the read cursor for a node.
std::uint32_t moduleNodeValueType(QxNode& node);
// Complex float or complex double vector data as real, imaginary, ... doubles.
std::vector<double> coreVectorDataToDoubles(const CoreVectorData& vector);

// --- templates -------------------------------------------------------------

template <class Arg>
void BasicCoreModule::execLocked(ExecLockedChannel<Arg>& channel, Arg argument) {
  // No worker to serve it: stopped, ended, or never started.
  if (isStopped() || !isRunning()) return;
  bool done = false;
  bool interrupted = false;
  {
    std::unique_lock lock(channel.mutex);
    channel.argument = std::move(argument);
    channel.error = nullptr;
    channel.pending = true;
    ++channel.posted;
    {
      std::lock_guard wake(requestMutex_);
      ++requestCount_;
    }
    requestArrived_.notify_all();
    // A stop wakes the wait too: nobody will serve the request any more. A
    // caller that gives up the wait leaves as after a time-out.
    const threading::WaitEnd end =
        threading::waitInterruptibly(lock, channel.served, std::chrono::steady_clock::now() + channel.timeout,
                                     [&] { return !channel.pending.load() || isStopped(); });
    interrupted = end == threading::WaitEnd::interrupted;
    done = end == threading::WaitEnd::satisfied && !channel.pending.load();
    if (!done && channel.withdrawOnTimeout) channel.pending = false;
    if (channel.postAction) channel.postAction();
    if (channel.error) std::rethrow_exception(channel.error);
  }
  if (interrupted) throw threading::WaitInterrupted();
  if (isStopped()) {
    QX_LOG(warning) << "Thread exited during locked " << channel.name << " of " << name() << " module.";
    return;
  }
  if (!done) QX_THROW(QXAPIException("Timeout during " + channel.name + " in " + name() + " module."));
}

template <class Arg, class Handler>
void BasicCoreModule::serve(ExecLockedChannel<Arg>& channel, Handler&& handler) {
  if (!channel.pending.load()) return;
  std::unique_lock lock(channel.mutex);
  // Withdrawn while the worker waited for the lock.
  if (!channel.pending.load()) return;
  if (channel.withdrawOnTimeout) {
    // The argument points into the caller: served under the lock, which the
    // caller needs to leave.
    try {
      handler(channel.argument);
    } catch (const std::exception&) {
      channel.error = std::current_exception();
    }
  } else {
    // Served on a copy without the lock, so that a caller can give up its
    // wait (time-out, interrupt) while the handler waits on the server. A
    // request posted meanwhile is left pending for the next turn.
    const std::uint64_t ticket = channel.posted;
    Arg argument = channel.argument;
    lock.unlock();
    std::exception_ptr error;
    try {
      handler(argument);
    } catch (const std::exception&) {
      error = std::current_exception();
    }
    lock.lock();
    if (channel.posted != ticket) return;
    channel.error = error;
  }
  channel.pending = false;
  channel.served.notify_one();
}

template <class Fill>
void BasicCoreModule::serveReadHandOver(CoreNodeTree& output, Fill&& fill) {
  std::lock_guard lock(transferMutex);
  if (!transferRequested) return;
  fill(output);
  transferRequested = false;
  transferReady = true;
  transferCondition.notify_one();
}

}  // namespace qorvex
