#pragma once
// The asynchronous connection to one data-server kernel over the Cap'n Proto
// session protocol. Subscribed values stream into the sink it was given (a
// broker's fair queue), not through poll.
#include "io/protocol/session/capnp/client/async_capnp_connection.hpp"
#include "io/protocol/session/capnp/client/subscription_manager.hpp"
#include "io/protocol/session/client-async/async_client_connection.hpp"
#include "utils/kj/logging_task_set.hpp"
#include "utils/kj/rpc_client.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace qorvex {

class CapnProtoConnection final : public AsyncClientConnection {
public:
  CapnProtoConnection(kj::Network& network, kj::Timer& timer, Sink<AnnotatedValueReader>& sink);
  ~CapnProtoConnection() noexcept override;

  std::unique_ptr<AsyncClientConnection> clone() const override;

  Hopefully<void> connect(const std::string& host, std::uint16_t port, ApiLevel apiLevel) override;
  Hopefully<void> onDisconnect() override;
  std::string endText() const override;
  // A round trip: a link that went silent without closing is seen by
  // nothing else. Any answer, a refusal included, shows the kernel there;
  // none within kAnswerBound does not.
  Hopefully<bool> confirmConnected() override;
  static constexpr std::chrono::seconds kAnswerBound{5};
  bool isConnected() const override { return connected_.load(); }
  Hopefully<std::int64_t> getIntegerData(const NodePath& path) override;
  void disconnect() override;
  Hopefully<bool> isTolmServer() override;
  Hopefully<void> setCancelCallback(std::weak_ptr<CancelCallback> callback) override;
  Hopefully<void> setProgressCallback(std::weak_ptr<ProgressCallback> callback) override;
  ApiLevel getApiLevel() const override { return 6; }
  Hopefully<void> updateDevices() override;
  Hopefully<void> disconnectDevice(const DeviceSerial& serial) override;
  Hopefully<std::vector<SyncTimestamp>> sync() override;
  Hopefully<void> echoDevice(const DeviceSerial& serial) override;
  Hopefully<void> connectDevice(const DeviceSerial& serial, DeviceInterfaceSet interfaces,
                                const std::string& parameters) override;
  Hopefully<std::vector<std::string>> listNodes(PathExpressionList& paths, std::uint32_t flags) override;
  Hopefully<std::string> listNodesJson(PathExpressionList& paths, std::uint32_t flags) override;
  Hopefully<bool> asyncGetValueAsPollData(const NodePath& path, std::uint32_t tag) override;
  bool hasHighLevelGetSupport() const override { return true; }
  Hopefully<LazyNodeEvents> getNodes(PathExpressionList& paths, std::uint32_t flags) override;
  Hopefully<void> getSample(const NodePath& path, void* sample, std::size_t size, std::uint16_t valueType) override;
  Hopefully<double> getDoubleData(const NodePath& path) override;
  Hopefully<std::complex<double>> getComplexData(const NodePath& path) override;
  Hopefully<std::vector<std::uint8_t>> getBinaryData(const NodePath& path) override;
  Hopefully<std::optional<double>> setDoubleData(const NodePath& path, double value, SetValueMode mode) override;
  Hopefully<std::optional<std::complex<double>>> setComplexData(const NodePath& path, std::complex<double> value,
                                                                SetValueMode mode) override;
  Hopefully<std::optional<std::int64_t>> setIntegerData(const NodePath& path, std::int64_t value,
                                                        SetValueMode mode) override;
  Hopefully<void> setBinaryData(const NodePath& path, const std::vector<std::uint8_t>& value,
                                SetValueMode mode) override;
  Hopefully<void> setStringData(const NodePath& path, const std::string& value, SetValueMode mode) override;
  Hopefully<bool> hasTransactionSupport() override;
  Hopefully<void> beginTransaction() override;
  Hopefully<void> endTransaction() override;
  Hopefully<void> poll(QXEvent& event, std::uint64_t timeoutMs) override;
  Hopefully<void> setVector(const NodePath& path, const void* data, std::uint32_t elementType, std::uint64_t count,
                            SetValueMode mode) override;
  Hopefully<void> subscribe(const NodePath& path) override;
  Hopefully<std::vector<std::string>> unsubscribe(const NodePath& path) override;
  Hopefully<bool> asyncSubscribe(const NodePath& path, bool subscribe, std::uint32_t tag) override;
  Hopefully<void> getValueAsPollData(const NodePath& path) override;
  bool needsServerRevisionCheck() const override { return false; }
  bool requiresPolling() const override { return false; }

private:
  struct LabelDeleter {
    void operator()(std::string* label) const;
  };

  AsyncCapnpConnection& connection();
  SubscriptionManager& subscriptions();
  // A sync set over one leaf reads the leaf back, so that the caller learns
  // the value the kernel applied (it may clamp).
  template <typename T, typename Read>
  Hopefully<std::optional<T>> readBackWhenSync(Hopefully<std::vector<std::string>> set, SetValueMode mode, Read read);

  kj::Network& network_;
  kj::Timer& timer_;
  std::unique_ptr<kj_asio::RpcClient> rpcClient_;
  std::unique_ptr<AsyncCapnpConnection> session_;
  std::unique_ptr<std::string, LabelDeleter> label_;
  Sink<AnnotatedValueReader>& sink_;
  std::unique_ptr<SubscriptionManager> subscriptionManager_;
  std::optional<kj_asio::LoggingTaskSet> tasks_{std::in_place};
  // Read from other threads by the blocking adapter's direct queries.
  std::atomic<bool> connected_{false};
};

}  // namespace qorvex
