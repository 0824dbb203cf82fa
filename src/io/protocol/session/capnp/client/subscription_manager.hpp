#pragma once
// Turns subscribes and unsubscribes of node paths, wildcards included, into
// per-leaf subscriptions that it keeps with their lifetimes.
#include "io/protocol/session/capnp/client/async_capnp_connection.hpp"
#include "utils/kj/logging_task_set.hpp"

#include <map>
#include <string>
#include <vector>

namespace qorvex {

class SubscriptionManager {
public:
  SubscriptionManager(AsyncCapnpConnection& connection, Sink<AnnotatedValueReader>& sink);

  kj_asio::Hopefully<void> subscribe(const NodePath& path);
  // The leaf paths whose subscription ended.
  kj_asio::Hopefully<std::vector<std::string>> unsubscribe(const NodePath& path);

  bool isSubscribed(const std::string& leaf) const { return subscriptions_.count(leaf) != 0; }

private:
  kj_asio::Hopefully<void> subscribeToPath(const std::string& path);
  std::vector<std::string> unsubscribePaths(const std::vector<std::string>& paths);

  AsyncCapnpConnection& connection_;
  Sink<AnnotatedValueReader>& sink_;
  std::map<std::string, SubscriptionLifetime> subscriptions_;
  kj_asio::LoggingTaskSet tasks_;
};

}  // namespace qorvex
