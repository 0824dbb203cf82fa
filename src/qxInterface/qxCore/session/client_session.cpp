#include "qxInterface/qxCore/session/client_session.hpp"

#include <cstring>

#include "device/types/device_interface.hpp"
#include "io/protocol/session/api_levels.hpp"
#include "device/types/device_serial.hpp"
#include "nodes/common/node_props.hpp"
#include "qxInterface/qxCore/session/api_command_codes.hpp"
#include "qxInterface/qxCore/session/session_node_rules.hpp"
#include "qxInterface/qxCore/session/vector_set_refusal.hpp"
#include "io/protocol/device/qxcom/vector_argument_size.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/exception/result_codes.hpp"
#include "utils/exception/user_text.hpp"
#include "utils/text/ascii_case.hpp"
#include "utils/text/quoted_input.hpp"

namespace qorvex {

namespace cc = command_code;

ClientSession::ClientSession(std::string host, std::uint16_t port, std::unique_ptr<ClientConnection> connection,
                             std::uint32_t apiLevel)
    : connection_(std::move(connection)),
      host_(std::move(host)),
      port_(port),
      apiLevel_(apiLevel),
      lastPollEnd_(steadyNowNs()),
      event_(std::make_unique<QXEvent>()),
      clock_(makeTimeTracker()),
      tracking_(timeouts_.requestTrackingNs),
      nodeProps_(&sessionNodeProps()),
      processor_(*this, tracking_, lastPollEnd_, clock_, static_cast<int>(apiLevel)) {}

ClientSession::~ClientSession() {
  if (!connectRequested_) return;
  try {
    connection_->disconnect();
    processor_.reset();
  } catch (...) {
    // A destructor must not throw; the connection is released below anyway.
  }
}

std::unique_ptr<ClientSession> ClientSession::clone() const {
  auto copy = std::make_unique<ClientSession>(host_, port_, connection_->clone(), apiLevel_);
  copy->setTimeouts(timeouts_);
  return copy;
}

void ClientSession::setTimeouts(const SessionTimeouts& timeouts) {
  timeouts_ = timeouts;
  tracking_ = RequestTracking(timeouts.requestTrackingNs);
}

void ClientSession::setCommandInfoSink(ApiCommandInfoSink* sink) noexcept {
  sink_ = sink;
  processor_.setCommandInfoSink(sink);
}

void ClientSession::setCancelCallback(std::shared_ptr<CancelCallback> callback) {
  cancelCallback_ = std::move(callback);
  connection_->setCancelCallback(cancelCallback_);
}

void ClientSession::setProgressCallback(std::shared_ptr<ProgressCallback> callback) {
  progressCallback_ = std::move(callback);
  connection_->setProgressCallback(progressCallback_);
}

bool ClientSession::connect() {
  connectRequested_ = true;
  if (connection_->confirmConnected()) return false;
  forgetConnection();
  const std::string failure = "Could not connect to a Qorvex data server on host " + quotedInput(host_) + " and port " +
                              std::to_string(port_) +
                              ". Make sure that the server is running, host / port names are correct, API / "
                              "DataServer versions match.";
  try {
    connection_->connect(host_, port_, static_cast<ApiLevel>(apiLevel_));
  } catch (const ApiLevelException&) {
    QX_THROW(QXAPIException("Unsupported API level for specified server on host " + quotedInput(host_) + " and port " +
                            std::to_string(port_) + ". Make sure that the selected API level " +
                            std::to_string(apiLevel_) + " is supported. The supported API levels are " +
                            supportedApiLevelsText() + "."));
  } catch (const ApiConnectionException& e) {
    // A cause the connection names (what the peer sent, the revision it
    // gave) goes after the general text; the bare code's text adds nothing.
    const std::string cause = userText(e.message());
    const bool bare = cause == resultCodeMessage(QX_ERROR_CONNECTION) + ".";
    QX_THROW(QXAPIException(bare ? failure : failure + " " + cause, QX_ERROR_CONNECTION));
  } catch (const QXException& e) {
    // A time-out stays a time-out for the caller; any other failure means
    // that no connection could be made.
    const bool timedOut = e.code() == QX_ERROR_TIMEOUT || e.code() == QX_ERROR_DEVICE_CONNECTION_TIMEOUT;
    QX_THROW(QXAPIException(failure + " " + userText(e.message()), timedOut ? e.code() : QX_ERROR_CONNECTION));
  } catch (const std::exception& e) {
    QX_THROW(QXAPIException(failure + " " + e.what(), QX_ERROR_CONNECTION));
  }
  logRecord<ConnectServerInfo>(host_, port_, apiLevel_);
  return true;
}

// Whichever call replaces the connection (a connect after a lost one, or
// after disconnect), nothing learnt from the one before may reach the next:
// its per-path records point into structures of that connection, its
// devices may be others now, and its pending requests get no reply.
void ClientSession::forgetConnection() {
  ++streamEpoch_;
  processor_.forgetConnection();
  timeBaseCache_.clear();
  demodRateCache_.clear();
  deviceTypeCache_.clear();
  prefetchedDevices_.clear();
  tracking_ = RequestTracking(timeouts_.requestTrackingNs);
}

void ClientSession::disconnect() {
  if (!connectRequested_) return;
  connection_->disconnect();
  processor_.reset();
  ++streamEpoch_;
  connectRequested_ = false;
}

void ClientSession::connectDevice(const std::string& serial, const std::string& interfaces,
                                  const std::string& parameters) {
  if (!connection_->isConnected()) return;
  logRecord<GenericApiCommandInfo<std::string>>(cc::connectDevice, serial, interfaces);
  namedCall("connectDevice", serial, [&] {
    connection_->connectDevice(DeviceSerial(serial), parseDeviceInterfaces(interfaces), parameters);
  });
}

void ClientSession::disconnectDevice(const std::string& serial) {
  if (!connection_->isConnected()) return;
  logRecord<BasicApiCommandInfo>(cc::disconnectDevice, serial);
  namedCall("disconnectDevice", serial, [&] { connection_->disconnectDevice(DeviceSerial(serial)); });
}

void ClientSession::echoDevice(const std::string& serial) {
  logRecord<BasicApiCommandInfo>(cc::echoDevice);
  namedCall("echoDevice", serial, [&] { connection_->echoDevice(DeviceSerial(serial)); });
}

void ClientSession::updateDevices() {
  if (!connection_->isConnected()) return;
  logRecord<BasicApiCommandInfo>(cc::update);
  namedCall("update", {}, [&] { connection_->updateDevices(); });
}

// ---- reads ----

double ClientSession::getDouble(const NodePath& path) {
  logPath(cc::getDouble, path);
  return namedCall("getDouble", path.str(), [&] { return connection_->getDoubleData(path); });
}

std::int64_t ClientSession::getInt(const NodePath& path) {
  logPath(cc::getInt, path);
  return namedCall("getInt", path.str(), [&] { return connection_->getIntegerData(path); });
}

std::vector<std::uint8_t> ClientSession::getByte(const NodePath& path) {
  logPath(cc::getByte, path);
  return namedCall("getByte", path.str(), [&] { return connection_->getBinaryData(path); });
}

std::string ClientSession::getString(const NodePath& path) {
  logPath(cc::getString, path);
  const std::vector<std::uint8_t> bytes =
      namedCall("getString", path.str(), [&] { return connection_->getBinaryData(path); });
  return std::string(bytes.begin(), bytes.end());
}

namespace {
// Decodes the record through the event layout the poll uses, so that the
// byte layout is written down once.
template <typename Record>
Record readSampleRecord(ClientConnection& connection, QXEvent& scratch, const NodePath& path,
                        std::uint16_t valueType, std::size_t size) {
  std::memset(scratch.data, 0, size);
  connection.getSample(path, scratch.data, size, valueType);
  scratch.valueType = valueType;
  scratch.count = 1;
  return Record::fromEvent(scratch, 0);
}
}  // namespace

CoreDemodSample ClientSession::getSample(const NodePath& path) {
  logPath(cc::getDemod, path);
  if (!asciiContainsIgnoringCase(path.str(), "/demods/")) {
    QX_THROW(QXAPIException("getSample is only supported for demod samples."));
  }
  return namedCall("getSample", path.str(),
                   [&] { return readSampleRecord<CoreDemodSample>(*connection_.call(), *event_, path, 3, 64); });
}

CoreDioSample ClientSession::getDIO(const NodePath& path) {
  logPath(cc::getDio, path);
  return namedCall("getDIO", path.str(),
                   [&] { return readSampleRecord<CoreDioSample>(*connection_.call(), *event_, path, 6, 16); });
}

CoreAuxInSample ClientSession::getAuxInSample(const NodePath& path) {
  logPath(cc::getAuxIn, path);
  return namedCall("getAuxInSample", path.str(),
                   [&] { return readSampleRecord<CoreAuxInSample>(*connection_.call(), *event_, path, 5, 24); });
}

std::complex<double> ClientSession::getComplex(const NodePath& path) {
  logPath(cc::getComplex, path);
  return namedCall("getComplex", path.str(), [&] { return connection_->getComplexData(path); });
}

void ClientSession::getAsPollData(const NodePath& path) {
  logPath(cc::getAsEvent, path);
  namedCall("getAsEvent", path.str(), [&] { connection_->getValueAsPollData(path); });
}

bool ClientSession::asyncGetAsPollData(const NodePath& path, std::uint32_t tag) {
  logPath(cc::getAsEvent, path);
  return namedCall("asyncGetAsEvent", path.str(), [&] { return connection_->asyncGetValueAsPollData(path, tag); });
}

void ClientSession::asyncGetAsPollData(const NodePath& path) {
  logPath(cc::getAsEvent, path);
  const std::uint32_t tag = takeTag();
  if (namedCall("asyncGetAsEvent", path.str(), [&] { return connection_->asyncGetValueAsPollData(path, tag); })) {
    tracking_.track(clock_, kAsyncGetAsPollDataCommand, path.str(), tag);
  }
}

// ---- sets ----

void ClientSession::setDouble(const NodePath& path, double value) {
  logRecord<GenericApiCommandInfo<double>>(cc::setDouble, path.str(), value);
  adjustedValues_.check(path, value, namedCall("setDouble", path.str(), [&] {
                          return connection_->setDoubleData(path, value, SetValueMode::normal);
                        }));
}

void ClientSession::asyncSetDouble(const NodePath& path, double value) {
  logRecord<GenericApiCommandInfo<double>>(cc::setDouble, path.str(), value);
  namedCall("asyncSetDouble", path.str(), [&] { connection_->setDoubleData(path, value, SetValueMode::async); });
}

double ClientSession::syncSetDouble(const NodePath& path, double value) {
  logRecord<GenericApiCommandInfo<double>>(cc::syncSetDouble, path.str(), value);
  const auto applied =
      namedCall("syncSetDouble", path.str(),
                [&] { return connection_->setDoubleData(path, value, SetValueMode::sync); });
  adjustedValues_.check(path, value, applied);
  return applied.value_or(value);
}

void ClientSession::transactionalSetDouble(const NodePath& path, double value) {
  if (!connection_->hasTransactionSupport()) return setDouble(path, value);
  logRecord<NodeValListItem<double>>(cc::transactionItem, path.str(), value);
  namedCall("setDouble", path.str(),
            [&] { connection_->setDoubleData(path, value, SetValueMode::transactional); });
}

void ClientSession::setInt(const NodePath& path, std::int64_t value) {
  logRecord<GenericApiCommandInfo<long long>>(cc::setInt, path.str(), value);
  adjustedValues_.check(path, value, namedCall("setInt", path.str(), [&] {
                          return connection_->setIntegerData(path, value, SetValueMode::normal);
                        }));
}

void ClientSession::asyncSetInt(const NodePath& path, std::int64_t value) {
  logRecord<GenericApiCommandInfo<long long>>(cc::setInt, path.str(), value);
  namedCall("asyncSetInt", path.str(), [&] { connection_->setIntegerData(path, value, SetValueMode::async); });
}

std::int64_t ClientSession::syncSetInt(const NodePath& path, std::int64_t value) {
  logRecord<GenericApiCommandInfo<long long>>(cc::syncSetInt, path.str(), value);
  const auto applied =
      namedCall("syncSetInt", path.str(),
                [&] { return connection_->setIntegerData(path, value, SetValueMode::sync); });
  adjustedValues_.check(path, value, applied);
  return applied.value_or(value);
}

void ClientSession::transactionalSetInt(const NodePath& path, std::int64_t value) {
  if (!connection_->hasTransactionSupport()) return setInt(path, value);
  logRecord<NodeValListItem<long long>>(cc::transactionItem, path.str(), value);
  namedCall("setInt", path.str(),
            [&] { connection_->setIntegerData(path, value, SetValueMode::transactional); });
}

void ClientSession::setByteImpl(const NodePath& path, const std::vector<std::uint8_t>& value, SetValueMode mode) {
  if (value.size() > 0xFFFFFFFFull) QX_THROW(ApiLengthException());
  namedCall(mode == SetValueMode::async ? "asyncSetByte" : "setByte", path.str(),
            [&] { connection_->setBinaryData(path, value, mode); });
}

void ClientSession::setByte(const NodePath& path, const std::vector<std::uint8_t>& value) {
  logRecord<GenericApiCommandInfo<std::string>>(cc::setByte, path.str(), std::string(value.begin(), value.end()));
  setByteImpl(path, value, SetValueMode::normal);
}

void ClientSession::asyncSetByte(const NodePath& path, const std::vector<std::uint8_t>& value) {
  logRecord<GenericApiCommandInfo<std::string>>(cc::setByte, path.str(), std::string(value.begin(), value.end()));
  setByteImpl(path, value, SetValueMode::async);
}

void ClientSession::syncSetByte(const NodePath& path, const std::vector<std::uint8_t>& value) {
  logRecord<GenericApiCommandInfo<std::string>>(cc::setByte, path.str(), std::string(value.begin(), value.end()));
  namedCall("syncSetByte", path.str(), [&] { connection_->setBinaryData(path, value, SetValueMode::sync); });
}

void ClientSession::transactionalSetByte(const NodePath& path, const std::vector<std::uint8_t>& value) {
  const bool transaction = connection_->hasTransactionSupport();
  logRecord<GenericApiCommandInfo<std::string>>(transaction ? cc::transactionItem : cc::setByte, path.str(),
                                                std::string(value.begin(), value.end()));
  setByteImpl(path, value, transaction ? SetValueMode::transactional : SetValueMode::normal);
}

void ClientSession::setString(const NodePath& path, const std::string& value) {
  logRecord<GenericApiCommandInfo<std::string>>(cc::setString, path.str(), value);
  namedCall("setString", path.str(), [&] { connection_->setStringData(path, value, SetValueMode::normal); });
}

void ClientSession::asyncSetString(const NodePath& path, const std::string& value) {
  logRecord<GenericApiCommandInfo<std::string>>(cc::setString, path.str(), value);
  namedCall("asyncSetString", path.str(), [&] { connection_->setStringData(path, value, SetValueMode::async); });
}

void ClientSession::syncSetString(const NodePath& path, const std::string& value) {
  logRecord<GenericApiCommandInfo<std::string>>(cc::setString, path.str(), value);
  namedCall("syncSetString", path.str(), [&] { connection_->setStringData(path, value, SetValueMode::sync); });
}

void ClientSession::setComplex(const NodePath& path, std::complex<double> value) {
  logRecord<GenericApiCommandInfo<std::complex<double>>>(cc::setComplex, path.str(), value);
  namedCall("setComplex", path.str(), [&] { connection_->setComplexData(path, value, SetValueMode::normal); });
}

void ClientSession::transactionalSetComplex(const NodePath& path, std::complex<double> value) {
  if (!connection_->hasTransactionSupport()) return setComplex(path, value);
  logRecord<NodeValListItem<std::complex<double>>>(cc::transactionItem, path.str(), value);
  namedCall("setComplex", path.str(),
            [&] { connection_->setComplexData(path, value, SetValueMode::transactional); });
}

void ClientSession::setVector(const NodePath& path, const void* data, std::uint32_t elementType,
                              std::uint64_t count) {
  logRecord<GenericApiCommandInfo<VectorParams>>(cc::setVector, path.str(), VectorParams{elementType, count});
  setVectorImpl(path, data, elementType, count, SetValueMode::normal);
}

void ClientSession::transactionalSetVector(const NodePath& path, const void* data, std::uint32_t elementType,
                                           std::uint64_t count) {
  if (!connection_->hasTransactionSupport()) return setVector(path, data, elementType, count);
  logRecord<NodeValListItem<VectorParams>>(cc::transactionItem, path.str(), VectorParams{elementType, count});
  setVectorImpl(path, data, elementType, count, SetValueMode::transactional);
}

void ClientSession::setVectorImpl(const NodePath& path, const void* data, std::uint32_t elementType,
                                  std::uint64_t count, SetValueMode mode) {
  // Before anything is sent: a wrong type or a count larger than memory
  // would have the transport read past the caller's data.
  vectorArgumentBytes(elementType, count);
  namedCall("setVector", path.str(), [&] {
    try {
      setVectorOnce(path, data, elementType, count, mode);
    } catch (const ApiServerException& e) {
      if (e.code() != kVectorTypeMismatch) throw;
      // Read only for the text: a failure to read it leaves the type out.
      std::string nodeType;
      try {
        PathExpressionList paths(std::vector<std::string>{path.str()});
        nodeType = nodeTypeInListing(connection_->listNodesJson(paths, 0), path.str());
      } catch (const std::exception&) {
      }
      QX_THROW(ClientException(PlainMessage{vectorTypeMismatchText(elementType, path.str(), nodeType)}, e.code()));
    }
  });
}

void ClientSession::setVectorOnce(const NodePath& path, const void* data, std::uint32_t elementType,
                                  std::uint64_t count, SetValueMode mode) {
  if (!nodeProps_->hasProperty(path.str(), "preprocessor")) {
    connection_->setVector(path, data, elementType, count, mode);
    return;
  }
  const std::string family = getDeviceFamilyFromPath(path.str());
  const ValuePreprocessor* preprocessor = nodeProps_->getPreprocessor(path.str(), family);
  if (preprocessor == nullptr) preprocessor = defaultPreprocessor();
  const PreprocessedVector converted = preprocessor->preprocess(data, elementType, count);
  connection_->setVector(path, converted.data(), converted.elementType(), converted.count(), mode);
}

// ---- listing, subscriptions, transactions ----

std::vector<std::string> ClientSession::listNodes(PathExpressionList& paths, std::uint32_t flags) {
  logRecord<GenericApiCommandInfo<unsigned int>>(cc::listNodes, paths.joined(), flags);
  return namedCall("listNodes", paths.joined(), [&] { return connection_->listNodes(paths, flags); });
}

std::string ClientSession::listNodesJSON(PathExpressionList& paths, std::uint32_t flags) {
  logRecord<GenericApiCommandInfo<unsigned int>>(cc::listNodes, paths.joined(), flags);
  return namedCall("listNodesJSON", paths.joined(), [&] { return connection_->listNodesJson(paths, flags); });
}

void ClientSession::subscribe(const NodePath& path) {
  logPath(cc::subscribe, path);
  namedCall("subscribe", path.str(), [&] { subscribeWithDeviceInfo({path}); });
}

void ClientSession::subscribeAll(const std::vector<NodePath>& paths) {
  for (const NodePath& path : paths) logPath(cc::subscribe, path);
  namedCall(
      "subscribe", paths.empty() ? std::string_view() : std::string_view(paths.front().str()),
      [&] { subscribeWithDeviceInfo(paths); },
      paths.empty() ? 0 : paths.size() - 1);
}

void ClientSession::unsubscribe(const NodePath& path) {
  logPath(cc::unsubscribe, path);
  std::vector<std::string> paths =
      namedCall("unsubscribe", path.str(), [&] { return connection_->unsubscribe(path); });
  for (std::string& p : paths) asciiLowerInPlace(p);
  processor_.forgetPaths(paths);
}

bool ClientSession::asyncSubscribe(const NodePath& path, std::uint32_t tag) {
  logPath(cc::subscribe, path);
  return namedCall("asyncSubscribe", path.str(), [&] { return connection_->asyncSubscribe(path, true, tag); });
}

bool ClientSession::asyncUnsubscribe(const NodePath& path, std::uint32_t tag) {
  logPath(cc::unsubscribe, path);
  return namedCall("asyncUnsubscribe", path.str(), [&] { return connection_->asyncSubscribe(path, false, tag); });
}

void ClientSession::sync() {
  logRecord<BasicApiCommandInfo>(cc::sync);
  namedCall("sync", {}, [&] { connection_->sync(); });
  // What came before the reply is gone: no stream continues across it, so
  // the next samples are neither checked against nor filled up to the old.
  processor_.forgetStreamEnds();
  ++streamEpoch_;
}

bool ClientSession::beginTransaction() {
  if (!connection_->hasTransactionSupport()) return false;
  logRecord<BeginTransactionInfo>(cc::transactionBegin);
  namedCall("beginTransaction", {}, [&] { connection_->beginTransaction(); });
  return true;
}

void ClientSession::endTransaction() {
  if (!connection_->hasTransactionSupport()) return;
  logRecord<BasicApiCommandInfo>(cc::transactionEnd);
  namedCall("endTransaction", {}, [&] { connection_->endTransaction(); });
}

}  // namespace qorvex
