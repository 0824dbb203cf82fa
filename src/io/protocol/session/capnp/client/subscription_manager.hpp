#pragma once
// Turns subscribes and unsubscribes of node paths, wildcards included, into
// per-leaf subscriptions that it keeps with their lifetimes.
#include "io/protocol/session/capnp/client/async_capnp_connection.hpp"
#include "utils/kj/logging_task_set.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qorvex {

class SubscriptionManager {
public:
  SubscriptionManager(AsyncCapnpConnection& connection, Sink<AnnotatedValueReader>& sink);
  SubscriptionManager(const SubscriptionManager&) = delete;
  SubscriptionManager& operator=(const SubscriptionManager&) = delete;

  kj_asio::Hopefully<void> subscribe(const NodePath& path);
  // The leaf paths whose subscription ended.
  kj_asio::Hopefully<std::vector<std::string>> unsubscribe(const NodePath& path);

  bool isSubscribed(const std::string& leaf) const { return subscriptions_.count(leaf) != 0; }

private:
  kj_asio::Hopefully<void> subscribeToPath(const std::string& path);
  std::vector<std::string> unsubscribePaths(const std::vector<std::string>& paths);
  // The manager behind a continuation's handle; throws once it is gone.
  static SubscriptionManager& alive(const std::weak_ptr<SubscriptionManager*>& handle);

  AsyncCapnpConnection& connection_;
  Sink<AnnotatedValueReader>& sink_;
  std::map<std::string, SubscriptionLifetime> subscriptions_;
  kj_asio::LoggingTaskSet tasks_;
  // Continuations hold this weakly: a call answered after a disconnect
  // destroyed the manager (and the connection) must not reach either.
  std::shared_ptr<SubscriptionManager*> self_ = std::make_shared<SubscriptionManager*>(this);
};

}  // namespace qorvex
