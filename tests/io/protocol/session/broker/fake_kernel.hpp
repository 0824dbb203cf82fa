#pragma once
// A kernel connection whose answers the test sets: fixed lists, a failure for
// every operation, a polling road that fills events, and an end that the test
// triggers. Runs on the test thread's event loop.
#include "io/protocol/session/broker/client/broker_connection_manager.hpp"
#include "qorvex/records.h"
#include "utils/exception/qx_exception.hpp"

#include <kj/async.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qorvex::test {

class FakeKernel final : public AsyncClientConnection {
public:
  using ExceptionOrVoid = utils::ts::ExceptionOr<void>;

  explicit FakeKernel(std::string name = "kernel") : name(std::move(name)) {
    auto paf = kj::newPromiseAndFulfiller<void>();
    ended_ = paf.promise.fork();
    end_ = kj::mv(paf.fulfiller);
  }
  ~FakeKernel() noexcept override {
    if (destroyed) *destroyed = true;
  }

  // Ends the connection: normally, or with a broken wait.
  void end() { end_->fulfill(); }
  void breakLifetime() { end_->reject(KJ_EXCEPTION(DISCONNECTED, "the watch broke")); }

  std::string name;
  std::vector<std::string> nodes;                 // listNodes and unsubscribe
  std::string json = "{\n}\n";                    // listNodesJson
  bool tolm = false;
  bool transactions = true;
  bool polling = false;
  std::vector<SyncTimestamp> timestamps;          // sync
  std::exception_ptr failure;                     // every operation fails so
  bool throwInstead = false;                      // ... thrown, not returned
  std::optional<kj::Promise<void>> gate;          // getDoubleData waits for it
  std::optional<kj::Promise<void>> listGate;      // listNodes waits for it
  double value = 0;
  // Polling road: what a poll fills in (value type, count, path); the time-outs asked.
  std::function<bool(QXEvent&)> pollFill;
  std::vector<std::uint64_t> pollTimeouts;
  std::vector<std::string> calls;
  bool* destroyed = nullptr;

  std::unique_ptr<AsyncClientConnection> clone() const override { return std::make_unique<FakeKernel>(name); }
  Hopefully<void> connect(const std::string&, std::uint16_t, ApiLevel) override { return answer<void>("connect"); }
  Hopefully<void> onDisconnect() override {
    return ended_.addBranch().then([]() { return ExceptionOrVoid(); });
  }
  bool isConnected() const override { return true; }
  Hopefully<std::int64_t> getIntegerData(const NodePath&) override { return answer<std::int64_t>("getIntegerData", 0); }
  void disconnect() override {}
  Hopefully<bool> isTolmServer() override { return answer<bool>("isTolmServer", tolm); }
  Hopefully<void> setCancelCallback(std::weak_ptr<CancelCallback>) override { return answer<void>("setCancelCallback"); }
  Hopefully<void> setProgressCallback(std::weak_ptr<ProgressCallback>) override {
    return answer<void>("setProgressCallback");
  }
  ApiLevel getApiLevel() const override { return 6; }
  Hopefully<void> updateDevices() override { return answer<void>("updateDevices"); }
  Hopefully<void> disconnectDevice(const DeviceSerial&) override { return answer<void>("disconnectDevice"); }
  Hopefully<std::vector<SyncTimestamp>> sync() override { return answer<std::vector<SyncTimestamp>>("sync", timestamps); }
  Hopefully<void> echoDevice(const DeviceSerial&) override { return answer<void>("echoDevice"); }
  Hopefully<void> connectDevice(const DeviceSerial&, DeviceInterfaceSet, const std::string&) override {
    return answer<void>("connectDevice");
  }
  Hopefully<std::vector<std::string>> listNodes(PathExpressionList&, std::uint32_t) override {
    if (listGate) {
      calls.push_back("listNodes");
      auto waiting = kj::mv(*listGate);
      listGate.reset();
      return waiting.then([this]() { return utils::ts::ExceptionOr<std::vector<std::string>>::fromValue(nodes); });
    }
    return answer<std::vector<std::string>>("listNodes", nodes);
  }
  Hopefully<std::string> listNodesJson(PathExpressionList&, std::uint32_t) override {
    return answer<std::string>("listNodesJson", json);
  }
  Hopefully<bool> asyncGetValueAsPollData(const NodePath&, std::uint32_t) override {
    return answer<bool>("asyncGetValueAsPollData", true);
  }
  bool hasHighLevelGetSupport() const override { return true; }
  Hopefully<LazyNodeEvents> getNodes(PathExpressionList&, std::uint32_t) override {
    return answer<LazyNodeEvents>("getNodes", LazyNodeEvents());
  }
  Hopefully<void> getSample(const NodePath&, void*, std::size_t, std::uint16_t) override {
    return answer<void>("getSample");
  }
  Hopefully<double> getDoubleData(const NodePath&) override {
    if (gate) {
      calls.push_back("getDoubleData");
      auto waiting = kj::mv(*gate);
      gate.reset();
      return waiting.then([this]() { return utils::ts::ExceptionOr<double>::fromValue(value); });
    }
    return answer<double>("getDoubleData", value);
  }
  Hopefully<std::complex<double>> getComplexData(const NodePath&) override {
    return answer<std::complex<double>>("getComplexData", std::complex<double>());
  }
  Hopefully<std::vector<std::uint8_t>> getBinaryData(const NodePath&) override {
    return answer<std::vector<std::uint8_t>>("getBinaryData", std::vector<std::uint8_t>());
  }
  Hopefully<std::optional<double>> setDoubleData(const NodePath&, double v, SetValueMode) override {
    return answer<std::optional<double>>("setDoubleData", v);
  }
  Hopefully<std::optional<std::complex<double>>> setComplexData(const NodePath&, std::complex<double> v,
                                                                SetValueMode) override {
    return answer<std::optional<std::complex<double>>>("setComplexData", v);
  }
  Hopefully<std::optional<std::int64_t>> setIntegerData(const NodePath&, std::int64_t v, SetValueMode) override {
    return answer<std::optional<std::int64_t>>("setIntegerData", v);
  }
  Hopefully<void> setBinaryData(const NodePath&, const std::vector<std::uint8_t>&, SetValueMode) override {
    return answer<void>("setBinaryData");
  }
  Hopefully<void> setStringData(const NodePath&, const std::string&, SetValueMode) override {
    return answer<void>("setStringData");
  }
  Hopefully<bool> hasTransactionSupport() override { return answer<bool>("hasTransactionSupport", transactions); }
  Hopefully<void> beginTransaction() override { return answer<void>("beginTransaction"); }
  Hopefully<void> endTransaction() override { return answer<void>("endTransaction"); }
  Hopefully<void> poll(QXEvent& event, std::uint64_t timeoutMs) override {
    pollTimeouts.push_back(timeoutMs);
    if (pollFill) pollFill(event);
    return answer<void>("poll");
  }
  Hopefully<void> setVector(const NodePath&, const void*, std::uint32_t, std::uint64_t, SetValueMode) override {
    return answer<void>("setVector");
  }
  Hopefully<void> subscribe(const NodePath&) override { return answer<void>("subscribe"); }
  Hopefully<std::vector<std::string>> unsubscribe(const NodePath&) override {
    return answer<std::vector<std::string>>("unsubscribe", nodes);
  }
  Hopefully<bool> asyncSubscribe(const NodePath&, bool, std::uint32_t) override {
    return answer<bool>("asyncSubscribe", true);
  }
  Hopefully<void> getValueAsPollData(const NodePath&) override { return answer<void>("getValueAsPollData"); }
  bool needsServerRevisionCheck() const override { return false; }
  bool requiresPolling() const override { return polling; }

private:
  template <typename T, typename... V>
  Hopefully<T> answer(const char* call, V&&... v) {
    calls.push_back(call);
    if (failure && throwInstead) std::rethrow_exception(failure);
    if (failure) return kj_asio::readyHopefully(utils::ts::ExceptionOr<T>::fromException(failure));
    if constexpr (std::is_void_v<T>) return kj_asio::readyHopefully(ExceptionOrVoid());
    else return kj_asio::readyHopefully(utils::ts::ExceptionOr<T>::fromValue(T(std::forward<V>(v)...)));
  }

  kj::ForkedPromise<void> ended_ = kj::Promise<void>(kj::NEVER_DONE).fork();
  kj::Own<kj::PromiseFulfiller<void>> end_;
};

// Fills a poll event as a binmsg kernel would: one double value of the path.
inline std::function<bool(QXEvent&)> fillsOneValue(std::string path) {
  return [path](QXEvent& event) {
    event.valueType = 1;
    event.count = 1;
    std::strncpy(event.path, path.c_str(), sizeof(event.path) - 1);
    return true;
  };
}

// A manager that answers from lists the test sets.
class FakeManager final : public BrokerConnectionManager {
public:
  KernelConnections kernels;     // allServers, and every path lookup unless `forPath` answers
  std::function<KernelConnections(const std::string&)> forPath;
  std::exception_ptr failure;

  kj_asio::Hopefully<KernelConnections> getServersForPath(const std::string& path) override {
    if (failure) return kj_asio::readyHopefully(utils::ts::ExceptionOr<KernelConnections>::fromException(failure));
    return kj_asio::readyHopefully(
        utils::ts::ExceptionOr<KernelConnections>::fromValue(forPath ? forPath(path) : kernels));
  }
  kj_asio::Hopefully<KernelConnections> getServersForPaths(const PathExpressionList& paths, std::uint32_t) override {
    return getServersForPath(paths.paths().empty() ? std::string("/") : paths.paths().front());
  }
  kj_asio::Hopefully<KernelConnection> getServerFor(const DeviceSerial&, DeviceInterfaceSet) override {
    if (failure) return kj_asio::readyHopefully(utils::ts::ExceptionOr<KernelConnection>::fromException(failure));
    return kj_asio::readyHopefully(utils::ts::ExceptionOr<KernelConnection>::fromValue(kernels.back()));
  }
  KernelConnections allServers() const override { return kernels; }
};

}  // namespace qorvex::test
