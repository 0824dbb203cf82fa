#pragma once
// A synchronous ClientConnection behind the asynchronous interface. The
// executor must run work at once on the calling thread: the wrapped call then
// completes inside the operation, which is what lets the arguments (the
// multi-megabyte QXEvent of poll among them) be lent rather than copied.
#include "io/protocol/session/client-async/async_client_connection.hpp"
#include "utils/kj/any_executor.hpp"
#include "utils/kj/kj_signal.hpp"

#include <memory>

namespace qorvex {

class AsyncConnectionAdapter final : public AsyncClientConnection {
public:
  AsyncConnectionAdapter(kj_asio::AnyExecutor executor, std::unique_ptr<ClientConnection> connection);
  ~AsyncConnectionAdapter() override;

  std::unique_ptr<AsyncClientConnection> clone() const override;

  Hopefully<void> connect(const std::string& host, std::uint16_t port, ApiLevel apiLevel) override;
  Hopefully<void> onDisconnect() override;
  bool isConnected() const override;
  Hopefully<std::int64_t> getIntegerData(const NodePath& path) override;
  void disconnect() override;
  Hopefully<bool> isTolmServer() override;
  Hopefully<void> setCancelCallback(std::weak_ptr<CancelCallback> callback) override;
  Hopefully<void> setProgressCallback(std::weak_ptr<ProgressCallback> callback) override;
  ApiLevel getApiLevel() const override;
  Hopefully<void> updateDevices() override;
  Hopefully<void> disconnectDevice(const DeviceSerial& serial) override;
  Hopefully<std::vector<SyncTimestamp>> sync() override;
  Hopefully<void> echoDevice(const DeviceSerial& serial) override;
  Hopefully<void> connectDevice(const DeviceSerial& serial, DeviceInterfaceSet interfaces,
                                const std::string& parameters) override;
  Hopefully<std::vector<std::string>> listNodes(PathExpressionList& paths, std::uint32_t flags) override;
  Hopefully<std::string> listNodesJson(PathExpressionList& paths, std::uint32_t flags) override;
  Hopefully<bool> asyncGetValueAsPollData(const NodePath& path, std::uint32_t tag) override;
  bool hasHighLevelGetSupport() const override;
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
  bool needsServerRevisionCheck() const override;
  bool requiresPolling() const override { return true; }

private:
  // Runs `call` on the wrapped connection through the executor; what it
  // throws travels inside the result.
  template <typename F>
  auto asHopefully(F&& call) -> Hopefully<std::invoke_result_t<F&, ClientConnection&>>;
  // Runs a query of the wrapped connection through the executor, waiting.
  template <typename F>
  auto doExecuteSync(F&& query) const;
  void fireWhenLost(bool wasConnected);

  kj_asio::AnyExecutor executor_;
  std::unique_ptr<ClientConnection> connection_;
  std::unique_ptr<kj_asio::KjSignal> disconnected_;
};

}  // namespace qorvex
