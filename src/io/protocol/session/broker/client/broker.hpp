#pragma once
// Spreads one logical session over the kernels of a broker: asks the
// connection manager which kernel connections serve a request, forwards it to
// one of them or fans it out to several and joins the answers. Polls serve
// the caller from the fair queue (streaming kernels) and the kernels that must
// be polled (binmsg). Lives on the broker connection's event-loop thread.
#include "io/protocol/session/broker/client/broker_connection_manager.hpp"
#include "io/protocol/session/client-async/fair_queue.hpp"

#include <kj/timer.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <memory>

namespace qorvex {

// The broker's link to its orchestrator, as the broker connection sees it.
struct OrchestratorLink {
  // Whether the orchestrator still answers (a round trip).
  std::function<kj_asio::Hopefully<bool>()> confirm;
  // How it ended: "the orchestrator at host:port closed it".
  std::function<std::string()> describe;
};

class Broker {
public:
  // A binmsg kernel is polled at most this long at a time, so that the one
  // loop thread keeps serving every other request in between.
  static constexpr std::chrono::milliseconds kPollSlice{10};

  Broker(kj::Timer& timer, std::unique_ptr<FairQueue> queue, std::unique_ptr<BrokerConnectionManager> manager);
  ~Broker();

  template <typename T>
  using Hopefully = kj_asio::Hopefully<T>;

  // The kernel with the highest uid among those serving the path.
  Hopefully<KernelConnection> connectionFor(const NodePath& path);
  Hopefully<void> subscribe(const NodePath& path);
  Hopefully<std::vector<std::string>> unsubscribe(const NodePath& path);
  Hopefully<std::vector<std::string>> listNodes(const PathExpressionList& paths, std::uint32_t flags);
  Hopefully<std::string> listNodesJson(const PathExpressionList& paths, std::uint32_t flags);
  Hopefully<LazyNodeEvents> getNodes(const PathExpressionList& paths, std::uint32_t flags);
  Hopefully<std::vector<SyncTimestamp>> sync();
  Hopefully<void> connectDevice(const DeviceSerial& serial, DeviceInterfaceSet interfaces,
                                const std::string& parameters);
  Hopefully<void> disconnectDevice(const DeviceSerial& serial);
  Hopefully<void> echoDevice(const DeviceSerial& serial);
  Hopefully<bool> hasTransactionSupport();
  Hopefully<bool> isTolmServer();
  Hopefully<void> beginTransaction();
  Hopefully<void> endTransaction();
  Hopefully<void> updateDevices();
  Hopefully<void> setCancelCallback(std::weak_ptr<CancelCallback> callback);
  Hopefully<void> setProgressCallback(std::weak_ptr<ProgressCallback> callback);
  // Whether every kernel connection still answers.
  Hopefully<bool> confirmKernels();
  // The event and the broker must outlive the promise.
  Hopefully<void> poll(QXEvent& event, std::uint64_t timeoutMs);

  // Without it a lost kernel is never taken for the end of the whole server.
  void setOrchestratorLink(OrchestratorLink link) { orchestrator_ = std::move(link); }

  FairQueue& queue() noexcept { return *queue_; }
  BrokerConnectionManager& manager() noexcept { return *manager_; }

private:
  // One node (no wildcard), at the kernel that serves it.
  Hopefully<void> subscribeNode(const NodePath& path);
  // The polling kernels take turns, in ascending uid order; null when none.
  KernelConnection nextPollingConnection();
  bool hasPollingConnection() const;
  Hopefully<void> pollRound(QXEvent& event, kj::TimePoint deadline);
  // Drops the queued values of each device older than its sync time stamp.
  void filterOldPollData(const std::vector<SyncTimestamp>& timestamps);
  // The ApiConnectionException for a subscribed path whose kernel was lost
  // since the last poll that looked, once the queue holds none of the lost
  // paths' values; null when none was.
  std::exception_ptr lostSubscription();
  Hopefully<void> pollStreams(QXEvent& event, std::uint64_t timeoutMs);
  // The whole server ended: what was received before is served first, then
  // one error names everything that ended; every later poll says that the
  // session is not connected.
  Hopefully<void> pollAfterServerEnd(QXEvent& event);
  Hopefully<void> drainPollingKernels(QXEvent& event, KernelConnections kernels, std::size_t next);
  std::exception_ptr serverEndError();

  kj::Timer& timer_;
  std::size_t pollTurn_ = 0;
  // Subscribed node paths (a wildcard's nodes each by its own): a poll tells
  // of the loss of a kernel that streamed one of them, once per loss, as a
  // lost binmsg connection would fail it.
  std::set<std::string> subscribed_;
  std::uint64_t lossesSeen_ = 0;
  // Subscribed paths whose kernel's loss was told.
  std::set<std::string> told_;
  OrchestratorLink orchestrator_;
  // The loss count at which the orchestrator last answered.
  std::uint64_t orchestratorConfirmedAt_ = 0;
  bool serverEnded_ = false;
  // What the one error told of the server's end: later polls repeat it.
  std::optional<std::string> endTold_;
  std::unique_ptr<FairQueue> queue_;
  // Declared last: the manager, with every kernel connection, goes first.
  std::unique_ptr<BrokerConnectionManager> manager_;
};

}  // namespace qorvex
