// The API session against the simulated data server: server check, node
// operations in every mode, polls, devices, help text and the command log.
#include "api/common/api_session.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "api/common/sim_session_fixture.hpp"
#include "qxInterface/qxCore/session/fake_connection.hpp"
#include "qxInterface/qxCore/nodes/core_samples.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/waves/poll_flags.hpp"
#include "support/log_capture.hpp"
#include "support/param_names.hpp"
#include "support/temp_dir.hpp"

namespace qorvex {
namespace {

namespace sim = qorvex::simserver;

std::vector<std::string> lines(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::istringstream in(test::readFile(file));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class ApiSessionSimTest : public ::testing::Test, protected test::SimSessionFixture {
protected:
  void SetUp() override {
    startServer();
    open(session);
  }
  std::size_t journalCount(std::uint16_t type) {
    std::size_t n = 0;
    for (const auto& e : server->journal().entries()) n += e.type == type;
    return n;
  }

  ApiSession session;
};

// Servers this old cannot pass the binmsg hello any more, so the revision
// check is shown on a scripted connection that reports the revision.
class RevisionConnections final : public ClientConnectionFactory {
public:
  explicit RevisionConnections(std::int64_t revision) : state_(std::make_shared<test::FakeConnectionState>()) {
    state_->integer = revision;
  }
  std::unique_ptr<ClientConnection> makeClientConnection(ServerKind) override {
    return std::make_unique<test::FakeConnection>(state_);
  }
  std::shared_ptr<test::FakeConnectionState> state_;
};

class RevisionCheckTest : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(RevisionCheckTest, RefusesServersOlderThanTheOldestSupported) {
  ApiSession session;
  auto connections = std::make_unique<RevisionConnections>(GetParam());
  auto state = connections->state_;
  if (GetParam() == 15728) {
    try {
      session.initialize("localhost", 8004, 6, "", std::move(connections), nullptr);
      FAIL() << "an old server was accepted";
    } catch (const QXException& e) {
      EXPECT_STREQ(e.what(), "The Data Server version is below 0.0.15729. Please update the Qorvex Data Server.");
      EXPECT_EQ(e.code(), 0x8000);
    }
  } else {
    EXPECT_NO_THROW(session.initialize("localhost", 8004, 6, "", std::move(connections), nullptr));
  }
  EXPECT_EQ(state->calls.back(), "getInt /qx/about/revision");
}

// 15728 is too old; a value beyond 32 bits counts by its low 32 bits; any
// major or minor part passes.
INSTANTIATE_TEST_SUITE_P(Revisions, RevisionCheckTest,
                         ::testing::Values(15728, 15729, 100000, 230241338, (std::int64_t{1} << 32) + 230241338),
                         test::CaseName{"Revision"});

TEST(RevisionCheckSimTest, TheSimulatedServerPasses) {
  struct Fixture : test::SimSessionFixture {
    void run() {
      startServer();
      ApiSession session;
      open(session);
      EXPECT_EQ(session.getInt("/qx/about/revision"), 230112345);
    }
  } fixture;
  fixture.run();
}

TEST(ApiSessionTest, VersionFacts) {
  EXPECT_EQ(ApiSession::version(), "23.02");
  EXPECT_EQ(ApiSession::revision(), 230241338u);
}

TEST(ApiSessionTest, ASessionNeverInitializedOnlyGoesAway) {
  // Nothing to stop or disconnect: nothing thrown, nothing logged.
  test::LogCapture log(0);
  EXPECT_NO_THROW({ ApiSession session; });
  EXPECT_EQ(log.text(), "");
}

TEST(ApiSessionTest, AnUnreachableServerNamesHostAndPort) {
  ApiSession session;
  // A listening socket that is closed again leaves a port nobody serves.
  sim::SimServer probe(sim::ServerOptions{});
  probe.start();
  const std::uint16_t port = probe.port();
  probe.stop();
  try {
    session.initialize("127.0.0.1", port, 6, "", std::make_unique<test::ShortWaitConnections>(), nullptr);
    FAIL();
  } catch (const QXAPIException& e) {
    EXPECT_NE(std::string(e.what()).find("host '127.0.0.1' and port " + std::to_string(port)), std::string::npos);
  }
}

TEST_F(ApiSessionSimTest, TypedGetsAndSetsInAllFourModes) {
  const std::string dbl = "/dev2345/system/sim/double";
  const std::string num = "/DEV2345/system/sim/integer";  // upper case is folded
  session.setDouble(dbl, 2.0);
  EXPECT_EQ(session.getDouble(dbl), 2.0);
  EXPECT_EQ(session.syncSetDouble(dbl, 2e6), 1e6);  // the server clamps and says so
  session.asyncSetDouble(dbl, 3.0);
  session.sync();
  EXPECT_EQ(session.getDouble(dbl), 3.0);
  session.transactionalSetDouble(dbl, 4.0);  // outside a transaction the server applies it at the end
  session.setInt(num, 5);
  EXPECT_EQ(session.getInt("dev2345/system/sim/integer"), 5);
  EXPECT_EQ(session.syncSetInt(num, 6), 6);
  session.asyncSetInt(num, 7);
  session.sync();
  EXPECT_EQ(session.getInt(num), 7);
  const std::string text = "/dev2345/system/sim/string";
  session.setString(text, "one");
  EXPECT_EQ(session.getString(text), "one");
  session.syncSetString(text, "two");
  EXPECT_EQ(session.getString(text), "two");
  session.asyncSetString(text, "three");
  session.sync();
  EXPECT_EQ(session.getString(text), "three");
  session.setByte(text, {'b', 'y'});
  const auto bytes = session.getByte(text);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "by");
  session.syncSetByte(text, {'z'});
  EXPECT_EQ(session.getString(text), "z");
  const std::string cplx = "/dev2345/system/sim/complex";
  session.setComplex(cplx, {1, -1});
  EXPECT_EQ(session.getComplex(cplx), std::complex<double>(1, -1));
  EXPECT_THROW(session.getDouble("/dev2345/no/such/node"), ApiNotFoundException);
  EXPECT_THROW(session.getDouble("/dev2345/Bad Path"), QXIllegalPathException);
}

TEST_F(ApiSessionSimTest, TransactionsArriveTogether) {
  ASSERT_TRUE(session.beginTransaction());
  session.transactionalSetDouble("/dev2345/system/sim/double", 8.0);
  session.transactionalSetInt("/dev2345/system/sim/integer", 9);
  session.transactionalSetComplex("/dev2345/system/sim/complex", {0.5, 0.5});
  std::vector<double> wave(16, 0.25);
  session.transactionalSetVector("/dev2345/awgs/0/waveform/waves/1", wave.data(), 5, wave.size());
  session.endTransaction();
  EXPECT_EQ(session.getDouble("/dev2345/system/sim/double"), 8.0);
  EXPECT_EQ(session.getInt("/dev2345/system/sim/integer"), 9);
  int inTransaction = 0;
  for (const auto& e : server->journal().entries()) inTransaction += e.inTransaction;
  EXPECT_GE(inTransaction, 4);
}

TEST_F(ApiSessionSimTest, VectorSetsRefuseWildcardsOnlyOutsideTransactions) {
  std::vector<double> wave(8, 0.5);
  try {
    session.setVector("/dev2345/awgs/0/waveform/waves/*", wave.data(), 5, wave.size());
    FAIL();
  } catch (const QXInternalException& e) {
    EXPECT_STREQ(e.what(), "Setting vector to wildcard paths is not supported.");
  }
  session.setVector("/dev2345/awgs/0/waveform/waves/0", wave.data(), 5, wave.size());
  EXPECT_GE(journalCount(31), 1u);
}

TEST_F(ApiSessionSimTest, SubscribedDemodulatorSamplesArePolledIntoNodes) {
  session.setInt("/dev2345/demods/0/enable", 1);
  session.subscribe("/dev2345/demods/0/sample");
  server->advance(0.02);
  const CoreNodeTree tree = session.poll(0.05, 100, kPollFlagDetect);
  ASSERT_EQ(tree.count("/dev2345/demods/0/sample"), 1u);
  auto* demod = dynamic_cast<qxData<CoreDemodSample>*>(tree.at("/dev2345/demods/0/sample").get());
  ASSERT_NE(demod, nullptr);
  ASSERT_FALSE(demod->chunks.empty());
  const auto& chunk = *demod->chunks.back();
  ASSERT_GT(chunk.data.size(), 1u);
  EXPECT_FALSE(chunk.dataloss);
  EXPECT_GT(chunk.data[1].timestamp, chunk.data[0].timestamp);
  EXPECT_DOUBLE_EQ(demod->timeBase(), 1.0 / 1.8e9);

  // A gap in the stream is flagged as sample loss.
  server->advance(0.02);
  server->withModel([](sim::ServerModel& model) {
    model.instrumentFor("/dev2345")->skipSamples("/dev2345/demods/0/sample", 20);
  });
  server->advance(0.02);
  const CoreNodeTree lossy = session.poll(0.05, 100, kPollFlagDetect);
  auto* again = dynamic_cast<qxData<CoreDemodSample>*>(lossy.at("/dev2345/demods/0/sample").get());
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->chunks.back()->dataloss);

  session.unsubscribe("/dev2345/demods/0/sample");
  server->advance(0.02);
  // Nothing but leftovers may arrive; nodes without data are not returned.
  for (const auto& [path, node] : session.poll(0.01, 50, 0)) EXPECT_FALSE(node->allChunksEmpty());
}

TEST_F(ApiSessionSimTest, GetAsEventArrivesWithTheNextPollStampedByTheDevice) {
  session.getAsEvent("/dev2345/system/sim/double");
  std::shared_ptr<QxNode> node;
  for (int i = 0; i < 20 && (!node || dynamic_cast<QxNodeNone*>(node.get())); ++i) node = session.pollEvent(100);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->path(), "/dev2345/system/sim/double");
  EXPECT_EQ(node->lastValue(), 1.5);
  // Nothing pending: the none node after the time-out.
  EXPECT_NE(dynamic_cast<QxNodeNone*>(session.pollEvent(10).get()), nullptr);
}

TEST_F(ApiSessionSimTest, AsyncGetsAreTrackedUntilTheirReplyIsPolled) {
  session.asyncGetAsEvent("/dev2345/system/sim/double");
  EXPECT_EQ(session.clientSession().requestTracking().size(), 1u);
  for (int i = 0; i < 20 && !session.clientSession().requestTracking().empty(); ++i) session.poll(0, 100, 0);
  EXPECT_TRUE(session.clientSession().requestTracking().empty());
  session.asyncGetAsEvent("/dev2345/system/sim/double", 99);  // the caller's tag is not tracked
  EXPECT_TRUE(session.clientSession().requestTracking().empty());
}

TEST_F(ApiSessionSimTest, SubTreesListingsAndAsyncSubscriptions) {
  const QxNodeList nodes = session.get("/dev2345/system/sim/double,/dev2345/system/sim/integer", 0);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0]->path(), "/dev2345/system/sim/double");
  EXPECT_EQ(nodes[0]->lastValue(), 1.5);
  EXPECT_EQ(nodes[1]->path(), "/dev2345/system/sim/integer");
  const auto names = session.listNodes("/dev2345/demods/0", 0);
  EXPECT_FALSE(names.empty());
  EXPECT_NE(session.listNodesJson("/dev2345/demods/0/rate", 0).find("Description"), std::string::npos);
  EXPECT_THROW(session.listNodes("/dev2345/demods/0,,/dev2345/sig ins", 0), QXIllegalPathException);
  EXPECT_EQ(server->journal().entries().back().type, 35);  // nothing was sent for the bad list
  session.asyncSubscribe("/dev2345/demods/0/sample", 5);
  session.asyncUnsubscribe("/dev2345/demods/0/sample", 6);
  ASSERT_TRUE(server->journal().waitForType(29, std::chrono::seconds(5)));
}

TEST_F(ApiSessionSimTest, DeviceCommandsAndSync) {
  session.connectDevice("dev2345", "1GbE", "");
  session.disconnectDevice("DEV2345");
  session.updateDevices();
  session.echoDevice("dev2345");
  session.sync();
  EXPECT_EQ(journalCount(22), 1u);
  EXPECT_EQ(journalCount(24), 1u);
  EXPECT_EQ(journalCount(17), 1u);
  EXPECT_THROW(session.connectDevice("dev9999", "USB", ""), ApiServerException);
}

TEST_F(ApiSessionSimTest, ProgramRtUploadsAMemoryImage) {
  test::TempDir dir;
  const auto file = test::writeFile(dir / "p.mem", "deadbeef\n01020304\n");
  session.programRt("dev2345", file.string());
  bool written = false;
  for (const auto& e : server->journal().entries()) written |= e.type == 9 && e.path == "/dev2345/cpus/0/program";
  EXPECT_TRUE(written);
}

TEST_F(ApiSessionSimTest, HelpTextOfANode) {
  const std::string text = session.help("/dev2345/demods/0/rate");
  EXPECT_EQ(text.rfind("\n/dev2345/demods/0/rate\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nProperties: "), std::string::npos);
  EXPECT_NE(text.find("\nType: "), std::string::npos);
  EXPECT_NE(text.find("\nUnit: 1/s\n"), std::string::npos);
  EXPECT_EQ(session.help("/dev2345/no/such/node"), "\nNo corresponding node has been found. \n");
}

struct LogStyleCase {
  int style;
  std::vector<std::string> expected;  // after the header and connect lines
};
void PrintTo(const LogStyleCase& c, std::ostream* os) { test::printFields(c, os); }

class CommandLogStyleSimTest : public ApiSessionSimTest, public ::testing::WithParamInterface<LogStyleCase> {};

TEST_P(CommandLogStyleSimTest, RecordsTheUsersCallsAsAScript) {
  test::TempDir dir;
  const auto file = dir / "commands.log";
  session.getDouble("/dev2345/system/sim/double");  // before logOn: never written
  session.logOn(-1, file.string(), GetParam().style);
  session.setDouble("/dev2345/system/sim/double", 1.25);
  session.setString("/dev2345/system/sim/string", "it's a\\b\nc");
  session.getInt("/dev2345/system/sim/integer");
  session.sync();
  session.logOff();
  std::vector<std::string> got = lines(file);
  const std::size_t header = GetParam().style == 2 ? 5 : (GetParam().style == 3 ? 3 : 2);
  ASSERT_GE(got.size(), header);
  got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(header));
  EXPECT_EQ(got, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, CommandLogStyleSimTest,
    ::testing::Values(
        LogStyleCase{0,
                     {"set /dev2345/system/sim/double 1.25", "set /dev2345/system/sim/string it's a\\\\b\\nc",
                      "? /dev2345/system/sim/integer", "# sync"}},
        LogStyleCase{1,
                     {"qxDAQ('setDouble', '/dev2345/system/sim/double', 1.25);",
                      "qxDAQ('setString', '/dev2345/system/sim/string', ['it''s a\\b' char(10) 'c']);",
                      "qxDAQ('getInt', '/dev2345/system/sim/integer');", "qxDAQ('sync');"}},
        LogStyleCase{2,
                     {"daq.setDouble('/dev2345/system/sim/double', 1.25)",
                      "daq.setString('/dev2345/system/sim/string', 'it\\'s a\\\\b\\nc')",
                      "daq.getInt('/dev2345/system/sim/integer')", "daq.sync()"}},
        LogStyleCase{3,
                     {"daq.setDouble(\"/dev2345/system/sim/double\", 1.25);",
                      "daq.setString(\"/dev2345/system/sim/string\", \"it's a\\\\b\\nc\");",
                      "daq.getInt(\"/dev2345/system/sim/integer\");", "daq.sync();"}}), test::CaseName{"Style"});

TEST_F(ApiSessionSimTest, TheConnectLineNamesTheServer) {
  test::TempDir dir;
  session.logOn(0x1, (dir / "c.log").string(), 2);
  session.setDouble("/dev2345/system/sim/double", 1);
  const auto got = lines(dir / "c.log");
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[4], "daq = qorvex.core.qxDAQServer('127.0.0.1', " + std::to_string(server->port()) + ", 6)");
}

TEST_F(ApiSessionSimTest, SafeToCallFromSeveralThreadsAtOnce) {
  session.setInt("/dev2345/demods/0/enable", 1);
  session.subscribe("/dev2345/demods/0/sample");
  std::atomic<int> failures{0};
  std::atomic<bool> polling{true};
  std::thread poller([&] {
    try {
      while (polling) session.poll(0.005, 5, 0);
    } catch (...) {
      ++failures;
    }
  });
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      try {
        for (int i = 0; i < 40; ++i) {
          session.setInt("/dev2345/system/sim/integer", t * 100 + i);
          session.getDouble("/dev2345/system/sim/double");
          if (i % 10 == 0) server->advance(0.001);
        }
      } catch (...) {
        ++failures;
      }
    });
  }
  for (auto& c : callers) c.join();
  polling = false;
  poller.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(session.getDouble("/dev2345/system/sim/double"), 1.5);
}

TEST_F(ApiSessionSimTest, DisconnectAndConnectAgain) {
  session.disconnect();
  EXPECT_THROW(session.getDouble("/dev2345/system/sim/double"), std::exception);
  session.connect();
  session.connect();  // already up: nothing changes
  EXPECT_EQ(session.getDouble("/dev2345/system/sim/double"), 1.5);
  EXPECT_EQ(session.getConnectionApiLevel(), 6);
  EXPECT_EQ(session.getHost(), "127.0.0.1");
}

}  // namespace
}  // namespace qorvex
