#include "io/protocol/session/client-async/async_connection_adapter.hpp"

#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"

#include <kj/debug.h>

#include <type_traits>

namespace qorvex {

using utils::ts::ExceptionOr;

AsyncConnectionAdapter::AsyncConnectionAdapter(kj_asio::AnyExecutor executor,
                                               std::unique_ptr<ClientConnection> connection)
    : executor_(std::move(executor)),
      connection_(std::move(connection)),
      disconnected_(std::make_unique<kj_asio::KjSignal>()) {}

AsyncConnectionAdapter::~AsyncConnectionAdapter() {
  // The signal goes first, so that pending onDisconnect waits end.
  disconnected_.reset();
  connection_.reset();
}

std::unique_ptr<AsyncClientConnection> AsyncConnectionAdapter::clone() const {
  return std::make_unique<AsyncConnectionAdapter>(executor_.clone(), connection_->clone());
}

template <typename F>
auto AsyncConnectionAdapter::asHopefully(F&& call) -> Hopefully<std::invoke_result_t<F&, ClientConnection&>> {
  using R = std::invoke_result_t<F&, ClientConnection&>;
  if (executor_.asyncBehavior() != kj_asio::AsyncBehavior::immediate) {
    QX_THROW(ApiInternalException(
        "AsyncBehavior::defer is not supported because it causes stack overflow on poll due a needed copy of a "
        "QXEvent function argument onto the stack."));
  }
  // The work runs inside executeAsync, so the state is read before and after it.
  const bool wasConnected = connection_->isConnected();
  auto& connection = *connection_;
  Hopefully<R> result = executor_.executeAsync([&call, &connection]() -> R { return call(connection); });
  fireWhenLost(wasConnected);
  return result;
}

template <typename F>
auto AsyncConnectionAdapter::doExecuteSync(F&& query) const {
  const ClientConnection& connection = *connection_;
  return executor_.execute([&query, &connection]() { return query(connection); });
}

void AsyncConnectionAdapter::fireWhenLost(bool wasConnected) {
  // A wrapped call that lost the transport (a broken socket) ends the
  // connection as surely as disconnect does; whoever routes to it must learn.
  if (wasConnected && !connection_->isConnected()) disconnected_->fire();
}

auto AsyncConnectionAdapter::connect(const std::string& host, std::uint16_t port, ApiLevel apiLevel)
    -> Hopefully<void> {
  return asHopefully([&](ClientConnection& c) { c.connect(host, port, apiLevel); });
}

auto AsyncConnectionAdapter::onDisconnect() -> Hopefully<void> {
  return disconnected_->wait().then([]() { return ExceptionOr<void>(); },
                                    [](kj::Exception&& e) {
                                      QX_LOG(trace)
                                          << "onDisconnect completed with an exception: " << e.getDescription().cStr();
                                      return ExceptionOr<void>();
                                    });
}

bool AsyncConnectionAdapter::isConnected() const {
  return doExecuteSync([](const ClientConnection& c) { return c.isConnected(); });
}

auto AsyncConnectionAdapter::getIntegerData(const NodePath& path) -> Hopefully<std::int64_t> {
  return asHopefully([&](ClientConnection& c) { return c.getIntegerData(path); });
}

void AsyncConnectionAdapter::disconnect() {
  const bool wasConnected = isConnected();
  auto& connection = *connection_;
  executor_.execute([&connection]() { connection.disconnect(); });
  fireWhenLost(wasConnected);
}

auto AsyncConnectionAdapter::isTolmServer() -> Hopefully<bool> {
  return asHopefully([](ClientConnection& c) { return c.isTolmServer(); });
}

auto AsyncConnectionAdapter::setCancelCallback(std::weak_ptr<CancelCallback> callback) -> Hopefully<void> {
  return asHopefully([&](ClientConnection& c) { c.setCancelCallback(callback); });
}

auto AsyncConnectionAdapter::setProgressCallback(std::weak_ptr<ProgressCallback> callback) -> Hopefully<void> {
  return asHopefully([&](ClientConnection& c) { c.setProgressCallback(callback); });
}

ApiLevel AsyncConnectionAdapter::getApiLevel() const {
  return doExecuteSync([](const ClientConnection& c) { return c.getApiLevel(); });
}

auto AsyncConnectionAdapter::updateDevices() -> Hopefully<void> {
  return asHopefully([](ClientConnection& c) { c.updateDevices(); });
}

auto AsyncConnectionAdapter::disconnectDevice(const DeviceSerial& serial) -> Hopefully<void> {
  return asHopefully([&](ClientConnection& c) { c.disconnectDevice(serial); });
}

auto AsyncConnectionAdapter::sync() -> Hopefully<std::vector<SyncTimestamp>> {
  return asHopefully([](ClientConnection& c) { c.sync(); }).then(kj_asio::ifOk([]() {
    return std::vector<SyncTimestamp>();
  }));
}

auto AsyncConnectionAdapter::echoDevice(const DeviceSerial& serial) -> Hopefully<void> {
  return asHopefully([&](ClientConnection& c) { c.echoDevice(serial); });
}

auto AsyncConnectionAdapter::connectDevice(const DeviceSerial& serial, DeviceInterfaceSet interfaces,
                                           const std::string& parameters) -> Hopefully<void> {
  return asHopefully([&](ClientConnection& c) { c.connectDevice(serial, interfaces, parameters); });
}

auto AsyncConnectionAdapter::listNodes(PathExpressionList& paths, std::uint32_t flags)
    -> Hopefully<std::vector<std::string>> {
  return asHopefully([&](ClientConnection& c) { return c.listNodes(paths, flags); });
}

auto AsyncConnectionAdapter::listNodesJson(PathExpressionList& paths, std::uint32_t flags) -> Hopefully<std::string> {
  return asHopefully([&](ClientConnection& c) { return c.listNodesJson(paths, flags); });
}

auto AsyncConnectionAdapter::asyncGetValueAsPollData(const NodePath& path, std::uint32_t tag) -> Hopefully<bool> {
  return asHopefully([&](ClientConnection& c) { return c.asyncGetValueAsPollData(path, tag); });
}

bool AsyncConnectionAdapter::hasHighLevelGetSupport() const {
  return doExecuteSync([](const ClientConnection& c) { return c.hasHighLevelGetSupport(); });
}

auto AsyncConnectionAdapter::getNodes(PathExpressionList& paths, std::uint32_t flags) -> Hopefully<LazyNodeEvents> {
  return asHopefully([&](ClientConnection& c) { return c.getNodes(paths, flags); });
}

auto AsyncConnectionAdapter::getSample(const NodePath& path, void* sample, std::size_t size, std::uint16_t valueType)
    -> Hopefully<void> {
  return asHopefully([&](ClientConnection& c) { c.getSample(path, sample, size, valueType); });
}

auto AsyncConnectionAdapter::getDoubleData(const NodePath& path) -> Hopefully<double> {
  return asHopefully([&](ClientConnection& c) { return c.getDoubleData(path); });
}

auto AsyncConnectionAdapter::getComplexData(const NodePath& path) -> Hopefully<std::complex<double>> {
  return asHopefully([&](ClientConnection& c) { return c.getComplexData(path); });
}

auto AsyncConnectionAdapter::getBinaryData(const NodePath& path) -> Hopefully<std::vector<std::uint8_t>> {
  return asHopefully([&](ClientConnection& c) { return c.getBinaryData(path); });
}

auto AsyncConnectionAdapter::setDoubleData(const NodePath& path, double value, SetValueMode mode)
    -> Hopefully<std::optional<double>> {
  return asHopefully([&](ClientConnection& c) { return c.setDoubleData(path, value, mode); });
}

auto AsyncConnectionAdapter::setComplexData(const NodePath& path, std::complex<double> value, SetValueMode mode)
    -> Hopefully<std::optional<std::complex<double>>> {
  return asHopefully([&](ClientConnection& c) { return c.setComplexData(path, value, mode); });
}

auto AsyncConnectionAdapter::setIntegerData(const NodePath& path, std::int64_t value, SetValueMode mode)
    -> Hopefully<std::optional<std::int64_t>> {
  return asHopefully([&](ClientConnection& c) { return c.setIntegerData(path, value, mode); });
}

auto AsyncConnectionAdapter::setBinaryData(const NodePath& path, const std::vector<std::uint8_t>& value,
                                           SetValueMode mode) -> Hopefully<void> {
  return asHopefully([&](ClientConnection& c) { c.setBinaryData(path, value, mode); });
}

auto AsyncConnectionAdapter::setStringData(const NodePath& path, const std::string& value, SetValueMode mode)
    -> Hopefully<void> {
  return asHopefully([&](ClientConnection& c) { c.setStringData(path, value, mode); });
}

auto AsyncConnectionAdapter::hasTransactionSupport() -> Hopefully<bool> {
  return asHopefully([](ClientConnection& c) { return c.hasTransactionSupport(); });
}

auto AsyncConnectionAdapter::beginTransaction() -> Hopefully<void> {
  return asHopefully([](ClientConnection& c) { c.beginTransaction(); });
}

auto AsyncConnectionAdapter::endTransaction() -> Hopefully<void> {
  return asHopefully([](ClientConnection& c) { c.endTransaction(); });
}

auto AsyncConnectionAdapter::poll(QXEvent& event, std::uint64_t timeoutMs) -> Hopefully<void> {
  return asHopefully([&](ClientConnection& c) { c.poll(event, timeoutMs); });
}

auto AsyncConnectionAdapter::setVector(const NodePath& path, const void* data, std::uint32_t elementType,
                                       std::uint64_t count, SetValueMode mode) -> Hopefully<void> {
  return asHopefully([&](ClientConnection& c) { c.setVector(path, data, elementType, count, mode); });
}

auto AsyncConnectionAdapter::subscribe(const NodePath& path) -> Hopefully<void> {
  return asHopefully([&](ClientConnection& c) { c.subscribe(path); });
}

auto AsyncConnectionAdapter::unsubscribe(const NodePath& path) -> Hopefully<std::vector<std::string>> {
  return asHopefully([&](ClientConnection& c) { return c.unsubscribe(path); });
}

auto AsyncConnectionAdapter::asyncSubscribe(const NodePath& path, bool subscribe, std::uint32_t tag)
    -> Hopefully<bool> {
  return asHopefully([&](ClientConnection& c) { return c.asyncSubscribe(path, subscribe, tag); });
}

auto AsyncConnectionAdapter::getValueAsPollData(const NodePath& path) -> Hopefully<void> {
  return asHopefully([&](ClientConnection& c) { c.getValueAsPollData(path); });
}

bool AsyncConnectionAdapter::needsServerRevisionCheck() const {
  return doExecuteSync([](const ClientConnection& c) { return c.needsServerRevisionCheck(); });
}

}  // namespace qorvex
