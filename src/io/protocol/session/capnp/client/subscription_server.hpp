#pragma once
// The client's end of one subscription: the capability into which a kernel
// streams the subscribed values, and the handle whose life is the
// subscription's.
#include "io/protocol/session/client-async/sink.hpp"
#include "io/protocol/session/client-async/stream_value.hpp"
#include "qorvex/session/session_protocol.capnp.h"

#include <kj/async.h>

#include <string>

namespace qorvex {

// Move-only; destroying it ends the subscription on the client side.
class SubscriptionLifetime {
public:
  explicit SubscriptionLifetime(kj::Own<kj::PromiseFulfiller<void>> fulfiller) : fulfiller_(kj::mv(fulfiller)) {}
  SubscriptionLifetime(SubscriptionLifetime&&) = default;
  SubscriptionLifetime& operator=(SubscriptionLifetime&& other) {
    end();
    fulfiller_ = kj::mv(other.fulfiller_);
    return *this;
  }
  ~SubscriptionLifetime() { end(); }

private:
  void end() {
    if (fulfiller_.get() != nullptr) fulfiller_->fulfill();
    fulfiller_ = nullptr;
  }
  kj::Own<kj::PromiseFulfiller<void>> fulfiller_;
};

class SubscriptionServer final : public qorvex_capnp::StreamingHandle::Server {
public:
  // Values go into `sink` until `lifetime` resolves or breaks.
  SubscriptionServer(std::string path, Sink<AnnotatedValueReader>& sink, kj::Promise<void> lifetime);

protected:
  kj::Promise<void> sendValues(SendValuesContext context) override;

private:
  Sink<AnnotatedValueReader>* sink_;
  std::string path_;
  kj::Promise<void> ended_;
};

}  // namespace qorvex
