#pragma once
// The connection a session gets by default: binmsg first; when the server
// refuses that, a broker over the orchestrator at the same address. After
// connect every operation goes to whichever connection is in place. Every
// connect starts again with binmsg: the server behind the address may have
// been replaced since the last one, or was down when both attempts failed.
#include "io/protocol/session/client/client_connection_factory.hpp"

#include <chrono>
#include <memory>

namespace qorvex {

class AutoConnection final : public ClientConnection {
public:
  // Takes the factory and asks it at once for a binmsg connection.
  explicit AutoConnection(std::unique_ptr<ClientConnectionFactory> factory);
  AutoConnection(std::unique_ptr<ClientConnectionFactory> factory, std::unique_ptr<ClientConnection> inner);
  ~AutoConnection() override;

  // A clone of the factory and of the connections, all unconnected: a clone
  // made after a fallback starts with a broker connection in place.
  std::unique_ptr<ClientConnection> clone() const override;

  // Binmsg, then the broker. When both fail, the binmsg failure is thrown as
  // a plain ClientException; the broker's reason goes to the log. Both
  // attempts share one time-out: a peer that never answers costs it once.
  void connect(const std::string& host, std::uint16_t port, ApiLevel apiLevel) override;
  // The bound of a whole connect, both attempts together; by default the
  // binmsg hello's. A binmsg connection in place waits no longer for its
  // hello either.
  void setConnectTimeout(std::chrono::milliseconds total);
  bool isConnected() const override { return inner_->isConnected(); }
  bool confirmConnected() override { return inner_->confirmConnected(); }
  std::int64_t getIntegerData(const NodePath& path) override { return inner_->getIntegerData(path); }
  void disconnect() override { inner_->disconnect(); }
  bool isTolmServer() const override { return inner_->isTolmServer(); }
  void holdEarlierRefusals(bool hold) override { inner_->holdEarlierRefusals(hold); }
  void setCancelCallback(std::weak_ptr<CancelCallback> callback) override { inner_->setCancelCallback(callback); }
  void setProgressCallback(std::weak_ptr<ProgressCallback> callback) override {
    inner_->setProgressCallback(callback);
  }
  ApiLevel getApiLevel() const override { return inner_->getApiLevel(); }
  void updateDevices() override { inner_->updateDevices(); }
  void disconnectDevice(const DeviceSerial& serial) override { inner_->disconnectDevice(serial); }
  void sync() override { inner_->sync(); }
  void echoDevice(const DeviceSerial& serial) override { inner_->echoDevice(serial); }
  void connectDevice(const DeviceSerial& serial, DeviceInterfaceSet interfaces,
                     const std::string& parameters) override {
    inner_->connectDevice(serial, interfaces, parameters);
  }
  std::vector<std::string> listNodes(PathExpressionList& paths, std::uint32_t flags) override {
    return inner_->listNodes(paths, flags);
  }
  std::string listNodesJson(PathExpressionList& paths, std::uint32_t flags) override {
    return inner_->listNodesJson(paths, flags);
  }
  bool hasHighLevelGetSupport() const override { return inner_->hasHighLevelGetSupport(); }
  LazyNodeEvents getNodes(PathExpressionList& paths, std::uint32_t flags) override {
    return inner_->getNodes(paths, flags);
  }
  void getSample(const NodePath& path, void* sample, std::size_t size, std::uint16_t valueType) override {
    inner_->getSample(path, sample, size, valueType);
  }
  double getDoubleData(const NodePath& path) override { return inner_->getDoubleData(path); }
  std::complex<double> getComplexData(const NodePath& path) override { return inner_->getComplexData(path); }
  std::vector<std::uint8_t> getBinaryData(const NodePath& path) override { return inner_->getBinaryData(path); }
  std::optional<double> setDoubleData(const NodePath& path, double value, SetValueMode mode) override {
    return inner_->setDoubleData(path, value, mode);
  }
  std::optional<std::complex<double>> setComplexData(const NodePath& path, std::complex<double> value,
                                                     SetValueMode mode) override {
    return inner_->setComplexData(path, value, mode);
  }
  std::optional<std::int64_t> setIntegerData(const NodePath& path, std::int64_t value, SetValueMode mode) override {
    return inner_->setIntegerData(path, value, mode);
  }
  void setBinaryData(const NodePath& path, const std::vector<std::uint8_t>& value, SetValueMode mode) override {
    inner_->setBinaryData(path, value, mode);
  }
  void setStringData(const NodePath& path, const std::string& value, SetValueMode mode) override {
    inner_->setStringData(path, value, mode);
  }
  bool hasTransactionSupport() const override { return inner_->hasTransactionSupport(); }
  void beginTransaction() override { inner_->beginTransaction(); }
  void endTransaction() override { inner_->endTransaction(); }
  void poll(QXEvent& event, std::uint64_t timeoutMs) override { inner_->poll(event, timeoutMs); }
  void pollLending(QXEvent& event, std::uint64_t timeoutMs) override { inner_->pollLending(event, timeoutMs); }
  bool takeDataLoss(std::string_view path) override { return inner_->takeDataLoss(path); }
  std::optional<PathNumber> polledPathNumber() const override { return inner_->polledPathNumber(); }
  void setVector(const NodePath& path, const void* data, std::uint32_t elementType, std::uint64_t count,
                 SetValueMode mode) override {
    inner_->setVector(path, data, elementType, count, mode);
  }
  void subscribe(const NodePath& path) override { inner_->subscribe(path); }
  void subscribeAll(const std::vector<NodePath>& paths) override { inner_->subscribeAll(paths); }
  void readThenSubscribeAll(std::vector<PathExpressionList>& reads, const std::vector<NodePath>& paths,
                            const std::function<void(std::vector<NodeRead>&)>& takeReads) override {
    inner_->readThenSubscribeAll(reads, paths, takeReads);
  }
  std::vector<std::string> unsubscribe(const NodePath& path) override { return inner_->unsubscribe(path); }
  bool asyncSubscribe(const NodePath& path, bool subscribe, std::uint32_t tag) override {
    return inner_->asyncSubscribe(path, subscribe, tag);
  }
  void getValueAsPollData(const NodePath& path) override { inner_->getValueAsPollData(path); }
  bool asyncGetValueAsPollData(const NodePath& path, std::uint32_t tag) override {
    return inner_->asyncGetValueAsPollData(path, tag);
  }
  bool needsServerRevisionCheck() const override { return inner_->needsServerRevisionCheck(); }

  // The connection in place (binmsg, or the broker's adapter after a fallback).
  ClientConnection& inner() noexcept { return *inner_; }

private:
  std::unique_ptr<ClientConnectionFactory> factory_;
  // Declared after the factory: destroyed first. The binmsg connection (or
  // the connection a clone was given) lives as long as this one; the broker
  // only from a fallback to the next connect.
  std::unique_ptr<ClientConnection> first_;
  std::unique_ptr<ClientConnection> broker_;
  ClientConnection* inner_;
  std::chrono::milliseconds connectTimeout_;
};

}  // namespace qorvex
