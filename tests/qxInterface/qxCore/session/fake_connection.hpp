#pragma once
// A scripted ClientConnection: records every call as one text line and
// answers from a few settings, for tests of what the session adds.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "io/protocol/session/client_connection.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex::test {

struct FakeConnectionState {
  std::vector<std::string> calls;
  bool connected = false;
  bool transactions = false;
  bool tolm = false;
  std::function<void()> connectFailure;
  bool syncGivesValue = true;
  std::map<std::string, double> doubles;
  std::map<std::string, std::string> strings;
  std::int64_t integer = 230241338;  // also what the revision reads
  std::vector<SetValueMode> modes;
  std::vector<std::uint32_t> vectorTypes;
};

class FakeConnection : public ClientConnection {
public:
  explicit FakeConnection(std::shared_ptr<FakeConnectionState> state) : s(std::move(state)) {}

  std::unique_ptr<ClientConnection> clone() const override {
    s->calls.push_back("clone");
    return std::make_unique<FakeConnection>(s);
  }
  void connect(const std::string& host, std::uint16_t port, ApiLevel level) override {
    s->calls.push_back("connect " + host + " " + std::to_string(port) + " " + std::to_string(level));
    if (s->connectFailure) s->connectFailure();
    s->connected = true;
  }
  bool isConnected() const override { return s->connected; }
  std::int64_t getIntegerData(const NodePath& path) override {
    s->calls.push_back("getInt " + path.str());
    return s->integer;
  }
  void disconnect() override {
    s->calls.push_back("disconnect");
    s->connected = false;
  }
  bool isTolmServer() const override { return s->tolm; }
  void setCancelCallback(std::weak_ptr<CancelCallback>) override {}
  void setProgressCallback(std::weak_ptr<ProgressCallback>) override {}
  ApiLevel getApiLevel() const override { return 6; }
  void updateDevices() override { s->calls.push_back("updateDevices"); }
  void disconnectDevice(const DeviceSerial& serial) override {
    s->calls.push_back("disconnectDevice " + serial.toString());
  }
  void sync() override { s->calls.push_back("sync"); }
  void echoDevice(const DeviceSerial& serial) override { s->calls.push_back("echoDevice " + serial.toString()); }
  void connectDevice(const DeviceSerial& serial, DeviceInterfaceSet interfaces, const std::string& params) override {
    s->calls.push_back("connectDevice " + serial.toString() + " " + std::to_string(interfaces) + " " + params);
  }
  std::vector<std::string> listNodes(PathExpressionList& paths, std::uint32_t flags) override {
    s->calls.push_back("listNodes " + paths.joined() + " " + std::to_string(flags));
    return {};
  }
  std::string listNodesJson(PathExpressionList& paths, std::uint32_t flags) override {
    s->calls.push_back("listNodesJson " + paths.joined() + " " + std::to_string(flags));
    return "{}";
  }
  bool hasHighLevelGetSupport() const override { return true; }
  LazyNodeEvents getNodes(PathExpressionList&, std::uint32_t) override { return {}; }
  void getSample(const NodePath& path, void*, std::size_t size, std::uint16_t type) override {
    s->calls.push_back("getSample " + path.str() + " " + std::to_string(size) + " " + std::to_string(type));
  }
  double getDoubleData(const NodePath& path) override {
    s->calls.push_back("getDouble " + path.str());
    auto it = s->doubles.find(path.str());
    if (it == s->doubles.end()) QX_THROW(ApiNotFoundException(path.str()));
    return it->second;
  }
  std::complex<double> getComplexData(const NodePath& path) override { return {}; }
  std::vector<std::uint8_t> getBinaryData(const NodePath& path) override {
    s->calls.push_back("getBinary " + path.str());
    const std::string& text = s->strings[path.str()];
    return {text.begin(), text.end()};
  }
  std::optional<double> setDoubleData(const NodePath& path, double value, SetValueMode mode) override {
    s->calls.push_back("setDouble " + path.str());
    s->modes.push_back(mode);
    if (!s->syncGivesValue) return std::nullopt;
    return value * 2;
  }
  std::optional<std::complex<double>> setComplexData(const NodePath& path, std::complex<double> value,
                                                     SetValueMode mode) override {
    s->calls.push_back("setComplex " + path.str());
    s->modes.push_back(mode);
    return value;
  }
  std::optional<std::int64_t> setIntegerData(const NodePath& path, std::int64_t value, SetValueMode mode) override {
    s->calls.push_back("setInt " + path.str());
    s->modes.push_back(mode);
    if (!s->syncGivesValue) return std::nullopt;
    return value * 2;
  }
  void setBinaryData(const NodePath& path, const std::vector<std::uint8_t>& value, SetValueMode mode) override {
    s->calls.push_back("setBinary " + path.str() + " " + std::to_string(value.size()));
    s->modes.push_back(mode);
  }
  void setStringData(const NodePath& path, const std::string&, SetValueMode mode) override {
    s->calls.push_back("setString " + path.str());
    s->modes.push_back(mode);
  }
  bool hasTransactionSupport() const override { return s->transactions; }
  void beginTransaction() override { s->calls.push_back("begin"); }
  void endTransaction() override { s->calls.push_back("end"); }
  void poll(QXEvent& event, std::uint64_t) override {
    event.valueType = 0;
    event.count = 0;
  }
  void setVector(const NodePath& path, const void*, std::uint32_t type, std::uint64_t count,
                 SetValueMode mode) override {
    s->calls.push_back("setVector " + path.str() + " " + std::to_string(type) + " " + std::to_string(count));
    s->modes.push_back(mode);
  }
  void subscribe(const NodePath& path) override { s->calls.push_back("subscribe " + path.str()); }
  std::vector<std::string> unsubscribe(const NodePath& path) override {
    s->calls.push_back("unsubscribe " + path.str());
    return {path.str()};
  }
  bool asyncSubscribe(const NodePath& path, bool on, std::uint32_t tag) override {
    s->calls.push_back(std::string(on ? "asyncSubscribe " : "asyncUnsubscribe ") + path.str());
    return true;
  }
  void getValueAsPollData(const NodePath& path) override { s->calls.push_back("getAsPollData " + path.str()); }
  bool asyncGetValueAsPollData(const NodePath& path, std::uint32_t tag) override {
    s->calls.push_back("asyncGetAsPollData " + path.str() + " " + std::to_string(tag));
    return true;
  }
  bool needsServerRevisionCheck() const override { return true; }

  std::shared_ptr<FakeConnectionState> s;
};

}  // namespace qorvex::test
