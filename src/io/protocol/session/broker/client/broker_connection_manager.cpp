#include "io/protocol/session/broker/client/broker_connection_manager.hpp"

#include "io/protocol/session/broker/client/async_client_connection_factory.hpp"
#include "logging/logger.hpp"
#include "utils/exception/qx_exception.hpp"
#include "utils/kj/join_promises.hpp"

namespace qorvex {

using utils::ts::ExceptionOr;

namespace {

template <typename T>
ExceptionOr<T> failure(std::exception_ptr e) {
  return ExceptionOr<T>::fromException(std::move(e));
}

// An orchestrator answer (getKernelInfo and getSelfKernelInfo alike).
template <typename Response>
ExceptionOr<KernelDescriptor> parseResponse(Response&& response) {
  if (!response.hasResult()) {
    QX_LOG(debug) << "Orchestrator returned an empty response, which is not allowed";
    return failure<KernelDescriptor>(
        std::make_exception_ptr(ApiInternalException("Received non-conformant response from orchestrator.")));
  }
  auto result = response.getResult();
  if (!result.isOk()) {
    return failure<KernelDescriptor>(
        std::make_exception_ptr(ApiServerException(0x800E, std::string(result.getErr().getMessage()))));
  }
  try {
    return ExceptionOr<KernelDescriptor>::fromValue(fromCapnp(result.getOk()));
  } catch (...) {
    return ExceptionOr<KernelDescriptor>::captureCurrent();
  }
}

// The request itself failed: the connection broke or the call was rejected.
ExceptionOr<KernelDescriptor> returnError(kj::Exception&& e) {
  return failure<KernelDescriptor>(
      std::make_exception_ptr(ApiConnectionException(std::string(e.getDescription().cStr()))));
}

// A kernel that the orchestrator names but that cannot be reached is a lost
// connection to the caller, as when it ends mid-session; refusals the kernel
// stated itself pass unchanged.
ExceptionOr<KernelConnection> asConnectionFailure(ExceptionOr<KernelConnection>&& opened, const std::string& where) {
  if (opened.hasValue() || opened.isValueless()) return std::move(opened);
  try {
    std::rethrow_exception(opened.exception());
  } catch (const ClientException&) {
    return std::move(opened);
  } catch (const std::exception& e) {
    return failure<KernelConnection>(std::make_exception_ptr(
        ApiConnectionException("Cannot connect to the kernel at " + where + ": " + e.what())));
  } catch (...) {
    return std::move(opened);
  }
}

KernelConnections connectionsOf(KernelMap&& map) {
  KernelConnections result;
  result.reserve(map.size());
  for (auto& [uid, connection] : map) result.push_back(std::move(connection));
  return result;
}

}  // namespace

MainBrokerConnectionManager::MainBrokerConnectionManager(qorvex_capnp::Orchestrator::Client orchestrator,
                                                         std::unique_ptr<AsyncClientConnectionFactory> factory,
                                                         ApiLevel apiLevel)
    : router_(std::move(factory), apiLevel), orchestrator_(std::move(orchestrator)) {}

MainBrokerConnectionManager::~MainBrokerConnectionManager() noexcept = default;

kj_asio::Hopefully<std::unique_ptr<BrokerConnectionManager>> MainBrokerConnectionManager::launch(
    qorvex_capnp::Orchestrator::Client orchestrator, std::unique_ptr<AsyncClientConnectionFactory> factory,
    ApiLevel apiLevel) {
  auto manager = std::make_unique<MainBrokerConnectionManager>(std::move(orchestrator), std::move(factory), apiLevel);
  auto& ref = *manager;
  return ref.setupQxPathRouting().then(kj_asio::ifOk([manager = std::move(manager)]() mutable {
    return std::unique_ptr<BrokerConnectionManager>(std::move(manager));
  }));
}

kj_asio::Hopefully<void> MainBrokerConnectionManager::setupQxPathRouting() {
  return requestSelfKernelInfo().then(kj_asio::ifOk([this](KernelDescriptor&& kernel) {
    const KernelUid uid(kernel.uid);
    return router_.newConnection(kernel).then(
        kj_asio::ifOk([this, uid](KernelConnection&&) { router_.addRoute("qx", uid); }));
  }));
}

kj_asio::Hopefully<KernelDescriptor> MainBrokerConnectionManager::requestSelfKernelInfo() {
  return orchestrator_.getSelfKernelInfoRequest().send().then(
      [](auto&& response) { return parseResponse(response); }, [](kj::Exception&& e) { return returnError(kj::mv(e)); });
}

kj_asio::Hopefully<KernelDescriptor> MainBrokerConnectionManager::requestKernelInfo(const DeviceSerial& device,
                                                                                   DeviceInterfaceSet interfaces) {
  auto request = orchestrator_.getKernelInfoRequest();
  request.initDevice().setDeviceId(device.toString());
  auto settings = request.initDevConnSettings();
  settings.setInterface(toCapnpDeviceInterface(interfaces));
  settings.setDisableKernelAutoLaunch(false);
  return request.send().then([](auto&& response) { return parseResponse(response); },
                             [](kj::Exception&& e) { return returnError(kj::mv(e)); });
}

kj_asio::Hopefully<std::pair<KernelUid, KernelConnection>> MainBrokerConnectionManager::askOrchestratorHelp(
    const DeviceSerial& device, DeviceInterfaceSet interfaces) {
  return requestKernelInfo(device, interfaces).then(kj_asio::ifOk([this, device](KernelDescriptor&& kernel) {
    const KernelUid uid(kernel.uid);
    return router_.newConnection(kernel)
        .then([where = kernel.host + ":" + std::to_string(kernel.port)](ExceptionOr<KernelConnection>&& opened) {
          return asConnectionFailure(std::move(opened), where);
        })
        .then(kj_asio::ifOk([this, device, uid](KernelConnection&& connection) {
          router_.addRoute(device, uid);
          return std::make_pair(uid, std::move(connection));
        }));
  }));
}

kj_asio::Hopefully<KernelConnection> MainBrokerConnectionManager::getServerFor(const DeviceSerial& device,
                                                                               DeviceInterfaceSet interfaces) {
  if (KernelConnection routed = router_.findRoute(device))
    return kj_asio::readyHopefully(ExceptionOr<KernelConnection>::fromValue(std::move(routed)));
  return askOrchestratorHelp(device, interfaces)
      .then(kj_asio::ifOk([](std::pair<KernelUid, KernelConnection>&& found) { return std::move(found.second); }));
}

kj_asio::Hopefully<KernelMap> MainBrokerConnectionManager::doGetServersForPath(const std::string& path) {
  KernelMap routed = router_.connectionsMatching(path);
  if (!routed.empty()) return kj_asio::readyHopefully(ExceptionOr<KernelMap>::fromValue(std::move(routed)));
  std::optional<DeviceSerial> device;
  try {
    device = DeviceSerial::fromPath(path);
  } catch (const QXException&) {
    return kj_asio::readyHopefully(ExceptionOr<KernelMap>::fromValue(KernelMap()));
  }
  return askOrchestratorHelp(*device, kUnknownInterface)
      .then(kj_asio::ifOk([](std::pair<KernelUid, KernelConnection>&& found) {
        KernelMap map;
        map.emplace(found.first, std::move(found.second));
        return map;
      }));
}

kj_asio::Hopefully<KernelConnections> MainBrokerConnectionManager::getServersForPath(const std::string& path) {
  return doGetServersForPath(path).then(kj_asio::ifOk([](KernelMap&& map) { return connectionsOf(std::move(map)); }));
}

kj_asio::Hopefully<KernelConnections> MainBrokerConnectionManager::getServersForPaths(const PathExpressionList& paths,
                                                                                    std::uint32_t) {
  auto lookups = kj::heapArrayBuilder<kj_asio::Hopefully<KernelMap>>(paths.paths().size());
  for (const std::string& path : paths.paths()) lookups.add(doGetServersForPath(path));
  return kj_asio::joinPromises(lookups.finish()).then(kj_asio::ifOk([](kj::Array<KernelMap>&& maps) {
    KernelMap merged;
    for (KernelMap& map : maps) merged.merge(map);  // a uid already present keeps its entry
    return connectionsOf(std::move(merged));
  }));
}

kj_asio::Hopefully<std::unique_ptr<BrokerConnectionManager>> makeBrokerConnectionManager(
    kj_asio::RpcClient& orchestrator, kj::Network& network, kj::Timer& timer, Sink<AnnotatedValueReader>& sink,
    ApiLevel apiLevel) {
  auto factory = std::make_unique<MainAsyncClientConnectionFactory>(network, timer, sink);
  return MainBrokerConnectionManager::launch(orchestrator.bootstrap().castAs<qorvex_capnp::Orchestrator>(),
                                             std::move(factory), apiLevel);
}

}  // namespace qorvex
