#pragma once
// Makes the connections of the kernels behind a broker, by the wire protocol
// the orchestrator names: Cap'n Proto, or binmsg behind an adapter whose calls
// run at once on the broker's loop thread.
#include "io/protocol/capnp/orchestrator/kernel_descriptor.hpp"
#include "io/protocol/session/client-async/async_client_connection.hpp"
#include "io/protocol/session/client-async/stream_value.hpp"
#include "io/protocol/session/client-async/sink.hpp"

#include <kj/async-io.h>
#include <kj/timer.h>

#include <memory>
#include <string>

namespace qorvex {

class AsyncClientConnectionFactory {
public:
  virtual ~AsyncClientConnectionFactory() = default;
  // A connected connection, or the failure of its connect.
  virtual kj_asio::Hopefully<std::unique_ptr<AsyncClientConnection>> makeConnection(const std::string& host,
                                                                                  std::uint16_t port,
                                                                                  ApiLevel apiLevel,
                                                                                  WireProtocol protocol) = 0;

  kj_asio::Hopefully<std::unique_ptr<AsyncClientConnection>> makeConnection(const KernelDescriptor& kernel,
                                                                         ApiLevel apiLevel) {
    return makeConnection(kernel.host, kernel.port, apiLevel, kernel.protocol);
  }
};

class MainAsyncClientConnectionFactory final : public AsyncClientConnectionFactory {
public:
  // All three must outlive the factory and every connection it makes.
  MainAsyncClientConnectionFactory(kj::Network& network, kj::Timer& timer, Sink<AnnotatedValueReader>& sink)
      : network_(network), timer_(timer), sink_(sink) {}

  using AsyncClientConnectionFactory::makeConnection;
  kj_asio::Hopefully<std::unique_ptr<AsyncClientConnection>> makeConnection(const std::string& host,
                                                                          std::uint16_t port, ApiLevel apiLevel,
                                                                          WireProtocol protocol) override;

private:
  kj::Network& network_;
  kj::Timer& timer_;
  Sink<AnnotatedValueReader>& sink_;
};

}  // namespace qorvex
