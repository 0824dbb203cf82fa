// A session whose server goes away: the failing call says that the
// connection was lost, later calls say "not connected", and connect() on
// the same session reaches a server restarted on the same port.
#include "qxInterface/qxCore/session/client_session.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qxInterface/qxCore/session/short_wait_session.hpp"
#include "simserver/sim_server.hpp"
#include "support/held_port.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

namespace sim = qorvex::simserver;

const NodePath kDouble("/dev2345/system/sim/double");

struct LostServerCase {
  const char* name;
  bool duringPoll;
};
void PrintTo(const LostServerCase& c, std::ostream* os) { test::printFields(c, os); }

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
  const test::HeldPort held;  // for the server started again on it below
  auto server = startServer(held.port());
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
void PrintTo(const ConnectFailureCase& c, std::ostream* os) { test::printFields(c, os); }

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

#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/poll_flags.hpp"

namespace qorvex {
namespace {

std::vector<std::uint8_t> demodSamples(std::initializer_list<std::uint64_t> timestamps) {
  std::vector<std::uint8_t> b;
  for (std::uint64_t t : timestamps) {
    binmsg::appendU64(b, t);
    b.resize(b.size() + 56, 0);
  }
  return b;
}

// A message that claims three samples but brings one, after a message of
// three: the older two must not be replayed into the poll, the loss
// detector must never see a step backwards in time, and the refused
// message counts as loss on its path.
TEST(ClientSessionHostilePeer, MiscountedSamplesNeverReachTheLossDetector) {
  const std::string path = "/dev1/demods/0/sample";
  test::FakeBinmsgPeer peer;
  peer.setHandler([&path](const test::PeerFrame& f, test::FakeBinmsgPeer& p) {
    if (f.type == kMsgGetNodes) {
      // No reads of many nodes: the session reads the device's nodes one by one.
      std::vector<std::uint8_t> error;
      binmsg::appendU16(error, 0x8003);
      p.sendFrame(kMsgError, f.reference, error);
      return;
    }
    if (f.type == kMsgGet) {
      // The session reads the device's clock base once.
      std::vector<std::uint8_t> value;
      binmsg::appendF64(value, 210e6);
      p.sendFrame(kMsgGetStatus, f.reference, test::u32Body(1));
      p.sendFrame(kMsgNodeData, f.reference, test::nodeData(1, 1, test::bodyPath(f), value));
      if (test::bodyPath(f) != "/dev1/next") return;
      // After the first poll: the miscounted message, then the next samples.
      p.sendFrame(kMsgNodeData, 0, test::nodeData(3, 3, path, demodSamples({200})));
      p.sendFrame(kMsgNodeData, 0, test::nodeData(3, 2, path, demodSamples({103, 104})));
      return;
    }
    if (f.type != kMsgSubscribe) return;
    p.sendFrame(kMsgSubscribeReply, f.reference);
    p.sendFrame(kMsgNodeData, 0, test::nodeData(3, 3, path, demodSamples({100, 101, 102})));
  });
  auto connection = std::make_unique<BinmsgConnection>();
  BinmsgTimeouts timeouts;
  timeouts.reply = std::chrono::milliseconds(2000);
  connection->setTimeouts(timeouts);
  ClientSession session("127.0.0.1", peer.port(), std::move(connection), 6);
  session.connect();
  session.subscribe(NodePath(path));
  std::vector<std::uint64_t> timestamps;
  bool refused = false;
  bool loss = false;
  bool asked = false;
  for (int polls = 0; polls < 20 && timestamps.size() < 5; ++polls) {
    if (timestamps.size() == 3 && !asked) {
      session.getDouble(NodePath("/dev1/next"));
      asked = true;
    }
    CoreNodeTree tree;
    try {
      tree = session.poll(0.05, 20, kPollFlagDetect);
    } catch (const QXException& e) {
      EXPECT_STREQ(e.what(),
                   "Corrupted data detected in the communication between an API session and the data server. The data "
                   "message of path '/dev1/demods/0/sample' with value type 3 announces 3 values in 64 bytes.");
      refused = true;
      continue;
    }
    const auto it = tree.find(path);
    if (it == tree.end()) continue;
    const auto& node = dynamic_cast<const qxData<CoreDemodSample>&>(*it->second);
    for (const auto& chunk : node.chunks) {
      loss = loss || chunk->dataloss;
      EXPECT_LE(chunk->mindelta, 1u);
      for (const auto& sample : chunk->data) timestamps.push_back(sample.timestamp);
    }
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(timestamps, (std::vector<std::uint64_t>{100, 101, 102, 103, 104}));
  // The refused message's samples are gone: that is flagged on its path.
  EXPECT_TRUE(loss);
}

}  // namespace
}  // namespace qorvex
