#include "modules/sweeper/briskli_sweep_strategy.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qxInterface/qxCore/session/client_session.hpp"
#include "sim_session_fixture.hpp"
#include "simserver/sim_server.hpp"
#include "support/exception_text.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex {
namespace {

const std::string kDemod0 = "/dev4567/demods/0/sample";
const std::string kDemod1 = "/dev4567/demods/1/sample";

// One vector of two samples far beyond the device clock, so the sync stage passes it.
PolledData vectorsFor(const std::string& path) {
  static std::uint64_t next = 1000000000000;
  std::vector<BriskSamplePair> pairs(2, BriskSamplePair{1, 0});
  auto bytes = std::make_shared<ByteBuffer>(pairs.size() * sizeof(BriskSamplePair));
  std::memcpy(bytes->data(), pairs.data(), bytes->size());
  BriskDemodulatorVectorData v;
  v.setData(bytes);
  v.decodedHeader().timestamp = next;
  v.decodedHeader().dt = 10;
  v.decodedHeader().scaling = 1.0;
  next += 100;
  return std::make_unique<detail::NodeDataHolder<BriskDemodulatorVectorData>>(
      path, std::vector<BriskDemodulatorVectorData>{v});
}

struct RecordingSink final : StatisticsSink {
  void consume(const std::string& path, const StatisticsHolder&) override { paths.push_back(path); }
  std::vector<std::string> paths;
};

using test::messageOf;

// A three-point pass over a simulated Brisk lock-in whose clock stands still;
// the polled data are handed to the chain by the test.
class BriskliStrategyTest : public ::testing::Test {
protected:
  BriskliStrategyTest() {
    server = test::startSimServer(0, {simserver::makeDevice("BriskLI", "dev4567")});
    session = test::connectSession(*server);
    view.device = "dev4567";
    view.pollTime = 10;
    view.timebase = 1.0 / 6e9;
    view.averagingSamples = 1;
    view.averagingTime = 0;
    view.averagingTc = 0;
    view.grid = {1e3, 2e3, 3e3};
    view.gridSettings = makeGridSettings(view.grid, "oscs/0/freq", rfBandTable());
    view.subscribedPaths = {NodePath(kDemod0), NodePath(kDemod1)};
    parameters.effectiveSettlingTime.set(0);
    parameters.demodulatorSettings.set({{DemodKey{DeviceSerial(4567u), 0}, {1e-3, 100, 4}},
                                        {DemodKey{DeviceSerial(4567u), 1}, {1e-3, 100, 4}}});
    strategy = std::make_unique<BriskliSweepStrategy>(*session, tasks, sink);
  }
  ~BriskliStrategyTest() override {
    strategy.reset();
    session->disconnect();
  }

  // Runs the poll task the run step would run next; false when none is queued.
  bool runQueuedPoll() {
    if (tasks.empty()) return false;
    std::unique_ptr<threading::Task> task = std::move(tasks.front());
    tasks.pop_front();
    task->execute();
    return true;
  }

  std::unique_ptr<simserver::SimServer> server;
  std::unique_ptr<ClientSession> session;
  ConstBriskSweeperParameters view;
  BriskSweeperParameters parameters;
  BriskTaskQueue tasks;
  RecordingSink sink;
  std::unique_ptr<BriskliSweepStrategy> strategy;
};

TEST_F(BriskliStrategyTest, APointAdvancesOnlyAfterEveryPathDelivered) {
  strategy->start(view, parameters);
  EXPECT_EQ(parameters.gridPointIndex.get(), 0u);
  EXPECT_EQ(session->getDouble(NodePath("/dev4567/oscs/0/freq")), 1e3);
  strategy->deliverPolled(vectorsFor(kDemod1));
  strategy->deliverPolled(vectorsFor(kDemod1));  // replaces the earlier statistics of the path
  EXPECT_TRUE(sink.paths.empty());
  EXPECT_EQ(parameters.gridPointIndex.get(), 0u);
  strategy->deliverPolled(vectorsFor(kDemod0));
  EXPECT_EQ(sink.paths, (std::vector<std::string>{kDemod0, kDemod1}));
  EXPECT_EQ(parameters.gridPointIndex.get(), 1u);
  EXPECT_EQ(strategy->remainingPoints(), 2u);
  EXPECT_EQ(session->getDouble(NodePath("/dev4567/oscs/0/freq")), 2e3);
}

TEST_F(BriskliStrategyTest, PollingEndsAfterTheLastPoint) {
  strategy->start(view, parameters);
  ASSERT_EQ(tasks.size(), 1u);
  ASSERT_TRUE(runQueuedPoll());
  EXPECT_EQ(tasks.size(), 1u);  // points remain: the poll posted its successor
  for (int point = 0; point < 3; ++point) {
    strategy->deliverPolled(vectorsFor(kDemod0));
    strategy->deliverPolled(vectorsFor(kDemod1));
  }
  EXPECT_EQ(parameters.gridPointIndex.get(), 3u);
  EXPECT_EQ(strategy->remainingPoints(), 0u);
  EXPECT_EQ(sink.paths.size(), 6u);
  strategy->deliverPolled(vectorsFor(kDemod0));
  strategy->deliverPolled(vectorsFor(kDemod1));
  EXPECT_EQ(sink.paths.size(), 6u);  // late statistics are ignored
  ASSERT_TRUE(runQueuedPoll());
  EXPECT_TRUE(tasks.empty());
}

TEST_F(BriskliStrategyTest, StopDuringAPassDisconnectsTheChain) {
  strategy->start(view, parameters);
  strategy->deliverPolled(vectorsFor(kDemod0));
  strategy->stop();
  EXPECT_EQ(strategy->remainingPoints(), 0u);
  strategy->deliverPolled(vectorsFor(kDemod1));
  EXPECT_TRUE(sink.paths.empty());
  // The poll queued before the stop still runs, into nothing, and posts no successor.
  ASSERT_TRUE(runQueuedPoll());
  EXPECT_TRUE(tasks.empty());
  EXPECT_EQ(parameters.gridPointIndex.get(), 0u);
  // A new start builds a fresh chain from point 0; the module lets the index
  // forget its value first so that point 0 is announced again.
  parameters.gridPointIndex.forget();
  strategy->start(view, parameters);
  strategy->deliverPolled(vectorsFor(kDemod0));
  strategy->deliverPolled(vectorsFor(kDemod1));
  EXPECT_EQ(sink.paths.size(), 2u);
  EXPECT_EQ(parameters.gridPointIndex.get(), 1u);
}

struct RefusalCase {
  std::set<NodePath> subscribed;
  std::string dataPath;
  bool vectors;
  std::string message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.dataPath << ": " << c.message; }

class BriskliStrategyRefusal : public BriskliStrategyTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(BriskliStrategyRefusal, RejectsWhatItCannotSweep) {
  const RefusalCase& c = GetParam();
  view.subscribedPaths = c.subscribed;
  EXPECT_EQ(messageOf<QXException>([&] {
              strategy->start(view, parameters);
              strategy->deliverPolled(c.vectors ? vectorsFor(c.dataPath)
                                               : std::make_unique<detail::NodeDataHolder<CoreDemodSample>>(
                                                     c.dataPath, std::vector<CoreDemodSample>{CoreDemodSample::makeDefault()}));
            }),
            c.message);
  EXPECT_TRUE(sink.paths.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BriskliStrategyRefusal,
    ::testing::Values(
        // Without subscriptions every polled datum is unexpected.
        RefusalCase{{}, kDemod0, true, "Data received for unregistered subscription: " + kDemod0},
        RefusalCase{{NodePath(kDemod0)}, kDemod1, true, "Data received for unregistered subscription: " + kDemod1},
        RefusalCase{{NodePath(kDemod0), NodePath("/dev4567/imps/0/sample")}, kDemod0, true,
                    "The BRISKLI sweeper only supports demodulator data."},
        RefusalCase{{NodePath(kDemod0)}, kDemod0, false, "Unsupported data format in the BRISKLI sweeper."}),
    test::CaseName());

}  // namespace
}  // namespace qorvex
