#pragma once
// The asynchronous connection of a session over an orchestrator and its
// kernels. connect reaches the orchestrator and builds the broker on it; then
// per-path operations run on the kernel serving the path, the others through
// the broker, which may address one kernel or all of them.
#include "io/protocol/session/broker/client/broker.hpp"
#include "io/protocol/session/client-async/async_client_connection.hpp"
#include "utils/kj/rpc_client.hpp"

#include <kj/async-io.h>
#include <kj/timer.h>

#include <atomic>
#include <memory>

namespace qorvex {

class BrokerClientConnection final : public AsyncClientConnection {
public:
  BrokerClientConnection(kj::Network& network, kj::Timer& timer);
  ~BrokerClientConnection() noexcept override;
  BrokerClientConnection(const BrokerClientConnection&) = delete;
  BrokerClientConnection& operator=(const BrokerClientConnection&) = delete;

  std::unique_ptr<AsyncClientConnection> clone() const override;

  Hopefully<void> connect(const std::string& host, std::uint16_t port, ApiLevel apiLevel) override;
  Hopefully<void> onDisconnect() override;
  bool isConnected() const override { return connected_.load(); }
  // Asks the orchestrator: its connection may have ended without the loop
  // having read that end yet.
  Hopefully<bool> confirmConnected() override;
  Hopefully<std::int64_t> getIntegerData(const NodePath& path) override;
  void disconnect() override;
  Hopefully<bool> isTolmServer() override;
  Hopefully<void> setCancelCallback(std::weak_ptr<CancelCallback> callback) override;
  Hopefully<void> setProgressCallback(std::weak_ptr<ProgressCallback> callback) override;
  ApiLevel getApiLevel() const override { return apiLevel_.load(); }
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
  bool requiresPolling() const override { return true; }

  // The broker of a connected object; for tests and benches on the loop thread.
  Broker* broker() noexcept { return broker_.get(); }

private:
  // Throws unless connected.
  Broker& ensureConnection() const;
  // Runs `call` on the kernel serving the path; `call` holds copies of the
  // arguments.
  template <typename F>
  auto routed(const NodePath& path, F&& call) -> std::invoke_result_t<F&, AsyncClientConnection&>;
  void setBroker(std::unique_ptr<Broker> broker);
  // Marks the connection lost when the orchestrator's connection ends, so
  // that a connect() after it builds everything anew instead of trusting a
  // dead session.
  void watchOrchestrator();
  // Whether the orchestrator still answers (a round trip).
  Hopefully<bool> confirmOrchestrator();

  kj::Network& network_;
  kj::Timer& timer_;
  std::unique_ptr<kj_asio::RpcClient> orchestratorClient_;
  std::unique_ptr<Broker> broker_;
  // Declared after the client it watches: destroyed first.
  kj::Promise<void> orchestratorWatch_ = nullptr;
  // Read from other threads by the blocking adapter's direct queries.
  std::atomic<ApiLevel> apiLevel_{6};
  std::atomic<bool> connected_{false};
};

}  // namespace qorvex
