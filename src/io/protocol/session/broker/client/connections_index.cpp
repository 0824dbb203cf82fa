#include "io/protocol/session/broker/client/connections_index.hpp"

#include "device/types/path_levels.hpp"
#include "logging/logger.hpp"
#include "utils/path_index/level_pattern.hpp"

namespace qorvex {

namespace {
// The route names are first levels; slashes around them are not part of them.
std::string routeName(std::string_view name) {
  std::string joined;
  for (std::string_view level : pathLevels(name)) {
    if (!joined.empty()) joined += '/';
    joined += level;
  }
  return joined;
}
}  // namespace

void ConnectionsIndex::ErrorHandler::taskFailed(kj::Exception&& exception) {
  // The watchers catch every end of a connection; what reaches here is a bug.
  QX_LOG(error) << "A kernel connection watcher failed: " << exception.getDescription().cStr();
}

ConnectionsIndex::ConnectionsIndex() = default;
ConnectionsIndex::~ConnectionsIndex() = default;

KernelConnection ConnectionsIndex::addConnection(const KernelUid& uid, std::unique_ptr<AsyncClientConnection> connection,
                                                 kj::Promise<void> lifetime) {
  auto [it, inserted] = connections_.try_emplace(uid, nullptr);
  if (!inserted) return it->second;  // the new connection and its lifetime go here
  it->second = KernelConnection(std::move(connection));
  // A lifetime that breaks instead of resolving ends the connection as well:
  // else a dead kernel would stay routed.
  watchers_.add(lifetime.then([this, uid]() { remove(uid); },
                              [this, uid](kj::Exception&& e) {
                                QX_LOG(debug) << "The watch of kernel " << toString(uid)
                                              << " broke: " << e.getDescription().cStr();
                                remove(uid);
                              }));
  return it->second;
}

void ConnectionsIndex::remove(const KernelUid& uid) {
  bool routed = false;
  for (auto it = routes_.begin(); it != routes_.end();) {
    if (*it->second == *uid) {
      lostRoutes_.insert_or_assign(it->first, it->second);
      it = routes_.erase(it);
      routed = true;
    } else {
      ++it;
    }
  }
  if (routed) ++routedLosses_;
  auto found = connections_.find(uid);
  if (found == connections_.end()) return;
  KernelConnection connection = std::move(found->second);
  connections_.erase(found);
  // Not destroyed inside the continuation of its own disconnect promise:
  // on a later turn, and only once running operations let go of it.
  releases_.add(kj::evalLater([connection = std::move(connection)]() mutable { connection.reset(); }));
}

KernelConnections ConnectionsIndex::all() const {
  KernelConnections result;
  result.reserve(connections_.size());
  for (const auto& [uid, connection] : connections_) result.push_back(connection);
  return result;
}

KernelConnection ConnectionsIndex::find(const KernelUid& uid) const {
  auto it = connections_.find(uid);
  return it == connections_.end() ? nullptr : it->second;
}

void ConnectionsIndex::addRoute(std::string_view name, const KernelUid& uid) {
  if (connections_.find(uid) == connections_.end()) {
    QX_LOG(debug) << "Cannot route requests for " << std::string(name) << " to " << toString(uid)
                  << ". There's no kernel with such id.";
    return;
  }
  lostRoutes_.erase(routeName(name));
  routes_.insert_or_assign(routeName(name), uid);
}

void ConnectionsIndex::addRoute(const DeviceSerial& serial, const KernelUid& uid) {
  addRoute(serial.toLowerString(), uid);
}

KernelConnection ConnectionsIndex::findRoute(const DeviceSerial& serial) const {
  auto route = routes_.find(routeName(serial.toLowerString()));
  return route == routes_.end() ? nullptr : find(route->second);
}

std::optional<KernelUid> ConnectionsIndex::lostRoute(std::string_view path) const {
  auto levels = pathLevels(path);
  if (levels.begin() == levels.end()) return std::nullopt;
  auto lost = lostRoutes_.find(*levels.begin());
  if (lost == lostRoutes_.end()) return std::nullopt;
  return lost->second;
}

KernelMap ConnectionsIndex::connectionsMatching(std::string_view path) const {
  KernelMap result;
  auto add = [&](const KernelUid& uid) {
    if (KernelConnection connection = find(uid)) result.emplace(uid, std::move(connection));
  };
  auto levels = pathLevels(path);
  if (levels.begin() == levels.end()) {
    for (const auto& [name, uid] : routes_) add(uid);
    return result;
  }
  const std::string_view first = *levels.begin();
  if (first.find('*') != std::string_view::npos) {
    for (const auto& [name, uid] : routes_)
      if (name.find('/') == std::string::npos && levelPatternMatches(first, name)) add(uid);
  } else if (auto route = routes_.find(first); route != routes_.end()) {
    add(route->second);
  }
  return result;
}

}  // namespace qorvex
