#pragma once
// The open kernel connections of a broker, one per kernel uid, with the routes
// from the first level of node paths ("qx", "devN") to kernels. Each
// connection stays until its disconnect promise settles, however it settles;
// then its routes go at once and the connection itself once nothing holds it.
// Lives and is used on the broker's event-loop thread only.
#include "device/types/device_serial.hpp"
#include "io/protocol/session/broker/client/kernel_uid.hpp"
#include "utils/node_path.hpp"

#include <kj/async.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qorvex {

class ConnectionsIndex {
public:
  ConnectionsIndex();
  ~ConnectionsIndex();
  ConnectionsIndex(const ConnectionsIndex&) = delete;
  ConnectionsIndex& operator=(const ConnectionsIndex&) = delete;

  // Indexes the connection under the uid and watches `lifetime` for its end.
  // When the uid is indexed already, the index keeps its connection, the new
  // one is dropped, and the kept one is returned.
  KernelConnection addConnection(const KernelUid& uid, std::unique_ptr<AsyncClientConnection> connection,
                                 kj::Promise<void> lifetime);
  // Every connection once, in ascending uid order.
  KernelConnections all() const;
  KernelConnection find(const KernelUid& uid) const;
  std::size_t size() const noexcept { return connections_.size(); }

  // Routes the first-level name to the kernel; logs and routes nothing when
  // the kernel is not indexed.
  void addRoute(std::string_view name, const KernelUid& uid);
  void addRoute(const DeviceSerial& serial, const KernelUid& uid);
  KernelConnection findRoute(const DeviceSerial& serial) const;
  // The kernels routed for the path's first level ('*' a wildcard there;
  // deeper levels play no part; no level: every route).
  KernelMap connectionsMatching(std::string_view path) const;
  // The kernel whose connection ended while it was routed for the path's
  // first level, until that level is routed again: what a caller that finds
  // no route is told about.
  std::optional<KernelUid> lostRoute(std::string_view path) const;
  // How many routed kernel connections have ended so far: a caller that
  // remembers the count learns of each later loss.
  std::uint64_t routedLosses() const noexcept { return routedLosses_; }

private:
  class ErrorHandler final : public kj::TaskSet::ErrorHandler {
  public:
    void taskFailed(kj::Exception&& exception) override;
  };

  void remove(const KernelUid& uid);

  std::map<KernelUid, KernelConnection, KernelUidLess> connections_;
  // Route name to kernel; the connection is looked up in the map, so a route
  // never outlives its connection.
  std::map<std::string, KernelUid, std::less<>> routes_;
  std::map<std::string, KernelUid, std::less<>> lostRoutes_;
  std::uint64_t routedLosses_ = 0;
  ErrorHandler handler_;
  // Declared last: destroyed first, so that no removal runs while the maps go.
  kj::TaskSet watchers_{handler_};
  kj::TaskSet releases_{handler_};
};

}  // namespace qorvex
