#pragma once
// The client end of a Cap'n Proto two-party RPC connection over one TCP
// stream. Created, used and destroyed on one event-loop thread; destroying it
// closes the stream.
#include "utils/kj/hopefully.hpp"
#include "utils/kj/stream_end_watch.hpp"

#include <capnp/message.h>
#include <capnp/rpc-twoparty.h>
#include <kj/async-io.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qorvex::kj_asio {

class RpcClient {
public:
  // Resolves host and port, connects, skips `preambleLength` bytes that the
  // server sends before the RPC traffic, and starts the RPC system. A failure
  // of any step rejects the promise with that step's kj exception. A preamble
  // that does not begin with `preambleStart` fails the launch as soon as those
  // bytes have come: a server of another protocol that greets with a shorter
  // line would otherwise keep it waiting for the rest.
  static kj::Promise<std::unique_ptr<RpcClient>> launch(kj::Network& network, kj::StringPtr host,
                                                        std::uint16_t port, capnp::ReaderOptions options,
                                                        std::size_t preambleLength, kj::StringPtr preambleStart = "");

  RpcClient(kj::Own<kj::AsyncIoStream> stream, capnp::ReaderOptions options);

  // The server's bootstrap capability; after the connection ended, a broken
  // capability whose calls fail with a disconnection.
  capnp::Capability::Client bootstrap();
  // Resolves when the connection ends; a failed wait is reported inside the
  // ExceptionOr, never as a rejection.
  Hopefully<void> onDisconnect();
  // How the server ended the connection, told of `peer` ("the kernel");
  // empty while it is open or when this side closed it.
  std::string endText(const std::string& peer) const { return watch_.endText(peer); }

private:
  StreamEndWatch watch_;
  kj::Own<kj::AsyncIoStream> stream_;
  capnp::TwoPartyVatNetwork network_;
  capnp::RpcSystem<capnp::rpc::twoparty::VatId> rpcSystem_;
  // The RPC system cannot bootstrap over a connection that has shut down (it
  // aborts the process), so the end of the connection is tracked here.
  bool disconnected_ = false;
  kj::Promise<void> watchDisconnect_;
};

}  // namespace qorvex::kj_asio
