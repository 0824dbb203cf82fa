#pragma once
// The object both user interfaces drive: one user connection to a data
// server with its command log, its client session and the modules created
// through it. Safe to call from several threads at once: node operations are
// serialised on the session, module operations only lock the registry while
// they look a handle up. A transaction is whole: from its begin to its end on
// one thread, the node operations of other threads wait for its end.
#include <atomic>
#include <chrono>
#include <complex>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/common/connection_factory.hpp"
#include "api/common/module_registry.hpp"
#include "api/common/session_module.hpp"
#include "api/common/transaction_gate.hpp"
#include "qxInterface/qxCore/session/api_command_log.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"

namespace qorvex {

class ApiSession {
public:
  static constexpr const char* kVersionText = "23.02";
  // How long a call waits for another thread's transaction to end: longer
  // than a transaction of healthy requests takes.
  static constexpr std::chrono::milliseconds kTransactionWait{15000};
  // The longest a poll of the C interface holds the session at a time.
  static constexpr std::chrono::milliseconds kPollSlice{20};

  ApiSession();
  ~ApiSession();
  ApiSession(const ApiSession&) = delete;
  ApiSession& operator=(const ApiSession&) = delete;

  // Lifecycle.
  void initialize(const std::string& host, std::uint16_t port, std::int32_t apiLevel,
                  const std::string& fileNamePrefix);
  // The same with the connection factory and module factory given (tests,
  // and front ends that bring their own).
  void initialize(const std::string& host, std::uint16_t port, std::int32_t apiLevel,
                  const std::string& fileNamePrefix, std::unique_ptr<ClientConnectionFactory> connections,
                  std::shared_ptr<SessionModuleFactory> modules);
  // True when a new connection was made (see ClientSession::connect).
  bool connect();
  void disconnect();
  std::int32_t getConnectionApiLevel();
  std::string getHost();
  void logOn(std::int32_t mask, const std::string& fileName, std::int32_t style);
  void logOff();
  static std::string version() { return kVersionText; }
  static std::uint32_t revision();

  // Reads.
  double getDouble(const std::string& path);
  std::int64_t getInt(const std::string& path);
  std::vector<std::uint8_t> getByte(const std::string& path);
  std::string getString(const std::string& path);
  std::complex<double> getComplex(const std::string& path);
  CoreDemodSample getSample(const std::string& path);
  CoreAuxInSample getAuxInSample(const std::string& path);
  CoreDioSample getDio(const std::string& path);
  QxNodeList get(const std::string& paths, std::int32_t flags);
  void getAsEvent(const std::string& path);
  void asyncGetAsEvent(const std::string& path);
  void asyncGetAsEvent(const std::string& path, std::int32_t tag);
  std::vector<std::string> listNodes(const std::string& paths, std::uint32_t flags);
  std::string listNodesJson(const std::string& paths, std::uint32_t flags);
  std::string help(const std::string& paths);

  // Sets.
  void setDouble(const std::string& path, double value);
  void setInt(const std::string& path, std::int64_t value);
  void setByte(const std::string& path, const std::vector<std::uint8_t>& value);
  void setString(const std::string& path, const std::string& value);
  void setComplex(const std::string& path, std::complex<double> value);
  void setVector(const std::string& path, const void* data, std::int32_t elementType, std::uint64_t count);
  double syncSetDouble(const std::string& path, double value);
  std::int64_t syncSetInt(const std::string& path, std::int64_t value);
  void syncSetByte(const std::string& path, const std::vector<std::uint8_t>& value);
  void syncSetString(const std::string& path, const std::string& value);
  void asyncSetDouble(const std::string& path, double value);
  void asyncSetInt(const std::string& path, std::int64_t value);
  void asyncSetByte(const std::string& path, const std::vector<std::uint8_t>& value);
  void asyncSetString(const std::string& path, const std::string& value);
  void transactionalSetDouble(const std::string& path, double value);
  void transactionalSetInt(const std::string& path, std::int64_t value);
  void transactionalSetBytes(const std::string& path, const std::vector<std::uint8_t>& value);
  void transactionalSetComplex(const std::string& path, std::complex<double> value);
  void transactionalSetVector(const std::string& path, const void* data, std::uint32_t elementType,
                              std::uint64_t count);
  // Begins a transaction of the calling thread; until its endTransaction the
  // other threads' node operations wait (at most kTransactionWait, then they
  // fail with a time-out).
  bool beginTransaction();
  void endTransaction();

  // Subscriptions, polls, synchronisation, devices.
  void subscribe(const std::string& path);
  void subscribeAll(const std::vector<std::string>& paths);
  void unsubscribe(const std::string& path);
  void asyncSubscribe(const std::string& path, std::int32_t tag);
  void asyncUnsubscribe(const std::string& path, std::int32_t tag);
  CoreNodeTree poll(double seconds, std::uint64_t timeoutMs, std::int32_t flags);
  std::shared_ptr<QxNode> pollEvent(std::uint64_t timeoutMs);
  void pollEventRaw(QXEvent& event, std::uint64_t timeoutMs);
  void sync();
  // A poll or event wait that the caller runs in short slices (to react to
  // signals between them): the call is logged once, its slices run unlogged.
  // Each poll slice appends to `tree`, so what one slice received is never
  // dropped or reordered by the next.
  void logPoll(double seconds, std::uint64_t timeoutMs);
  void logPollEvent(std::uint64_t timeoutMs);
  void pollSlice(CoreNodeTree& tree, double seconds, std::uint64_t timeoutMs, std::int32_t flags,
                 const PollAppendObserver* observer = nullptr);
  std::shared_ptr<QxNode> pollEventSlice(std::uint64_t timeoutMs);
  // The client session's stream epoch (ClientSession::streamEpoch).
  std::uint64_t streamEpoch();
  // ClientSession::reapplyPollFlags and streamStartOf under the session lock.
  void reapplyPollFlags(CoreNodeTree& tree, std::int32_t flags, std::int32_t gatheredFlags);
  std::optional<SampleStreamEnds::End> streamStartOf(const std::string& path);
  // pollSlice into a tree gathered in stream epoch `epoch`: when the epoch
  // has moved on since (a new connection, a sync), nothing is polled and
  // false is returned; the check and the poll are one step under the lock.
  bool pollSliceInEpoch(std::uint64_t epoch, CoreNodeTree& tree, double seconds, std::uint64_t timeoutMs,
                        std::int32_t flags, const PollAppendObserver* observer = nullptr);
  void connectDevice(const std::string& serial, const std::string& interfaces, const std::string& parameters);
  void disconnectDevice(const std::string& serial);
  void echoDevice(const std::string& serial);
  void updateDevices();
  void programRt(const std::string& deviceId, const std::string& fileName);

  // Modules by handle.
  std::uint64_t createModule(std::int32_t type);
  std::uint64_t createModule(const std::string& name, std::uint64_t* handle);
  std::uint64_t createRecorderModule(double bufferSize, std::int32_t flags);
  // Stops and removes the module. Clears of one module from several threads
  // take turns: false for one that finds the module already gone (cleared by
  // another call, meanwhile or before); a handle never handed out throws.
  bool clearModule(std::uint64_t handle);
  // Raises `text` for a handle without a module, saying when the module went
  // with its connection.
  [[noreturn]] void raiseNoModule(std::uint64_t handle, const std::string& text);
  // For a module its user let go of: stopped and removed like clearModule; a
  // failure no call has raised yet goes with it (logged).
  void dropModule(std::uint64_t handle);
  void executeModule(std::uint64_t handle);
  void finishModule(std::uint64_t handle);
  bool isModuleFinished(std::uint64_t handle);
  void triggerModule(std::uint64_t handle);
  double moduleProgress(std::uint64_t handle);
  void subscribeModule(std::uint64_t handle, const std::string& path);
  void unsubscribeModule(std::uint64_t handle, const std::string& path);
  double getModuleDouble(std::uint64_t handle, const std::string& path);
  std::int64_t getModuleInteger(std::uint64_t handle, const std::string& path);
  std::string getModuleString(std::uint64_t handle, const std::string& path);
  CoreNodeTree getModuleNodes(std::uint64_t handle, const std::string& path);
  void getVector(std::uint64_t handle, const std::string& path, void* buffer, std::uint32_t& bufferSize,
                 std::uint32_t& elementType, std::uint32_t& count);
  std::vector<std::string> listModuleNodes(std::uint64_t handle, const std::string& path, std::uint32_t flags);
  std::string listModuleNodesJson(std::uint64_t handle, const std::string& path, std::uint32_t flags);
  std::string helpModule(std::uint64_t handle, const std::string& path);
  void readModule(std::uint64_t handle, CoreNodeTree& tree);
  // The module's read cursor and event set (the C interface's reading of
  // results) are used by one call at a time, whichever threads call.
  void readModuleToCursor(std::uint64_t handle, const std::string& path);
  void selectNextModuleNode(std::uint64_t handle, std::string& path, std::uint32_t& valueType,
                            std::uint64_t& chunks);
  // The module's read cursor node and event set, held still while `use` runs.
  void useCurrentModuleNode(std::uint64_t handle,
                            const std::function<void(const CoreNodeTree::value_type&, ModuleEventSet&)>& use);
  void useModuleEvents(std::uint64_t handle, const std::function<void(ModuleEventSet&)>& use);
  void saveModule(std::uint64_t handle, const std::string& fileName);
  void setModuleParameter(std::uint64_t handle, const std::string& path, const std::string& value);
  void setModuleParameter(std::uint64_t handle, const std::string& path, std::complex<double> value);
  void setModuleParameter(std::uint64_t handle, const std::string& path, double value);
  void setModuleParameter(std::uint64_t handle, const std::string& path, std::int64_t value);
  void setModuleParameter(std::uint64_t handle, const std::string& path, const void* data,
                          std::int32_t elementType, std::uint64_t count);
  // Rethrows the oldest failure of this module's thread first, then a failed
  // background save of this module; the module stays owned by the registry.
  std::shared_ptr<SessionModule> getModuleByHandle(std::uint64_t handle);
  static std::int32_t getModuleType(const std::string& name);

  // For tests and the front ends.
  ClientSession& clientSession();
  ApiCommandLogFileStream& commandLog();
  std::size_t moduleCount();

private:
  struct Impl {
    ApiCommandLogFileStream commandLog;
    std::unique_ptr<ClientSession> session;
    std::unique_ptr<ModuleRegistry> modules;
  };

  // Runs `fn` on the client session under the session lock.
  template <typename Fn>
  decltype(auto) withSession(Fn&& fn) {
    std::unique_lock lock = lockSession();
    return fn(*impl_->session);
  }
  // The session lock, taken once no other thread's transaction is open. Both
  // waits go in slices between which the caller may give up
  // (threading::WaitInterrupted): the holder may wait long for the server.
  std::unique_lock<std::recursive_timed_mutex> lockSession();
  // The same with the command log detached for the call.
  template <typename Fn>
  decltype(auto) withSessionUnlogged(Fn&& fn);
  // withSession for a request on one node: a node not found because its
  // device is not connected is reported with that cause.
  template <typename Fn>
  decltype(auto) withNodeSession(const NodePath& path, Fn&& fn);
  void throwIfDeviceMissing(const NodePath& path);
  ModuleRegistry& registry();
  // getModuleByHandle without the module's save failure.
  std::shared_ptr<SessionModule> findModule(std::uint64_t handle);
  std::shared_ptr<SessionModule> findForSet(std::uint64_t handle, const std::string& path);
  void rethrowModuleFailure(std::uint64_t handle);
  // `fn(module)` with the module's cursor lock held.
  template <typename Fn>
  void withModuleCursor(std::uint64_t handle, Fn&& fn);
  void checkServerRevision();
  void teardown();
  std::exception_ptr stopAndRemoveModule(std::uint64_t handle, std::shared_ptr<SessionModule> module);

  std::recursive_timed_mutex sessionMutex_;
  // Threads waiting in lockSession, and how often it was taken: a slicing
  // poll lets a waiting thread have the session before its next slice.
  std::atomic<int> sessionWaiters_{0};
  std::atomic<std::uint64_t> sessionTurns_{0};
  TransactionGate transactions_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qorvex
