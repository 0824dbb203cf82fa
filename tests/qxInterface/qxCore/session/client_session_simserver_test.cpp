// The client session against the simulated server: the emulated sub-tree
// read of servers without get-nodes, polls that keep or drop empty nodes,
// and time stamps of values that carry none.
#include "qxInterface/qxCore/session/client_session.hpp"

#include <gtest/gtest.h>

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "simserver/sim_server.hpp"
#include "support/log_capture.hpp"

namespace qorvex {
namespace {

using namespace std::chrono_literals;
namespace sim = qorvex::simserver;

class ClientSessionSimTest : public ::testing::Test {
protected:
  void start(sim::ServerOptions options, std::uint32_t apiLevel) {
    options.speed = 0;
    server = std::make_unique<sim::SimServer>(options);
    server->start();
    auto connection = std::make_unique<BinmsgConnection>();
    BinmsgTimeouts timeouts;
    timeouts.reply = 2000ms;
    timeouts.sync = 5000ms;
    timeouts.echo = 5000ms;
    connection->setTimeouts(timeouts);
    session = std::make_unique<ClientSession>("127.0.0.1", server->port(), std::move(connection), apiLevel);
    SessionTimeouts waits;
    waits.getIdleMs = 300;
    waits.getOverallMs = 3000;
    session->setTimeouts(waits);
    session->connect();
  }
  sim::ServerOptions oldServer() {
    sim::ServerOptions options;
    options.model.identity.packedRevision = 50000;  // no get-nodes, no transactions
    return options;
  }

  std::unique_ptr<sim::SimServer> server;
  std::unique_ptr<ClientSession> session;
};

TEST_F(ClientSessionSimTest, EmulatedGetFollowsTheListingOrder) {
  test::LogCapture log(0);
  start(oldServer(), 6);
  ASSERT_FALSE(session->connection().hasHighLevelGetSupport());
  auto paths = PathExpressionList::fromCommaSeparated("/dev2345/system/sim");
  const QxNodeList nodes = session->get(paths, 0);
  auto listing = PathExpressionList::fromCommaSeparated("/dev2345/system/sim");
  std::vector<std::string> listed = session->listNodes(listing, 7);
  for (auto& p : listed) std::transform(p.begin(), p.end(), p.begin(), ::tolower);
  std::vector<std::string> got;
  for (const auto& node : nodes) got.push_back(node->path());
  // Write-only nodes give no value; everything else comes in listing order.
  std::vector<std::string> readable;
  for (const auto& p : listed) {
    if (std::find(got.begin(), got.end(), p) != got.end()) readable.push_back(p);
  }
  EXPECT_EQ(got, readable);
  EXPECT_GE(got.size(), 5u);
  EXPECT_TRUE(session->requestTracking().empty());
}

TEST_F(ClientSessionSimTest, EmulatedGetReportsNodesThatNeverAnswer) {
  test::LogCapture log(0);
  start(oldServer(), 6);
  sim::FaultRule drop;
  drop.requestType = 30;  // asynchronous get as poll data
  drop.path = "/dev2345/system/sim/integer";
  drop.action = sim::FaultAction::drop;
  server->faults().add(drop);
  auto paths = PathExpressionList::fromCommaSeparated("/dev2345/system/sim/double,/dev2345/system/sim/integer");
  const QxNodeList nodes = session->get(paths, 0);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0]->path(), "/dev2345/system/sim/double");
  EXPECT_TRUE(log.contains("Unable to get node(s):\n/dev2345/system/sim/integer")) << log.text();
}

TEST_F(ClientSessionSimTest, EmulatedGetOnATolmServerKeepsOnlySettingsAndSkipsSlowNodes) {
  sim::ServerOptions options;
  options.model.tolm = true;
  start(options, 1);
  ASSERT_TRUE(session->connection().isTolmServer());
  auto paths = PathExpressionList::fromCommaSeparated("/dev1234/status");
  const QxNodeList nodes = session->get(paths, 1);
  for (const auto& node : nodes) EXPECT_EQ(node->path().find("status/echowrite"), std::string::npos);
  bool listedWithSettingsOnly = false;
  for (const auto& e : server->journal().entries()) {
    if (e.type == 2 && e.path == "/dev1234/status") listedWithSettingsOnly = e.flags == 7;
  }
  EXPECT_TRUE(listedWithSettingsOnly);
}

TEST_F(ClientSessionSimTest, TransactionalSetsOnAServerWithoutTransactionsArePlainSets) {
  start(oldServer(), 6);
  EXPECT_FALSE(session->beginTransaction());
  session->transactionalSetDouble(NodePath("/dev2345/system/sim/double"), 3.0);
  session->endTransaction();
  EXPECT_EQ(session->getDouble(NodePath("/dev2345/system/sim/double")), 3.0);
}

TEST_F(ClientSessionSimTest, PollAndAppendKeepsNodesWithoutNewData) {
  start({}, 6);
  session->setInt(NodePath("/dev2345/demods/0/enable"), 1);
  session->subscribe(NodePath("/dev2345/demods/0/sample"));
  server->advance(0.01);
  CoreNodeTree tree;
  session->pollAndAppend(0.02, 50, tree, 0);
  ASSERT_EQ(tree.size(), 1u);
  const auto* demod = dynamic_cast<qxData<CoreDemodSample>*>(tree.begin()->second.get());
  ASSERT_NE(demod, nullptr);
  const std::uint64_t newest = demod->lastChunkTimestamp();
  EXPECT_GT(newest, 0u);
  EXPECT_GE(session->lastPollEnd(), 0);
  session->pollAndAppend(0, 10, tree, 0);  // nothing new: the node stays
  EXPECT_EQ(tree.size(), 1u);

  // A value without a time stamp gets the newest demodulator time stamp of its device.
  session->getAsPollData(NodePath("/dev2345/sigins/0/range"));
  std::shared_ptr<QxNode> node;
  for (int i = 0; i < 20 && (!node || node->path() != "/dev2345/sigins/0/range"); ++i) node = session->pollEvent(100);
  ASSERT_TRUE(node);
  ASSERT_EQ(node->path(), "/dev2345/sigins/0/range");
  if (!node->isTimestamped()) EXPECT_EQ(node->lastChunkTimestamp(), session->lookupPathTimestamp("/dev2345/x"));
  EXPECT_GE(session->lookupPathTimestamp("/dev2345/x"), newest);
  EXPECT_EQ(session->lookupPathTimestamp("/session/x"), 1u);

  // A new connection starts the device time stamps afresh.
  session->disconnect();
  session->connect();
  EXPECT_EQ(session->lookupPathTimestamp("/dev2345/x"), 1u);
}

}  // namespace
}  // namespace qorvex
