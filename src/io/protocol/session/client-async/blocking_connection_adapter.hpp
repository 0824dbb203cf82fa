#pragma once
// A synchronous ClientConnection over an AsyncClientConnection that lives on
// an event loop. Each operation is posted to the loop and the caller waits for
// its promise, bounded by the adapter's time-out (poll is bounded by its own).
#include "io/protocol/session/client-async/async_client_connection.hpp"
#include "utils/kj/any_executor.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace qorvex {

class BlockingConnectionAdapter final : public ClientConnection {
public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{20000};

  BlockingConnectionAdapter(kj_asio::AnyExecutor executor, std::unique_ptr<AsyncClientConnection> connection,
                            std::chrono::milliseconds timeout = kDefaultTimeout);
  ~BlockingConnectionAdapter() override;
  BlockingConnectionAdapter(const BlockingConnectionAdapter&) = delete;
  BlockingConnectionAdapter& operator=(const BlockingConnectionAdapter&) = delete;

  // A new adapter over an unconnected clone, with the default time-out.
  std::unique_ptr<ClientConnection> clone() const override;
  std::chrono::milliseconds timeout() const { return timeout_; }
  // The bound of every waited operation from now on.
  void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

  void connect(const std::string& host, std::uint16_t port, ApiLevel apiLevel) override;
  bool isConnected() const override;
  // A round trip on the loop, bounded like every waited operation.
  bool confirmConnected() override;
  std::int64_t getIntegerData(const NodePath& path) override;
  void disconnect() override;
  bool isTolmServer() const override;
  void setCancelCallback(std::weak_ptr<CancelCallback> callback) override;
  void setProgressCallback(std::weak_ptr<ProgressCallback> callback) override;
  ApiLevel getApiLevel() const override;
  void updateDevices() override;
  void disconnectDevice(const DeviceSerial& serial) override;
  void sync() override;
  void echoDevice(const DeviceSerial& serial) override;
  void connectDevice(const DeviceSerial& serial, DeviceInterfaceSet interfaces, const std::string& parameters) override;
  std::vector<std::string> listNodes(PathExpressionList& paths, std::uint32_t flags) override;
  std::string listNodesJson(PathExpressionList& paths, std::uint32_t flags) override;
  bool hasHighLevelGetSupport() const override;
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
  bool hasTransactionSupport() const override;
  void beginTransaction() override;
  void endTransaction() override;
  void poll(QXEvent& event, std::uint64_t timeoutMs) override;
  void setVector(const NodePath& path, const void* data, std::uint32_t elementType, std::uint64_t count,
                 SetValueMode mode) override;
  void subscribe(const NodePath& path) override;
  std::vector<std::string> unsubscribe(const NodePath& path) override;
  bool asyncSubscribe(const NodePath& path, bool subscribe, std::uint32_t tag) override;
  void getValueAsPollData(const NodePath& path) override;
  bool asyncGetValueAsPollData(const NodePath& path, std::uint32_t tag) override;
  bool needsServerRevisionCheck() const override;

private:
  // Starts `start` (returning a Hopefully) on the loop and waits for it, at
  // most `timeout` (less when the call it belongs to has less left); returns
  // its value or rethrows its failure. The label names the operation in the
  // time-out message only, so it stays a literal.
  // What a request does when the call it belongs to has no time left
  // (threading::WholeCall): fail before it goes out, or go out and wait for
  // nothing.
  enum class Overdue { refuse, startAnyway };
  template <typename Start>
  auto wait(const char* label, std::chrono::milliseconds timeout, Start&& start,
            Overdue overdue = Overdue::refuse) const;
  // Runs `operation` on the loop until its promise resolved. While an
  // interrupt check is installed the caller waits in slices and, when the
  // check asks, cancels the operation and throws WaitInterrupted.
  void runToEnd(kj::Function<kj::Promise<void>()> operation) const;

  kj_asio::AnyExecutor executor_;
  std::unique_ptr<AsyncClientConnection> connection_;
  std::chrono::milliseconds timeout_;
};

}  // namespace qorvex
