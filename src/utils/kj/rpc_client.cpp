#include "utils/kj/rpc_client.hpp"

#include "utils/exception/qx_exception.hpp"
#include "utils/kj/read_ahead_stream.hpp"

#include <kj/debug.h>

#include <algorithm>

namespace qorvex::kj_asio {

kj::Promise<std::unique_ptr<RpcClient>> RpcClient::launch(kj::Network& network, kj::StringPtr host,
                                                           std::uint16_t port, capnp::ReaderOptions options,
                                                           std::size_t preambleLength, kj::StringPtr preambleStart) {
  return network.parseAddress(host, port)
      .then([](kj::Own<kj::NetworkAddress> address) {
        auto connecting = address->connect();
        return connecting.attach(kj::mv(address));
      })
      .then([options, preambleLength, start = kj::heapString(preambleStart)](
                kj::Own<kj::AsyncIoStream> stream) mutable -> kj::Promise<std::unique_ptr<RpcClient>> {
        if (preambleLength == 0) return std::make_unique<RpcClient>(kj::mv(stream), options);
        // The banner is read whole and discarded, its start first and checked;
        // a stream that ends earlier fails the launch.
        const std::size_t checked = std::min(start.size(), preambleLength);
        auto banner = kj::heapArray<kj::byte>(preambleLength);
        kj::byte* data = banner.begin();
        kj::AsyncIoStream& reader = *stream;
        auto reading = reader.read(data, checked).then([&reader, data, preambleLength, checked, start = kj::mv(start)]() {
          if (!std::equal(start.begin(), start.begin() + checked, data)) {
            KJ_FAIL_REQUIRE("the server's first bytes are no banner of this protocol");
          }
          return reader.read(data + checked, preambleLength - checked);
        });
        return reading.attach(kj::mv(banner))
            .then([stream = kj::mv(stream), options]() mutable {
              return std::make_unique<RpcClient>(kj::mv(stream), options);
            });
      });
}

RpcClient::RpcClient(kj::Own<kj::AsyncIoStream> stream, capnp::ReaderOptions options)
    // Each message would otherwise take two reads of the socket (its header,
    // then its body).
    : stream_(kj::heap<ReadAheadStream>(kj::mv(stream), &watch_)),
      network_(*stream_, capnp::rpc::twoparty::Side::CLIENT, options),
      rpcSystem_(capnp::makeRpcClient(network_)),
      watchDisconnect_(network_.onDisconnect()
                           .then([this]() { disconnected_ = true; },
                                 [this](kj::Exception&&) { disconnected_ = true; })
                           .eagerlyEvaluate(nullptr)) {}

capnp::Capability::Client RpcClient::bootstrap() {
  if (disconnected_)
    return capnp::Capability::Client(
        capnp::newBrokenCap(KJ_EXCEPTION(DISCONNECTED, "The connection to the server was lost.")));
  capnp::MallocMessageBuilder message(1024, capnp::AllocationStrategy::GROW_HEURISTICALLY);
  auto vatId = message.initRoot<capnp::rpc::twoparty::VatId>();
  vatId.setSide(capnp::rpc::twoparty::Side::SERVER);
  return rpcSystem_.bootstrap(vatId);
}

Hopefully<void> RpcClient::onDisconnect() {
  return network_.onDisconnect().then(
      []() { return utils::ts::ExceptionOr<void>(); },
      [](kj::Exception&& e) {
        return utils::ts::ExceptionOr<void>::fromQXException(QXException(
            std::string("Unexpected exception while waiting for disconnection: ") + kj::str(e).cStr()));
      });
}

}  // namespace qorvex::kj_asio
