// The client connection factory and the automatic connection: binmsg first,
// the broker when binmsg is refused, the binmsg failure when both are.
#include "io/protocol/session/broker/broker_rig.hpp"
#if __has_include("simserver/capnp_orchestrator.hpp")
#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "io/protocol/session/broker/client/auto_connection.hpp"
#include "support/log_capture.hpp"
#include "utils/exception/qx_exception.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <string>
#include <typeinfo>

namespace qorvex {
namespace {

using test::BrokerRig;

std::size_t countOf(const test::LogCapture& log, const std::string& text) {
  std::size_t n = 0;
  for (const auto& line : log.lines()) n += line.find(text) != std::string::npos;
  return n;
}

class ClientConnectionFactoryTest : public ::testing::Test {
protected:
  MainClientConnectionFactory factory;
};

TEST_F(ClientConnectionFactoryTest, MakesTheConnectionOfEachKindAndProtocol) {
  struct Case {
    std::function<std::unique_ptr<ClientConnection>(MainClientConnectionFactory&)> make;
    const char* logged;
    bool blocking;  // a broker behind the blocking adapter, else binmsg
  };
  const Case cases[] = {
      {[](auto& f) { return f.makeClientConnection(ServerKind::binmsg); }, "Will create a new binmsg connection", false},
      {[](auto& f) { return f.makeClientConnection(ServerKind::broker); }, "Will create a new broker connection", true},
      {[](auto& f) { return f.makeClientConnection(WireProtocol::binmsg); }, "Will create a new binmsg connection",
       false},
      {[](auto& f) { return f.makeClientConnection(WireProtocol::capnp); }, "Will create a new capnp connection", true},
  };
  for (const Case& c : cases) {
    test::LogCapture log(0);
    auto connection = c.make(factory);
    EXPECT_EQ(dynamic_cast<BlockingConnectionAdapter*>(connection.get()) != nullptr, c.blocking) << c.logged;
    EXPECT_EQ(dynamic_cast<BinmsgConnection*>(connection.get()) != nullptr, !c.blocking) << c.logged;
    EXPECT_FALSE(connection->isConnected());
    EXPECT_EQ(countOf(log, c.logged), 1u) << log.text();
    EXPECT_EQ(countOf(log, "auto connection"), 0u);
  }
  EXPECT_THROW(factory.makeClientConnection(static_cast<ServerKind>(3)), QXException);
  EXPECT_THROW(factory.makeClientConnection(static_cast<WireProtocol>(2)), QXException);
}

TEST_F(ClientConnectionFactoryTest, AutomaticConnectionsStartAndShareOneConnectionThread) {
  test::LogCapture log(0);
  auto first = factory.makeClientConnection(ServerKind::automatic);
  EXPECT_TRUE(log.contains("Will create a new auto connection"));
  EXPECT_TRUE(log.contains("Will create a new binmsg connection"));
  const auto thread = factory.ioContextThread();
  ASSERT_TRUE(thread);
  EXPECT_EQ((*thread)->name(), "capnp_conn");
  auto second = factory.makeClientConnection(ServerKind::automatic);
  auto clone = factory.clone();
  EXPECT_EQ(factory.ioContextThread(), thread);
  EXPECT_EQ(dynamic_cast<MainClientConnectionFactory&>(*clone).ioContextThread(), thread);
}

class AutoConnectionTest : public BrokerRig {
protected:
  std::unique_ptr<AutoConnection> make() {
    auto connection = factory.makeClientConnection(ServerKind::automatic);
    return std::unique_ptr<AutoConnection>(dynamic_cast<AutoConnection*>(connection.release()));
  }
};

TEST_F(AutoConnectionTest, ABinmsgServerGivesNoBroker) {
  auto connection = make();
  test::LogCapture log(0);
  connection->connect("127.0.0.1", server->port(), 6);
  EXPECT_NE(dynamic_cast<BinmsgConnection*>(&connection->inner()), nullptr);
  EXPECT_EQ(connection->getDoubleData(NodePath("/dev3456/system/sim/double")), 1.5);
  EXPECT_EQ(countOf(log, "Attempt to connect"), 0u);
}

TEST_F(AutoConnectionTest, TheOrchestratorsPortGivesABrokerSession) {
  auto connection = make();
  test::LogCapture log(0);
  connection->connect("127.0.0.1", orchestrator->port(), 6);
  EXPECT_NE(dynamic_cast<BlockingConnectionAdapter*>(&connection->inner()), nullptr);
  EXPECT_EQ(countOf(log, "Attempt to connect to 127.0.0.1:" + std::to_string(orchestrator->port()) +
                             " using the binmsg protocol failed. Attempting with the capnp protocol"),
            1u)
      << log.text();
  EXPECT_EQ(connection->getDoubleData(NodePath("/dev2345/system/sim/double")), 1.5);
  EXPECT_EQ(connection->getApiLevel(), 6);
  // A clone after the fallback starts with a broker, unconnected.
  auto clone = connection->clone();
  EXPECT_NE(dynamic_cast<BlockingConnectionAdapter*>(&dynamic_cast<AutoConnection&>(*clone).inner()), nullptr);
  EXPECT_FALSE(clone->isConnected());
}

TEST_F(AutoConnectionTest, BothRefusedThrowTheBinmsgFailureAsAPlainClientException) {
  // A port nothing listens on: the orchestrator's, once it has gone.
  const std::uint16_t port = orchestrator->port();
  orchestrator.reset();
  std::string binmsgMessage;
  int binmsgCode = 0;
  try {
    BinmsgConnection().connect("127.0.0.1", port, 6);
  } catch (const ClientException& e) {
    binmsgMessage = e.what();
    binmsgCode = e.code();
  }
  ASSERT_FALSE(binmsgMessage.empty());
  auto connection = make();
  test::LogCapture log(0);
  try {
    connection->connect("127.0.0.1", port, 6);
    FAIL() << "connected";
  } catch (const ClientException& e) {
    EXPECT_EQ(typeid(e), typeid(boost::wrapexcept<ClientException>));  // no subclass
    EXPECT_EQ(std::string(e.what()), binmsgMessage);
    EXPECT_EQ(e.code(), binmsgCode);
  }
  EXPECT_EQ(countOf(log, "Attempt to connect to 127.0.0.1:" + std::to_string(port)), 1u) << log.text();
  EXPECT_EQ(countOf(log, "Connection to 127.0.0.1:" + std::to_string(port) +
                             " failed with both the capnp and binmsg protocol. Reason: Exception: "),
            1u)
      << log.text();
  EXPECT_FALSE(connection->isConnected());
}

// A peer that accepts and never says a word: the binmsg hello and the broker
// probe share the one time-out instead of waiting one after the other, and
// the message states what the attempt took in all.
TEST_F(AutoConnectionTest, ASilentPeerCostsTheOneTimeOut) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t port = silent.local_endpoint().port();
  constexpr std::chrono::milliseconds kTimeout{400};
  auto connection = make();
  connection->setConnectTimeout(kTimeout);
  try {
    connection->connect("127.0.0.1", port, 6);
    FAIL() << "connected";
  } catch (const ClientException& e) {
    EXPECT_EQ(e.code(), ApiTimeoutException().code());
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("No hello from the data server within 400 ms.", 0), 0u) << text;
    const auto took = text.find("attempt took ");
    ASSERT_NE(took, std::string::npos) << text;
    // Without the shared time-out the probe alone waited the adapter's own bound.
    EXPECT_LT(std::stol(text.substr(took + 13)), BlockingConnectionAdapter::kDefaultTimeout.count()) << text;
  }
  EXPECT_FALSE(connection->isConnected());
}

// Whatever the last connect met (an orchestrator, or nothing listening), the
// next one tries binmsg first again: the server at the address may have been
// replaced by a binmsg server, which a broker attempt waits for in vain.
TEST_F(AutoConnectionTest, EveryConnectTriesBinmsgFirstAgain) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket bound(io);  // bound, never listening: connections are refused
  bound.open(boost::asio::ip::tcp::v4());
  bound.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t refusing = bound.local_endpoint().port();
  struct Case {
    const char* name;
    std::uint16_t before;
    bool connects;
  };
  const Case cases[] = {{"an orchestrator", orchestrator->port(), true}, {"a refused port", refusing, false}};
  for (const Case& c : cases) {
    auto connection = make();
    connection->setConnectTimeout(std::chrono::seconds(5));
    if (c.connects) {
      connection->connect("127.0.0.1", c.before, 6);
    } else {
      EXPECT_THROW(connection->connect("127.0.0.1", c.before, 6), ClientException) << c.name;
      // Not connected, and saying so as the session's own connection does.
      EXPECT_NE(dynamic_cast<BinmsgConnection*>(&connection->inner()), nullptr) << c.name;
      EXPECT_THROW(connection->getDoubleData(NodePath("/dev3456/system/sim/double")), ClientException) << c.name;
    }
    connection->connect("127.0.0.1", server->port(), 6);
    EXPECT_NE(dynamic_cast<BinmsgConnection*>(&connection->inner()), nullptr) << c.name;
    EXPECT_EQ(connection->getDoubleData(NodePath("/dev3456/system/sim/double")), 1.5) << c.name;
    // And back to the orchestrator from there.
    connection->connect("127.0.0.1", orchestrator->port(), 6);
    EXPECT_EQ(connection->getDoubleData(NodePath("/dev2345/system/sim/double")), 1.5) << c.name;
  }
}

// A broker probe that reaches a binmsg server (one that came up between the
// refused binmsg attempt and the probe) fails on its greeting line instead of
// waiting for an orchestrator's banner until the time-out.
TEST_F(AutoConnectionTest, ABrokerProbeOfABinmsgServerFailsOnItsGreeting) {
  auto broker = factory.makeClientConnection(ServerKind::broker);
  try {
    broker->connect("127.0.0.1", server->port(), 6);
    FAIL() << "a binmsg server was taken for an orchestrator";
  } catch (const QXException& e) {
    EXPECT_EQ(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(broker->isConnected());
}

// A poll of a broker that has no connection says so as a library error, as
// every other call of it does.
TEST_F(AutoConnectionTest, APollOfAnUnconnectedBrokerRaisesALibraryError) {
  auto broker = factory.makeClientConnection(ServerKind::broker);
  QXEvent event{};
  try {
    broker->poll(event, 10);
    FAIL() << "polled";
  } catch (const QXException& e) {
    EXPECT_NE(std::string(e.what()).find("Broker not connected"), std::string::npos) << e.what();
  }
}

// A polled event keeps the number its connection gave its path: the poll's
// conversion finds the path's record by it instead of hashing the path.
TEST_F(AutoConnectionTest, APolledEventKeepsItsPathNumber) {
  auto connection = make();
  connection->connect("127.0.0.1", server->port(), 6);
  const NodePath path("/dev3456/system/sim/double");
  connection->subscribe(path);
  connection->setDoubleData(path, 2.5, SetValueMode::sync);
  QXEvent event{};
  for (int i = 0; i < 100 && event.count == 0; ++i) connection->poll(event, 100);
  ASSERT_NE(event.count, 0u);
  const auto number = connection->polledPathNumber();
  ASSERT_TRUE(number.has_value());
  const auto inner = connection->inner().polledPathNumber();
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(number->number, inner->number);
  EXPECT_EQ(number->generation, inner->generation);
}

// Direct queries are answered on the caller's thread while connect runs on
// the loop: they read atomics (TSan keeps this honest).
TEST_F(AutoConnectionTest, DirectQueriesMayBeAskedWhileTheBrokerConnects) {
  auto broker = factory.makeClientConnection(ServerKind::broker);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      (void)broker->isConnected();
      (void)broker->getApiLevel();
    }
  });
  broker->connect("127.0.0.1", orchestrator->port(), 5);
  done = true;
  reader.join();
  EXPECT_TRUE(broker->isConnected());
  EXPECT_EQ(broker->getApiLevel(), 5);
}

}  // namespace
}  // namespace qorvex
#endif
