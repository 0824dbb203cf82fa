#pragma once
// Which kernel connections serve a request of a broker. Answers from the
// router's routes; a device not routed yet is looked up at the orchestrator,
// whose kernel is then connected (or reused) and routed. At launch the "qx"
// tree is routed to the orchestrator's own kernel.
#include "io/protocol/session/broker/client/broker_router.hpp"
#include "io/protocol/session/path_expression_list.hpp"
#include "qorvex/orchestrator/orchestrator.capnp.h"
#include "utils/kj/rpc_client.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace qorvex {

class BrokerConnectionManager {
public:
  virtual ~BrokerConnectionManager() = default;
  // The kernels serving the path, each once, in ascending uid order; empty
  // when none does and the first level names no device.
  virtual kj_asio::Hopefully<KernelConnections> getServersForPath(const std::string& path) = 0;
  virtual kj_asio::Hopefully<KernelConnections> getServersForPaths(const PathExpressionList& paths,
                                                                   std::uint32_t flags) = 0;
  virtual kj_asio::Hopefully<KernelConnection> getServerFor(const DeviceSerial& device,
                                                            DeviceInterfaceSet interfaces) = 0;
  // Every kernel connection, in ascending uid order; no request.
  virtual KernelConnections allServers() const = 0;
  // "host:port" of the kernel that served the path until its connection
  // was lost; empty when none did.
  virtual std::string lostServerFor(const std::string&) const { return {}; }
  // How many routed kernel connections were lost so far.
  virtual std::uint64_t lostServers() const { return 0; }
  // How the connection of lostServerFor(path) ended; empty when unknown.
  virtual std::string lostServerEnding(const std::string&) const { return {}; }
};

// The interface value given when none is known; the orchestrator reads it as
// "unknown".
constexpr DeviceInterfaceSet kUnknownInterface = device_interface::unparsable;

class MainBrokerConnectionManager final : public BrokerConnectionManager {
public:
  // Routes "qx" to the orchestrator's own kernel; yields the manager once
  // that kernel is connected.
  static kj_asio::Hopefully<std::unique_ptr<BrokerConnectionManager>> launch(
      qorvex_capnp::Orchestrator::Client orchestrator, std::unique_ptr<AsyncClientConnectionFactory> factory,
      ApiLevel apiLevel);

  MainBrokerConnectionManager(qorvex_capnp::Orchestrator::Client orchestrator,
                              std::unique_ptr<AsyncClientConnectionFactory> factory, ApiLevel apiLevel);
  ~MainBrokerConnectionManager() noexcept override;

  kj_asio::Hopefully<KernelConnections> getServersForPath(const std::string& path) override;
  kj_asio::Hopefully<KernelConnections> getServersForPaths(const PathExpressionList& paths,
                                                           std::uint32_t flags) override;
  kj_asio::Hopefully<KernelConnection> getServerFor(const DeviceSerial& device,
                                                    DeviceInterfaceSet interfaces) override;
  KernelConnections allServers() const override { return router_.all(); }
  std::string lostServerFor(const std::string& path) const override { return router_.lostKernelAddress(path); }
  std::uint64_t lostServers() const override { return router_.index().routedLosses(); }
  std::string lostServerEnding(const std::string& path) const override { return router_.lostKernelEnding(path); }

  BrokerRouter& router() noexcept { return router_; }

private:
  kj_asio::Hopefully<void> setupQxPathRouting();
  kj_asio::Hopefully<KernelDescriptor> requestSelfKernelInfo();
  kj_asio::Hopefully<KernelDescriptor> requestKernelInfo(const DeviceSerial& device, DeviceInterfaceSet interfaces);
  kj_asio::Hopefully<std::pair<KernelUid, KernelConnection>> askOrchestratorHelp(const DeviceSerial& device,
                                                                                DeviceInterfaceSet interfaces);
  kj_asio::Hopefully<KernelMap> doGetServersForPath(const std::string& path);

  BrokerRouter router_;
  // Declared after the router: released first.
  qorvex_capnp::Orchestrator::Client orchestrator_;
};

// The manager of a broker connection over the orchestrator's RPC client; the
// kernels stream their subscribed values into `sink`.
kj_asio::Hopefully<std::unique_ptr<BrokerConnectionManager>> makeBrokerConnectionManager(
    kj_asio::RpcClient& orchestrator, kj::Network& network, kj::Timer& timer, Sink<AnnotatedValueReader>& sink,
    ApiLevel apiLevel);

}  // namespace qorvex
