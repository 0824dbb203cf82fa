// The binmsg client against the simulated data server over 127.0.0.1.
#if __has_include("simserver/sim_server.hpp")
#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"

#include "io/protocol/device/qxcom/little_endian.hpp"
#include "simserver/sim_server.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace qorvex {
namespace {

using namespace std::chrono_literals;
namespace sim = qorvex::simserver;

class SimServerTest : public ::testing::Test {
protected:
  void start(sim::ServerOptions options = {}) {
    options.speed = 0;
    server = std::make_unique<sim::SimServer>(options);
    server->start();
    connect(connection, options.model.tolm ? 1 : 6);
  }
  void connect(BinmsgConnection& c, ApiLevel level) {
    BinmsgTimeouts t;
    t.reply = 2000ms;
    t.sync = 5000ms;
    c.setTimeouts(t);
    c.connect("127.0.0.1", server->port(), level);
  }
  // Polls until an event of the path arrives or the wall time runs out.
  bool pollFor(const char* upperPath, int tries = 50) {
    for (int i = 0; i < tries; ++i) {
      connection.poll(*event, 100);
      if (event->valueType != 0 && std::string(event->path) == upperPath) return true;
    }
    return false;
  }

  std::unique_ptr<sim::SimServer> server;
  BinmsgConnection connection;
  std::unique_ptr<QXEvent> event = std::make_unique<QXEvent>();
};

TEST_F(SimServerTest, GetsAndSetsOfEveryKind) {
  start();
  const NodePath dbl("/dev2345/system/sim/double");
  EXPECT_EQ(connection.getDoubleData(dbl), 1.5);
  EXPECT_EQ(connection.setDoubleData(dbl, 2e6, SetValueMode::sync), 1e6);  // clamped by the server
  EXPECT_EQ(connection.getIntegerData(NodePath("/dev2345/system/sim/integer")), 3);
  EXPECT_EQ(connection.setIntegerData(NodePath("/dev2345/system/sim/integer"), 7, SetValueMode::sync), 7);
  EXPECT_EQ(connection.setComplexData(NodePath("/dev2345/system/sim/complex"), {1, -1}, SetValueMode::sync),
            std::complex<double>(1, -1));
  EXPECT_EQ(connection.getComplexData(NodePath("/dev2345/system/sim/complex")), std::complex<double>(1, -1));
  connection.setStringData(NodePath("/dev2345/system/sim/string"), "hello", SetValueMode::sync);
  const auto bytes = connection.getBinaryData(NodePath("/dev2345/system/sim/string"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello");
  EXPECT_THROW(connection.setStringData(NodePath("/dev2345/system/sim/keyword"), "bogus", SetValueMode::normal),
               ApiInvalidKeywordException);
  EXPECT_THROW(connection.getDoubleData(NodePath("/dev2345/no/such/node")), ApiNotFoundException);
  connection.setDoubleData(dbl, 5.0, SetValueMode::async);
  connection.sync();
  EXPECT_EQ(connection.getDoubleData(dbl), 5.0);
}

TEST_F(SimServerTest, ListingAndGetNodes) {
  start();
  auto demods = PathExpressionList::fromCommaSeparated("/dev2345/demods/0");
  const auto names = connection.listNodes(demods, 0);
  EXPECT_FALSE(names.empty());
  EXPECT_FALSE(connection.listNodesJson(demods, 0).empty());
  ASSERT_TRUE(connection.hasHighLevelGetSupport());
  auto sims = PathExpressionList::fromCommaSeparated("/dev2345/system/sim/double,/dev2345/system/sim/integer");
  auto events = connection.getNodes(sims, 0);
  ASSERT_EQ(events.size(), 2u);
  events[0]->fillEvent(*event);
  EXPECT_NE(event->valueType, 0u);
}

TEST_F(SimServerTest, SubscribedSamplesArePolled) {
  start();
  connection.setIntegerData(NodePath("/dev2345/demods/0/enable"), 1, SetValueMode::sync);
  connection.subscribe(NodePath("/dev2345/demods/0/sample"));
  server->advance(0.05);
  ASSERT_TRUE(pollFor("/DEV2345/DEMODS/0/SAMPLE"));
  EXPECT_EQ(event->valueType, 3u);
  EXPECT_GT(event->count, 0u);
  const auto unsubscribed = connection.unsubscribe(NodePath("/dev2345/demods/0/sample"));
  EXPECT_FALSE(unsubscribed.empty());
}

TEST_F(SimServerTest, ScopeShotsArriveAsBlocks) {
  start();
  connection.setIntegerData(NodePath("/dev2345/scopes/0/length"), 4096, SetValueMode::sync);
  connection.subscribe(NodePath("/dev2345/scopes/0/wave"));
  connection.setIntegerData(NodePath("/dev2345/scopes/0/enable"), 1, SetValueMode::sync);
  server->advance(0.05);
  ASSERT_TRUE(pollFor("/DEV2345/SCOPES/0/WAVE"));
  EXPECT_EQ(event->valueType, 36u);
  EXPECT_EQ(readLittleEndian<std::uint64_t>(event->data + 72), 4096u);  // totalsamples
  EXPECT_GT(readLittleEndian<std::uint32_t>(event->data + 84), 0u);
}

TEST_F(SimServerTest, VectorUploadAndTransactions) {
  start();
  std::vector<double> wave(1000, 0.25);
  connection.setVector(NodePath("/dev2345/awgs/0/waveform/waves/0"), wave.data(), 5, wave.size(),
                       SetValueMode::normal);
  ASSERT_TRUE(connection.hasTransactionSupport());
  connection.beginTransaction();
  connection.setDoubleData(NodePath("/dev2345/system/sim/double"), 8.0, SetValueMode::transactional);
  connection.setVector(NodePath("/dev2345/awgs/0/waveform/waves/1"), wave.data(), 5, 10, SetValueMode::transactional);
  connection.endTransaction();
  EXPECT_EQ(connection.getDoubleData(NodePath("/dev2345/system/sim/double")), 8.0);
  const auto entries = server->journal().entries();
  int blocks = 0, inTransaction = 0;
  for (const auto& e : entries) {
    blocks += e.type == kMsgVectorBlock;
    inTransaction += e.inTransaction;
  }
  EXPECT_EQ(blocks, 9);
  EXPECT_GE(inTransaction, 2);
}

TEST_F(SimServerTest, ServerErrorsAndConnectionFaults) {
  start();
  server->faults().add(sim::FaultRule{kMsgGet, "/dev2345/system/sim/double", sim::FaultAction::error, 0ms, 0x8009,
                                      "injected"});
  try {
    connection.getDoubleData(NodePath("/dev2345/system/sim/double"));
    ADD_FAILURE();
  } catch (const ApiServerException& e) {
    EXPECT_EQ(e.code(), 0x8009);
  }
  {
    sim::FaultRule reset;
    reset.requestType = kMsgGet;
    reset.action = sim::FaultAction::reset;
    server->faults().add(reset);
  }
  EXPECT_THROW(connection.getDoubleData(NodePath("/dev2345/system/sim/double")), ApiConnectionException);
  EXPECT_FALSE(connection.isConnected());
  // A fresh connect on the same object works again.
  connect(connection, 6);
  EXPECT_EQ(connection.getDoubleData(NodePath("/dev2345/system/sim/integer")), 3.0);
}

TEST_F(SimServerTest, TolmServerSyncAndEcho) {
  sim::ServerOptions options;
  options.model.tolm = true;
  start(options);
  EXPECT_TRUE(connection.isTolmServer());
  connection.sync();
  connection.echoDevice(DeviceSerial(std::string("dev1234")));
  EXPECT_EQ(connection.setIntegerData(NodePath("/dev1234/system/sim/integer"), 4, SetValueMode::sync), 4);
}

TEST_F(SimServerTest, OldTransactionMessagesBefore2204) {
  sim::ServerOptions options;
  options.model.identity.packedRevision = 220200000;
  start(options);
  ASSERT_FALSE(connection.hasNewTransactionMessages());
  connection.beginTransaction();
  connection.setIntegerData(NodePath("/dev2345/system/sim/integer"), 11, SetValueMode::transactional);
  connection.endTransaction();
  EXPECT_EQ(connection.getIntegerData(NodePath("/dev2345/system/sim/integer")), 11);
  int transactionMessages = 0;
  for (const auto& e : server->journal().entries()) transactionMessages += e.type == kMsgTransaction;
  EXPECT_EQ(transactionMessages, 2);
}

TEST_F(SimServerTest, DeviceCommandsAndPollDataRequests) {
  start();
  connection.updateDevices();
  connection.connectDevice(DeviceSerial(std::string("dev2345")), device_interface::gbe1, "");
  EXPECT_THROW(connection.disconnectDevice(DeviceSerial(std::string("dev9999"))), ApiServerException);
  connection.getValueAsPollData(NodePath("/dev2345/system/sim/double"));
  ASSERT_TRUE(pollFor("/DEV2345/SYSTEM/SIM/DOUBLE"));
  EXPECT_TRUE(connection.asyncGetValueAsPollData(NodePath("/dev2345/system/sim/integer"), 17));
  ASSERT_TRUE(pollFor("/DEV2345/SYSTEM/SIM/INTEGER"));
  EXPECT_TRUE(connection.asyncSubscribe(NodePath("/dev2345/demods/1/sample"), true, 18));
  connection.setIntegerData(NodePath("/dev2345/demods/1/enable"), 1, SetValueMode::sync);
  server->advance(0.05);
  ASSERT_TRUE(pollFor("/DEV2345/DEMODS/1/SAMPLE"));
}

TEST_F(SimServerTest, AsyncSetsAreOrderedBeforeASync) {
  start();
  for (int i = 1; i <= 20; ++i)
    connection.setIntegerData(NodePath("/dev2345/system/sim/integer"), i, SetValueMode::async);
  connection.sync();
  EXPECT_EQ(connection.getIntegerData(NodePath("/dev2345/system/sim/integer")), 20);
}

TEST_F(SimServerTest, LostConnectionIsReported) {
  start();
  sim::FaultRule close;
  close.requestType = kMsgGet;
  close.action = sim::FaultAction::close;
  server->faults().add(close);
  try {
    connection.getDoubleData(NodePath("/dev2345/system/sim/double"));
    ADD_FAILURE() << "no error";
  } catch (const ApiConnectionException& e) {
    EXPECT_EQ(e.message(), "Connection to 127.0.0.1:" + std::to_string(server->port()) + " lost: the server closed it.");
  }
  EXPECT_FALSE(connection.isConnected());
  EXPECT_THROW(connection.getDoubleData(NodePath("/dev2345/system/sim/double")), ApiConnectionException);
}

struct ScopeConfig {
  std::uint16_t encoding;
  std::uint32_t framesPerMessage;
  bool singleFrame;
  ApiLevel level;
};
void PrintTo(const ScopeConfig& c, std::ostream* os) { test::printFields(c, os); }

class SimServerScope : public SimServerTest, public ::testing::WithParamInterface<ScopeConfig> {};

// Every block of the first shot is polled; together they hold the shot's length.
TEST_P(SimServerScope, ShotsAreAssembledWhateverTheirFraming) {
  const auto c = GetParam();
  sim::ServerOptions options;
  options.speed = 0;
  options.model.tuning.scopeEncoding = c.encoding;
  options.model.tuning.scopeFramesPerMessage = c.framesPerMessage;
  options.model.tuning.scopeSingleFrame = c.singleFrame;
  server = std::make_unique<sim::SimServer>(options);
  server->start();
  connect(connection, c.level);
  connection.setIntegerData(NodePath("/dev2345/scopes/0/length"), 4096, SetValueMode::sync);
  connection.subscribe(NodePath("/dev2345/scopes/0/wave"));
  connection.setIntegerData(NodePath("/dev2345/scopes/0/enable"), 1, SetValueMode::sync);
  server->advance(0.05);
  ASSERT_TRUE(pollFor("/DEV2345/SCOPES/0/WAVE"));
  if (c.level == 1) {
    EXPECT_EQ(event->valueType, 4u);
    EXPECT_EQ(readLittleEndian<std::uint32_t>(event->data + 20), 4096u);
    return;
  }
  std::uint64_t samples = 0;
  for (int blocks = 0; blocks < 64; ++blocks) {
    EXPECT_EQ(event->valueType, c.level == 4 ? 35u : 36u);
    EXPECT_EQ(event->data[82], 0) << "zeros inserted";
    samples += readLittleEndian<std::uint32_t>(event->data + 84);
    if (event->data[81] == 1) break;
    ASSERT_TRUE(pollFor("/DEV2345/SCOPES/0/WAVE"));
  }
  EXPECT_EQ(samples, 4096u);
}

INSTANTIATE_TEST_SUITE_P(Framings, SimServerScope,
                         ::testing::Values(ScopeConfig{2, 0, false, 6}, ScopeConfig{2, 1, false, 6},
                                           ScopeConfig{1, 3, false, 4}, ScopeConfig{3, 2, false, 5},
                                           ScopeConfig{6, 1, false, 6}, ScopeConfig{7, 0, false, 0},
                                           ScopeConfig{2, 0, true, 6}, ScopeConfig{2, 1, false, 1}), test::CaseName());

}  // namespace
}  // namespace qorvex
#endif
