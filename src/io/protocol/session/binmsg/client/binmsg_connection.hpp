#pragma once
// The client connection to a data server over the binmsg protocol: hello
// exchange, framed requests and replies, polling of unsolicited data,
// vector upload, get-nodes and the sync/echo emulation of Tolm servers.
// One thread at a time; its I/O runs on that thread.
#include "io/protocol/session/binmsg/binmsg_frame.hpp"
#include "io/protocol/session/binmsg/client/binmsg_timeouts.hpp"
#include "io/protocol/session/binmsg/client/lent_frame.hpp"
#include "io/protocol/session/binmsg/client/queue_cursor.hpp"
#include "io/protocol/session/binmsg/client/receive_queue_bound.hpp"
#include "io/protocol/session/binmsg/client/request_ledger.hpp"
#include "io/protocol/session/binmsg/client/scope_shot_assembler.hpp"
#include "io/protocol/session/binmsg/client/stream_value_types.hpp"
#include "utils/clock/time_tracker.hpp"
#include "io/protocol/session/client_connection.hpp"
#include "io/protocol/session/version.hpp"
#include "io/session/client_socket.hpp"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace qorvex {

class BinmsgConnection : public ClientConnection {
public:
  BinmsgConnection();
  ~BinmsgConnection() override;

  std::unique_ptr<ClientConnection> clone() const override;
  void connect(const std::string& host, std::uint16_t port, ApiLevel apiLevel) override;
  // A session whose connection was lost or whose stream broke is not connected.
  bool isConnected() const override { return session_ != nullptr && session_->isOpen(); }
  // Whether a connect may keep this connection: not when the server has died
  // since the last call, even a moment ago (see the definition).
  bool confirmConnected() override;
  std::int64_t getIntegerData(const NodePath& path) override;
  void disconnect() override;
  bool isTolmServer() const override { return tolmServer_; }
  void setCancelCallback(std::weak_ptr<CancelCallback> callback) override { cancelCallback_ = std::move(callback); }
  void setProgressCallback(std::weak_ptr<ProgressCallback> callback) override {
    progressCallback_ = std::move(callback);
  }
  ApiLevel getApiLevel() const override { return apiLevel_; }
  void updateDevices() override;
  void disconnectDevice(const DeviceSerial& serial) override;
  void sync() override;
  void echoDevice(const DeviceSerial& serial) override;
  void connectDevice(const DeviceSerial& serial, DeviceInterfaceSet interfaces, const std::string& parameters) override;
  std::vector<std::string> listNodes(PathExpressionList& paths, std::uint32_t flags) override;
  std::string listNodesJson(PathExpressionList& paths, std::uint32_t flags) override;
  bool hasHighLevelGetSupport() const override { return highLevelGetSupport_; }
  LazyNodeEvents getNodes(PathExpressionList& paths, std::uint32_t flags) override;
  void getSample(const NodePath& path, void* sample, std::size_t size, std::uint16_t valueType) override;
  double getDoubleData(const NodePath& path) override;
  std::complex<double> getComplexData(const NodePath& path) override;
  std::vector<std::uint8_t> getBinaryData(const NodePath& path) override;
  std::optional<double> setDoubleData(const NodePath& path, double value, SetValueMode mode) override;
  std::optional<std::complex<double>> setComplexData(const NodePath& path, std::complex<double> value,
                                                     SetValueMode mode) override;
  std::optional<std::int64_t> setIntegerData(const NodePath& path, std::int64_t value, SetValueMode mode) override;
  void setBinaryData(const NodePath& path, const std::vector<std::uint8_t>& value, SetValueMode mode) override;
  void setStringData(const NodePath& path, const std::string& value, SetValueMode mode) override;
  bool hasTransactionSupport() const override { return transactionSupport_; }
  void beginTransaction() override;
  void endTransaction() override;
  void poll(QXEvent& event, std::uint64_t timeoutMs) override;
  void pollLending(QXEvent& event, std::uint64_t timeoutMs) override;
  void setVector(const NodePath& path, const void* data, std::uint32_t elementType, std::uint64_t count,
                 SetValueMode mode) override;
  void subscribe(const NodePath& path) override;
  void subscribeAll(const std::vector<NodePath>& paths) override;
  void readThenSubscribeAll(std::vector<PathExpressionList>& reads, const std::vector<NodePath>& paths,
                            const std::function<void(std::vector<NodeRead>&)>& takeReads) override;
  std::vector<std::string> unsubscribe(const NodePath& path) override;
  bool asyncSubscribe(const NodePath& path, bool subscribe, std::uint32_t tag) override;
  void getValueAsPollData(const NodePath& path) override;
  bool asyncGetValueAsPollData(const NodePath& path, std::uint32_t tag) override;
  bool needsServerRevisionCheck() const override { return true; }
  void holdEarlierRefusals(bool hold) override { refusalsDeferred_ += hold ? 1 : -1; }

  // Test seam: shortens the protocol's waits.
  void setTimeouts(const BinmsgTimeouts& timeouts);
  const BinmsgTimeouts& timeouts() const noexcept { return timeouts_; }
  bool hasSyncSetAcknowledged() const noexcept { return syncSetAcknowledged_; }
  bool hasNewTransactionMessages() const noexcept { return newTransactionMessages_; }
  const Version& serverVersion() const noexcept { return serverVersion_; }
  std::size_t receiveQueueSize() const noexcept { return receiveQueue_.size(); }
  // Bytes of unpolled stream data the receive queue may hold (see ReceiveQueueBound).
  void setReceiveQueueLimit(std::uint64_t bytes) noexcept { queueBound_.setLimit(bytes); }
  const ReceiveQueueBound& receiveQueueBound() const noexcept { return queueBound_; }
  // Receive buffers of the sessions connected afterwards (0: as many as a
  // session may have); the bound keeps unpolled data to a quarter of them.
  void setReceiveBuffers(std::size_t count) noexcept { receiveBuffers_ = count; }
  bool takeDataLoss(std::string_view path) override { return queueBound_.takeLoss(path); }
  std::optional<PathNumber> polledPathNumber() const override;

private:
  friend class BinmsgLazyNodeEvent;

  void checkConnected() const;
  // Every request begins here: connected, an empty body, and the path it
  // sends (if any) short enough for the wire.
  void startRequest();
  void startRequest(std::string_view path);
  void closeSession();
  // Drops what belongs to the socket session: its queued frames and requests.
  void forgetSocketSession();
  void createSocket(const std::string& host, std::uint16_t port);
  bool respondToHelloMsg(ClientSocket& session, ApiLevel apiLevel, Version& serverVersion);
  void checkBinaryHelloMsg(const SessionRawSequence& frame);

  std::vector<std::uint8_t>& body();
  std::uint16_t frame(std::uint16_t type, bool freshReference);
  // A reference for a new request, preferably one no earlier request may
  // still be answered under.
  std::uint16_t takeReference();
  HeldSequence pollAndWaitForMsgRef(std::uint16_t reference, std::chrono::milliseconds timeout);
  HeldSequence expectReply(std::uint16_t reference, std::uint16_t type, std::chrono::milliseconds timeout);
  // Takes the errors of unattended requests in (see keepRefusal) and raises
  // the first one kept, unless the call defers it to its end.
  void raiseForeignError(std::uint16_t reference);
  // Keeps the first refusal of an unattended request for the next call that
  // waits; the frame goes (a frame left in the queue could be dropped with
  // unpolled data, and would hold its receive buffer).
  void keepRefusal(const SessionRawSequence& f);
  // Raises (once) the refusal kept for the next call, if any.
  void raiseKeptRefusal();
  // The end of a call that deferred kept refusals: the earlier refusal is
  // raised first, the call's own failure `own` (if any) then kept for the
  // next call in its place; without one, `own` is raised.
  void raiseInOrder(std::exception_ptr own);
  // A call of several requests (a transaction, a list subscribe, the reads
  // with a subscribe) raises a kept refusal only once all of them are done:
  // raised in between, it would leave the rest framed but unsent, or sent
  // but unanswered.
  class DeferredRefusals {
  public:
    explicit DeferredRefusals(BinmsgConnection& c) noexcept : c_(c) { ++c_.refusalsDeferred_; }
    ~DeferredRefusals() { --c_.refusalsDeferred_; }
    DeferredRefusals(const DeferredRefusals&) = delete;
    DeferredRefusals& operator=(const DeferredRefusals&) = delete;

  private:
    BinmsgConnection& c_;
  };
  // Consumes (and logs) a reply that no call is to take.
  void dropOrphanReply(SessionRawSequence& f);
  // A reply of an overlapped request that a wait for another one passed.
  SessionRawSequence* takePassedReply(std::uint16_t reference);
  // Sends the (un)subscriptions of `paths` at once and collects their replies
  // in order; per path, whether its reply was the expected one. The first
  // error reply is kept in `firstError`. `afterFirstWrite`, when given, runs
  // once the first requests are out (with whatever was framed before them),
  // before their replies are taken.
  std::vector<bool> pipelineSubscriptions(const std::vector<NodePath>& paths, bool subscribe,
                                          std::exception_ptr& firstError,
                                          const std::function<void()>& afterFirstWrite = {});
  // After a pipelined subscribe failed: unsubscribes the paths past the first
  // failure again (renewing kept ones they shared nodes with), then raises it.
  [[noreturn]] void undoPastFirstFailure(const std::vector<NodePath>& paths, const std::vector<bool>& subscribed,
                                         std::exception_ptr failure);
  // Frames a get-nodes request (not yet written); its reference.
  std::uint16_t frameGetNodes(PathExpressionList& paths, std::uint32_t flags);
  // The replies of a get-nodes request already sent.
  LazyNodeEvents receiveNodes(std::uint16_t reference);
  void checkDueReplies();
  // Consumes the data in the queue that streamed for a node `undone` covers
  // (unsubscribed now), unless one of `kept` (still subscribed) covers it too.
  void dropQueuedDataOf(const std::vector<NodePath>& undone, const std::vector<NodePath>& kept);
  [[noreturn]] void reportCommandError(const SessionRawSequence& frame);
  [[noreturn]] void reportUnexpectedReply();
  // Raises the wait's time-out, carrying how long it waited (ReplyWaitMs); a
  // frame left half-received closes the session first.
  [[noreturn]] void raiseTimeout(std::chrono::milliseconds waited);
  // The same for the wait for the reply of a request sent a whole round of
  // references before: the server has stopped answering, which the text
  // says (the call's own request was never sent, so it names no reply to it).
  [[noreturn]] void raiseEarlierRequestTimeout(std::chrono::milliseconds waited);
  std::uint32_t handleCommandStatus(const SessionRawSequence& frame, const NodePath& path);
  void dropPendingData(bool warn);
  // Takes what the socket received into the queue, within the queue's bound.
  void receiveFrames();
  // Notes the replies that came since the last look and drops those nobody
  // will take: every reply of a request sent without a waiter but its errors,
  // which go to the next call.
  void settleArrivals();
  void advance(std::chrono::nanoseconds wakeLimit, bool somethingNew);

  HeldSequence sendGet(const NodePath& path);
  // A string set the server refused for the node's type: names that type,
  // read with one more get.
  [[noreturn]] void throwStringSetMismatch(const NodePath& path);
  double getDoubleIntegerData(const NodePath& path, bool asInteger, std::int64_t& integer);
  struct NumericValue {
    double real = 0;
    double imag = 0;
    std::int64_t integer = 0;
  };
  // Frames, sends and checks one numeric set; the value the server applied
  // when it is to be returned.
  std::optional<NumericValue> setNumeric(const NodePath& path, std::uint16_t plainType, std::uint16_t syncType,
                                         std::uint32_t setValueType, SetValueMode mode);
  std::optional<NumericValue> processSetNumericReply(std::uint16_t reference, const NodePath& path,
                                                     std::uint32_t setValueType);
  std::vector<std::string> checkListNodes(PathExpressionList& paths, std::uint32_t flags);
  void sendSubscription(const NodePath& path, bool subscribe);
  void startNoPollPeriodIfNothingWaits();
  void syncDataServer();
  void syncTolm();
  void emulateEcho(const std::vector<std::string>& devices);
  void waitResponseTolm(const std::vector<std::string>& devices, std::int64_t echoValue);
  bool cancelRequested(const std::shared_ptr<CancelCallback>& cancel) const;

  std::weak_ptr<CancelCallback> cancelCallback_;
  std::weak_ptr<ProgressCallback> progressCallback_;
  ApiLevel apiLevel_ = 1;
  std::unique_ptr<ClientSocket> session_;
  ReceiveQueue receiveQueue_;
  // Counts and loss flags of this socket session's frames: reset with the queue.
  ReceiveQueueBound queueBound_;
  std::size_t receiveBuffers_ = 0;
  QueueCursor errorCursor_;
  QueueCursor waitCursor_;
  QueueCursor pollCursor_;
  std::uint16_t referenceCounter_ = 0;
  // The sequence number of the first frame settleArrivals has not looked at.
  std::uint64_t arrivalsFrom_ = 0;
  std::shared_ptr<TimeTracker> clock_;
  // The assemblers and the stream types depend on the socket session: both
  // are emptied whenever it is replaced or closed (connect, closeSession).
  std::map<std::string, std::unique_ptr<ScopeShotAssembler>> scopeAssemblers_;
  StreamValueTypes streamTypes_;
  // The number streamTypes_ gave the path of the event the last poll returned.
  std::uint32_t polledPathNumber_ = StreamValueTypes::kNoNumber;
  BinmsgTimeouts timeouts_;
  DeadlineTracker noPollTracker_;
  DeadlineTracker flushTracker_;
  bool tolmServer_ = false;
  bool transactionSupport_ = false;
  bool newTransactionMessages_ = false;
  // Between the begin and end messages of a transaction on a data server.
  bool inTransaction_ = false;
  bool highLevelGetSupport_ = false;
  bool syncSetAcknowledged_ = false;
  RequestLedger requests_;
  // The first refusal of an unattended request that no call has raised yet.
  std::exception_ptr keptRefusal_;
  // Calls under way that raise a kept refusal only at their end.
  int refusalsDeferred_ = 0;
  // Replies of claimed requests that a wait for another one passed by.
  std::map<std::uint16_t, std::uint64_t> passedReplies_;  // reference -> sequence number
  Version serverVersion_;
  // Replaced whenever the frames of the receive queue are discarded, so that
  // lazy node events can tell that their frame is gone.
  std::shared_ptr<int> queueLife_;
  // The token of the current queue's frames, made on first use after a drop.
  const std::shared_ptr<int>& queueLife();
  // The frame the last lending poll left its values in (after the queue, so
  // that it is given back while the queue still exists).
  LentFrame lentFrame_;
  bool lendValues_ = false;
};

}  // namespace qorvex
