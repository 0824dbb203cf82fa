#include "modules/sweeper/sweeper.hpp"

#include <gtest/gtest.h>

#include <boost/algorithm/string/predicate.hpp>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "io/protocol/session/binmsg/client/binmsg_connection.hpp"
#include "qxInterface/qxCore/nodes/qx_data.hpp"
#include "qxInterface/qxCore/session/client_session.hpp"
#include "qxInterface/qxCore/waves/core_sweeper_wave.hpp"
#include "simserver/sim_server.hpp"
#include "support/temp_dir.hpp"
#include "threading/exception_carrier.hpp"
#include "utils/node_path.hpp"

namespace qorvex {
namespace {

using namespace std::chrono_literals;

struct ImpedanceCase {
  std::int64_t mode;  // 0 four-terminal (limits from the device), 1 two-terminal (standard limits)
  double start;
  double stop;
  std::vector<double> floors;  // range floors written, in order
};

// A fast frequency sweep of a Pell lock-in's impedance unit in automatic range mode.
class GeneralSweepImpedanceTest : public ::testing::Test {
protected:
  GeneralSweepImpedanceTest() {
    simserver::ServerOptions options;
    options.speed = 20;
    options.model.devices = {simserver::makeDevice("PellIA", "dev3100")};
    server = std::make_unique<simserver::SimServer>(options);
    server->start();
    device = std::make_unique<ClientSession>("127.0.0.1", server->port(), std::make_unique<BinmsgConnection>(), 6);
    device->connect();
    for (const char* demod : {"0", "1"}) {
      const std::string root = std::string("/dev3100/demods/") + demod + "/";
      device->setInt(NodePath(root + "enable"), 1);
      device->setInt(NodePath(root + "oscselect"), 0);
      device->setDouble(NodePath(root + "rate"), 2000);
    }
    device->setInt(NodePath("/dev3100/imps/0/enable"), 1);
    device->setInt(NodePath("/dev3100/imps/0/auto/inputrange"), 1);
    session = std::make_unique<ClientSession>("127.0.0.1", server->port(), std::make_unique<BinmsgConnection>(), 6);
    session->connect();
    sweeper = Sweeper::makeShared(carrier, *session, dir.str(), "");
    sweeper->start();
    sweeper->setString("device", "dev3100");
    sweeper->setInt("samplecount", 11);
    sweeper->setDouble("averaging/tc", 0);
    sweeper->setDouble("averaging/time", 0);
    sweeper->setInt("averaging/sample", 3);
    sweeper->setInt("bandwidthcontrol", 1);
    sweeper->setDouble("bandwidth", 200);
    sweeper->setDouble("settling/inaccuracy", 0.001);
    sweeper->subscribe("/dev3100/demods/0/sample");
    sweeper->subscribe("/dev3100/imps/0/sample");
  }
  ~GeneralSweepImpedanceTest() override {
    sweeper->join();
    sweeper.reset();
    session->disconnect();
    device->disconnect();
  }

  bool waitFinished(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!sweeper->finished()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  // Values set on a node of the device, in arrival order.
  std::vector<double> written(const std::string& relative) {
    std::vector<double> values;
    for (const auto& e : server->journal().entries()) {
      if (!e.value.empty() && boost::algorithm::iequals(e.path, "/dev3100/" + relative)) values.push_back(std::stod(e.value));
    }
    return values;
  }

  test::TempDir dir;
  threading::ExceptionCarrier carrier{64};
  std::unique_ptr<simserver::SimServer> server;
  std::unique_ptr<ClientSession> device;
  std::unique_ptr<ClientSession> session;
  std::shared_ptr<Sweeper> sweeper;
};

class GeneralSweepImpedanceBands : public GeneralSweepImpedanceTest,
                                   public ::testing::WithParamInterface<ImpedanceCase> {};

TEST_P(GeneralSweepImpedanceBands, KeepsTheAutomaticRangeFromDisturbingThePoints) {
  const ImpedanceCase& c = GetParam();
  device->setInt(NodePath("/dev3100/imps/0/mode"), c.mode);
  sweeper->setDouble("start", c.start);
  sweeper->setDouble("stop", c.stop);
  server->journal().clear();
  sweeper->execute();
  ASSERT_TRUE(waitFinished(60s));

  // The floor follows the band of the point and is written only when the band changes.
  EXPECT_EQ(written("raw/currins/0/rangestep/minrange"), c.floors);
  // Every point after the first asks both inputs for a range step.
  EXPECT_EQ(written("raw/impedance/rangesteptrigger"), std::vector<double>(10, 1.0));
  for (const char* leaf : {"raw/sigins/0/rangestep/invalidatetime", "raw/currins/0/rangestep/invalidatetime",
                           "raw/sigins/0/rangestep/minacquisitiontime", "raw/currins/0/rangestep/minacquisitiontime"}) {
    EXPECT_EQ(written(leaf), std::vector<double>{0.08}) << leaf;
  }
  // The input ranges restart once, at the first point.
  EXPECT_EQ(written("currins/0/range"), std::vector<double>{1e-6});
  EXPECT_EQ(written("raw/impedance/minmaxreset"), std::vector<double>{1});
  EXPECT_EQ(written("currins/0/autorange"), std::vector<double>{1});
  EXPECT_EQ(written("sigins/0/autorange"), std::vector<double>{1});
  // Asked twice by the plan, then again whenever 10 s of device time have passed at a point.
  const std::vector<double> suppress = written("imps/0/auto/suppress");
  EXPECT_GE(suppress.size(), 2u);
  for (double s : suppress) EXPECT_EQ(s, 1.0);

  CoreNodeTree tree;
  sweeper->read(tree);
  auto& node = static_cast<qxData<CoreSweeperWave>&>(*tree.at("/dev3100/imps/0/sample"));
  const CoreSweeperWave wave = node.lastDataChunk().data.back();
  const auto& grid = wave.doubleColumns().at("grid");
  ASSERT_EQ(grid.size(), 11u);
  EXPECT_NEAR(grid.front(), c.start, 1e-6);
  EXPECT_NEAR(grid.back(), c.stop, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Bands, GeneralSweepImpedanceBands,
    ::testing::Values(
        // Four-terminal limits of the device: crossing 100 kHz upwards raises the floor once.
        ImpedanceCase{0, 90e3, 110e3, {1e-5, 1e-4}},
        // Two-terminal standard limits: 2 MHz lies in the 1 mA band.
        ImpedanceCase{1, 1.9e6, 2.1e6, {1e-3}},
        // Below every limit the zero pair gives the smallest floor.
        ImpedanceCase{1, 400, 600, {1e-7}}));

// Points below 10 Hz last long: the units are reminded every 10 s of device
// time during a point, not only when a point is set.
class GeneralSweepSuppression : public GeneralSweepImpedanceTest,
                                public ::testing::WithParamInterface<std::pair<double, double>> {};

TEST_P(GeneralSweepSuppression, RemindsTheUnitsDuringLowFrequencyPoints) {
  const auto [start, stop] = GetParam();
  sweeper->setDouble("start", start);
  sweeper->setDouble("stop", stop);
  sweeper->setInt("samplecount", 3);
  sweeper->setDouble("settling/time", 25);  // device seconds per point
  server->journal().clear();
  sweeper->execute();
  ASSERT_TRUE(waitFinished(60s));
  const std::size_t requests = written("imps/0/auto/suppress").size();
  if (stop < 10) {
    EXPECT_GE(requests, 2u + 3u * 2u);  // the plan's two, then at least two during each 25 s point
  } else {
    EXPECT_GE(requests, 2u);
    EXPECT_LE(requests, 2u + 3u);  // the plan's two, then at most one per point
  }
}

INSTANTIATE_TEST_SUITE_P(Frequencies, GeneralSweepSuppression,
                         ::testing::Values(std::make_pair(2.0, 8.0), std::make_pair(20.0, 30.0)));

}  // namespace
}  // namespace qorvex
