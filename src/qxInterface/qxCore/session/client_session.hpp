#pragma once
// One connection to a data server with everything the node traffic needs:
// the command-log hook, the per-device time-base and rate caches, tracking
// of asynchronous requests, and the poll buffer with its command processor.
// Its owner calls it from one thread at a time.
#include <qorvex/records.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "device/types/device_type.hpp"
#include "io/protocol/session/client_connection.hpp"
#include "qxInterface/qxCore/session/cancellable_connection.hpp"
#include "qxInterface/qxCore/nodes/core_node_tree.hpp"
#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/session/adjusted_value_warnings.hpp"
#include "qxInterface/qxCore/session/api_command_info.hpp"
#include "qxInterface/qxCore/session/client_command_processor.hpp"
#include "qxInterface/qxCore/session/reply_timeout_naming.hpp"
#include "qxInterface/qxCore/session/request_tracking.hpp"
#include "qxInterface/qxCore/session/session_timeouts.hpp"
#include "qxInterface/qxCore/waves/poll_session.hpp"
#include "threading/whole_call.hpp"
#include "utils/clonable.hpp"
#include "utils/node_path.hpp"

namespace qorvex {

class NodeProps;

using QxNodeList = std::vector<std::shared_ptr<QxNode>>;

class ClientSession final : public utils::Clonable<ClientSession>, public PollSession {
public:
  ClientSession(std::string host, std::uint16_t port, std::unique_ptr<ClientConnection> connection,
                std::uint32_t apiLevel);
  ~ClientSession() override;
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  // A new unconnected session on a fresh connection of the same kind; no sink.
  std::unique_ptr<ClientSession> clone() const override;
  // Warn (once per node) when a set comes back adjusted by the device. On for the
  // user's own session; a module's sets are its own business.
  void reportAdjustedValues() noexcept { adjustedValues_.enable(); }

  // State and connection.
  // True when a new connection was made (none was open, or it was lost):
  // it holds none of the old one's subscriptions.
  bool connect();
  void disconnect();
  void connectDevice(const std::string& serial, const std::string& interfaces, const std::string& parameters);
  void disconnectDevice(const std::string& serial);
  void echoDevice(const std::string& serial);
  void updateDevices();
  std::uint32_t getApiLevel() const noexcept { return apiLevel_; }
  std::uint16_t getPort() const noexcept { return port_; }
  const std::string& getHost() const noexcept { return host_; }
  ApiLevel getConnectionApiLevel() const { return connection_->getApiLevel(); }
  bool needsServerRevisionCheck() const { return connection_->needsServerRevisionCheck(); }
  void setCancelCallback(std::shared_ptr<CancelCallback> callback);
  void setProgressCallback(std::shared_ptr<ProgressCallback> callback);
  void setCommandInfoSink(ApiCommandInfoSink* sink) noexcept;
  ClientConnection& connection() noexcept { return connection_.unguarded(); }
  // From any thread: every wait on the server that a call of this session
  // makes, under way or later, gives up within a slice and ends its call with
  // threading::WaitInterrupted, until resumeWaits(). How a module's owner
  // stops the module's work on a server that stopped answering.
  void cancelWaits() noexcept { connection_.cancel(); }
  void resumeWaits() noexcept { connection_.resume(); }
  bool waitsCancelled() const noexcept { return connection_.cancelled(); }

  // Reads.
  double getDouble(const NodePath& path);
  std::int64_t getInt(const NodePath& path);
  std::vector<std::uint8_t> getByte(const NodePath& path);
  std::string getString(const NodePath& path);
  CoreDemodSample getSample(const NodePath& path);
  CoreDioSample getDIO(const NodePath& path);
  CoreAuxInSample getAuxInSample(const NodePath& path);
  std::complex<double> getComplex(const NodePath& path);
  void getAsPollData(const NodePath& path);
  bool asyncGetAsPollData(const NodePath& path, std::uint32_t tag);
  // Takes the session's next tag and tracks the request when it was sent.
  void asyncGetAsPollData(const NodePath& path);

  // Sets.
  void setDouble(const NodePath& path, double value);
  void asyncSetDouble(const NodePath& path, double value);
  double syncSetDouble(const NodePath& path, double value);
  void transactionalSetDouble(const NodePath& path, double value);
  void setInt(const NodePath& path, std::int64_t value);
  void asyncSetInt(const NodePath& path, std::int64_t value);
  std::int64_t syncSetInt(const NodePath& path, std::int64_t value);
  void transactionalSetInt(const NodePath& path, std::int64_t value);
  void setByte(const NodePath& path, const std::vector<std::uint8_t>& value);
  void asyncSetByte(const NodePath& path, const std::vector<std::uint8_t>& value);
  void syncSetByte(const NodePath& path, const std::vector<std::uint8_t>& value);
  void transactionalSetByte(const NodePath& path, const std::vector<std::uint8_t>& value);
  void setString(const NodePath& path, const std::string& value);
  void asyncSetString(const NodePath& path, const std::string& value);
  void syncSetString(const NodePath& path, const std::string& value);
  void setComplex(const NodePath& path, std::complex<double> value);
  void transactionalSetComplex(const NodePath& path, std::complex<double> value);
  void setVector(const NodePath& path, const void* data, std::uint32_t elementType, std::uint64_t count);
  void transactionalSetVector(const NodePath& path, const void* data, std::uint32_t elementType,
                              std::uint64_t count);

  // Sub-trees, listing, subscriptions, transactions.
  QxNodeList get(PathExpressionList& paths, std::uint32_t flags);
  std::vector<std::string> listNodes(PathExpressionList& paths, std::uint32_t flags);
  std::string listNodesJSON(PathExpressionList& paths, std::uint32_t flags);
  void subscribe(const NodePath& path);
  // Every path, as `subscribe` one after the other, in fewer round trips.
  void subscribeAll(const std::vector<NodePath>& paths);
  void unsubscribe(const NodePath& path);
  bool asyncSubscribe(const NodePath& path, std::uint32_t tag);
  bool asyncUnsubscribe(const NodePath& path, std::uint32_t tag);
  void sync();
  bool beginTransaction();
  void endTransaction();

  // Polls.
  CoreNodeTree poll(double seconds, std::uint64_t timeoutMs, int flags);
  void pollAndAppend(double seconds, std::uint64_t timeoutMs, CoreNodeTree& tree, int flags,
                     const PollAppendObserver* observer = nullptr);
  // A tree an earlier poll of `gatheredFlags` filled, continued by a poll of
  // `flags`: its samples are checked again under the new flags
  // (reapplyPollFlags). Throws ApiSampleLossException for loss a throwing
  // poll must raise; the tree then holds the samples checked anew.
  void reapplyPollFlags(CoreNodeTree& tree, int flags, int gatheredFlags);
  // The stream end the newest node of a lower-cased path started from.
  std::optional<SampleStreamEnds::End> streamStartOf(const std::string& path) const {
    const SampleStreamEnds::End* end = processor_.startedFrom(path);
    return end != nullptr ? std::optional<SampleStreamEnds::End>(*end) : std::nullopt;
  }
  // An event taken by the caller outside a poll; a stream the next poll
  // continues moves past the samples it delivers.
  std::shared_ptr<QxNode> pollEvent(std::uint64_t timeoutMs);
  void pollEventRawForCaller(QXEvent& event, std::uint64_t timeoutMs);
  // The poll conversion's own read of the next event; it only forwards.
  void pollEventRaw(QXEvent& event, std::uint64_t timeoutMs) override;
  void pollEventLending(QXEvent& event, std::uint64_t timeoutMs) override;
  bool takeDataLoss(const std::string& path) override;
  std::optional<PathNumber> polledPathNumber() const override;
  void runPollCommand(ClientCommand& command) override;
  QXEvent& eventBuffer() override { return *event_; }
  std::int64_t lastPollEnd() const noexcept { return lastPollEnd_; }
  // Moves on whenever what was received so far stops belonging to the
  // streams to come: a new connection, a disconnect, a sync. Samples kept
  // beside the session from one poll to the next are stale once it moved.
  std::uint64_t streamEpoch() const noexcept { return streamEpoch_; }

  // Device information.
  double getTimeBase(const std::string& path) override;
  double getMaxDemodRate(const std::string& path) override;
  DeviceTypeCode deviceType(const std::string& deviceId) override;
  // Type and options of a device, read once per session; a failed read is
  // tried again at the next call.
  const DeviceType& deviceTypeAndOptions(const std::string& deviceId);
  std::string getDeviceFamilyFromPath(const std::string& path);
  void programRt(const std::string& deviceId, const std::string& fileName);

  // Tags and tracking of asynchronous requests.
  std::uint32_t takeTag() noexcept { return nextTag(tagCounter_); }
  void setTagCounter(std::uint32_t value) noexcept { tagCounter_ = value; }
  RequestTracking& requestTracking() noexcept { return tracking_; }
  std::uint64_t lookupPathTimestamp(const std::string& path);

  // The information nodes of `devices` (ids without slashes) that a first
  // subscribe reads, in as few path lists as the wire takes.
  static std::vector<PathExpressionList> deviceInfoReads(const std::vector<std::string>& devices);

  // Test seam: shortens the session's waits.
  void setTimeouts(const SessionTimeouts& timeouts);
  const SessionTimeouts& timeouts() const noexcept { return timeouts_; }

private:
  template <typename Record, typename... Args>
  void logRecord(Args&&... args) {
    if (sink_ != nullptr) {
      const Record record(std::forward<Args>(args)...);
      sink_->log(record);
    }
  }
  void logPath(std::uint32_t code, const NodePath& path) { logRecord<BasicApiCommandInfo>(code, path.str()); }
  // Runs the user's call `call` on `path` (and `morePaths` after it); a reply
  // that does not come within it is named with both (reply_timeout_naming).
  template <typename Run>
  decltype(auto) namedCall(std::string_view call, std::string_view path, Run&& run, std::size_t morePaths = 0) {
    const OuterCall outer(callDepth_);
    const threading::WholeCall whole;
    try {
      return run();
    } catch (const ApiTimeoutException& e) {
      if (outer.outermost() && isReplyTimeout(e)) raiseNamedReplyTimeout(e, call, path, morePaths);
      throw;
    }
  }
  void setByteImpl(const NodePath& path, const std::vector<std::uint8_t>& value, SetValueMode mode);
  void setVectorImpl(const NodePath& path, const void* data, std::uint32_t elementType, std::uint64_t count,
                     SetValueMode mode);
  void setVectorOnce(const NodePath& path, const void* data, std::uint32_t elementType, std::uint64_t count,
                     SetValueMode mode);
  QxNodeList getNodes(PathExpressionList& paths, std::uint32_t flags);
  QxNodeList getEmulated(PathExpressionList& paths, std::uint32_t flags);
  std::pair<std::string, std::shared_ptr<QxNode>> makePolledNode(const QXEvent& event, int flags,
                                                                 std::uint64_t chunks);
  void stampPolledNode(const std::string& path, QxNode& node);
  void passStreamEndOver(const QXEvent& event);
  // Drops every cache that depends on the connection being replaced.
  void forgetConnection();
  double readDouble(const std::string& path);
  std::vector<std::string> devicesNamedBy(const NodePath& expression);
  std::vector<std::string> devicesToPrefetch(const std::vector<NodePath>& expressions, std::set<std::string>& named);
  // Fills the device caches from a read of the devices' information nodes.
  void storeDeviceInfo(const LazyNodeEvents& events);
  void readMissingDeviceInfo(const std::vector<std::string>& devices);
  // Subscribes `paths` (one as subscribe, more as subscribeAll), reading the
  // information of the devices they name that this connection has not read yet.
  void subscribeWithDeviceInfo(const std::vector<NodePath>& paths);

  CancellableConnection connection_;
  // The connection only observes the callbacks; the session keeps them.
  std::shared_ptr<CancelCallback> cancelCallback_;
  std::shared_ptr<ProgressCallback> progressCallback_;
  std::string host_;
  std::uint16_t port_;
  std::uint32_t apiLevel_;
  bool connectRequested_ = false;
  // The device caches hold what the server of the current connection said
  // of its devices; forgetConnection empties them.
  std::map<std::string, double> timeBaseCache_;
  std::map<std::string, double> demodRateCache_;
  std::map<std::string, DeviceType> deviceTypeCache_;
  // Devices whose information a subscribe has read (or tried to) already.
  std::set<std::string> prefetchedDevices_;
  std::int64_t lastPollEnd_;
  std::uint64_t streamEpoch_ = 1;
  ApiCommandInfoSink* sink_ = nullptr;
  std::unique_ptr<QXEvent> event_;
  // The lower-cased path of the last raw event passStreamEndOver looked at,
  // kept so that its text is not allocated again for every event.
  std::string passedPath_;
  std::uint32_t tagCounter_ = 0;
  // Calls under way (namedCall), nested ones included.
  int callDepth_ = 0;
  std::shared_ptr<TimeTracker> clock_;
  // Requests sent on the current connection; their replies come on it alone.
  RequestTracking tracking_;
  const NodeProps* nodeProps_;
  SessionTimeouts timeouts_;
  AdjustedValueWarnings adjustedValues_;
  detail::ClientCommandProcessor processor_;
};

// Visits a node with the session's finishing steps for Brisk vector data.
void runProcessorVisitor(ClientSession& session, QxNode& node);

}  // namespace qorvex
