#pragma once
// The asynchronous connection to a data server: the operations of the
// synchronous ClientConnection, each returning a promise that resolves on the
// event loop owning the connection. Every promise-returning operation,
// disconnect and destruction run on that loop's thread; the immediate queries
// may be asked from any thread.
#include "io/protocol/session/client_connection.hpp"
#include "utils/kj/hopefully.hpp"

#include <chrono>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qorvex {

// The time stamp one device reported to a sync.
struct SyncTimestamp {
  DeviceSerial device;
  std::uint64_t timestamp = 0;
};

class AsyncClientConnection : public utils::Clonable<AsyncClientConnection> {
public:
  template <typename T>
  using Hopefully = kj_asio::Hopefully<T>;

  ~AsyncClientConnection() override = default;

  virtual Hopefully<void> connect(const std::string& host, std::uint16_t port, ApiLevel apiLevel) = 0;
  // Completes once the connection is closed or lost.
  virtual Hopefully<void> onDisconnect() = 0;
  // How the peer ended the connection ("the kernel reset it"); empty while
  // it is open, or when this side ended it or cannot tell.
  virtual std::string endText() const { return {}; }
  virtual bool isConnected() const = 0;
  // isConnected confirmed by a round trip where the connection learns of its
  // end only on the loop; by default isConnected as it stands.
  virtual Hopefully<bool> confirmConnected() {
    return kj_asio::readyHopefully(utils::ts::ExceptionOr<bool>::fromValue(isConnected()));
  }
  virtual Hopefully<std::int64_t> getIntegerData(const NodePath& path) = 0;
  virtual void disconnect() = 0;
  virtual Hopefully<bool> isTolmServer() = 0;
  virtual Hopefully<void> setCancelCallback(std::weak_ptr<CancelCallback> callback) = 0;
  virtual Hopefully<void> setProgressCallback(std::weak_ptr<ProgressCallback> callback) = 0;
  virtual ApiLevel getApiLevel() const = 0;
  virtual Hopefully<void> updateDevices() = 0;
  virtual Hopefully<void> disconnectDevice(const DeviceSerial& serial) = 0;
  virtual Hopefully<std::vector<SyncTimestamp>> sync() = 0;
  virtual Hopefully<void> echoDevice(const DeviceSerial& serial) = 0;
  virtual Hopefully<void> connectDevice(const DeviceSerial& serial, DeviceInterfaceSet interfaces,
                                        const std::string& parameters) = 0;
  virtual Hopefully<std::vector<std::string>> listNodes(PathExpressionList& paths, std::uint32_t flags) = 0;
  virtual Hopefully<std::string> listNodesJson(PathExpressionList& paths, std::uint32_t flags) = 0;
  virtual Hopefully<bool> asyncGetValueAsPollData(const NodePath& path, std::uint32_t tag) = 0;
  virtual bool hasHighLevelGetSupport() const = 0;
  virtual Hopefully<LazyNodeEvents> getNodes(PathExpressionList& paths, std::uint32_t flags) = 0;
  virtual Hopefully<void> getSample(const NodePath& path, void* sample, std::size_t size, std::uint16_t valueType) = 0;
  virtual Hopefully<double> getDoubleData(const NodePath& path) = 0;
  virtual Hopefully<std::complex<double>> getComplexData(const NodePath& path) = 0;
  virtual Hopefully<std::vector<std::uint8_t>> getBinaryData(const NodePath& path) = 0;
  virtual Hopefully<std::optional<double>> setDoubleData(const NodePath& path, double value, SetValueMode mode) = 0;
  virtual Hopefully<std::optional<std::complex<double>>> setComplexData(const NodePath& path,
                                                                        std::complex<double> value,
                                                                        SetValueMode mode) = 0;
  virtual Hopefully<std::optional<std::int64_t>> setIntegerData(const NodePath& path, std::int64_t value,
                                                                SetValueMode mode) = 0;
  virtual Hopefully<void> setBinaryData(const NodePath& path, const std::vector<std::uint8_t>& value,
                                        SetValueMode mode) = 0;
  virtual Hopefully<void> setStringData(const NodePath& path, const std::string& value, SetValueMode mode) = 0;
  virtual Hopefully<bool> hasTransactionSupport() = 0;
  virtual Hopefully<void> beginTransaction() = 0;
  virtual Hopefully<void> endTransaction() = 0;
  virtual Hopefully<void> poll(QXEvent& event, std::uint64_t timeoutMs) = 0;
  virtual Hopefully<void> setVector(const NodePath& path, const void* data, std::uint32_t elementType,
                                    std::uint64_t count, SetValueMode mode) = 0;
  virtual Hopefully<void> subscribe(const NodePath& path) = 0;
  virtual Hopefully<std::vector<std::string>> unsubscribe(const NodePath& path) = 0;
  virtual Hopefully<bool> asyncSubscribe(const NodePath& path, bool subscribe, std::uint32_t tag) = 0;
  virtual Hopefully<void> getValueAsPollData(const NodePath& path) = 0;
  virtual bool needsServerRevisionCheck() const = 0;
  // True when subscribed data reaches the client only through poll; false when
  // it streams into a shared queue instead.
  virtual bool requiresPolling() const = 0;

  // Makes a T from `args` and connects it; yields the connected connection,
  // or the failure of its connect (the connection is then destroyed).
  template <typename T, typename... Args>
  static Hopefully<std::unique_ptr<AsyncClientConnection>> launch(const std::string& host, std::uint16_t port,
                                                                  ApiLevel apiLevel, Args&&... args) {
    std::unique_ptr<AsyncClientConnection> connection = std::make_unique<T>(std::forward<Args>(args)...);
    auto& ref = *connection;
    return ref.connect(host, port, apiLevel).then(kj_asio::ifOk([connection = std::move(connection)]() mutable {
      return std::move(connection);
    }));
  }
};

}  // namespace qorvex
