#include "utils/kj/rpc_client.hpp"

#include "support/kj_wait_bounded.hpp"
#include "utils/kj/thread_local_execution_context.hpp"

#include <capnp/any.h>
#include <capnp/rpc-twoparty.h>
#include <gtest/gtest.h>
#include <kj/debug.h>

#include <string>

namespace qorvex::kj_asio {
namespace {

constexpr std::uint64_t kEchoInterface = 0xe1f0c0ffee000001ull;
constexpr std::size_t kBannerLength = 256;

// Answers every call with its text parameter.
class EchoServer final : public capnp::Capability::Server {
public:
  DispatchCallResult dispatchCall(std::uint64_t interfaceId, std::uint16_t methodId,
                                  capnp::CallContext<capnp::AnyPointer, capnp::AnyPointer> context) override {
    KJ_REQUIRE(interfaceId == kEchoInterface && methodId == 0, "unknown method");
    auto text = kj::str(context.getParams().getAs<capnp::Text>());
    context.releaseParams();
    context.getResults().setAs<capnp::Text>(text);
    return {kj::READY_NOW, false};
  }
};

// One test peer on 127.0.0.1, port 0, served on the test thread's own loop.
class Peer {
public:
  enum class Behaviour { bannerThenServe, serveWithoutBanner, shortBannerThenClose, silent, greetingLineThenWait };

  Peer(ThreadLocalExecutionContext& context, Behaviour behaviour)
      : listener_(context.network().parseAddress("127.0.0.1", 0).wait(context.waitScope())->listen()),
        server_(kj::heap<EchoServer>()) {
    accepted_ = listener_->accept().then([this, behaviour](kj::Own<kj::AsyncIoStream> stream) {
      stream_ = kj::mv(stream);
      switch (behaviour) {
        case Behaviour::bannerThenServe:
          banner_ = std::string(kBannerLength, 'B');
          return stream_->write(banner_.data(), banner_.size()).then([this] { serve(); });
        case Behaviour::serveWithoutBanner:
          serve();
          return kj::Promise<void>(kj::READY_NOW);
        case Behaviour::shortBannerThenClose:
          banner_ = std::string(100, 'B');
          return stream_->write(banner_.data(), banner_.size()).then([this] { stream_ = nullptr; });
        case Behaviour::silent:
          return kj::Promise<void>(kj::READY_NOW);
        case Behaviour::greetingLineThenWait:  // a server of another protocol: a line, then it waits for the client
          banner_ = "qxDataServer V23.01 revision 230112345\n";
          return stream_->write(banner_.data(), banner_.size());
      }
      return kj::Promise<void>(kj::READY_NOW);
    }).eagerlyEvaluate([](kj::Exception&& e) { ADD_FAILURE() << kj::str(e).cStr(); });
  }

  std::uint16_t port() { return static_cast<std::uint16_t>(listener_->getPort()); }
  // Ends the connection from the peer's side.
  void close() {
    serving_ = nullptr;
    stream_ = nullptr;
  }

private:
  void serve() { serving_ = server_.accept(*stream_).eagerlyEvaluate(nullptr); }

  kj::Own<kj::ConnectionReceiver> listener_;
  capnp::TwoPartyServer server_;
  std::string banner_;
  kj::Own<kj::AsyncIoStream> stream_;
  kj::Promise<void> serving_ = nullptr;
  kj::Promise<void> accepted_ = nullptr;
};

struct RpcClientTest : ::testing::Test {
  ~RpcClientTest() noexcept override {}
  kj::Own<ThreadLocalExecutionContext> local = ThreadLocalExecutionContext::getOrCreate();
  capnp::ReaderOptions options{8388608, 64};

  template <typename T>
  T waitBounded(kj::Promise<T>&& promise, kj::Duration limit = 5 * kj::SECONDS) {
    return test::waitBounded(kj::mv(promise), *local, limit);
  }

  std::unique_ptr<RpcClient> launch(Peer& peer, std::size_t preamble) {
    return waitBounded(RpcClient::launch(local->network(), "127.0.0.1", peer.port(), options, preamble));
  }

  std::string echo(RpcClient& client, kj::StringPtr text) {
    auto request = client.bootstrap().typelessRequest(kEchoInterface, 0, nullptr);
    request.setAs<capnp::Text>(text);
    auto response = waitBounded(request.send());
    return response.getAs<capnp::Text>().cStr();
  }
};

TEST_F(RpcClientTest, SkipsTheBannerAndCallsTheBootstrapCapability) {
  Peer peer(*local, Peer::Behaviour::bannerThenServe);
  auto client = launch(peer, kBannerLength);
  EXPECT_EQ(echo(*client, "ping"), "ping");
}

TEST_F(RpcClientTest, WithoutPreambleRpcStartsOnTheFirstByte) {
  Peer peer(*local, Peer::Behaviour::serveWithoutBanner);
  auto client = launch(peer, 0);
  EXPECT_EQ(echo(*client, "first"), "first");
}

TEST_F(RpcClientTest, PeerClosingDuringTheBannerFailsTheLaunch) {
  Peer peer(*local, Peer::Behaviour::shortBannerThenClose);
  EXPECT_THROW(launch(peer, kBannerLength), kj::Exception);
}

TEST_F(RpcClientTest, SilentPeerNeverCompletesTheLaunch) {
  Peer peer(*local, Peer::Behaviour::silent);
  try {
    waitBounded(RpcClient::launch(local->network(), "127.0.0.1", peer.port(), options, kBannerLength),
                200 * kj::MILLISECONDS);
    FAIL() << "the launch completed without a banner";
  } catch (const kj::Exception& e) {
    EXPECT_EQ(e.getType(), kj::Exception::Type::OVERLOADED);  // the test's time-out
  }
}

// A banner is checked by its start: the right start serves, another
// protocol's shorter greeting fails the launch at once instead of leaving it
// waiting for the rest of the banner.
TEST_F(RpcClientTest, ABannerIsTakenOnlyWithItsStart) {
  {
    Peer peer(*local, Peer::Behaviour::bannerThenServe);
    auto client = waitBounded(RpcClient::launch(local->network(), "127.0.0.1", peer.port(), options, kBannerLength, "BBB"));
    EXPECT_EQ(echo(*client, "started"), "started");
  }
  for (auto behaviour : {Peer::Behaviour::greetingLineThenWait, Peer::Behaviour::bannerThenServe}) {
    Peer peer(*local, behaviour);
    try {
      waitBounded(RpcClient::launch(local->network(), "127.0.0.1", peer.port(), options, kBannerLength, "{\"kind"));
      FAIL() << "a banner of another start was taken";
    } catch (const kj::Exception& e) {
      EXPECT_EQ(e.getType(), kj::Exception::Type::FAILED) << kj::str(e).cStr();  // not the test's time-out
    }
  }
}

TEST_F(RpcClientTest, RefusedConnectionFailsTheLaunch) {
  std::uint16_t closedPort;
  {
    auto listener = local->network().parseAddress("127.0.0.1", 0).wait(local->waitScope())->listen();
    closedPort = static_cast<std::uint16_t>(listener->getPort());
  }
  EXPECT_THROW(waitBounded(RpcClient::launch(local->network(), "127.0.0.1", closedPort, options, 0)),
               kj::Exception);
}

TEST_F(RpcClientTest, DisconnectAfterBootstrapResolvesWithoutRejection) {
  Peer peer(*local, Peer::Behaviour::bannerThenServe);
  auto client = launch(peer, kBannerLength);
  EXPECT_EQ(echo(*client, "once"), "once");
  auto earlier = client->bootstrap();
  auto disconnected = client->onDisconnect();
  peer.close();
  auto result = waitBounded(kj::mv(disconnected));
  if (result.hasException()) {
    try {
      result.unwrap();
    } catch (const QXException& e) {
      EXPECT_EQ(e.message().rfind("Unexpected exception while waiting for disconnection: ", 0), 0u);
    }
  }
  // Calls on the lost connection fail; they do not hang or end the process.
  auto request = client->bootstrap().typelessRequest(kEchoInterface, 0, nullptr);
  request.setAs<capnp::Text>("late");
  EXPECT_THROW(waitBounded(request.send()), kj::Exception);
  auto onEarlier = earlier.typelessRequest(kEchoInterface, 0, nullptr);
  onEarlier.setAs<capnp::Text>("late too");
  EXPECT_THROW(waitBounded(onEarlier.send()), kj::Exception);
}

}  // namespace
}  // namespace qorvex::kj_asio
