#include "io/protocol/session/broker/client/async_client_connection_factory.hpp"

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "io/protocol/session/capnp/client/capnp_connection.hpp"
#include "io/protocol/session/client-async/async_connection_adapter.hpp"
#include "logging/logger.hpp"

namespace qorvex {

kj_asio::Hopefully<std::unique_ptr<AsyncClientConnection>> MainAsyncClientConnectionFactory::makeConnection(
    const std::string& host, std::uint16_t port, ApiLevel apiLevel, WireProtocol protocol) {
  if (protocol == WireProtocol::capnp) {
    QX_LOG(trace) << "Will create a new async capnp connection";
    return AsyncClientConnection::launch<CapnProtoConnection>(host, port, apiLevel, network_, timer_, sink_);
  }
  // Every other protocol falls to binmsg; its calls run inside the operation.
  return AsyncClientConnection::launch<AsyncConnectionAdapter>(
      host, port, apiLevel, kj_asio::AnyExecutor(kj_asio::ExecutorOption(kj_asio::AsyncBehavior::immediate)),
      std::unique_ptr<ClientConnection>(std::make_unique<BinmsgConnection>()));
}

}  // namespace qorvex
