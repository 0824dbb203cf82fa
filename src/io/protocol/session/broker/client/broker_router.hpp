#pragma once
// Opens the kernel connections of a broker through its factory, at most one
// per kernel, and keeps them with their routes in the connections index.
#include "io/protocol/capnp/orchestrator/kernel_descriptor.hpp"
#include "io/protocol/session/broker/client/async_client_connection_factory.hpp"
#include "io/protocol/session/broker/client/connections_index.hpp"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace qorvex {

class BrokerRouter {
public:
  BrokerRouter(std::unique_ptr<AsyncClientConnectionFactory> factory, ApiLevel apiLevel);
  ~BrokerRouter();

  // The kernel's connection: the indexed one, else a new one once it has
  // connected. Of two overlapping calls for one kernel, both get the
  // connection that the index keeps.
  kj_asio::Hopefully<KernelConnection> newConnection(const KernelDescriptor& kernel);

  void addRoute(std::string_view name, const KernelUid& uid) { connections_.addRoute(name, uid); }
  void addRoute(const DeviceSerial& serial, const KernelUid& uid) { connections_.addRoute(serial, uid); }
  KernelConnection findRoute(const DeviceSerial& serial) const { return connections_.findRoute(serial); }
  KernelMap connectionsMatching(std::string_view path) const { return connections_.connectionsMatching(path); }
  KernelConnections all() const { return connections_.all(); }
  // "host:port" of the kernel lost while routed for the path's first level;
  // empty when there is none.
  std::string lostKernelAddress(std::string_view path) const;
  // How that kernel's connection ended ("the kernel reset it"); empty when
  // there is none or it cannot tell.
  std::string lostKernelEnding(std::string_view path) const;
  ConnectionsIndex& index() noexcept { return connections_; }
  const ConnectionsIndex& index() const noexcept { return connections_; }

private:
  std::unique_ptr<AsyncClientConnectionFactory> factory_;
  ConnectionsIndex connections_;
  // Every kernel ever connected: the address that names it once it is lost.
  std::map<KernelUid, std::string, KernelUidLess> addresses_;
  // How each lost kernel's connection ended.
  std::map<KernelUid, std::string, KernelUidLess> endings_;
  ApiLevel apiLevel_;
};

// The end of a kernel connection as a plain promise: logged, and resolved
// however the disconnect promise settled.
kj::Promise<void> watchDisconnection(const KernelDescriptor& kernel, kj_asio::Hopefully<void> disconnected);

}  // namespace qorvex
