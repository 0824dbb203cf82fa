#include "io/protocol/session/capnp/client/subscription_server.hpp"

#include <kj/debug.h>

namespace qorvex {

SubscriptionServer::SubscriptionServer(std::string path, Sink<AnnotatedValueReader>& sink, kj::Promise<void> lifetime)
    : sink_(&sink), path_(std::move(path)), ended_(nullptr) {
  // A broken lifetime (a subscribe that failed) ends the subscription as
  // surely as a fulfilled one: nobody keeps it, so nobody could end it later.
  ended_ = lifetime.then([this]() { sink_ = nullptr; }, [this](kj::Exception&&) { sink_ = nullptr; })
               .eagerlyEvaluate(nullptr);
}

kj::Promise<void> SubscriptionServer::sendValues(SendValuesContext context) {
  if (sink_ == nullptr) {
    return kj::Exception(kj::Exception::Type::DISCONNECTED, __FILE__, __LINE__,
                         kj::str("Client requested to unsubscribe from node ", path_.c_str()));
  }
  for (const AnnotatedValueReader value : context.getParams().getValues()) sink_->push(value);
  return kj::READY_NOW;
}

}  // namespace qorvex
