#include "io/protocol/session/capnp/client/subscription_manager.hpp"

#include "utils/exception/qx_exception.hpp"
#include "utils/kj/join_promises.hpp"

namespace qorvex {

using utils::ts::ExceptionOr;

namespace {
constexpr std::uint32_t kSubscribeListing = 1 | 2 | 4 | 128;
constexpr std::uint32_t kUnsubscribeListing = 1 | 2 | 4 | 32 | 128;
}  // namespace

SubscriptionManager::SubscriptionManager(AsyncCapnpConnection& connection, Sink<AnnotatedValueReader>& sink)
    : connection_(connection), sink_(sink) {}

kj_asio::Hopefully<void> SubscriptionManager::subscribe(const NodePath& path) {
  return connection_.listNodes(path.str(), kSubscribeListing)
      .then(kj_asio::ifOk([self = std::weak_ptr(self_),
                           text = path.str()](std::vector<std::string>&& leaves) -> kj_asio::Hopefully<void> {
        SubscriptionManager& manager = alive(self);
        if (leaves.empty()) QX_THROW(ApiNotFoundException(text));
        auto joined = kj::heapArrayBuilder<kj_asio::Hopefully<void>>(leaves.size());
        for (const std::string& leaf : leaves) joined.add(manager.subscribeToPath(leaf));
        return kj_asio::joinPromises(joined.finish());
      }));
}

kj_asio::Hopefully<void> SubscriptionManager::subscribeToPath(const std::string& path) {
  if (subscriptions_.count(path) != 0) return kj_asio::readyHopefully(ExceptionOr<void>());
  return connection_.subscribe(path, sink_)
      .then(kj_asio::ifOk([self = std::weak_ptr(self_), path](SubscriptionLifetime&& lifetime) {
        // An overlapping subscribe that came first wins; this duplicate's
        // lifetime ends here, as does one that outlived the manager.
        alive(self).subscriptions_.emplace(path, std::move(lifetime));
      }));
}

kj_asio::Hopefully<std::vector<std::string>> SubscriptionManager::unsubscribe(const NodePath& path) {
  return connection_.listNodes(path.str(), kUnsubscribeListing)
      .then(kj_asio::ifOk([self = std::weak_ptr(self_)](std::vector<std::string>&& listed) {
        return alive(self).unsubscribePaths(listed);
      }));
}

std::vector<std::string> SubscriptionManager::unsubscribePaths(const std::vector<std::string>& paths) {
  std::vector<std::string> removed;
  for (const std::string& path : paths) {
    auto it = subscriptions_.find(path);
    if (it == subscriptions_.end()) continue;
    subscriptions_.erase(it);
    removed.push_back(path);
  }
  if (!removed.empty()) tasks_.fireAndForget(connection_.unsubscribe(removed));
  return removed;
}

SubscriptionManager& SubscriptionManager::alive(const std::weak_ptr<SubscriptionManager*>& handle) {
  const std::shared_ptr<SubscriptionManager*> manager = handle.lock();
  if (!manager) QX_THROW(ApiConnectionException("Not connected to a data server."));
  return **manager;
}

}  // namespace qorvex
