// A session whose server goes away: the failing call says that the
// connection was lost, later calls say "not connected", and connect() on
// the same session reaches a server restarted on the same port.
#include "qxInterface/qxCore/session/client_session.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qxInterface/qxCore/session/short_wait_session.hpp"
#include "simserver/sim_server.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

namespace sim = qorvex::simserver;

const NodePath kDouble("/dev2345/system/sim/double");

struct LostServerCase {
  const char* name;
  bool duringPoll;
};

class LostServer : public ::testing::TestWithParam<LostServerCase> {
protected:
  std::unique_ptr<sim::SimServer> startServer(std::uint16_t port) {
    sim::ServerOptions options;
    options.port = port;
    options.speed = 0;
    auto server = std::make_unique<sim::SimServer>(options);
    server->start();
    return server;
  }
};

TEST_P(LostServer, SessionReconnectsToTheRestartedServer) {
  auto server = startServer(0);
  const std::uint16_t port = server->port();
  const std::string name = "127.0.0.1:" + std::to_string(port);
  auto session = test::connectShortWaitSession(*server, 6);
  const double value = session->getDouble(kDouble);
  if (GetParam().duringPoll) session->subscribe(NodePath("/dev2345/demods/0/sample"));

  server->stop();
  server.reset();
  try {
    if (GetParam().duringPoll)
      session->poll(0.5, 100, 0);
    else
      session->getDouble(kDouble);
    FAIL() << "no error from a stopped server";
  } catch (const QXException& e) {
    EXPECT_EQ(e.code(), 0x800C);
    EXPECT_EQ(e.message(), "Connection to " + name + " lost: the server closed it.");
  }
  EXPECT_FALSE(session->connection().isConnected());
  try {
    session->getDouble(kDouble);
    FAIL() << "a get without connection";
  } catch (const QXException& e) {
    EXPECT_EQ(e.code(), 0x800C);
    EXPECT_NE(e.message().find("Not connected to the data server at " + name), std::string::npos) << e.message();
  }

  server = startServer(port);
  session->connect();
  EXPECT_TRUE(session->connection().isConnected());
  EXPECT_EQ(session->getDouble(kDouble), value);
}

INSTANTIATE_TEST_SUITE_P(Calls, LostServer,
                         ::testing::Values(LostServerCase{"DuringGet", false}, LostServerCase{"DuringPoll", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex

#include "io/protocol/session/binmsg/fake_binmsg_peer.hpp"

namespace qorvex {
namespace {

// A failed connect keeps what went wrong in its code: a time-out stays a
// time-out, everything else is a connection error.
struct ConnectFailureCase {
  const char* name;
  const char* hello;  // nullptr: nothing listens on the port; "": accepts, never speaks
  int code;
  const char* says;
};

class ConnectFailure : public ::testing::TestWithParam<ConnectFailureCase> {};

TEST_P(ConnectFailure, CarriesTheCodeOfWhatWentWrong) {
  const auto& c = GetParam();
  std::unique_ptr<test::FakeBinmsgPeer> peer;
  std::uint16_t port;
  if (c.hello) {
    peer = std::make_unique<test::FakeBinmsgPeer>(c.hello, false);
    port = peer->port();
  } else {
    test::FakeBinmsgPeer closed;
    port = closed.port();
  }
  auto connection = std::make_unique<BinmsgConnection>();
  BinmsgTimeouts timeouts;
  timeouts.hello = std::chrono::milliseconds(200);
  connection->setTimeouts(timeouts);
  ClientSession session("127.0.0.1", port, std::move(connection), 6);
  try {
    session.connect();
    FAIL() << "connected";
  } catch (const QXException& e) {
    EXPECT_EQ(e.code(), c.code);
    EXPECT_NE(e.message().find("Could not connect to a Qorvex data server on host '127.0.0.1'"), std::string::npos);
    EXPECT_NE(e.message().find(c.says), std::string::npos) << e.message();
  }
  EXPECT_FALSE(session.connection().isConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Peers, ConnectFailure,
    ::testing::Values(ConnectFailureCase{"Refused", nullptr, 0x800C, "Make sure that the server is running"},
                      ConnectFailureCase{"SilentAfterAccepting", "", 0x800D,
                                         "No hello from the data server within 200 ms."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qorvex
