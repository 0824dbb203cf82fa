#include "io/protocol/session/broker/client/broker_connection.hpp"

#include "io/protocol/capnp/common/banners.hpp"
#include "logging/logger.hpp"
#include "qorvex/orchestrator/orchestrator.capnp.h"
#include "threading/interrupt_check.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {

using utils::ts::ExceptionOr;

BrokerClientConnection::BrokerClientConnection(kj::Network& network, kj::Timer& timer)
    : network_(network), timer_(timer) {}

BrokerClientConnection::~BrokerClientConnection() noexcept { disconnect(); }

std::unique_ptr<AsyncClientConnection> BrokerClientConnection::clone() const {
  return std::make_unique<BrokerClientConnection>(network_, timer_);
}

Broker& BrokerClientConnection::ensureConnection() const {
  if (!broker_) QX_THROW(QXAPIException("Broker not connected to a data server/orchestrator."));
  return *broker_;
}

void BrokerClientConnection::setBroker(std::unique_ptr<Broker> broker) {
  connected_ = broker != nullptr;
  broker_ = std::move(broker);
}

auto BrokerClientConnection::connect(const std::string& host, std::uint16_t port, ApiLevel apiLevel)
    -> Hopefully<void> {
  // A session that was lost is rebuilt whole: orchestrator, broker, kernels.
  disconnect();
  apiLevel_ = apiLevel;
  const std::string hostText = host.substr(0, host.find('\0'));
  return kj_asio::RpcClient::launch(network_, hostText.c_str(), port, orchestratorReaderOptions(), kBannerLength, kBannerStart)
      .then(
          [this, hostText, port, apiLevel](std::unique_ptr<kj_asio::RpcClient>&& client) -> Hopefully<void> {
            orchestratorClient_ = std::move(client);
            auto queue = std::make_unique<FairQueue>(timer_, FairQueue::kBrokerBytesPerPath);
            auto& sink = *queue;
            return makeBrokerConnectionManager(*orchestratorClient_, network_, timer_, sink, apiLevel)
                .then(kj_asio::ifOk([this, hostText, port, queue = std::move(queue)](
                                        std::unique_ptr<BrokerConnectionManager>&& manager) mutable {
                  setBroker(std::make_unique<Broker>(timer_, std::move(queue), std::move(manager)));
                  broker_->setOrchestratorLink(
                      {[this] { return confirmOrchestrator(); },
                       [this, who = "the orchestrator at " + hostText + ":" + std::to_string(port)] {
                         const std::string how = orchestratorClient_ ? orchestratorClient_->endText(who) : std::string();
                         return how.empty() ? who + " ended" : how;
                       }});
                  watchOrchestrator();
                  QX_LOG(debug) << "Broker successfully connected to Orchestrator at " << hostText << ":" << port;
                }));
          },
          [](kj::Exception&& e) -> Hopefully<void> {
            const std::string description = e.getDescription().cStr();
            QX_LOG(error) << "Failed to connect to Orchestrator, " << description;
            return kj_asio::readyHopefully(
                ExceptionOr<void>::fromException(std::make_exception_ptr(QXException(description))));
          });
}

void BrokerClientConnection::watchOrchestrator() {
  orchestratorWatch_ = orchestratorClient_->onDisconnect()
                           .then([this](ExceptionOr<void>&&) {
                             QX_LOG(info) << "Connection to the orchestrator ended.";
                             connected_ = false;
                           })
                           .eagerlyEvaluate([this](kj::Exception&&) { connected_ = false; });
}

auto BrokerClientConnection::confirmConnected() -> Hopefully<bool> {
  // The orchestrator first, then every kernel: a kernel link that went
  // silent leaves the session unusable until it is made anew.
  return confirmOrchestrator().then([this](ExceptionOr<bool>&& alive) -> Hopefully<bool> {
    if (!alive.hasValue() || !alive.unwrap() || !broker_) return kj_asio::readyHopefully(std::move(alive));
    return broker_->confirmKernels();
  });
}

auto BrokerClientConnection::confirmOrchestrator() -> Hopefully<bool> {
  if (!connected_ || !orchestratorClient_) return kj_asio::readyHopefully(ExceptionOr<bool>::fromValue(false));
  // Any answer, a refusal included, shows the orchestrator alive; only a
  // lost connection ends the session.
  return orchestratorClient_->bootstrap()
      .castAs<qorvex_capnp::Orchestrator>()
      .getSelfKernelInfoRequest()
      .send()
      .then([](auto&&) { return ExceptionOr<bool>::fromValue(true); },
            [](kj::Exception&& e) {
              return ExceptionOr<bool>::fromValue(e.getType() != kj::Exception::Type::DISCONNECTED);
            });
}

auto BrokerClientConnection::onDisconnect() -> Hopefully<void> {
  if (!orchestratorClient_) return kj_asio::readyHopefully(ExceptionOr<void>());
  return orchestratorClient_->onDisconnect();
}

void BrokerClientConnection::disconnect() {
  // The broker goes first: its kernels, then its fair queue; then the
  // orchestrator connection.
  std::unique_ptr<Broker> broker = std::move(broker_);
  connected_ = false;
  orchestratorWatch_ = nullptr;
  broker.reset();
  orchestratorClient_.reset();
}

template <typename F>
auto BrokerClientConnection::routed(const NodePath& path, F&& call)
    -> std::invoke_result_t<F&, AsyncClientConnection&> {
  // A binmsg kernel answers inside the continuation, on the loop's thread:
  // it carries the caller's stop flags there.
  return ensureConnection().connectionFor(path).then(
      kj_asio::ifOk(threading::withCarriedFlags([call = std::forward<F>(call)](KernelConnection&& kernel) mutable {
        AsyncClientConnection& connection = *kernel;
        return call(connection).attach(std::move(kernel));
      })));
}

auto BrokerClientConnection::getIntegerData(const NodePath& path) -> Hopefully<std::int64_t> {
  return routed(path, [path](AsyncClientConnection& c) { return c.getIntegerData(path); });
}

auto BrokerClientConnection::getDoubleData(const NodePath& path) -> Hopefully<double> {
  return routed(path, [path](AsyncClientConnection& c) { return c.getDoubleData(path); });
}

auto BrokerClientConnection::getComplexData(const NodePath& path) -> Hopefully<std::complex<double>> {
  return routed(path, [path](AsyncClientConnection& c) { return c.getComplexData(path); });
}

auto BrokerClientConnection::getBinaryData(const NodePath& path) -> Hopefully<std::vector<std::uint8_t>> {
  return routed(path, [path](AsyncClientConnection& c) { return c.getBinaryData(path); });
}

auto BrokerClientConnection::getSample(const NodePath& path, void* sample, std::size_t size, std::uint16_t valueType)
    -> Hopefully<void> {
  // The caller keeps the destination valid until the promise settles.
  return routed(path, [=](AsyncClientConnection& c) { return c.getSample(path, sample, size, valueType); });
}

auto BrokerClientConnection::setDoubleData(const NodePath& path, double value, SetValueMode mode)
    -> Hopefully<std::optional<double>> {
  return routed(path, [=](AsyncClientConnection& c) { return c.setDoubleData(path, value, mode); });
}

auto BrokerClientConnection::setComplexData(const NodePath& path, std::complex<double> value, SetValueMode mode)
    -> Hopefully<std::optional<std::complex<double>>> {
  return routed(path, [=](AsyncClientConnection& c) { return c.setComplexData(path, value, mode); });
}

auto BrokerClientConnection::setIntegerData(const NodePath& path, std::int64_t value, SetValueMode mode)
    -> Hopefully<std::optional<std::int64_t>> {
  return routed(path, [=](AsyncClientConnection& c) { return c.setIntegerData(path, value, mode); });
}

auto BrokerClientConnection::setBinaryData(const NodePath& path, const std::vector<std::uint8_t>& value,
                                           SetValueMode mode) -> Hopefully<void> {
  return routed(path, [=](AsyncClientConnection& c) { return c.setBinaryData(path, value, mode); });
}

auto BrokerClientConnection::setStringData(const NodePath& path, const std::string& value, SetValueMode mode)
    -> Hopefully<void> {
  return routed(path, [=](AsyncClientConnection& c) { return c.setStringData(path, value, mode); });
}

auto BrokerClientConnection::setVector(const NodePath& path, const void* data, std::uint32_t elementType,
                                       std::uint64_t count, SetValueMode mode) -> Hopefully<void> {
  // The caller's data is lent, not copied: it stays valid until the promise settles.
  return routed(path, [=](AsyncClientConnection& c) { return c.setVector(path, data, elementType, count, mode); });
}

auto BrokerClientConnection::asyncSubscribe(const NodePath& path, bool subscribe, std::uint32_t tag)
    -> Hopefully<bool> {
  return routed(path, [=](AsyncClientConnection& c) { return c.asyncSubscribe(path, subscribe, tag); });
}

auto BrokerClientConnection::getValueAsPollData(const NodePath& path) -> Hopefully<void> {
  return routed(path, [path](AsyncClientConnection& c) { return c.getValueAsPollData(path); });
}

auto BrokerClientConnection::asyncGetValueAsPollData(const NodePath& path, std::uint32_t tag) -> Hopefully<bool> {
  return routed(path, [=](AsyncClientConnection& c) { return c.asyncGetValueAsPollData(path, tag); });
}

auto BrokerClientConnection::isTolmServer() -> Hopefully<bool> { return ensureConnection().isTolmServer(); }

auto BrokerClientConnection::setCancelCallback(std::weak_ptr<CancelCallback> callback) -> Hopefully<void> {
  return ensureConnection().setCancelCallback(callback);
}

auto BrokerClientConnection::setProgressCallback(std::weak_ptr<ProgressCallback> callback) -> Hopefully<void> {
  return ensureConnection().setProgressCallback(callback);
}

auto BrokerClientConnection::updateDevices() -> Hopefully<void> { return ensureConnection().updateDevices(); }

auto BrokerClientConnection::disconnectDevice(const DeviceSerial& serial) -> Hopefully<void> {
  return ensureConnection().disconnectDevice(serial);
}

auto BrokerClientConnection::sync() -> Hopefully<std::vector<SyncTimestamp>> { return ensureConnection().sync(); }

auto BrokerClientConnection::echoDevice(const DeviceSerial& serial) -> Hopefully<void> {
  return ensureConnection().echoDevice(serial);
}

auto BrokerClientConnection::connectDevice(const DeviceSerial& serial, DeviceInterfaceSet interfaces,
                                           const std::string& parameters) -> Hopefully<void> {
  return ensureConnection().connectDevice(serial, interfaces, parameters);
}

auto BrokerClientConnection::listNodes(PathExpressionList& paths, std::uint32_t flags)
    -> Hopefully<std::vector<std::string>> {
  return ensureConnection().listNodes(paths, flags);
}

auto BrokerClientConnection::listNodesJson(PathExpressionList& paths, std::uint32_t flags) -> Hopefully<std::string> {
  return ensureConnection().listNodesJson(paths, flags);
}

auto BrokerClientConnection::getNodes(PathExpressionList& paths, std::uint32_t flags) -> Hopefully<LazyNodeEvents> {
  return ensureConnection().getNodes(paths, flags);
}

auto BrokerClientConnection::hasTransactionSupport() -> Hopefully<bool> {
  return ensureConnection().hasTransactionSupport();
}

auto BrokerClientConnection::beginTransaction() -> Hopefully<void> { return ensureConnection().beginTransaction(); }

auto BrokerClientConnection::endTransaction() -> Hopefully<void> { return ensureConnection().endTransaction(); }

auto BrokerClientConnection::poll(QXEvent& event, std::uint64_t timeoutMs) -> Hopefully<void> {
  return ensureConnection().poll(event, timeoutMs);
}

auto BrokerClientConnection::subscribe(const NodePath& path) -> Hopefully<void> {
  return ensureConnection().subscribe(path);
}

auto BrokerClientConnection::unsubscribe(const NodePath& path) -> Hopefully<std::vector<std::string>> {
  return ensureConnection().unsubscribe(path);
}

}  // namespace qorvex
